# SPDX-License-Identifier: MIT
# Every stat and access call of the program's architecture, on the node
# and on a descriptor of it, each read with the kernel's own structure.
testing "stat and access calls see the node" 0 "stat_calls: ok\n" \
    node_status with_device "$STAT_CALLS"
testing "stat and access calls: node denied" 0 "stat_calls: ok\n" \
    node_status denied_device "$STAT_CALLS" denied
testing "stat and access calls: no node" 0 "stat_calls: ok\n" \
    node_status without_device "$STAT_CALLS" absent
