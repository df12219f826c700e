#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The driver's fuzzer on a checker board for as long as asked: the board's
# fuzz job, its modes sharing SECONDS, then the checks of what the kernel's
# checkers saw.  Shows the job's report lines and the fuzzer's counts, and
# exits 1 if a case failed.  A signal stops the boot and removes the run's
# files (scripts/signals.sh).
#
#	board/soak.sh [--check] BOARD SECONDS [MODE...]
#
# MODEs (the fuzz job's FUZZ_MODES: random race held reload fail-nth)
# play those alone.  --check only checks the three, as make soak does
# before it builds anything.
set -euo pipefail

usage="usage: board/soak.sh [--check] BOARD SECONDS [MODE...]"
check_only=
[ "${1:-}" != --check ] || { check_only=1; shift; }
if [ $# -lt 2 ]; then
	echo "$usage" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# shellcheck source=scripts/signals.sh
. "$here/../scripts/signals.sh"
soak_fail()
{
	echo "board/soak.sh: $*" >&2
	exit 1
}

board=$1
seconds=$2
shift 2
case $seconds in
'' | *[!0-9]* | 0) soak_fail "SECONDS must be a whole number of seconds above 0, not \"$seconds\"" ;;
esac
# Not board_jobs | grep -q: grep leaves at the match, and with pipefail
# the jobs listed after it (arm64-kcsan's emulator) made the board's
# listing fail now and then.
plays_fuzz()
{
	[[ " $(board_get "$1" jobs) " == *" fuzz "* ]]
}
plays_fuzz "$board" ||
	soak_fail "the $board board plays no fuzz job (boards that do: $(
		for name in $(board_names); do
			! plays_fuzz "$name" || echo "$name"
		done | paste -sd' '))"
all_modes=$(job_variable "$board" fuzz FUZZ_MODES)
for mode in "$@"; do
	[[ " $all_modes " == *" $mode "* ]] ||
		soak_fail "the fuzzer has no mode \"$mode\" (MODES: $all_modes)"
done
[ -z "$check_only" ] || exit 0
[ $# -eq 0 ] || all_modes="$*"

run=$(mktemp -d "${TMPDIR:-/tmp}/soak-$board.XXXXXX")
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	rm -rf "$run"
}
# The job as the board plays it in make check-slow, with the modes asked
# for and the fuzzer's time (a later env line wins), read from a copy of
# the boards' data: each of its cases (a mode as a 64-bit and as a 32-bit
# program) gets a share of SECONDS.
mkdir -p "$run/data"
cp -r "$board_data/boards" "$board_data/jobs" "$run/data/"
echo "env FUZZ_MODES $all_modes" >>"$run/data/jobs/fuzz"
modes=$(board_data=$run/data; job_cases "$board" fuzz | grep -c ' fuzz: ')
each=$((seconds / modes > 0 ? seconds / modes : 1))
# A mode's time, and the driver's loads and unloads under the checkers
# after it; the board scales every limit (CASE_TIME_SCALE), and the boot's.
limit=$((each + 120))
scale=$(job_variable "$board" fuzz CASE_TIME_SCALE)
scale=${scale:-1}
printf 'env FUZZ_SECONDS %s\nenv CASE_TIME_LIMIT %s\n' "$each" "$limit" >>"$run/data/jobs/fuzz"
echo "board/soak.sh: $modes modes of the fuzzer on $board, $each s each"
BOARD_DATA=$run/data stoppable "$here/make-initramfs.sh" "$board" "$run" batch fuzz
BOARD_DATA=$run/data BOARD_TIMEOUT=$((modes * limit * scale + 600)) \
	stoppable "$here/boot.sh" "$board" "$run/initramfs.cpio" "$run/console.log"
sed -n '/^=== board: fuzz ===$/,/^=== board: end ===$/{/^=== board: /d;p}' "$run/console.log"
grep -q '^[0-9]* passed, 0 failed, ' "$run/console.log" || soak_fail "a case failed (above)"
