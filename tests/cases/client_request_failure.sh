# SPDX-License-Identifier: MIT
# A request that fails ends the exchange: its line and the later ones are
# replaced by the failure line, status 255.  These errno values read alike
# in every C library.
testing "first value rejected" 255 \
    "fd 3\nUnable to send the first value to /dev/adder: Invalid argument\n" \
    failing first EINVAL "$CLIENT" 5 7
testing "second value rejected" 255 \
    "fd 3\n5 written as first value\nUnable to send the second value to /dev/adder: No such device\n" \
    failing second ENODEV "$CLIENT" 5 7
testing "sum rejected" 255 \
    "fd 3\n5 written as first value\n7 written as second value\nUnable to get the sum from /dev/adder: Operation not permitted\n" \
    failing sum EPERM "$CLIENT" 5 7
