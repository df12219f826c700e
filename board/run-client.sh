#!/usr/bin/env bash
# Runs the ARMv5T client once on the emulated board and shows what the
# board's console shows of it: the command, its output and its exit status.
#
#	board/run-client.sh DIR ARM_BUILD VALUE...
#
# Nothing of the boot is shown unless the board fails to get that far.
set -euo pipefail

if [ $# -lt 2 ]; then
	echo "usage: board/run-client.sh DIR ARM_BUILD VALUE..." >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$1
arm_build=$2
shift 2
log=$work/run-console.log

"$here/make-initramfs.sh" "$work" "$arm_build" run "$@"
"$here/boot.sh" "$work" "$log"
sed -n '/^=== board: run ===$/,/^=== board: end ===$/{/^=== board: /d;p}' "$log"
