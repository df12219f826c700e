# SPDX-License-Identifier: MIT
# The ARM executable under qemu-arm: a request that fails, worded as the
# platform's qemu and C library have it (unknown_request_reason).
testing "regular file as the node" 255 \
    "fd 3\nUnable to send the first value to /dev/adder: $(unknown_request_reason)\n" \
    regular_file_device "$CLIENT" 5 7
