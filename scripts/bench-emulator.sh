#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What running under the emulator costs: a few workloads timed plain and
# under adder_emulator, the two interleaved in one run (which goes first
# alternates), each row the medians of its pairs; then how many opens a
# signal every 50 microseconds takes from a program whose handler has no
# SA_RESTART, with the kernel waking the emulator on the caller's CPU and
# as a kernel before 6.6 does.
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
for program in adder_emulator open_loop interrupted_calls older_kernel; do
	[ -x "$build/$program" ] || { echo "bench: $build/$program is not built" >&2; exit 1; }
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
[ -x "$python" ] || { echo "bench: no $python" >&2; exit 1; }
compiler=$(type -P c++) || { echo "bench: no c++" >&2; exit 1; }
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

# pairs ROUNDS COMMAND...: ROUNDS lines "plain emulated", in microseconds.
pairs() {
	local rounds=$1 i plain emulated
	shift
	# Once each first, for the page cache and the compiled modules.
	elapsed "$@" >/dev/null
	elapsed "$emulator" -- "$@" >/dev/null
	for ((i = 0; i < rounds; i++)); do
		if ((i % 2 == 0)); then
			plain=$(elapsed "$@")
			emulated=$(elapsed "$emulator" -- "$@")
		else
			emulated=$(elapsed "$emulator" -- "$@")
			plain=$(elapsed "$@")
		fi
		echo "$plain $emulated"
	done
}

# row NAME ROUNDS COMMAND...: the medians in milliseconds, the paired
# ratio's median and quartiles, and the median of what the emulator adds.
row() {
	local name=$1 rounds=$2 plain emulated ratio low high added
	shift 2
	pairs "$rounds" "$@" >"$scratch/pairs"
	plain=$(cut -d' ' -f1 "$scratch/pairs" | quantile 0.5)
	emulated=$(cut -d' ' -f2 "$scratch/pairs" | quantile 0.5)
	awk '{ print $2 / $1 }' "$scratch/pairs" >"$scratch/ratios"
	ratio=$(quantile 0.5 <"$scratch/ratios")
	low=$(quantile 0.25 <"$scratch/ratios")
	high=$(quantile 0.75 <"$scratch/ratios")
	added=$(awk '{ print $2 - $1 }' "$scratch/pairs" | quantile 0.5)
	awk -v name="$name" -v rounds="$rounds" -v plain="$plain" \
		-v emulated="$emulated" -v ratio="$ratio" -v low="$low" \
		-v high="$high" -v added="$added" 'BEGIN {
		printf "%-30s %6d %10.2f %10.2f %6.2f  %4.2f-%4.2f %10.3f\n", name,
			rounds, plain / 1000, emulated / 1000, ratio, low, high,
			added / 1000 }'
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
mkdir "$scratch/objects"
# The compiler writes its objects into the current directory.
# shellcheck disable=SC2016 # expanded by that sh
compile_four=(sh -c 'cd "$0" && exec "$@"' "$scratch/objects"
	"$compiler" -std=c++17 -O2 -c -I "$source_dir/include" -I "$source_dir/emulator"
	"$source_dir/src/user_application.cpp" "$source_dir/emulator/adder_device.cpp"
	"$source_dir/emulator/device_node.cpp" "$source_dir/emulator/open_devices.cpp")

echo "Timing commands plain and under the emulator, on CPUs $(taskset -pc $$ | sed 's/.*: //') (load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-30s %6s %10s %10s %6s  %9s %10s\n' workload pairs "plain ms" "emul. ms" ratio quartiles "added ms"
row "20,000 opens and closes" 15 "$build/open_loop" 20000 "$scratch/file"
row "python3 importing 18 modules" 31 "$python" -c "import $modules"
row "c++ -O2 -c of 4 files" 7 "${compile_four[@]}"
row "true (start-up)" 301 "$true_program"
echo "(load afterwards $(cut -d' ' -f1-3 /proc/loadavg))"

echo
echo "Opens given up to a signal every 50 us, of 20,000 (5 runs)"
printf '%-44s %6s %9s\n' kernel median range
given_up_row "plain, no emulator" env
given_up_row "emulated, woken on the caller's CPU" "$emulator" --
given_up_row "emulated, as on Linux before 6.6" "$build/older_kernel" 6.5 "$emulator" --
