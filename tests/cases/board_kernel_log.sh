# SPDX-License-Identifier: MIT
# Played last on a board: whatever the cases did, the kernel saw nothing
# go wrong.
kernel_problems()
{
	kernel_messages | grep -E 'Oops|BUG|WARNING|Unable to handle|Internal error|Call trace' || true
}
testing "kernel log shows no oops, BUG or warning" 0 "" \
    with_kernel_log kernel_problems
