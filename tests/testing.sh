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

cases_passed=0
cases_failed=0
cases_skipped=0

start_cases()
{
	scratch=$(mktemp -d "${TMPDIR:-/tmp}/cases.XXXXXX")
	# Ctrl-C, a hang-up or a kill leaves no scratch behind either.
	trap 'rm -rf "$scratch"' EXIT
	trap 'rm -rf "$scratch"; trap - INT; kill -s INT $$' INT
	trap 'rm -rf "$scratch"; trap - HUP; kill -s HUP $$' HUP
	trap 'rm -rf "$scratch"; trap - TERM; kill -s TERM $$' TERM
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

unsupported()
{
	skip_reason=$1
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

testing()
{
	# Only the names, for a test driver that registers each case.
	if [ -n "${CASES_LIST_ONLY:-}" ]; then
		echo "${case_prefix:-}$1"
		return 0
	fi
	case_name=${case_prefix:-}$1
	want_status=$2
	printf '%b' "$3" >"$scratch/want"
	shift 3

	skip_reason=
	status_of "$@" >"$scratch/out" 2>"$scratch/err"
	status=$last_status

	if [ -n "$skip_reason" ]; then
		cases_skipped=$((cases_skipped + 1))
		report_case SKIP "$case_name ($skip_reason)"
		return 0
	fi

	if [ "$status" = "$want_status" ] && [ ! -s "$scratch/err" ] &&
	    cmp -s "$scratch/want" "$scratch/out"; then
		cases_passed=$((cases_passed + 1))
		report_case PASS "$case_name"
		return 0
	fi
	cases_failed=$((cases_failed + 1))
	report_case FAIL "$case_name"
	echo "  command: $*"
	[ "$status" = "$want_status" ] ||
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
	if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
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
