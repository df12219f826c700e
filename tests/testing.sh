# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# The case runner shared by every place the client is tested: the host (under
# the emulator), the ARM executable under qemu-arm, and the emulated board
# (busybox sh).  POSIX sh only.
#
# A table of cases is a shell file of lines like
#
#	testing NAME STATUS EXPECTED COMMAND [ARG...]
#
# which runs COMMAND and passes when it exits with STATUS, prints exactly
# EXPECTED (printf %b text: \n for a newline) on standard output and nothing
# at all on standard error.  COMMAND is usually one of the platform's device
# wrappers (with_device, without_device, ...) in front of "$CLIENT".  A
# wrapper that cannot do its part on this platform calls `unsupported
# REASON` instead of running anything, and the case counts as skipped.
# A table may play other tables of its folder again (replay), with a
# prefix in front of their names.  Each table has "$scratch", a folder of
# its run's own, and the helpers below.
#
# Each case runs in a subshell of its own.  With CASE_TIME_LIMIT set (in
# seconds; a board's job sets it), a case still running after that long is
# ended, its whole process tree with it, and fails as "timed out after N
# s"; the next case runs.  `time_limit SECONDS` on the line before a case
# gives that case alone another limit.  CASE_TIME_SCALE (a whole number,
# default 1) multiplies every limit, for a board whose kernel runs that
# many times slower (the checker boards).
#
# With CASES_CHOSEN naming a file of case names, one a line, only those
# cases run and are counted; the others are passed over in silence.

cases_passed=0
cases_failed=0
cases_skipped=0

start_cases()
{
	cases_chosen=
	if [ -n "${CASES_CHOSEN:-}" ]; then
		cases_chosen="
$(cat "$CASES_CHOSEN")
"
	fi
	scratch=$(mktemp -d "${TMPDIR:-/tmp}/cases.XXXXXX")
	# Ctrl-C, a hang-up or a kill leaves no scratch behind either.
	trap 'end_watch; rm -rf "$scratch"' EXIT
	trap 'end_watch; rm -rf "$scratch"; trap - INT; kill -s INT $$' INT
	trap 'end_watch; rm -rf "$scratch"; trap - HUP; kill -s HUP $$' HUP
	trap 'end_watch; rm -rf "$scratch"; trap - TERM; kill -s TERM $$' TERM
}

# play_table FILE: plays one table's cases.
play_table()
{
	table_dir=$(dirname "$1")
	# shellcheck source=/dev/null
	. "$1"
}

# replay PREFIX TABLE...: plays other tables of the folder of the table
# being played again (each TABLE named without .sh), with PREFIX in front
# of their case names.
replay()
{
	case_prefix=$1
	shift
	for replayed in "$@"; do
		# shellcheck source=/dev/null
		. "$table_dir/$replayed.sh"
	done
	case_prefix=
}

report_case()
{
	printf '%s: %s\n' "$1" "$2"
}

# unsupported REASON: the case is skipped.  It runs in a subshell, so the
# reason goes back to the runner in a file.
unsupported()
{
	echo "$1" >"$scratch/skip_reason"
}

# skip_status: the status of a test that this machine cannot run: CTest's
# skip status, 77; but under CI (CI set), where all a test needs must be at
# hand, a failure, 1.
skip_status()
{
	if [ -n "${CI:-}" ]; then
		echo 1
	else
		echo 77
	fi
}

# lacking REASON: what a wrapper calls when this machine lacks what its case
# needs (unlike unsupported, which no machine could do): the case is skipped,
# or fails under CI, as skip_status says.
lacking()
{
	if [ "$(skip_status)" -eq 77 ]; then
		unsupported "$1"
	else
		echo "$1" >&2
		return 1
	fi
}

# lacking_package PACKAGE REASON: lacking REASON, where this machine's
# Debian release has PACKAGE; where it has none (trixie has no LAVA), no
# machine of the release could do better: the case is skipped, saying so,
# also under CI.
lacking_package()
{
	if apt-cache show "$1" >/dev/null 2>&1; then
		lacking "$2"
	else
		unsupported "$2; this Debian release has no $1"
	fi
}

# status_of COMMAND...: runs COMMAND, even under set -e, and leaves its exit
# status in last_status, for the caller to copy before it runs the next one.
status_of()
{
	if "$@"; then
		last_status=0
	else
		last_status=$?
	fi
}

