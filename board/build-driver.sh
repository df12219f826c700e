#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the adder driver module against a board's kernel (compiled by
# board/build-kernel.sh, or Debian's headers from board/fetch-kernel.sh:
# another release's in a root of it, board/kbuild-root.sh),
# into BOARD_DIR/BOARD/driver/adder.ko, and the second driver for tests,
# simple_adder.ko, beside it.
#
#	board/build-driver.sh BOARD
#
# Kept, and not built again, until the driver's source, include/adder.h,
# this script or the board's kernel change.
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: board/build-driver.sh BOARD" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# shellcheck source=scripts/cached-build.sh
. "$here/../scripts/cached-build.sh"
board=$1
kernel=$(board_kernel "$board")
work=$board_dir/$board/driver
sources=("$here/driver/adder.c" "$here/driver/simple_adder.c" "$here/driver/Kbuild"
	"$project/include/adder.h")

[ -f "$kernel/.complete" ] ||
	{ echo "board/build-driver.sh: no $board kernel in $kernel (board/build.sh $board)" >&2; exit 1; }
begin_build "$board driver" "$work/.complete" \
	"$(fingerprint "$here/build-driver.sh" "${sources[@]}" "$kernel/.complete")"

# kbuild writes its objects beside the sources: build from a copy laid out
# as the project is, so that Kbuild finds include/ where it is in the tree.
rm -rf "$work"
mkdir -p "$work/src/board/driver" "$work/src/include"
cp "$here/driver/adder.c" "$here/driver/simple_adder.c" "$here/driver/Kbuild" \
	"$work/src/board/driver/"
cp "$project/include/adder.h" "$work/src/include/"
if is_debian "$board" && ! kernel_builds_here "$board"; then
	# Another release's kernel, or one whose compiler this machine lacks:
	# built as on a machine of its release, in a root of it, with the
	# headers' own Makefile and compiler.
	echo "board/build-driver.sh: building the $board driver in a root of its release"
	build=("$here/kbuild-root.sh" "$board" "$work" make -C "/usr/src/linux-headers-$(cat "$kernel/release")"
		M=/build/src/board/driver modules)
else
	kbuild_arguments=$(board_kbuild "$board")
	mapfile -t kbuild <<<"$kbuild_arguments"
	build=(make "${kbuild[@]}" M="$work/src/board/driver" modules)
fi
"${build[@]}" >"$work/build.log" 2>&1 ||
	{ cat "$work/build.log"; echo "board/build-driver.sh: the $board driver build failed" >&2; exit 1; }
cp "$work/src/board/driver/adder.ko" "$work/src/board/driver/simple_adder.ko" "$work/"
finish_build
