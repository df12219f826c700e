#!/bin/sh
# SPDX-License-Identifier: MIT
# Whether make target-check's reports of one batch say what its closing
# line says, each read by a reader of its own (tests/tools/read_reports.py:
# JUnit by xml.etree, KTAP by the kernel's kunit_parser.py where KUNIT_DIR
# has it), and what LAVA makes of the same batch, case by case: the LAVA
# jobs' reporter (board/lava/lava-report.sh) given the batch's lines again,
# or, with --lava, the results LAVA itself recorded of the run whose lines
# they are (board/lava/job-results.py's of lava-run's log).
#
#	reports_agree.sh [--lava RESULTS] LINES KTAP JUNIT [KUNIT_DIR]
#
# LINES is the batch's lines as the board wrote them (REPORT=text:LINES).  Prints each reader's count and
# whether every case is the same in all three; exits 1 if not, 77 (or 1
# under CI) when the batch did not run (LOG.skipped).
set -eu

usage="usage: reports_agree.sh [--lava RESULTS] LINES KTAP JUNIT [KUNIT_DIR]"
lava_results=
if [ "${1:-}" = --lava ] && [ $# -ge 2 ]; then
	lava_results=$2
	shift 2
fi
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
	echo "$usage" >&2
	exit 2
fi
lines=$1
ktap=$2
junit=$3
kunit_dir=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
project=$(dirname "$(dirname "$here")")
reader="python3 $here/read_reports.py"
if [ -f "${lines%.lines}.skipped" ]; then
	# shellcheck source=tests/testing.sh
	. "$here/../testing.sh"
	echo "SKIP: $(cat "${lines%.lines}.skipped")"
	exit "$(skip_status)"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/reports-agree.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# replayed_by_lava: what LAVA's reporter reports of the batch's lines,
# given them again, lava-test-case and lava-test-set noting what they are
# told.
replayed_by_lava()
{
	mkdir "$work/bin"
	cat >"$work/bin/lava-test-set" <<'EOF'
#!/bin/sh
[ "$1" != start ] || echo "$2" >"$LAVA_RESULTS.set"
EOF
	cat >"$work/bin/lava-test-case" <<'EOF'
#!/bin/sh
echo "$(cat "$LAVA_RESULTS.set") $1 $3" >>"$LAVA_RESULTS"
EOF
	cat >"$work/runner" <<'EOF'
#!/bin/sh
if [ -n "${CASES_LIST_ONLY:-}" ]; then
	exec sh "$PROJECT_DIR/tests/run_cases.sh" "$@"
fi
cat "$REPLAYED"
EOF
	chmod +x "$work/bin/lava-test-set" "$work/bin/lava-test-case"
	tables=
	for table in $("$project/target/target-check.sh" --tables); do
		tables="$tables $project/$table"
	done
	# shellcheck disable=SC2086 # one table a word
	PATH="$work/bin:$PATH" LAVA_RESULTS=$work/lava REPLAYED=$lines PROJECT_DIR=$project \
		CASE_RUNNER=$work/runner CLIENT=true PROBE=adder_probe DRIVER='' \
		sh "$project/board/lava/lava-report.sh" "$project/target/device.sh" $tables >/dev/null
	grep -v '^run ' "$work/lava" || :
}

# LAVA's part, as "SET ID RESULT" lines, the transcript's set left out:
# what lava-run recorded, or its reporter's of the lines.
if [ -n "$lava_results" ]; then
	lava_source="LAVA, from lava-run's results"
	awk '$1 != "job" && $3 != "run" { print $3, $4, $1 }' "$lava_results" >"$work/lava.cases"
else
	lava_source="LAVA, from lava-report.sh"
	replayed_by_lava >"$work/lava.cases"
fi

# The reports' cases as LAVA names them: TABLE ID RESULT.
as_lava()
{
	cut -f2 "$1" | sh "$project/board/lava/lava-report.sh" --ids >"$1.ids"
	cut -f1,3 "$1" | paste "$1.ids" - | awk -F '\t' '{ print $2, $1, $3 }'
}

closing=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$lines" | tail -n 1) || :
echo "closing line: ${closing:-none}"
$reader junit "$junit" >"$work/junit"
echo "JUnit, read by xml.etree: $(tail -n 1 "$work/junit")"
$reader ktap "$ktap" "$kunit_dir" >"$work/ktap"
if [ -f "$kunit_dir/kunit_parser.py" ]; then
	echo "KTAP, read by kunit_parser.py: $(tail -n 1 "$work/ktap")"
else
	echo "KTAP, read by its rules (no kunit_parser.py here): $(tail -n 1 "$work/ktap")"
fi
$reader lava "$work/lava.cases" >"$work/lava.read"
echo "$lava_source: $(tail -n 1 "$work/lava.read")"
sed '$d' "$work/junit" >"$work/junit.cases"
sed '$d' "$work/ktap" >"$work/ktap.cases"
as_lava "$work/junit.cases" | sort >"$work/junit.lava"
as_lava "$work/ktap.cases" | sort >"$work/ktap.lava"
sort "$work/lava.cases" >"$work/lava.sorted"
agreed=1
for count in "$work/junit" "$work/ktap" "$work/lava.read"; do
	[ "$(tail -n 1 "$count")" = "$closing" ] || agreed=
done
if cmp -s "$work/junit.lava" "$work/ktap.lava" && cmp -s "$work/junit.lava" "$work/lava.sorted" &&
	[ -s "$work/junit.lava" ]; then
	echo "every case the same in all three"
else
	agreed=
	echo "the cases differ (JUnit, KTAP, LAVA):"
	diff "$work/junit.lava" "$work/ktap.lava" || :
	diff "$work/junit.lava" "$work/lava.sorted" || :
fi
[ -n "$agreed" ]
