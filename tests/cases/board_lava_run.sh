# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# The ARM926's LAVA job played by lava-run on this machine, end to end:
# the board booted by LAVA's QEMU device, LAVA's test shell at the
# board's prompt, every case of the board's batch and the transcript a
# LAVA test case, each passed.  What differs from that is printed ("<"
# expected, ">" seen), then the job's own outcome.
testing "lava: the arm926 job under lava-run, every case of the batch passed" 0 \
    "job pass\n" \
    with_lava ran_on_lava arm926
