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
# fresh directory on the target, reads what the batch may change there
# (target/board-state.sh: the node, the adder module and its parameters),
# plays the tables with no terminal input, prints each case's result and
# the closing count, then, however the run ends, stops the batch, puts
# the node and the module back as they were and removes the directory.
#
# From the environment: CLIENT and PROBE (the programs to copy; default the
# ARMv5T build), DRIVER=ours for the cases that hold only for the
# project's stand-in driver, ADDER_MODULE (that driver's module on the
# target; loaded for the batch if no adder driver is, on BOARD_MAJOR,
# default 0: a free major), OTHER_USER (the other user's cases' user,
# default nobody), ASK_PASSWORD=1 to be asked for a password (SSH: by ssh,
# once; serial: here, then given to a login prompt), TARGET_LOGIN,
# TARGET_PASSWORD, TARGET_LOGIN_PROMPT, TARGET_PASSWORD_PROMPT and
# TARGET_TIMEOUT (serial: target/serial_console.cpp), SSH_OPTIONS (more
# words for ssh).
#
# Exit status: 0 every case passed (or was skipped with its reason), 1 a
# case failed, 2 usage, a malformed TARGET or a failed build, 3 the target
# cannot be reached or the connection was lost, 4 the target never
# answers, 5 the target lacks a tool the transport needs, 6 the target has
# no /dev/adder (the cases that need none ran; or it is no character
# device, or the stand-in did not load), 130 interrupted.  (make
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

# What a run leaves on the target: nothing.  A batch still running (an
# interrupted run) is stopped, every process of it (the case runner's own
# end_tree); the node and the module go back as they were found.
cleanup_command="cd $remote || exit 0
if [ -f pid ]; then . tests/testing.sh; end_tree \$(cat pid); fi
[ ! -f state ] || sh target/board-state.sh restore state $(sh_word "${ADDER_MODULE:-}") 2>&1
cd /
for try in 1 2 3 4 5; do rm -rf $remote 2>/dev/null && break; sleep 1; done"
cleaned=
# shellcheck disable=SC2317 # called by the traps
clean_up()
{
	[ -z "$cleaned" ] || return 0
	cleaned=1
	[ "${1:-}" != INT ] || echo "target-check: interrupted" >&2
	[ -z "${1:-}" ] || [ "$1" = INT ] || echo "target-check: stopped by SIG$1" >&2
	# A failure here changes nothing of the run's own status; what could
	# not be put back is said.
	if [ -n "${sent:-}" ]; then
		(target_run "$cleanup_command") 2>/dev/null | sed -n 's/^board-state.sh: /target-check: /p' >&2 ||
			true
	fi
	(target_close) >/dev/null 2>&1 || true
	rm -rf "$local_work"
}

# On the target as in the project, so that each finds the others.
files=("$client:user_application" "$probe:adder_probe")
for file in tests/testing.sh tests/run_cases.sh tests/platforms/driver.sh target/device.sh \
	target/board-state.sh "${table_paths[@]}"; do
	files+=("$project/$file:$file")
done

target_open
sent=1
target_send "$remote" "${files[@]}"

# The state the batch must leave; with no node at all the cases that need
# one are skipped, and the run says so first.
state=$(target_run "cd $remote && sh target/board-state.sh show >state && cat state") ||
	tooling_fail 3 "the board's node and module could not be read on $target"
load=
no_node=
[[ $state != *"node other"* ]] ||
	tooling_fail 6 "/dev/adder on $target is not a character device (a file an earlier run left?); remove it and load your driver"
if [[ $state == *"node none"* ]]; then
	if [ "${DRIVER:-}" = ours ] && [ -n "${ADDER_MODULE:-}" ] && [[ $state == *"module none"* ]]; then
		load="module=\$(sh target/board-state.sh module $(sh_word "$ADDER_MODULE")) &&
insmod \"\$module\" major=$(sh_word "${BOARD_MAJOR:-0}") || exit 6"
	else
		no_node=1
		echo "target-check: no /dev/adder on $target; load your driver, or run DRIVER=ours with ADDER_MODULE=its module on the board" >&2
	fi
fi

started=$(date +%s)
environment="CLIENT=$remote/user_application PROBE=$remote/adder_probe TMPDIR=$remote"
for variable in DRIVER ADDER_MODULE OTHER_USER; do
	value=${!variable:-}
	[ -z "$value" ] || environment+=" $variable=$(sh_word "$value")"
done
status=0
# In the background, so that its number can be kept for the clean-up.
target_run "cd $remote && chmod 755 user_application adder_probe || exit 1
${load:-:}
$environment sh tests/run_cases.sh target/device.sh ${table_paths[*]} >output 2>&1 &
echo \$! >pid
wait \$!
echo \$? >status" >/dev/null || status=$?
[ "$status" -ne 6 ] || tooling_fail 6 "the stand-in driver did not load from $ADDER_MODULE on $target"
[ "$status" -eq 0 ] || tooling_fail 3 "the batch could not be started on $target"
target_get "$remote/output" >"$local_work/output"
target_get "$remote/status" >"$local_work/status"
cat "$local_work/output"
batch_status=$(cat "$local_work/status")
echo "target-check: the batch took $(($(date +%s) - started)) s on $target"
case $batch_status in
0 | 77) ;;
*) exit 1 ;;
esac
[ -z "$no_node" ] || exit 6
[ "$batch_status" -eq 0 ] || { echo "target-check: every case was skipped" >&2; exit 1; }
