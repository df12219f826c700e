# SPDX-License-Identifier: MIT
# Host only: the node opened as the kernel answers for a character device
# at its path.  The kernel is the independent answer: the cases of
# openat2_cases on this machine's /dev/null, without the emulator, and on
# the node under it must read the same, line by line (and where the node
# opened, it served a sum).
testing "openat2: resolve flags, flags, modes and sizes as the kernel answers for /dev/null" 0 \
    "$("$OPENAT2_CASES" /dev/null)\n" "$EMULATOR" -- "$OPENAT2_CASES" /dev/adder
