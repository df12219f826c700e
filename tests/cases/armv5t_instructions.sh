# SPDX-License-Identifier: MIT
# Every instruction in the ARM executables runs on an ARMv5T core.  The one
# exception is musl's atomics for ARMv6 and ARMv7, which it selects at run
# time only on CPUs that have them (on ARMv5 it calls the kernel's helpers).
# SCAN is the scanner, tests/tools/armv5t_scan.sh.
runtime_selected="__a_barrier_v6 __a_barrier_v7 __a_cas_v6 __a_cas_v7"

# shellcheck disable=SC2086 # one function a word
testing "client: nothing beyond ARMv5T but the run-time-selected atomics" 0 "" \
    sh "$SCAN" "$CLIENT" $runtime_selected
# shellcheck disable=SC2086 # one function a word
testing "probe: nothing beyond ARMv5T but the run-time-selected atomics" 0 "" \
    sh "$SCAN" "$PROBE" $runtime_selected
testing "client: the run-time-selected atomics are all that need more" 1 \
    "__a_barrier_v7: dmb\n__a_cas_v6: ldrex\n__a_cas_v6: strexeq\n__a_cas_v7: dmb\n__a_cas_v7: ldrex\n__a_cas_v7: strexeq\n__a_cas_v7: dmb\n" \
    sh "$SCAN" "$CLIENT"
testing "scanner reports ARMv5TE and later and undecodable code, not ARMv5T code or data" 1 \
    "_start: ldrd\n_start: pld\n_start: dmb\n_start: movw\n_start: <UNDEFINED> instruction: 0xf5700000\n" \
    sh "$SCAN" "$SCAN_FIXTURE"
