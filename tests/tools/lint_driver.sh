#!/bin/sh
# SPDX-License-Identifier: MIT
# The stand-in driver as the kernel's style checker sees it, with the
# checkpatch.pl of the kernel source the boards are built from.
#
#	lint_driver.sh KERNEL_SOURCE FILE...
#
# Prints checkpatch's findings and exits 1 if there are any; exits 77
# (skipped) when KERNEL_SOURCE has not been unpacked yet (board/build.sh
# unpacks it), or 1 under CI, where it must be.
set -eu

if [ $# -lt 2 ]; then
	echo "usage: lint_driver.sh KERNEL_SOURCE FILE..." >&2
	exit 2
fi
checkpatch=$1/scripts/checkpatch.pl
shift
if [ ! -f "$checkpatch" ]; then
	# shellcheck source=tests/testing.sh
	. "$(dirname "$0")/../testing.sh"
	echo "SKIP: no $checkpatch (board/build.sh unpacks the kernel source)"
	exit "$(skip_status)"
fi
# --no-tree: the driver is built outside the kernel's tree.  Any finding,
# a --strict CHECK too, makes checkpatch exit 1, but one: from 7.x
# checkpatch asks for kzalloc_obj(*p) instead of kzalloc(sizeof(*p), ...),
# an allocator that 5.10 to 6.12, which the driver builds on too, lack
# (and a version check is a finding of its own).
perl "$checkpatch" --strict --no-tree --no-summary --terse --ignore ALLOC_WITH_SIZEOF \
	--file "$@"
echo "checkpatch --strict: no findings in $*"
