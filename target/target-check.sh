#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The case batch on a user's own target, over SSH or a serial console
# (make target-check).
#
#	target/target-check.sh [TARGET]   TARGET as below, or from the environment
#	target/target-check.sh --list     the cases, each with its table (those
#	                                  CASES chooses, if it is given)
#	target/target-check.sh --cases    the names of the cases, one a line
#	target/target-check.sh --tables   the tables' files in the project, one a line
#	target/target-check.sh --files    every file of the project the batch
#	                                  needs on the target, one a line
#	target/target-check.sh --report LINES
#	                                  REPORT's reports of a batch's lines
#	                                  that came another way (a LAVA job's
#	                                  console: board/lava/job-results.py
#	                                  --lines), for the cases CASES
#	                                  chooses, naming TARGET or LINES
#
# TARGET is ssh:[USER@]HOST[:PORT], serial:DEVICE[@BAUD] or
# serial:socket://HOST:PORT.  Copies the client, the probe, the case
# runner and the tables into a fresh directory on the target, reads what
# the batch may change there (target/board-state.sh: the node, the adder
# module and its parameters), plays the tables with no terminal input,
# prints each case's result as the case ends and the closing count, then,
# however the run ends, stops the batch, puts the node and the module back
# as they were and removes the directory.
#
# From the environment, or from TARGET_FILE (KEY=VALUE lines,
# target/settings.sh; the environment wins): TARGET; CLIENT and PROBE
# (the programs to copy; default the ARMv5T build), DRIVER=ours for the
# cases that hold only for the project's stand-in driver, ADDER_MODULE
# (that driver's module on the target; loaded for the batch if no adder
# driver is, on BOARD_MAJOR, default 0: a free major), OTHER_USER (the
# other user's cases' user, default nobody; one given must exist there),
# ASK_PASSWORD=1 to be asked for a password (SSH: by ssh, once; serial:
# here, then given to a login prompt), TARGET_LOGIN, TARGET_PASSWORD,
# TARGET_LOGIN_PROMPT, TARGET_PASSWORD_PROMPT, TARGET_TIMEOUT and
# SERIAL_TRANSCRIPT (serial: target/serial_console/), SSH_OPTIONS (more
# words for ssh); CASES (shell patterns on the cases' names or their
# tables' names, | between them: those cases alone) and REPORT (ktap:FILE,
# junit:FILE, or both, blank-separated: the results written there too,
# target/report.sh; an interrupted run's too, with the cases that ended).
#
# Exit status: 0 every case passed (or was skipped with its reason), 1 a
# case failed, 2 usage, a malformed TARGET or setting or a failed build, 3
# the target cannot be reached or the connection was lost, 4 the target
# never answers, 5 the target lacks a tool the transport needs, 6 the
# target has no /dev/adder (the cases that need none ran; or it is no
# character device, or the stand-in did not load), 130 interrupted.  (make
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

tooling_fail()
{
	echo "target-check: $2" >&2
	exit "$1"
}

# port_in_range PORT: whether PORT is a TCP port, 1 to 65535.
port_in_range()
{
	[[ $1 =~ ^[0-9]{1,5}$ ]] && [ "$((10#$1))" -ge 1 ] && [ "$((10#$1))" -le 65535 ]
}

