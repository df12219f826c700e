#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What running under the emulator costs: a few workloads timed plain,
# under bare_notifier (their opens held and let run at once: the kernel's
# part) and under adder_emulator, the three interleaved in one run, each
# row the medians of its rounds, among them many processes at once and a
# parallel build; what one held open and one exchange with the device
# cost; then how many opens a signal every 50 microseconds takes from a
# program whose handler has no SA_RESTART, on this kernel (from Linux 6.6
# the emulator is woken on the caller's CPU while one process makes
# calls) and as on a kernel before 6.6.  The rows of several processes
# at once say what the kernel's one lock of the listener leaves: see
# emulator/README.md.
#
#	scripts/bench-emulator.sh HOST_BUILD
#
# The machine's load is shown before and after: other work running
# meanwhile makes the figures noisy (the quartiles say how much).  Run it
# under taskset(1) to see it on fewer CPUs.
set -euo pipefail
export LC_ALL=C

if [ $# -ne 1 ]; then
	echo "usage: scripts/bench-emulator.sh HOST_BUILD" >&2
	exit 2
fi
build=$1
emulator=$build/adder_emulator
for program in adder_emulator bare_notifier open_loop exchange_loop interrupted_calls older_kernel; do
	[ -x "$build/$program" ] || { echo "bench: $build/$program is not built" >&2; exit 1; }
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
[ -x "$python" ] || { echo "bench: no $python" >&2; exit 1; }
compiler=$(type -P c++) || { echo "bench: no c++" >&2; exit 1; }
c_compiler=$(type -P cc) || { echo "bench: no cc" >&2; exit 1; }
make_program=$(type -P make) || { echo "bench: no make" >&2; exit 1; }
# The build timed below is a make of its own, not a part of ours.
unset MAKEFLAGS MFLAGS MAKELEVEL
true_program=$(type -P true)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# elapsed COMMAND...: the microseconds it took.
elapsed() {
	local start=${EPOCHREALTIME/./}
	"$@" >/dev/null || { echo "bench: failed: $*" >&2; return 1; }
	echo $((${EPOCHREALTIME/./} - start))
}

# quantile FRACTION: of the numbers on standard input.
quantile() {
	sort -g | awk -v f="$1" '{ v[NR] = $1 }
		END { i = int((NR - 1) * f + 0.5) + 1; print v[i] }'
}

# way K COMMAND...: the command alone (0), with its opens held and let
# run at once, the kernel's part of holding them (1), or under the
# emulator (2).
way() {
	local k=$1
	shift
	case $k in
	0) "$@" ;;
	1) "$build/bare_notifier" "$@" ;;
	2) "$emulator" -- "$@" ;;
	esac
}

# runs ROUNDS COMMAND...: ROUNDS lines "plain bare emulated", in
# microseconds.  Which goes first turns round.
runs() {
	local rounds=$1 i j k
	local -a times
	shift
	# Once each first, for the page cache and the compiled modules.
	for k in 0 1 2; do elapsed way "$k" "$@" >/dev/null; done
	for ((i = 0; i < rounds; i++)); do
		for ((j = 0; j < 3; j++)); do
			k=$(((i + j) % 3))
			times[k]=$(elapsed way "$k" "$@")
		done
		echo "${times[0]} ${times[1]} ${times[2]}"
	done
}

# field N FRACTION: that quantile of column N of $scratch/runs.
field() {
	cut -d' ' -f"$1" "$scratch/runs" | quantile "$2"
}

# row NAME ROUNDS COMMAND...: the medians in milliseconds; the median of
# the rounds' emulated/plain ratios and its quartiles, the same ratio for
# the kernel's part alone, and the median of what the emulator adds.
row() {
	local name=$1 rounds=$2
	shift 2
	runs "$rounds" "$@" |
		awk '{ print $1, $2, $3, $3 / $1, $2 / $1, $3 - $1 }' >"$scratch/runs"
	awk -v name="$name" -v rounds="$rounds" -v plain="$(field 1 0.5)" \
		-v bare="$(field 2 0.5)" -v emulated="$(field 3 0.5)" \
		-v ratio="$(field 4 0.5)" -v low="$(field 4 0.25)" -v high="$(field 4 0.75)" \
		-v kernel="$(field 5 0.5)" -v added="$(field 6 0.5)" 'BEGIN {
		printf "%-29s %4d %9.2f %9.2f %9.2f %6.2f %4.2f-%4.2f %6.2f %9.3f\n", name,
			rounds, plain / 1000, bare / 1000, emulated / 1000, ratio,
			low, high, kernel, added / 1000 }'
	added_ms=$(field 6 0.5 | awk '{ print $1 / 1000 }')
}

