#!/usr/bin/env bash
# Builds the adder driver module against the board's kernel.
#
#	board/build-driver.sh KERNEL_DIR DIR
#
# KERNEL_DIR is the kernel output tree of board/build-kernel.sh; the module
# lands in DIR/adder.ko.
set -euo pipefail

if [ $# -ne 2 ]; then
	echo "usage: board/build-driver.sh KERNEL_DIR DIR" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
kernel=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)

# kbuild writes its objects beside the sources: build from a copy.
cp "$here/driver/adder.c" "$here/driver/Kbuild" "$work/"
make ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- -C "$kernel" M="$work" \
	modules >"$work/build.log" 2>&1 ||
	{ cat "$work/build.log"; exit 1; }
echo "Adder driver: $work/adder.ko"
