#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Size of the client and the instructions it executes on its two short
# paths, for the host builds (dynamic, and static as the ARM one is) and
# the ARMv5T build; then the sizes and SHA-256
# sums of what is shipped: the ARM executable, stripped and not, and the
# Debian package in DEB_DIR.
#
#	scripts/bench.sh HOST_BUILD ARM_BUILD [DEB_DIR]
#
# Instructions are counted, not timed: callgrind on the host, qemu-arm
# stepping one instruction at a time for ARM; user space only, with an
# empty environment.  The open-failure path needs a machine without
# /dev/adder.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
	echo "usage: scripts/bench.sh HOST_BUILD ARM_BUILD [DEB_DIR]" >&2
	exit 2
fi
host_client=$1/user_application
arm_client=$2/user_application
for file in "$host_client" "$arm_client"; do
	[ -x "$file" ] || { echo "bench: $file is not built" >&2; exit 1; }
done
if [ -e /dev/adder ]; then
	echo "bench: this machine has a /dev/adder; the open-failure path needs none" >&2
	exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

stripped_size() {
	"$1" -o "$scratch/stripped" "$2"
	stat -c %s "$scratch/stripped"
}

# host_instructions CLIENT ARG...
host_instructions() {
	local client=$1
	shift
	env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null \
		"$client" "$@" >/dev/null 2>"$scratch/callgrind" || true
	sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$scratch/callgrind"
}

# With one instruction a translation block, each execution of one is
# logged (nochain).  qemu-arm-static, or forky's qemu-arm (itself static);
# -singlestep was renamed -one-insn-per-tb in QEMU 8.1 and is gone in 10.
qemu_arm=$(command -v qemu-arm-static || command -v qemu-arm || echo qemu-arm-static)
one_per_block=-one-insn-per-tb
"$qemu_arm" -help | grep -q -- '^-one-insn-per-tb' || one_per_block=-singlestep
arm_instructions() {
	env -i "$qemu_arm" -cpu arm926 "$one_per_block" -d exec,nochain \
		-D "$scratch/qemu.log" "$arm_client" "$@" >/dev/null || true
	grep -c '^Trace ' "$scratch/qemu.log"
}

host_row() {
	printf '%-12s %16s %20s %24s\n' "$1" "$(stripped_size strip "$2")" \
		"$(host_instructions "$2")" "$(host_instructions "$2" 5 7)"
}

echo "Measuring the host and ARMv5T clients"
printf '%-12s %16s %20s %24s\n' build "stripped bytes" "usage instructions" "open-failure instructions"
host_row host "$host_client"
# The test build's static client: like the ARM one, no dynamic loader.
static_client=$1/user_application_static
[ ! -x "$static_client" ] || host_row "host static" "$static_client"
# The ARMv5T open-failure path's goal: its messages as literal text, not
# a format for printf to parse, which cost it half as much again.
open_failure_goal=3000
arm_open_failure=$(arm_instructions 5 7)
if [ "$arm_open_failure" -le "$open_failure_goal" ]; then
	arm_goal="(goal: at most $open_failure_goal)"
else
	arm_goal="(over the goal of at most $open_failure_goal)"
fi
arm_size=$(stripped_size arm-linux-gnueabi-strip "$arm_client")
printf '%-12s %16s %20s %24s %s\n' armv5t "$arm_size" \
	"$(arm_instructions)" "$arm_open_failure" "$arm_goal"
# The shipped file's goal, on every Debian release: binutils 2.44 would
# align its segments to 64 KiB and double it, unless told 4 KiB pages.
size_goal=32768
if [ "$arm_size" -le "$size_goal" ]; then
	echo "ARMv5T stripped: $arm_size bytes (goal: at most $size_goal, 32 KiB)"
else
	echo "ARMv5T stripped: $arm_size bytes (over the goal of at most $size_goal, 32 KiB)"
fi

echo "(The host builds link glibc, the ARM one musl.  The dynamic host counts"
echo "include the dynamic loader's work; the static rows compare like with like.)"

shipped() {
	printf '%-40s %8s  %s\n' "$2" "$(stat -c %s "$1")" \
		"$(sha256sum <"$1" | cut -d' ' -f1)"
}
echo
printf '%-40s %8s  %s\n' shipped bytes sha256
shipped "$arm_client" "ARM executable"
arm-linux-gnueabi-strip -o "$scratch/stripped" "$arm_client"
shipped "$scratch/stripped" "ARM executable, stripped"
if [ $# -eq 3 ]; then
	for deb in "$3"/adder-client_*_armel.deb; do
		[ -e "$deb" ] || { echo "bench: no package in $3" >&2; exit 1; }
		shipped "$deb" "$(basename "$deb")"
	done
fi