# time_limit SECONDS: the time limit of the next case alone.
time_limit()
{
	next_time_limit=$1
}

# The runner's own helpers below name their variables proc_*, watch_* and
# case_*: a table's variables are the table's.

# children PID...: the processes whose parent is one of the PIDs.
children()
{
	for proc_stat in /proc/[0-9]*/stat; do
		{ read -r proc_line <"$proc_stat"; } 2>/dev/null || continue
		# After the command's name, which may hold blanks: state, parent.
		proc_line=${proc_line##*) }
		proc_line=${proc_line#* }
		case " $* " in
		*" ${proc_line%% *} "*)
			proc_stat=${proc_stat#/proc/}
			echo "${proc_stat%/stat}" ;;
		esac
	done
}

# end_tree PID: ends PID and every process under it.  Each is stopped
# first (a stop cannot be caught or missed), so that none forks or is
# reparented while the tree is read, and PID is killed last: whoever waits
# for it goes on only once the rest are killed.
end_tree()
{
	kill -s STOP "$1" 2>/dev/null || return 0
	proc_tree=
	proc_found=$1
	while [ -n "$proc_found" ]; do
		# shellcheck disable=SC2086 # one process a word
		proc_found=$(children $proc_found)
		# shellcheck disable=SC2086
		[ -z "$proc_found" ] || kill -s STOP $proc_found 2>/dev/null || :
		proc_tree="$proc_tree $proc_found"
	done
	# shellcheck disable=SC2086
	kill -s KILL $proc_tree "$1" 2>/dev/null || :
}

# watch_case SECONDS: what ends a case that runs longer than SECONDS: it
# waits in the background (its sleep's pid in "$scratch/watch_sleep"),
# then ends the runner's children but itself (its pid in
# "$scratch/watch"): the case's subshell and all under it.
watch_case()
{
	sleep "$1" &
	echo "$!" >"$scratch/watch_sleep"
	wait "$!"
	echo "$1" >"$scratch/timed_out"
	read -r watch_self <"$scratch/watch"
	for watch_child in $(children $$); do
		[ "$watch_child" = "$watch_self" ] || end_tree "$watch_child"
	done
}

# end_watch: the case ended first; its watch ends, with its sleep.  The
# watch is stopped first, so that it can neither start its sleep nor go
# on to end the case.
end_watch()
{
	[ -n "${case_watch:-}" ] || return 0
	kill -s STOP "$case_watch" 2>/dev/null || :
	if { read -r watch_sleep <"$scratch/watch_sleep"; } 2>/dev/null; then
		kill -s KILL "$watch_sleep" "$case_watch" 2>/dev/null || :
	else
		# Stopped before it wrote its sleep's pid, perhaps after it
		# started its sleep.
		end_tree "$case_watch"
	fi
	wait "$case_watch" 2>/dev/null || :
	case_watch=
}

# run_case COMMAND...: COMMAND in a subshell, under the case's time limit;
# its status in last_status.
run_case()
{
	case_time_limit=$((${next_time_limit:-${CASE_TIME_LIMIT:-0}} * ${CASE_TIME_SCALE:-1}))
	next_time_limit=
	rm -f "$scratch/skip_reason" "$scratch/timed_out" "$scratch/watch_sleep"
	if [ "$case_time_limit" -gt 0 ]; then
		watch_case "$case_time_limit" </dev/null >/dev/null 2>&1 &
		case_watch=$!
		echo "$case_watch" >"$scratch/watch"
	fi
	if ( "$@" ); then
		last_status=0
	else
		last_status=$?
	fi
	end_watch
}

testing()
{
	# Only the names, for a test driver that registers each case.
	if [ -n "${CASES_LIST_ONLY:-}" ]; then
		echo "${case_prefix:-}$1"
		next_time_limit=
		return 0
	fi
	case_name=${case_prefix:-}$1
	case $cases_chosen in
	'' | *"
$case_name
"*) ;;
	*)
		next_time_limit=
		return 0 ;;
	esac
	want_status=$2
	printf '%b' "$3" >"$scratch/want"
	shift 3

	run_case "$@" >"$scratch/out" 2>"$scratch/err"
	status=$last_status
	skip_reason=
	[ ! -f "$scratch/skip_reason" ] || read -r skip_reason <"$scratch/skip_reason"
	timed_out=
	[ ! -f "$scratch/timed_out" ] || timed_out="timed out after $case_time_limit s"

	if [ -n "$skip_reason" ] && [ -z "$timed_out" ]; then
		cases_skipped=$((cases_skipped + 1))
		report_case SKIP "$case_name ($skip_reason)"
		return 0
	fi

	if [ -z "$timed_out" ] && [ "$status" = "$want_status" ] &&
	    [ ! -s "$scratch/err" ] && cmp -s "$scratch/want" "$scratch/out"; then
		cases_passed=$((cases_passed + 1))
		report_case PASS "$case_name"
		return 0
	fi
	cases_failed=$((cases_failed + 1))
	report_case FAIL "$case_name"
	[ -z "$timed_out" ] || echo "  $timed_out"
	echo "  command: $*"
	[ -n "$timed_out" ] || [ "$status" = "$want_status" ] ||
	    echo "  exit status $status, expected $want_status"
	cmp -s "$scratch/want" "$scratch/out" ||
	    diff -u "$scratch/want" "$scratch/out" | sed 's/^/  /'
	[ ! -s "$scratch/err" ] || sed 's/^/  stderr: /' "$scratch/err"
	return 0
}

# Prints the closing count.  Returns 1 if any case failed, 77 if every case
# was skipped (CTest's skip status here), 0 otherwise.
finish_cases()
{
	rm -rf "$scratch"
	[ -z "${CASES_LIST_ONLY:-}" ] || return 0
	echo "$cases_passed passed, $cases_failed failed, $cases_skipped skipped"
	[ "$cases_failed" -eq 0 ] || return 1
	[ "$cases_passed" -gt 0 ] || [ "$cases_skipped" -eq 0 ] || return 77
}

# Wrappers that any table may use.

# our_driver COMMAND...: a case that holds only for the project's own
# device (the stand-in driver or the emulator); a platform that may meet
# another driver skips it there.
our_driver()
{
	"$@"
}

# with_kernel_log COMMAND...: a case that reads kernel_messages.
with_kernel_log()
{
	"$@"
}

# The kernel's messages that the cases may have caused.
kernel_messages()
{
	dmesg
}

# device_untouched COMMAND...: a case whose client must never open the
# device: played without one, unless the platform says otherwise.
device_untouched()
{
	without_device "$@"
}

closed_stdin()
{
	"$@" <&-
}

full_stdout()
{
	"$@" >/dev/full
}

# same_bytes TREE_A TREE_B FILE...: what two builds made, compared by
# scripts/same-bytes.sh (on the host), one "same FILE" line a comparison.
same_bytes()
{
	"$SOURCE_DIR/scripts/same-bytes.sh" "$@" >"$scratch/same-bytes" ||
	    { cat "$scratch/same-bytes" >&2; return 1; }
	sed 's/  \[.*//' "$scratch/same-bytes"
}

# Cases that run a program as another user (nobody): other_user_possible
# says whether this machine can, and if not marks the case skipped;
# as_other_user runs the command as that user.  What it runs must be
# readable by that user, so callers copy it under "$scratch" (made
# reachable here), since the build tree may be closed to others.
other_user_possible()
{
	# BusyBox's setpriv cannot change users.
	if [ "$(id -u)" -ne 0 ] || ! as_other_user true 2>/dev/null; then
		unsupported "needs root and setpriv to run as another user"
		return 1
	fi
	chmod 755 "$scratch"
}

as_other_user()
{
	setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}

# The four lines of a complete exchange: exchange_lines FD FIRST SECOND SUM
exchange_lines()
{
	printf 'fd %s\\n%s written as first value\\n%s written as second value\\nThe sum of %s and %s is %s\\n' \
	    "$1" "$2" "$3" "$2" "$3" "$4"
}

# staged_files [OPTION...]: the files cmake --install of BUILD_DIR stages
# for a root file system (prefix /usr, and the OPTIONs), one a line; they
# stay in "$scratch/stage".
staged_files()
{
	rm -rf "$scratch/stage"
	DESTDIR="$scratch/stage" cmake --install "$BUILD_DIR" --prefix /usr "$@" >/dev/null &&
	    (cd "$scratch/stage" && find . -type f | sort)
}

usage_line()
{
	printf 'Usage: %s value1 value2\\n' "$1"
}

# shellcheck disable=SC2034 # for the tables
open_failure_lines='fd -1\nUnable to open /dev/adder.  Ensure it exists (major=246, minor=1)\n'
