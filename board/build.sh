#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds what the boards need to boot: each board's kernel (all at the same
# time: compiled, or one of Debian's fetched) and its adder driver, or for
# a Debian system on a disk its root image (board/build-system.sh), and the
# busybox they all run (Debian's busybox-static for armel, fetched once).
#
#	board/build.sh [BOARD...]
#
# The boards make check plays (those without a label) when none is named.  Each part is kept until what it is built from changes.
set -euo pipefail

if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
	echo "usage: board/build.sh [BOARD...]" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# An interrupt stops every kernel build, each a process group of its own.
# shellcheck source=scripts/signals.sh
. "$here/../scripts/signals.sh"
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	[ -z "${1:-}" ] || echo "board/build.sh: interrupted; the builds it started are stopped" >&2
}
if [ $# -eq 0 ]; then
	mapfile -t boards < <(board_labelled "")
	set -- "${boards[@]}"
fi
packages=()
for board in "$@"; do
	board_file "$board" >/dev/null
	read -ra more <<<"$(board_need "$board" packages)"
	packages+=("${more[@]}")
done
"$project/scripts/ensure-packages.sh" "${packages[@]}"

mkdir -p "$board_dir"
(
	flock -x 9
	"$project/scripts/debian-unpack.sh" armel "$board_dir/busybox" busybox-static
) 9>"$board_dir/busybox.lock"

pids=()
for board in "$@"; do
	if is_debian "$board"; then
		stoppable_group "$here/fetch-kernel.sh" "$board"
	else
		stoppable_group "$here/build-kernel.sh" "$board"
	fi
	pids+=($!)
done
failed=()
for i in "${!pids[@]}"; do
	wait "${pids[$i]}" || failed+=("${*:i+1:1}")
done
if [ ${#failed[@]} -gt 0 ]; then
	echo "board/build.sh: the kernel of ${failed[*]} did not build or fetch" >&2
	exit 1
fi
for board in "$@"; do
	if is_system "$board"; then
		"$here/build-system.sh" "$board"
	else
		"$here/build-driver.sh" "$board"
	fi
done
