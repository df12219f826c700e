#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The emulated ARM926 as a user's own board, for make check: booted once
# (board/serve.sh), then make target-check over SSH and over the serial
# console, with the stand-in driver and with the second driver.
#
#	target/board-target.sh start DIR [BOARD]
#	target/board-target.sh batch DIR ssh|serial ours|other LOG
#	target/board-target.sh stop DIR
#
# start exits 77 (skipped) when the board cannot boot here, saying why, and
# under CI fails instead; a batch then writes LOG.skipped, which
# board/case-result.sh reads, and each case is skipped too.  A batch with
# the other driver loads it in the stand-in's place and puts the stand-in
# back afterwards; a batch over the console has kernel messages printed
# on it all along; its reports are LOG.ktap, LOG.xml and LOG.lines (the
# batch's lines as the board wrote them), LOG.times has each line after
# the time it came, and a console's batch keeps what went each way on the
# line in LOG.transcript.
# BOARD_DIR and ARM_BUILD say where the board and the
# ARMv5T programs were built.  start serves another board when named
# (the Debian system board of tests/cases/target_system.sh).
set -euo pipefail

usage="usage: target/board-target.sh start DIR [BOARD] | batch DIR ssh|serial ours|other LOG | stop DIR"
here=$(cd "$(dirname "$0")" && pwd)
project=$(dirname "$here")
board=arm926

start()
{
	local missing board=${2:-$board}
	rm -f "$1/skipped"
	# What the board's boot needs; the files of its case jobs ("no /PATH")
	# are not part of the serving boot.
	missing=$("$project/board/data.sh" missing "$board" | { grep -v '^no /' || true; } |
		paste -sd';' | sed 's/;/; /g')
	missing+=$(command -v fdtput >/dev/null || echo "${missing:+; }no fdtput (Debian: device-tree-compiler)")
	if [ -n "$missing" ]; then
		mkdir -p "$1"
		echo "the $board board cannot run here: $missing" >"$1/skipped"
		echo "SKIP: $(cat "$1/skipped")"
		# shellcheck source=tests/testing.sh
		. "$project/tests/testing.sh"
		exit "$(skip_status)"
	fi
	# A board an earlier run left serving there (one cut short before its
	# stop) is this folder's own: stopped, not refused.
	"$project/board/serve.sh" stop "$1"
	"$project/board/serve.sh" start "$board" "$1"
}

# A kernel message at the console's level every second, in the background
# on the board; its process number.
kernel_messages="(while :; do echo '<3>board-target: a kernel message on the console' >/dev/kmsg;
sleep 1; done) </dev/null >/dev/null 2>&1 & echo \$!"

# on_board DIR COMMAND: a command over SSH, for the driver swap.
on_board()
{
	local options target
	read -ra options <<<"$(cat "$1/ssh-options")"
	target=$(cat "$1/ssh-target")
	target=${target#ssh:}
	ssh -T -o BatchMode=yes "${options[@]}" -p "${target##*:}" "${target%:*}" "$2" </dev/null
}

# What a batch changed on the board, put back when it ends: commands.
undo=()
undo_all()
{
	local command
	for command in "${undo[@]}"; do
		on_board "$1" "$command" || true
	done
}

batch()
{
	local dir=$1 transport=$2 driver=$3 log=$4 status=0
	local settings=(OTHER_USER=tester TARGET_PASSWORD=adder "SSH_OPTIONS=$(cat "$dir/ssh-options" 2>/dev/null)"
		"CLIENT=${ARM_BUILD:-$project/build/armv5t}/user_application"
		"PROBE=${ARM_BUILD:-$project/build/armv5t}/adder_probe" "REPORT=ktap:$log.ktap junit:$log.xml text:$log.lines")
	rm -f "$log" "$log.skipped" "$log.ktap" "$log.xml" "$log.lines" "$log.times" "$log.transcript"
	if [ -f "$dir/skipped" ]; then
		cp "$dir/skipped" "$log.skipped"
		echo "SKIP: $(cat "$log.skipped")"
		exit 77
	fi
	[ -f "$dir/pid" ] || { echo "FAIL: the board is not up (target/board-target.sh start)"; exit 1; }
	if [ "$driver" = ours ]; then
		settings+=(DRIVER=ours ADDER_MODULE=/lib/modules/adder.ko)
	else
		on_board "$dir" "rmmod adder && insmod /lib/modules/simple_adder.ko"
		undo+=("rmmod simple_adder; insmod /lib/modules/adder.ko")
	fi
	if [ "$transport" = serial ]; then
		settings+=("SERIAL_TRANSCRIPT=$log.transcript")
		# The console gets kernel messages in the middle of everything.
		undo+=("kill $(on_board "$dir" "$kernel_messages")")
	fi
	serving=$dir
	trap 'undo_all "$serving"' EXIT
	env "${settings[@]}" make -C "$project" --no-print-directory target-check \
		TARGET="$(cat "$dir/$transport-target")" 2>&1 | stamped "$log.times" >"$log" ||
		status=$?
	cat "$log"
	exit "$status"
}

# stamped TIMES: each line of standard input to standard output as it
# comes, and to TIMES after the time it came: seconds since the machine
# started, the clock of serial_console's SERIAL_TRANSCRIPT.
stamped()
{
	local line uptime
	: >"$1"
	while IFS= read -r line || [ -n "$line" ]; do
		printf '%s\n' "$line"
		read -r uptime _ </proc/uptime
		printf '%s %s\n' "$uptime" "$line" >>"$1"
	done
}

case "${1:-} $#" in
"start 2") start "$2" ;;
"start 3") start "$2" "$3" ;;
"batch 5") batch "$2" "$3" "$4" "$5" ;;
"stop 2") "$project/board/serve.sh" stop "$2" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
