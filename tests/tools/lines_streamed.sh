#!/bin/sh
# SPDX-License-Identifier: MIT
# Whether make target-check showed each case's line as the case ended, not
# all at the batch's end: from the times its lines came (TIMES: "SECONDS
# LINE" a line, seconds since the machine started, as
# target/board-target.sh keeps them), the first case's line must come
# within LIMIT seconds (default 1) of the moment the batch was sent, which
# is before the first case starts on the board, let alone ends: the line
# that says the cases start or, over a console, the moment the batch's
# command went on the line, as its SERIAL_TRANSCRIPT shows it.
#
#	lines_streamed.sh TIMES [TRANSCRIPT]
#
# Prints the two gaps; exits 1 if the first is over LIMIT (LIMIT in the
# environment), 77 (or 1 under CI) when the batch did not run
# (LOG.skipped beside LOG.times).
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
	echo "usage: lines_streamed.sh TIMES [TRANSCRIPT]" >&2
	exit 2
fi
if [ -f "${1%.times}.skipped" ]; then
	# shellcheck source=tests/testing.sh
	. "$(dirname "$0")/../testing.sh"
	echo "SKIP: $(cat "${1%.times}.skipped")"
	exit "$(skip_status)"
fi
# The batch's command written to the line, in the transcript's
# milliseconds.
sent=
if [ -n "${2:-}" ] && [ -f "$2" ]; then
	sent=$(awk '$3 == ">" && /tests\/run_cases\.sh target\/device\.sh/ { print $1 / 1000; exit }' "$2")
fi
awk -v limit="${LIMIT:-1}" -v sent="$sent" '
	/^[0-9.]+ target-check: [0-9]+ cases start on / { start = $1 }
	start != "" && first == "" && /^[0-9.]+ (PASS|FAIL|SKIP): / { first = $1 }
	/^[0-9.]+ [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$/ { closing = $1 }
	END {
		if (start == "" || first == "" || closing == "") {
			print "no start, case or closing line in " FILENAME
			exit 1
		}
		if (sent != "" && sent > start) {
			start = sent
			since = "the batch went on the line"
		} else {
			since = "the cases started"
		}
		printf "the first case line came %.2f s after %s, the closing line %.2f s after it\n",
		    first - start, since, closing - first
		if (first - start > limit) {
			printf "over %s s: the first case line came late%s\n", limit,
			    closing - first < 0.5 ? ", with the rest: at the end of the batch" : ""
			exit 1
		}
	}' "$1"
