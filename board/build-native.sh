#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the test programs a board runs in its own native ABI when that is
# not the client's (the arm64 board: the probe as a 64-bit program), with
# the compiler its description names ("native"), into BOARD_DIR/BOARD/native.
# Nothing to do for a board without one.
#
#	board/build-native.sh BOARD
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: board/build-native.sh BOARD" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# shellcheck source=scripts/cached-build.sh
. "$here/../scripts/cached-build.sh"
board=$1
cross=$(board_get "$board" native)
[ -n "$cross" ] || exit 0
work=$board_dir/$board/native
probe=$project/tests/adder_probe.cpp

begin_build "$board native programs" "$work/.complete" \
	"$(fingerprint "$here/build-native.sh" "$probe" "$project/include/adder.h"
		echo "$cross")"
mkdir -p "$work"
# Test infrastructure: the C library is the cross toolchain's own.
"${cross}g++" -std=c++17 -Wall -Wextra -Wpedantic -Werror -fno-exceptions \
	-fno-rtti -Os -static -I"$project/include" "$probe" -o "$work/adder_probe"
finish_build
