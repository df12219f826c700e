#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots a board under QEMU (software emulation, no KVM) with an initramfs
# of board/make-initramfs.sh and records its console.
#
#	board/boot.sh BOARD INITRAMFS CONSOLE_LOG
#
# Exits 0 once the board's init has finished its job.  Otherwise says why
# (QEMU's own messages, a boot that took too long, the console) and exits 1.
# BOARD_TIMEOUT (seconds) limits one boot: by default the board's own
# "timeout", or 900.  Ctrl-C, a closed terminal or a kill stops QEMU at
# once (scripts/signals.sh), and the boot says it was interrupted.
set -euo pipefail

if [ $# -ne 3 ]; then
	echo "usage: board/boot.sh BOARD INITRAMFS CONSOLE_LOG" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# shellcheck source=scripts/signals.sh
. "$here/../scripts/signals.sh"
board=$1
initramfs=$2
log=$3
read -ra qemu <<<"$(board_need "$board" qemu)"
image=$(board_image "$board")
dtb=$(board_dtb "$board")
console=$(board_need "$board" console)
append=$(board_get "$board" append)
# Under TCG on a slow machine a whole batch takes a few minutes at most.
limit=${BOARD_TIMEOUT:-$(board_get "$board" timeout)}
limit=${limit:-900}

machine=(-kernel "$image")
[ -z "$dtb" ] || machine+=(-dtb "$dtb")
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	rm -f "$log.raw" "$log.qemu"
	[ -z "${1:-}" ] ||
		echo "board/boot.sh: interrupted: the $board board was stopped" >&2
}
: >"$log.raw"
status=0
# The job has ended once the console says so; a machine that then hangs
# at its reset instead of exiting (QEMU's raspi0, now and then) is
# stopped END_GRACE seconds later (default 20), not at the limit: its
# timeout, this shell's child, is told to end it.  A process group of
# its own, which ends with the boot.
# shellcheck disable=SC2016 # its own script
stoppable_group bash -c 'until grep -q "^=== board: end ===" "$1" 2>/dev/null; do
		sleep 1
	done
	sleep "$3"
	pkill -TERM -P "$2" -x timeout' ender "$log.raw" "$$" "${END_GRACE:-20}"
ender=$!
# --foreground: QEMU stays in the terminal's process group, where Ctrl-C
# and a hang-up reach it; -k: a QEMU deaf to SIGTERM is killed.
stoppable_logged "$log.qemu" timeout --foreground -k 5 "$limit" \
	"${qemu[@]}" -no-reboot "${machine[@]}" -initrd "$initramfs" \
	-append "console=$console quiet panic=-1${append:+ $append}" \
	-display none -monitor none -serial "file:$log.raw" || status=$?
stoppable_end "$ender"
# The serial console ends its lines with CR LF.
tr -d '\r' <"$log.raw" >"$log"
if grep -q '^=== board: end ===' "$log"; then
	exit 0
fi
if [ "$status" -eq 124 ]; then
	echo "board/boot.sh: the $board board did not finish within $limit s" >&2
elif [ "$status" -ne 0 ]; then
	echo "board/boot.sh: QEMU failed (exit status $status):" >&2
fi
if [ -s "$log.qemu" ]; then
	sed 's/^/  /' "$log.qemu" >&2
fi
if [ -s "$log" ]; then
	echo "board/boot.sh: the $board board did not finish its job; its console:" >&2
	cat "$log" >&2
else
	echo "board/boot.sh: the $board board did not finish its job; its console is empty" >&2
fi
exit 1
