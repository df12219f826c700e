#!/bin/sh
# Boots the emulated board once and plays every board case table on it.
#
#	board_batch.sh BOARD_DIR ARM_BUILD CONSOLE_LOG
#
# Each case's result is then read from CONSOLE_LOG by board_case.sh.  Exits
# 77 (skipped) when the board cannot be run here, saying why; under CI that
# is a failure instead.
set -eu

if [ $# -ne 3 ]; then
	echo "usage: board_batch.sh BOARD_DIR ARM_BUILD CONSOLE_LOG" >&2
	exit 2
fi
board=$(cd "$(dirname "$0")/../board" && pwd)
work=$1
arm_build=$2
log=$3
rm -f "$log" "$log.skipped"

missing=
command -v qemu-system-arm >/dev/null || missing="qemu-system-arm is not installed"
[ -f "$work/kernel/arch/arm/boot/zImage" ] ||
    missing="${missing:+$missing; }no board kernel (make board builds it)"
[ -f "$work/driver/adder.ko" ] ||
    missing="${missing:+$missing; }no adder driver module (make board builds it)"
if [ -n "$missing" ]; then
	echo "$missing" >"$log.skipped"
	echo "SKIP: the emulated board cannot run here: $missing"
	[ -z "${CI:-}" ] || exit 1
	exit 77
fi

"$board/make-initramfs.sh" "$work" "$arm_build" cases
started=$(date +%s)
"$board/boot.sh" "$work" "$log"
echo "Board booted and ran its cases in $(($(date +%s) - started)) s:"
sed -n '/^[0-9]* passed, /p' "$log"
