#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The case batch on a user's own target, over SSH or a serial console
# (make target-check).
#
#	target/target-check.sh ssh:[USER@]HOST[:PORT]
#	target/target-check.sh serial:DEVICE[@BAUD] | serial:socket://HOST:PORT
#	target/target-check.sh --cases    the names of the cases, one a line
#	target/target-check.sh --tables   the tables' files in the project, one a line
#
# Copies the client, the probe, the case runner and the tables into a
# fresh directory on the target, plays them there with no terminal input,
# prints each case's result and the closing count, then removes the
# directory and puts back the node if a case left it aside.
#
# From the environment: CLIENT and PROBE (the programs to copy; default the
# ARMv5T build), DRIVER=ours for the cases that hold only for the
# project's stand-in driver, ADDER_MODULE (that driver's module on the
# target) and BOARD_MAJOR (the major it was loaded on, default 246), OTHER_USER (the permission case's user, default nobody),
# ASK_PASSWORD=1 to be asked for a password (SSH: by ssh, once; serial:
# here, then given to a login prompt), TARGET_LOGIN and TARGET_PASSWORD
# (serial), SSH_OPTIONS (more words for ssh).
#
# Exit status: 0 every case passed (or was skipped with its reason), 1 a
# case failed, 2 usage, a malformed TARGET or a failed build, 3 the target
# cannot be reached or the connection was lost, 4 the target never
# answers, 5 the target lacks a tool the transport needs.  (make
# target-check reports any failure as make's own 2.)
set -euo pipefail

usage="usage: target/target-check.sh ssh:[USER@]HOST[:PORT] | serial:DEVICE[@BAUD] | serial:socket://HOST:PORT"
here=$(cd "$(dirname "$0")" && pwd)
project=$(dirname "$here")

# sh_word WORD: WORD quoted for any POSIX shell.
sh_word()
{
	printf "'%s'" "${1//\'/\'\\\'\'}"
}

# A Ctrl-C reaches the traps at once even while ssh, which would take it
# for its own and carry on, runs as a stoppable step; clean_up below then
# undoes the run.
# shellcheck source=scripts/signals.sh
. "$project/scripts/signals.sh"

tooling_fail()
{
	echo "target-check: $2" >&2
	exit "$1"
}

# The batch: the client's tables, the device's, the stand-in's, and last
# the kernel log.
tables=(client_command_line client_open_failure client_exchange client_request_failure
	device_probe board_driver board_kernel_log)
table_paths=()
for table in "${tables[@]}"; do
	table_paths+=("tests/cases/$table.sh")
done

[ $# -eq 1 ] || tooling_fail 2 "$usage"
if [ "$1" = --tables ]; then
	printf '%s\n' "${table_paths[@]}"
	exit 0
fi
if [ "$1" = --cases ]; then
	cd "$project"
	CASES_LIST_ONLY=1 CLIENT=user_application PROBE=adder_probe \
		exec sh tests/run_cases.sh target/device.sh "${table_paths[@]}"
fi
target=$1
case $target in
ssh:?*) transport=ssh ;;
serial:socket://?*:[0-9]*) transport=serial ;;
serial:socket://*) tooling_fail 2 "$target: socket://HOST:PORT expected" ;;
serial:/?*) transport=serial ;;
serial:*) tooling_fail 2 "$target: a serial line is a device path or socket://HOST:PORT" ;;
*) tooling_fail 2 "$target: not a target ($usage)" ;;
esac
address=${target#*:}
# What it needs that is not given: the ARMv5T programs, serial_console.
builds=()
[ -n "${CLIENT:-}" ] && [ -n "${PROBE:-}" ] || builds+=(arm)
[ "$transport" != serial ] || [ -n "${SERIAL_CONSOLE:-}" ] || builds+=(host)

local_work=$(mktemp -d "${TMPDIR:-/tmp}/target-check.XXXXXX")
remote=/tmp/adder-target.$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
# The transport checks its address first.
# shellcheck source=target/ssh.sh
. "$here/$transport.sh"

if [ ${#builds[@]} -gt 0 ]; then
	make -C "$project" --no-print-directory "${builds[@]}" >&2 ||
		tooling_fail 2 "make ${builds[*]} failed"
fi
client=${CLIENT:-$project/build/armv5t/user_application}
probe=${PROBE:-$project/build/armv5t/adder_probe}
for program in "$client" "$probe"; do
	[ -f "$program" ] || tooling_fail 2 "$program is missing (make arm builds it)"
done

# What a run leaves on the target: nothing.  A node that a case moved
# aside goes back; a batch still running (an interrupted run) is stopped.
# A case in flight when the batch is stopped gets a second to end.
cleanup_command="if [ -f $remote/pid ] && kill \$(cat $remote/pid) 2>/dev/null; then sleep 1; fi
[ ! -e /dev/.adder-aside ] || { rm -f /dev/adder; mv /dev/.adder-aside /dev/adder; }
for try in 1 2 3 4 5; do rm -rf $remote 2>/dev/null && break; sleep 1; done"
cleaned=
# shellcheck disable=SC2317 # called by the traps
clean_up()
{
	[ -z "$cleaned" ] || return 0
	cleaned=1
	# A failure here changes nothing of the run's own status.
	[ -z "${sent:-}" ] || (target_run "$cleanup_command") >/dev/null 2>&1 || true
	(target_close) >/dev/null 2>&1 || true
	rm -rf "$local_work"
}

# On the target as in the project, so that each finds the others.
files=("$client:user_application" "$probe:adder_probe")
for file in tests/testing.sh tests/run_cases.sh tests/platforms/driver.sh target/device.sh \
	"${table_paths[@]}"; do
	files+=("$project/$file:$file")
done

target_open
sent=1
target_send "$remote" "${files[@]}"

started=$(date +%s)
environment="CLIENT=$remote/user_application PROBE=$remote/adder_probe TMPDIR=$remote"
for variable in DRIVER ADDER_MODULE BOARD_MAJOR OTHER_USER; do
	value=${!variable:-}
	[ -z "$value" ] || environment+=" $variable=$(sh_word "$value")"
done
status=0
# In the background, so that its number can be kept for the clean-up.
target_run "cd $remote && chmod 755 user_application adder_probe || exit 1
$environment sh tests/run_cases.sh target/device.sh ${table_paths[*]} >output 2>&1 &
echo \$! >pid
wait \$!
echo \$? >status" >/dev/null || status=$?
[ "$status" -eq 0 ] || tooling_fail 3 "the batch could not be started on $target"
target_get "$remote/output" >"$local_work/output"
target_get "$remote/status" >"$local_work/status"
cat "$local_work/output"
batch_status=$(cat "$local_work/status")
echo "target-check: the batch took $(($(date +%s) - started)) s on $target"
case $batch_status in
0) exit 0 ;;
77) echo "target-check: every case was skipped" >&2; exit 1 ;;
*) exit 1 ;;
esac
