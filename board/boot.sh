#!/usr/bin/env bash
# Boots the emulated board (an ARM926EJ-S Versatile PB under QEMU, no KVM)
# with the initramfs of board/make-initramfs.sh and records its console.
#
#	board/boot.sh DIR CONSOLE_LOG
#
# Exits 0 once the board's init has finished its job; otherwise prints the
# console, which shows why, and exits 1.
set -euo pipefail

if [ $# -ne 2 ]; then
	echo "usage: board/boot.sh DIR CONSOLE_LOG" >&2
	exit 2
fi
work=$(cd "$1" && pwd)
log=$2
boot=$work/kernel/arch/arm/boot
# Under TCG on a slow machine the whole batch takes a few minutes at most.
limit=${BOARD_TIMEOUT:-900}

: >"$log.raw"
status=0
# The board has a sound chip; nothing here listens to it.
export QEMU_AUDIO_DRV=none
timeout "$limit" qemu-system-arm -M versatilepb -m 128M -no-reboot \
	-kernel "$boot/zImage" -dtb "$boot/dts/versatile-pb.dtb" \
	-initrd "$work/initramfs.cpio" \
	-append "console=ttyAMA0 quiet panic=-1" \
	-display none -monitor none -serial "file:$log.raw" \
	</dev/null >"$log.qemu" 2>&1 || status=$?
# The serial console ends its lines with CR LF.
tr -d '\r' <"$log.raw" >"$log"
rm -f "$log.raw"
if ! grep -q '^=== board: end ===' "$log"; then
	if [ "$status" -eq 124 ]; then
		echo "board/boot.sh: the board did not finish within $limit s" >&2
	fi
	echo "board/boot.sh: the board did not finish its job; its console:" >&2
	cat "$log" >&2
	exit 1
fi
