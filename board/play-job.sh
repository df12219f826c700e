#!/bin/sh
# SPDX-License-Identifier: MIT
# CTest's driver of a job: boots a board once and plays the job's case
# tables there (board/README.md).
#
#	board/play-job.sh BOARD JOB CONSOLE_LOG
#
# Each case's result is then read from CONSOLE_LOG by board/case-result.sh.
# When the board cannot be run here it says why and exits with the runner's
# skip_status (skipped, or under CI failed).  BOARD_DIR and ARM_BUILD say
# where the boards and the ARMv5T executables were built.  A signal stops
# the boot and removes the job's files (scripts/signals.sh).
set -eu

if [ $# -ne 3 ]; then
	echo "usage: board/play-job.sh BOARD JOB CONSOLE_LOG" >&2
	exit 2
fi
board_scripts=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/testing.sh
. "$board_scripts/../tests/testing.sh"
board=$1
job=$2
log=$3
rm -f "$log" "$log.skipped"

missing=$("$board_scripts/data.sh" missing "$board" | paste -sd';' | sed 's/;/; /g')
if [ -n "$missing" ]; then
	echo "the $board board cannot run here: $missing" >"$log.skipped"
	echo "SKIP: $(cat "$log.skipped")"
	exit "$(skip_status)"
fi

# shellcheck source=scripts/signals.sh
. "$board_scripts/../scripts/signals.sh"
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