# A Ctrl-C reaches the traps at once even while ssh, which would take it
# for its own and carry on, runs as a stoppable step; clean_up below then
# undoes the run.
# shellcheck source=scripts/signals.sh
. "$project/scripts/signals.sh"
# What a run leaves on the target: nothing.  A batch still running (an
# interrupted run) is stopped, every process of it (the case runner's own
# end_tree); the node and the module go back as they were found.  The
# cases that ended are shown (those that had not come yet) and reported
# first, then the interrupt is said.
local_work=
cleaned=
# shellcheck disable=SC2317,SC2329 # called by the traps
clean_up()
{
	if [ -n "$cleaned" ]; then
		# Interrupted while it cleaned up.
		[ "${1:-}" != INT ] || echo "target-check: interrupted" >&2
		return 0
	fi
	cleaned=1
	if [ -n "${streaming:-}" ]; then
		exec 1>&5 5>&-
		streaming=
	fi
	[ -z "${printer:-}" ] || end_printer
	if [ -n "${batch_started:-}" ]; then
		# What the board wrote (or, with the line lost, what came).
		(target_get "$remote/output") >"$local_work/output" 2>/dev/null ||
			cp "$local_work/streamed" "$local_work/output"
		show_unshown "as the board wrote them, these lines had not come here yet:"
		write_reports "$local_work/output" || true
	fi
	[ "${1:-}" != INT ] || echo "target-check: interrupted" >&2
	[ -z "${1:-}" ] || [ "$1" = INT ] || echo "target-check: stopped by SIG$1" >&2
	# A failure here changes nothing of the run's own status; what could
	# not be put back is said.
	if [ -n "${sent:-}" ]; then
		(target_run "$cleanup_command") 2>/dev/null | sed -n 's/^board-state.sh: /target-check: /p' >&2 ||
			true
	fi
	[ -z "${opened:-}" ] || (target_close) >/dev/null 2>&1 || true
	[ -z "$local_work" ] || rm -rf "$local_work"
}

# shellcheck source=target/settings.sh
. "$here/settings.sh"

# The batch: the client's tables, the device's, the stand-in's, and last
# the kernel log.
tables=(client_command_line client_open_failure client_exchange client_request_failure
	device_probe board_driver board_kernel_log)
table_paths=()
for table in "${tables[@]}"; do
	table_paths+=("tests/cases/$table.sh")
done
# What the batch needs of the project on the target, beside the client
# and the probe: the runner, the device wrappers, the tables.
batch_files=(tests/testing.sh tests/run_cases.sh tests/platforms/driver.sh target/device.sh
	target/board-state.sh "${table_paths[@]}")

# list_cases: each case of the batch as TABLE<TAB>NAME, in the batch's
# order, as the case runner names them.
list_cases()
{
	local table
	for table in "${tables[@]}"; do
		(cd "$project" && CASES_LIST_ONLY=1 CLIENT=user_application PROBE=adder_probe DRIVER='' \
			sh tests/run_cases.sh target/device.sh "tests/cases/$table.sh") |
			sed "s/^/$table	/"
	done
}

# choose_cases PATTERNS: the listed cases (TABLE<TAB>NAME lines on
# standard input) whose name or table one of PATTERNS matches, as a
# shell's case matches ('|' between them, blanks around one left out);
# fails 2 on a pattern that matches none, naming each such.
choose_cases()
{
	local patterns=() pattern table name chosen unmatched=() matched=()
	[[ $1 != *$'\n'* ]] || tooling_fail 2 "CASES: patterns with | between them, on one line"
	IFS='|' read -ra patterns <<<"$1|"
	for pattern in "${patterns[@]}"; do
		pattern=${pattern#"${pattern%%[! ]*}"}
		pattern=${pattern%"${pattern##*[! ]}"}
		[ -n "$pattern" ] || tooling_fail 2 "CASES=$1: an empty pattern"
		matched+=("$pattern")
	done
	patterns=("${matched[@]}")
	matched=()
	while IFS='	' read -r table name; do
		chosen=
		for pattern in "${patterns[@]}"; do
			# shellcheck disable=SC2053 # the pattern is a pattern
			[[ $name == $pattern || $table == $pattern ]] || continue
			matched+=("$pattern")
			[ -n "$chosen" ] || printf '%s\t%s\n' "$table" "$name"
			chosen=1
		done
	done
	for pattern in "${patterns[@]}"; do
		# shellcheck disable=SC2076 # a word, not a pattern
		[[ " ${matched[*]} " == *" $pattern "* ]] || unmatched+=("'$pattern'")
	done
	[ ${#unmatched[@]} -eq 0 ] ||
		tooling_fail 2 "CASES: no case or table matches ${unmatched[*]} (make target-check LIST=1 lists them)"
}

# chosen_cases: the cases a run plays (those CASES chooses, or all), each
# with its table, as list_cases prints them.
chosen_cases()
{
	if [ -n "${CASES:-}" ]; then
		list_cases | choose_cases "$CASES"
	else
		list_cases
	fi
}

calls="usage: target/target-check.sh [TARGET | --list | --cases | --tables | --files | --report LINES]"
case "$# ${1:-}" in
0*) target=${TARGET:-} ;;
"1 --report") tooling_fail 2 "$calls" ;;
"1 "* | "2 --report") target=$1 ;;
*) tooling_fail 2 "$calls" ;;
esac
case $target in
--tables)
	printf '%s\n' "${table_paths[@]}"
	exit 0 ;;