# Opens given up to the timer's signal in one run of 20,000, as
# interrupted_calls counts them.
given_up() {
	"$@" "$build/interrupted_calls" interrupt | sed -n 's/^open: \([0-9]*\) interrupted$/\1/p'
}

# given_up_row NAME COMMAND...: the median and range of 5 runs.
given_up_row() {
	local name=$1 i
	shift
	for i in 1 2 3 4 5; do given_up "$@"; done >"$scratch/given_up"
	printf '%-44s %6d %6d-%d\n' "$name" "$(quantile 0.5 <"$scratch/given_up")" \
		"$(quantile 0 <"$scratch/given_up")" "$(quantile 1 <"$scratch/given_up")"
}

modules=json,re,os,subprocess,argparse,collections,functools,itertools,pathlib,tempfile,shutil,datetime,textwrap,logging,typing,dataclasses,enum,socket
touch "$scratch/file"
# processes N COMMAND...: N copies of the command at once.
# shellcheck disable=SC2016 # expanded by that sh
processes=(sh -c 'n=$0; while [ "$n" -gt 0 ]; do "$@" & n=$((n - 1)); done; wait')
# A parallel build of many small C files, each compiler opening its
# headers as a build's do.
mkdir "$scratch/build"
for i in $(seq 1 48); do
	printf '#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\nint f%d(const char *s) { return (int)strlen(s) + atoi(s) + printf("%%s", s); }\n' \
		"$i" >"$scratch/build/f$i.c"
done
# shellcheck disable=SC2016 # make's variables
printf 'objects = %s\nall: $(objects)\n%%.o: %%.c\n\t%s -O2 -c $< -o $@\n' \
	"$(seq -f 'f%g.o' 1 48 | tr '\n' ' ')" "$c_compiler" >"$scratch/build/Makefile"
cpus=$(nproc)
mkdir "$scratch/objects"
# The compiler writes its objects into the current directory.
# shellcheck disable=SC2016 # expanded by that sh
compile_four=(sh -c 'cd "$0" && exec "$@"' "$scratch/objects"
	"$compiler" -std=c++17 -O2 -c -I "$source_dir/include" -I "$source_dir/emulator"
	"$source_dir/src/user_application.cpp" "$source_dir/emulator/adder_device.cpp"
	"$source_dir/emulator/device_node.cpp" "$source_dir/emulator/open_devices.cpp")

echo "Timing commands plain and under the emulator, on $cpus CPUs ($(taskset -pc $$ | sed 's/.*: //'); load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-29s %4s %9s %9s %9s %6s %9s %6s %9s\n' workload runs "plain ms" "bare ms" \
	"emul. ms" ratio quartiles kernel "added ms"
row "20,000 opens and closes" 15 "$build/open_loop" 20000 "$scratch/file"
opens_added=$added_ms
row "8 x 20,000 opens at once" 7 "${processes[@]}" 8 "$build/open_loop" 20000 "$scratch/file"
row "make -j1 of 48 C files" 5 "$make_program" -s -B -j1 -C "$scratch/build"
row "make -j8 of 48 C files" 7 "$make_program" -s -B -j8 -C "$scratch/build"
row "python3 importing 18 modules" 31 "$python" -c "import $modules"
row "c++ -O2 -c of 4 files" 7 "${compile_four[@]}"
row "true (start-up)" 301 "$true_program"
echo "(load afterwards $(cut -d' ' -f1-3 /proc/loadavg))"

# An exchange is an open, three requests and a close: four held calls.
for i in 1 2 3 4 5; do elapsed "$emulator" -- "$build/exchange_loop" 5000; done >"$scratch/exchanges"
echo
echo "What one held call costs under the emulator, on $cpus CPUs"
awk -v added="$opens_added" 'BEGIN { printf "%-44s %6.1f us\n", "a held open (added / 20,000 opens)", added * 1000 / 20000 }'
quantile 0.5 <"$scratch/exchanges" | awk '{ printf "%-44s %6.1f us\n", "an exchange with the device (of 5,000)", $1 / 5000 }'

echo
echo "Opens given up to a signal every 50 us, of 20,000 (5 runs)"
printf '%-44s %6s %9s\n' kernel median range
given_up_row "plain, no emulator" env
given_up_row "emulated, on this kernel" "$emulator" --
given_up_row "emulated, as on Linux before 6.6" "$build/older_kernel" 6.5 "$emulator" --
