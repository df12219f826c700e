#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the ARMv5T client once on a board and shows what the board's console
# shows of it: uname -m, the command line, the client's output and its exit
# status.  Exits with the client's own status (make board, which runs it,
# fails with 2 when that is not 0).  A signal stops the boot and removes
# the run's files (scripts/signals.sh).
#
#	board/run-client.sh BOARD [VALUE...]
#
# Each VALUE reaches the client as it is, with no expansion on the board.
# Nothing of the boot is shown unless the board fails to get that far.
set -euo pipefail

if [ $# -lt 1 ]; then
	echo "usage: board/run-client.sh BOARD [VALUE...]" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# shellcheck source=scripts/signals.sh
. "$here/../scripts/signals.sh"
board=$1
shift
board_file "$board" >/dev/null
mkdir -p "$board_dir/$board"
run=$(mktemp -d "$board_dir/$board/run.XXXXXX")
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	rm -rf "$run"
}

stoppable "$here/make-initramfs.sh" "$board" "$run" run "$@"
stoppable "$here/boot.sh" "$board" "$run/initramfs.cpio" "$run/console.log"
transcript=$(sed -n '/^=== board: run ===$/,/^=== board: end ===$/{/^=== board: /d;p}' \
	"$run/console.log")
printf '%s\n' "$transcript"
status=$(printf '%s\n' "$transcript" | sed -n '/^# echo \$?$/{n;p;}' | tail -n 1)
case "$status" in
'' | *[!0-9]*)
	echo "board/run-client.sh: the console shows no exit status of the client" >&2
	exit 1 ;;
esac
exit "$status"
