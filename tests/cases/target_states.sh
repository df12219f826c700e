# SPDX-License-Identifier: MIT
# The emulated ARM926 as a user's board, in each state a user's board may
# be in; after each run the board is as the run found it: its node and
# module, no case runner or folder left, its console at its login prompt.
ours="DRIVER=ours ADDER_MODULE=/lib/modules/adder.ko"
no_node_line="target-check: no /dev/adder on ssh:root@BOARD; load your driver, or run DRIVER=ours with ADDER_MODULE=its module on the board"
# With no driver the cases that need no node run and pass, as root and as
# another user (the console was at its login prompt before: the login is
# tester's), and the run ends with its own status.
testing "board with no driver: said first, the cases that fit it pass" 0 \
    "$no_node_line\n0 failed\nstatus 6\nPASS: no values\nPASS: one value\nPASS: three values\nPASS: no device node\nPASS: kernel log shows no oops, BUG or warning\nthe board is as it was\n" \
    served no_driver checked_passing . ssh
testing "board with no driver, a user other than root on the console" 0 \
    "${no_node_line%%ssh:*}serial:socket://BOARD${no_node_line#*BOARD}\n0 failed\nstatus 6\nPASS: no values\nPASS: one value\nPASS: three values\nPASS: no device node\nPASS: kernel log shows no oops, BUG or warning\nthe board is as it was\n" \
    served no_driver checked_passing . serial TARGET_LOGIN=tester
# What a run cut short may leave, put back by the clean-up's own script.
testing "a module unloaded, a file at the node's path: put back" 0 \
    "put back\nthe board is as it was\n" \
    served as_served put_back "rmmod adder && echo 5 >/dev/adder"
testing "a parameter changed, the node narrowed, the node set aside: put back" 0 \
    "put back\nthe board is as it was\n" \
    served as_served put_back "echo first >/sys/module/adder/parameters/fail_request &&
    chmod 600 /dev/adder && mv /dev/adder /dev/.adder-aside"
# A module to load it again from that is another driver's: the driver
# is not unloaded for it, and that is said.
testing "a parameter changed, the module given another driver's: nothing unloaded, said" 0 \
    "board-state.sh: the adder module is left as it is: nothing here loads it again (ADDER_MODULE /lib/modules/simple_adder.ko is no adder module, modinfo adder)\nstatus 1\nthe adder module is loaded\nthe board is as it was\n" \
    served as_served put_back_from /lib/modules/simple_adder.ko \
    "echo first >/sys/module/adder/parameters/fail_request"
testing "a file where the node should be: said, nothing run, the file left" 0 \
    "target-check: /dev/adder on ssh:root@BOARD is not a character device (a file an earlier run left?); remove it and load your driver\nstatus 6\nthe board is as it was\n" \
    served file_at_node checked ssh
# shellcheck disable=SC2086 # the settings are words
testing "board with no driver, DRIVER=ours: loaded for the batch, unloaded after" 0 \
    "0 failed\nstatus 0\nthe board is as it was\n" \
    served no_driver checked ssh $ours
# The cases that load the driver again load it on the major it has.
# shellcheck disable=SC2086
testing "driver on a dynamic major, another user as OTHER_USER, DRIVER=ours" 0 \
    "0 failed\nstatus 0\nPASS: device node not permitted\nPASS: driver makes its node: /dev/adder c MAJOR 1, the major it was loaded on\nPASS: node crw-rw-rw-: a user other than root sees it so and opens it\nthe board is as it was\n" \
    served dynamic_major_another_user checked_passing "not permitted\|other than root\|its node" \
    ssh $ours OTHER_USER=visitor
# shellcheck disable=SC2086
testing "Ctrl-C over SSH: the cases that ended shown and reported, then said, status 130, the batch stopped on the board" 0 \
    "target-check: interrupted\nstatus 130\nthe cases that ended shown before it and reported\nthe board is as it was\n" \
    served as_served interrupted ssh $ours
# shellcheck disable=SC2086
testing "Ctrl-C over the console: the cases that ended shown and reported, then said, status 130, the batch stopped on the board" 0 \
    "target-check: interrupted\nstatus 130\nthe cases that ended shown before it and reported\nthe board is as it was\n" \
    served as_served interrupted serial $ours
testing "a host key not known here: what it is, how to accept it" 0 \
    "target-check: ssh:root@BOARD: its host key ($(host_key_fingerprint)) is not known here; if it is the board's, accept it once with SSH_OPTIONS='-o StrictHostKeyChecking=accept-new'\nstatus 3\nthe board is as it was\n" \
    served as_served checked ssh "SSH_OPTIONS=-i $serving/key -o IdentitiesOnly=yes -o UserKnownHostsFile=/dev/null"
# The board described once: the file board/serve.sh leaves reaches it
# with nothing else given, over SSH and (TARGET given) over the console;
# CASES runs those cases alone, counted so.
testing "TARGET_FILE alone, CASES over SSH: those cases alone" 0 \
    "PASS: no values\nPASS: 300 runs in a row\n2 passed, 0 failed, 0 skipped\nstatus 0\nthe board is as it was\n" \
    served as_served from_target_file "CASES=no values|300 runs*"
testing "TARGET_FILE, CASES over the console: those cases alone" 0 \
    "PASS: device wrap\nPASS: kernel log shows no oops, BUG or warning\n2 passed, 0 failed, 0 skipped\nstatus 0\nthe board is as it was\n" \
    served as_served from_target_file "CASES=device wrap|kernel log*" "TARGET=$(cat "$serving/serial-target" 2>/dev/null)"
