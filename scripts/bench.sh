#!/usr/bin/env bash
# Size of the client and the instructions it executes on its two short
# paths, for the host and the ARMv5T builds.
#
#	scripts/bench.sh HOST_BUILD ARM_BUILD
#
# Instructions are counted, not timed: callgrind on the host, qemu-arm
# stepping one instruction at a time for ARM; user space only, with an
# empty environment.  The open-failure path needs a machine without
# /dev/adder.
set -euo pipefail

if [ $# -ne 2 ]; then
	echo "usage: scripts/bench.sh HOST_BUILD ARM_BUILD" >&2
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

host_instructions() {
	env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null \
		"$host_client" "$@" >/dev/null 2>"$scratch/callgrind" || true
	sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$scratch/callgrind"
}

# With -singlestep every translation block is one instruction, and with
# nochain each execution of one is logged.
arm_instructions() {
	env -i qemu-arm-static -cpu arm926 -singlestep -d exec,nochain \
		-D "$scratch/qemu.log" "$arm_client" "$@" >/dev/null || true
	grep -c '^Trace ' "$scratch/qemu.log"
}

echo "Measuring the host and ARMv5T clients"
printf '%-8s %16s %20s %24s\n' build "stripped bytes" "usage instructions" "open-failure instructions"
printf '%-8s %16s %20s %24s\n' host "$(stripped_size strip "$host_client")" \
	"$(host_instructions)" "$(host_instructions 5 7)"
printf '%-8s %16s %20s %24s\n' armv5t \
	"$(stripped_size arm-linux-gnueabi-strip "$arm_client")" \
	"$(arm_instructions)" "$(arm_instructions 5 7)"
