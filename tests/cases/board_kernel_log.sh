# SPDX-License-Identifier: MIT
# Played last on a board: whatever the cases did, the kernel saw nothing
# go wrong.
kernel_problems()
{
	dmesg | grep -E 'Oops|BUG|WARNING|Unable to handle|Internal error|Call trace' || true
}
testing "kernel log shows no oops, BUG or warning" 0 "" kernel_problems
