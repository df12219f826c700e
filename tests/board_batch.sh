#!/bin/sh
# SPDX-License-Identifier: MIT
# Boots a board once and plays a job's case tables there (board/data.sh).
#
#	board_batch.sh BOARD JOB CONSOLE_LOG
#
# Each case's result is then read from CONSOLE_LOG by board_case.sh.  Exits
# 77 (skipped) when the board cannot be run here, saying why; under CI that
# is a failure instead.  BOARD_DIR and ARM_BUILD say where the boards and
# the ARMv5T executables were built.  A signal stops the boot and removes
# the batch's files (board/signals.sh).
set -eu

if [ $# -ne 3 ]; then
	echo "usage: board_batch.sh BOARD JOB CONSOLE_LOG" >&2
	exit 2
fi
board_scripts=$(cd "$(dirname "$0")/../board" && pwd)
board=$1
job=$2
log=$3
rm -f "$log" "$log.skipped"

missing=$("$board_scripts/data.sh" missing "$board" | paste -sd';' | sed 's/;/; /g')
if [ -n "$missing" ]; then
	echo "the $board board cannot run here: $missing" >"$log.skipped"
	echo "SKIP: $(cat "$log.skipped")"
	[ -z "${CI:-}" ] || exit 1
	exit 77
fi

# shellcheck source=board/signals.sh
. "$board_scripts/signals.sh"
run=$(mktemp -d "${TMPDIR:-/tmp}/board-$board-$job.XXXXXX")
clean_up()
{
	rm -rf "$run"
}
stoppable "$board_scripts/make-initramfs.sh" "$board" "$run" batch "$job"
started=$(date +%s)
stoppable "$board_scripts/boot.sh" "$board" "$run/initramfs.cpio" "$log"
echo "The $board board booted and played $job in $(($(date +%s) - started)) s:"
sed -n '/^[0-9]* passed, /p' "$log"
