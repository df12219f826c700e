#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make target-check's batch under labgrid (make labgrid-check BOARD=arm926):
# the board served (board/serve.sh), labgrid's environment file written
# from what serve.sh left (board/labgrid/environment.sh), and
# board/labgrid/test_batch.py played by labgrid's pytest plugin in a
# Debian root of RELEASE (default forky: labgrid 26), each case of the
# batch a pytest case; then the board stopped, also on Ctrl-C.
#
#	board/labgrid/labgrid-check.sh BOARD OUTPUT
#
# OUTPUT gets the served board's folder (board/), the environment file
# (labgrid.yaml), pytest's JUnit XML (report.xml) and its log
# (pytest.log).  Prints pytest's summary; exits with pytest's status.  As
# root: it makes and enters the root.
set -euo pipefail

usage="usage: board/labgrid/labgrid-check.sh BOARD OUTPUT"
if [ $# -ne 2 ]; then
	echo "$usage" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
board=$1
mkdir -p "$2"
output=$(cd "$2" && pwd)
release=${RELEASE:-forky}
roots=$project/build/roots
packages="python3-labgrid python3-pytest openssh-client mount"

fail()
{
	echo "board/labgrid/labgrid-check.sh: $*" >&2
	exit 1
}

[[ $release =~ ^[a-z]+$ ]] || fail "$release is not a Debian release's name"
[ "$(id -u)" -eq 0 ] || fail "needs root: it makes and enters a Debian root"
"$project/board/data.sh" board "$board" >/dev/null
[ -n "$("$project/board/data.sh" get "$board" serve)" ] ||
	fail "board/serve.sh does not serve the $board board"

work=$(mktemp -d "${TMPDIR:-/tmp}/labgrid-check.XXXXXX")
served=$output/board
# shellcheck source=scripts/signals.sh
. "$project/scripts/signals.sh"
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	"$project/board/serve.sh" stop "$served" >/dev/null 2>&1 || true
	rm -rf --one-file-system "$work"
}

# shellcheck disable=SC2086 # one package a word
stoppable "$project/scripts/release-root.sh" "$release" "$roots/labgrid-$release.tar" \
	"$work/root" $packages

# The batch as a lab's board gets it (make-lab-job.sh's test definition),
# its cases and tables as make target-check names them.
"$project/board/lava/make-lab-job.sh" "$work/batch" "file://$work/batch" \
	"$project/board/lava/lab-boot.yaml" 1 >/dev/null
"$project/target/target-check.sh" --cases >"$work/batch/cases"
tables=$("$project/target/target-check.sh" --tables | paste -sd' ')

stoppable "$project/board/serve.sh" start "$board" "$served"
KEY_DIR=/served "$here/environment.sh" "$served" "$output/labgrid.yaml" >/dev/null
module=/lib/modules/adder.ko
[ ! -f "$served/adder-module" ] || module=$(cat "$served/adder-module")

echo "pytest with labgrid's plugin in the $release root, on the served $board board"
status=0
stoppable_logged "$output/pytest.log" "$project/scripts/enter-root.sh" "$work/root" "$served:/served" "$output:/output" \
	"$work/batch:/batch" -- \
	ADDER_BATCH=/batch/target-batch.tar.gz ADDER_CASES=/batch/cases ADDER_TABLES="$tables" \
	DRIVER=ours ADDER_MODULE="$module" OTHER_USER=tester \
	BOARD_MAJOR="$("$project/board/data.sh" get "$board" major)" \
	python3 -m pytest -p no:cacheprovider --rootdir=/project/board/labgrid \
	--lg-env /output/labgrid.yaml --junitxml=/output/report.xml -o junit_family=xunit2 \
	-q -rfs /project/board/labgrid/test_batch.py || status=$?
# pytest's summary: its failures and skips, if any, and its closing line.
if grep -q 'short test summary info' "$output/pytest.log"; then
	sed -n '/short test summary info/,$p' "$output/pytest.log"
elif [ "$status" -eq 0 ]; then
	tail -n 1 "$output/pytest.log"
else
	tail -n 20 "$output/pytest.log"
fi
echo "board/labgrid/labgrid-check.sh: JUnit XML in $output/report.xml"
exit "$status"