--files)
	printf '%s\n' "${batch_files[@]}"
	exit 0 ;;
--cases)
	list_cases | cut -f2
	exit 0 ;;
--list)
	chosen_cases | awk -F '\t' '{ printf "%-24s %s\n", $1, $2 }'
	exit 0 ;;
--report)
	[ -f "$2" ] || tooling_fail 2 "--report $2: no such file"
	# shellcheck source=target/report.sh
	. "$here/report.sh"
	read_reports "${REPORT:-}"
	[ ${#reports[@]} -gt 0 ] ||
		tooling_fail 2 "--report: REPORT names none (ktap:FILE, junit:FILE or text:FILE, blank-separated)"
	local_work=$(mktemp -d "${TMPDIR:-/tmp}/target-check.XXXXXX")
	chosen_cases >"$local_work/chosen"
	target=${TARGET:-$2}
	write_reports "$2"
	exit 0 ;;
esac
if [ -n "${TARGET_FILE:-}" ]; then
	read_target_file "$TARGET_FILE"
	[ $# -eq 1 ] || target=${TARGET:-}
fi
[ -n "$target" ] ||
	tooling_fail 2 "TARGET=ssh:USER@HOST[:PORT] or serial:DEVICE[@BAUD] or serial:socket://HOST:PORT, or TARGET_FILE=FILE that gives it"
check_settings
case $target in
ssh:?*) transport=ssh ;;
serial:socket://* | serial:/?*) transport=serial ;;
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
# shellcheck source=target/report.sh
. "$here/report.sh"
read_reports "${REPORT:-}"

chosen_cases >"$local_work/chosen"

if [ ${#builds[@]} -gt 0 ]; then
	make -C "$project" --no-print-directory "${builds[@]}" >&2 ||
		tooling_fail 2 "make ${builds[*]} failed"
fi
client=${CLIENT:-$project/build/armv5t/user_application}
probe=${PROBE:-$project/build/armv5t/adder_probe}
for program in "$client" "$probe"; do
	[ -f "$program" ] || tooling_fail 2 "$program is missing (make arm builds it)"
done

cleanup_command="cd $remote || exit 0
if [ -f pid ]; then . tests/testing.sh; end_tree \$(cat pid); fi
[ ! -f state ] || sh target/board-state.sh restore state $(sh_word "${ADDER_MODULE:-}") 2>&1
cd /
for try in 1 2 3 4 5; do rm -rf $remote 2>/dev/null && break; sleep 1; done"

# On the target as in the project, so that each finds the others; the
# names of the cases chosen, when CASES chose.
files=("$client:user_application" "$probe:adder_probe")
for file in "${batch_files[@]}"; do
	files+=("$project/$file:$file")
done
if [ -n "${CASES:-}" ]; then
	cut -f2 "$local_work/chosen" >"$local_work/chosen-names"
	files+=("$local_work/chosen-names:chosen")
fi

# A user named for the cases must be there (the default, nobody, may not:
# its cases are then skipped); status 9 says it is not.
first_check=:
if [ -n "${OTHER_USER:-}" ]; then
	first_check="! command -v id >/dev/null || id -u $(sh_word "$OTHER_USER") >/dev/null 2>&1 || exit 9"
fi
opened=1
open_status=0
target_open "$first_check" || open_status=$?
[ "$open_status" -ne 9 ] || tooling_fail 2 "OTHER_USER=$OTHER_USER: no such user on $target"
[ "$open_status" -eq 0 ] || tooling_fail 3 "$target refused the first command (status $open_status)"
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

environment="CLIENT=$remote/user_application PROBE=$remote/adder_probe TMPDIR=$remote"
[ -z "${CASES:-}" ] || environment+=" CASES_CHOSEN=$remote/chosen"
for variable in DRIVER ADDER_MODULE OTHER_USER; do
	value=${!variable:-}
	[ -z "$value" ] || environment+=" $variable=$(sh_word "$value")"
done
# Each line goes to the host as it comes, and to the file output, which
# the host reads last (a console may print the kernel's messages into the
# line); the runner's number is kept for the clean-up.  The runner runs
# in the background, where its input is /dev/null: no terminal input.
batch_command="cd $remote && chmod 755 user_application adder_probe || exit 1
${load:-:}
exec 3>output
{ $environment sh tests/run_cases.sh target/device.sh ${table_paths[*]} 2>&1 &
echo \$! >pid
wait \$!
echo \$? >status
} | while IFS= read -r line || [ -n \"\$line\" ]; do
	printf '%s\\n' \"\$line\"
	printf '%s\\n' \"\$line\" >&3
done"

# The printer shows each line as it comes and keeps it; it hears no
# signal, so that what came before an interrupt is shown: it ends with
# the stream.
mkfifo "$local_work/stream"
(trap '' INT HUP TERM && exec tee "$local_work/streamed") <"$local_work/stream" &
printer=$!
# shellcheck disable=SC2317,SC2329 # called by clean_up
end_printer()
{
	local tries=0
	while kill -0 "$printer" 2>/dev/null && [ "$tries" -lt 50 ]; do
		sleep 0.1
		tries=$((tries + 1))
	done
	kill -s KILL "$printer" 2>/dev/null || true
	wait "$printer" 2>/dev/null || true
	printer=
}

# show_unshown SAYING: the lines of the board's output that did not come
# whole, after SAYING.
# shellcheck disable=SC2317,SC2329 # called by clean_up too
show_unshown()
{
	awk 'FILENAME == ARGV[1] { came[$0]++; next } !(came[$0]-- > 0)' "$local_work/streamed" \
		"$local_work/output" >"$local_work/unshown"
	[ -s "$local_work/unshown" ] || return 0
	echo "target-check: $1" >&2
	cat "$local_work/unshown"
}

echo "target-check: $(wc -l <"$local_work/chosen") cases start on $target" >&2
started=$(date +%s)
batch_started=1
status=0
# Not target_run's own redirection: a trap would run inside it, writing
# to the printer it has ended.
exec 5>&1 1>"$local_work/stream"
streaming=1
target_run "$batch_command" || status=$?
exec 1>&5 5>&-
streaming=
end_printer
[ "$status" -ne 6 ] || tooling_fail 6 "the stand-in driver did not load from $ADDER_MODULE on $target"
[ "$status" -eq 0 ] || tooling_fail 3 "the batch could not be started on $target"
batch_status=$(target_get "$remote/status")
# A console may have carried the kernel's messages in the middle of the
# lines; the board's own file has them as they were written.
target_get "$remote/output" >"$local_work/output"
show_unshown "other output came in the middle of these lines on $target (the kernel's messages on a console?); as the board wrote them:"
write_reports "$local_work/output"
batch_started=
echo "target-check: the batch took $(($(date +%s) - started)) s on $target"
case $batch_status in
0 | 77) ;;
*) exit 1 ;;
esac
[ -z "$no_node" ] || exit 6
[ "$batch_status" -eq 0 ] || { echo "target-check: every case was skipped" >&2; exit 1; }
