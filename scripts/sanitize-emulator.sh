#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The emulator under ThreadSanitizer, and under AddressSanitizer with
# UndefinedBehaviorSanitizer, each built in a tree of its own, playing the
# host's tables of the emulator, the device and the client (make sanitize;
# not part of make check).  A sanitizer's report goes to standard error,
# which fails the case, and ends the emulator with a status of its own.
#
#	scripts/sanitize-emulator.sh BUILD_ROOT
#
# BUILD_ROOT gets tsan/ and asan/.  TABLES (a CTest regular expression)
# chooses other tables.
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: scripts/sanitize-emulator.sh BUILD_ROOT" >&2
	exit 2
fi
root=$1
tables=${TABLES:-'^host\.(emulator_|device_probe|client_)'}
# Every report fails the run; a data race is reported once per place.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"

failed=()
# Each build's log goes beside its tree.
mkdir -p "$root"
for sanitizers in thread address,undefined; do
	case $sanitizers in
	thread) tree=$root/tsan ;;
	*) tree=$root/asan ;;
	esac
	echo "sanitize: building the emulator with -fsanitize=$sanitizers in $tree"
	if ! { cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DADDER_EMULATOR_SANITIZERS="$sanitizers" &&
		cmake --build "$tree" --parallel; } >"$tree.log" 2>&1; then
		echo "sanitize: the build failed; see $tree.log" >&2
		exit 1
	fi
	echo "sanitize: the tables $tables with -fsanitize=$sanitizers"
	if ! ctest --test-dir "$tree" --output-on-failure -R "$tables"; then
		failed+=("$sanitizers")
	fi
done
if [ ${#failed[@]} -gt 0 ]; then
	echo "sanitize: cases failed with -fsanitize=${failed[*]}" >&2
	exit 1
fi
echo "sanitize: every table passed under both"
