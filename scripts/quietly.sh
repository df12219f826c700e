#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a build step with its output kept in a log, shown only if it fails.
#
#	scripts/quietly.sh LOG COMMAND [ARG...]
set -euo pipefail

if [ $# -lt 2 ]; then
	echo "usage: scripts/quietly.sh LOG COMMAND [ARG...]" >&2
	exit 2
fi
log=$1
shift
mkdir -p "$(dirname "$log")"
if ! "$@" >"$log" 2>&1; then
	cat "$log" >&2
	echo "failed: $* (log: $log)" >&2
	exit 1
fi
