#!/bin/sh
# SPDX-License-Identifier: MIT
# Plays the case batch under a LAVA test shell and reports every case to
# LAVA as a test case of its own: first the client's transcript of
# "user_application 5 7" (test set "run"), then one test set for each
# table, named after it.
#
#	lava-report.sh PLATFORM TABLE...
#	lava-report.sh --ids      the ids of the case names on standard input
#
# run_cases.sh and testing.sh are beside this script (CASE_RUNNER names
# another run_cases.sh); CLIENT and the
# tables' other variables come from the environment.  The runner's lines
# go to the console as they come; each case's lava-test-case follows its
# own line and, for a failure, its details, with the case's name in the
# form LAVA keeps (lower case, every run of other characters than letters,
# digits and _ made one _).  Exits 0 once the batch has run, whatever its
# cases did (LAVA's test shell then closes the run), 2 for a wrong command
# line, 1 when the batch could not run.
set -eu

# case_ids: each line, a case's name, as LAVA keeps it.
case_ids()
{
	tr '[:upper:]' '[:lower:]' |
		sed 's/^[[:space:]]*//; s/[[:space:]]*$//; s/[^a-z0-9_][^a-z0-9_]*/_/g'
}

if [ "${1:-}" = --ids ] && [ $# -eq 1 ]; then
	case_ids
	exit 0
fi
if [ $# -lt 2 ]; then
	echo "usage: lava-report.sh PLATFORM TABLE... | --ids" >&2
	exit 2
fi
[ -n "${CLIENT:-}" ] || { echo "lava-report.sh: CLIENT names no client" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
runner=${CASE_RUNNER:-$here/run_cases.sh}
platform=$1
shift
# Descriptors the test shell leaves open would shift the device's number.
exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-

work=$(mktemp -d "${TMPDIR:-/tmp}/lava-report.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'rm -rf "$work"; trap - INT; kill -s INT $$' INT
trap 'rm -rf "$work"; trap - TERM; kill -s TERM $$' TERM

current_set=
# report SET ID RESULT: one case to LAVA, in its test set.
report()
{
	if [ "$1" != "$current_set" ]; then
		[ -z "$current_set" ] || lava-test-set stop
		lava-test-set start "$1"
		current_set=$1
	fi
	lava-test-case "$2" --result "$3"
}

# The transcript, as a person at the board's shell sees it.
echo "# user_application 5 7"
status=0
"$CLIENT" 5 7 >"$work/run" 2>&1 || status=$?
cat "$work/run"
echo "# echo \$?"
echo "$status"
printf 'fd 3\n5 written as first value\n7 written as second value\nThe sum of 5 and 7 is 12\n' \
	>"$work/run-expected"
if [ "$status" -eq 0 ] && cmp -s "$work/run-expected" "$work/run"; then
	report run user_application_5_7 pass
else
	echo "  expected exit status 0 and:"
	sed 's/^/  /' "$work/run-expected"
	report run user_application_5_7 fail
fi

# Each case's table and id, as "SET<TAB>ID<TAB>NAME" lines, ahead of the
# batch: on a slow board every process a case costs shows.
for table in "$@"; do
	set_name=${table##*/}
	set_name=${set_name%.sh}
	CASES_LIST_ONLY=1 sh "$runner" "$platform" "$table" >"$work/listed" ||
		{ echo "lava-report.sh: cannot list the cases of $table" >&2; exit 1; }
	case_ids <"$work/listed" >"$work/ids"
	paste "$work/ids" "$work/listed" | sed "s/^/$set_name	/" >>"$work/names"
done

# is_case LINE NAME: whether the report line is about the case NAME: the
# line holds it whole (PASS, FAIL) or followed by its reason (SKIP).
is_case()
{
	case ${1#*: } in
	"$2" | "$2 ("*) return 0 ;;
	*) return 1 ;;
	esac
}

# case_of LINE: the set and id of the case a report line is about, as
# "SET<TAB>ID", among all listed (SKIP: the longest name that fits).  A
# name not listed is still reported, with an id of its own, in the test
# set of the case before it.
case_of()
{
	line="$1" awk -F '	' '
		BEGIN { line = ENVIRON["line"]; sub(/^[A-Z]*: /, "", line) }
		$3 == line || (index(line, $3 " (") == 1 && length($3) > length(name)) {
			set = $1; id = $2; name = $3
		}
		END { if (name != "") print set "\t" id }' "$work/names"
}

# A failure's details follow its line; the next line that is not one of
# them ends them, and then the failure is reported.
pending_set=
pending_id=
flush()
{
	[ -n "$pending_id" ] || return 0
	report "$pending_set" "$pending_id" fail
	pending_id=
}

echo 0 >"$work/status"
# The cases come in the order they were listed: the next listed one is
# the line's, unless a table lists its cases otherwise than it plays them.
exec 4<"$work/names"
{ sh "$runner" "$platform" "$@" 2>&1 || echo $? >"$work/status"; } | {
	while IFS= read -r line; do
		case $line in
		'  '*) printf '%s\n' "$line"; continue ;;
		esac
		flush
		printf '%s\n' "$line"
		case $line in
		'PASS: '* | 'FAIL: '* | 'SKIP: '*) ;;
		*) continue ;;
		esac
		found=
		if IFS='	' read -r next_set next_id next_name <&4 &&
			is_case "$line" "$next_name"; then
			found="$next_set	$next_id"
		else
			found=$(case_of "$line")
		fi
		[ -n "$found" ] ||
			found="${current_set:-unlisted}	$(printf '%s\n' "${line#*: }" | case_ids)"
		case_set=${found%%	*}
		case_id=${found#*	}
		case $line in
		PASS:*) report "$case_set" "$case_id" pass ;;
		SKIP:*) report "$case_set" "$case_id" skip ;;
		FAIL:*) pending_set=$case_set; pending_id=$case_id ;;
		esac
	done
	flush
	lava-test-set stop
}
read -r status <"$work/status"
case $status in
0 | 1 | 77) ;;
*) echo "lava-report.sh: the batch ended with status $status" >&2; exit 1 ;;
esac
