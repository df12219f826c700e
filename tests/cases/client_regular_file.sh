# SPDX-License-Identifier: MIT
# The ARM executable under qemu-arm: a request that fails.
testing "regular file as the node" 255 \
    "fd 3\nUnable to send the first value to /dev/adder: Function not implemented\n" \
    regular_file_device "$CLIENT" 5 7
