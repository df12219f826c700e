#!/bin/sh
# SPDX-License-Identifier: MIT
# Whether make target-check showed each case's line as the case ended, not
# all at the batch's end: from the times its lines came (TIMES: "SECONDS
# LINE" a line, as target/board-target.sh keeps them), the first case's
# line must come within LIMIT seconds (default 1) of the line that says
# the cases start, which comes before the first case starts on the board.
#
#	lines_streamed.sh TIMES [LIMIT]
#
# Prints the two gaps; exits 1 if the first is over LIMIT, 77 (or 1 under
# CI) when the batch did not run (LOG.skipped beside LOG.times).
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
	echo "usage: lines_streamed.sh TIMES [LIMIT]" >&2
	exit 2
fi
if [ -f "${1%.times}.skipped" ]; then
	echo "SKIP: $(cat "${1%.times}.skipped")"
	[ -z "${CI:-}" ] || exit 1
	exit 77
fi
awk -v limit="${2:-1}" '
	/^[0-9.]+ target-check: [0-9]+ cases start on / { start = $1 }
	start != "" && first == "" && /^[0-9.]+ (PASS|FAIL|SKIP): / { first = $1 }
	/^[0-9.]+ [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$/ { closing = $1 }
	END {
		if (start == "" || first == "" || closing == "") {
			print "no start, case or closing line in " FILENAME
			exit 1
		}
		printf "the first case line came %.2f s after the cases started, the closing line %.2f s after it\n",
		    first - start, closing - first
		if (first - start > limit) {
			printf "over %s s: the lines came at the end, not as each case ended\n", limit
			exit 1
		}
	}' "$1"
