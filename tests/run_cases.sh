#!/bin/sh
# SPDX-License-Identifier: MIT
# Plays tables of cases on one platform.
#
#	run_cases.sh PLATFORM TABLE...
#
# PLATFORM is a shell file that defines the device wrappers the tables use
# (with_device, without_device, denied_device, failing).  The client, probe
# and emulator come from the environment: CLIENT, PROBE, EMULATOR.
set -eu

# Descriptors a test driver leaves open would shift the device's number.
exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-

if [ $# -lt 2 ]; then
	echo "usage: run_cases.sh PLATFORM TABLE..." >&2
	exit 2
fi
# shellcheck source=tests/testing.sh
. "$(dirname "$0")/testing.sh"
start_cases
# shellcheck source=/dev/null
. "$1"
shift
for table in "$@"; do
	play_table "$table"
done
finish_cases
