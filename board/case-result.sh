#!/bin/sh
# SPDX-License-Identifier: MIT
# CTest's driver of one board case: its result from the console log of the
# boot that played its job (board/play-job.sh, board/README.md).
#
#	board/case-result.sh CONSOLE_LOG NAME
#
# Exits 0 if the case passed, 77 if it was skipped (or the board could not
# run), 1 if it failed or never ran; prints what the board said of it.
set -eu

if [ $# -ne 2 ]; then
	echo "usage: board/case-result.sh CONSOLE_LOG NAME" >&2
	exit 2
fi
log=$1
name=$2

if [ -f "$log.skipped" ]; then
	echo "SKIP: $(cat "$log.skipped")"
	exit 77
fi
if [ ! -f "$log" ]; then
	echo "FAIL: $name: the board's job has not run (no $log)"
	exit 1
fi
# The case's own line and the indented details after it.
awk -v name="$name" '
	found && /^  / { print; next }
	found { exit }
	$0 == "PASS: " name || $0 == "FAIL: " name ||
	    index($0, "SKIP: " name " (") == 1 { print; found = 1 }
' "$log" >"$log.$$"
result=$(head -n 1 "$log.$$")
cat "$log.$$"
rm -f "$log.$$"
case "$result" in
"PASS: $name") exit 0 ;;
"SKIP: $name"*) exit 77 ;;
"FAIL: $name") exit 1 ;;
*) echo "FAIL: $name: not in the board's console log"; exit 1 ;;
esac
