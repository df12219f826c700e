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
# A table that plays other tables again sets case_prefix, which goes in
# front of their names.

cases_passed=0
cases_failed=0
cases_skipped=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cases.XXXXXX")

report_case()
{
	printf '%s: %s\n' "$1" "$2"
}

unsupported()
{
	skip_reason=$1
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
	if "$@" >"$scratch/out" 2>"$scratch/err"; then
		status=0
	else
		status=$?
	fi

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

usage_line()
{
	printf 'Usage: %s value1 value2\\n' "$1"
}

open_failure_lines='fd -1\nUnable to open /dev/adder.  Ensure it exists (major=246, minor=1)\n'
