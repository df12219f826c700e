#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The LAVA tables (tests/cases/board_lava.sh, board_lava_run.sh) under
# another Debian release's lava-dispatcher and lava-server, in a root of
# that release entered as a fresh machine (make lava-release RELEASE=forky).
#
#	board/lava/release-lava.sh RELEASE [TABLE...]
#
# The root (scripts/debian-root.sh, kept until what it is made from
# changes) has the release's lava-dispatcher, QEMU and Python, and
# lava-server's device types unpacked from its package, as make
# lava-templates does here.  Inside, with its own /proc, /dev, /sys and
# /tmp and this tree at /project, the tables play against the boards
# built here (make boards lava-templates), which the root reads.  A
# release without LAVA (trixie) is refused, naming what it lacks.  TABLEs
# (default both) are the tables' names.
set -euo pipefail

usage="usage: board/lava/release-lava.sh RELEASE [TABLE...]"
if [ $# -lt 1 ]; then
	echo "$usage" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
release=$1
shift
tables=("$@")
[ ${#tables[@]} -gt 0 ] || tables=(board_lava board_lava_run)
roots=$project/build/roots
board_dir=$(realpath -m "${BOARD_DIR:-$project/build/board}")
# What the tables run inside, besides LAVA: the board scripts' tools.
packages="lava-dispatcher qemu-system-arm iproute2 python3-jinja2 python3-yaml cpio gzip
	xz-utils util-linux mount socat device-tree-compiler u-boot-tools"

fail()
{
	echo "board/lava/release-lava.sh: $*" >&2
	exit 1
}

[[ $release =~ ^[a-z]+$ ]] || fail "$release is not a Debian release's name (forky, bookworm)"
[ "$(id -u)" -eq 0 ] || fail "needs root: it makes and enters a Debian root"
for table in "${tables[@]}"; do
	[ -f "$project/tests/cases/$table.sh" ] || fail "no table $table"
done
[ -d "$board_dir/arm926" ] || fail "no boards in $board_dir (make boards)"

work=$(mktemp -d "${TMPDIR:-/tmp}/lava-release.XXXXXX")
# shellcheck source=scripts/signals.sh
. "$project/scripts/signals.sh"
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	# The root's own mounts went with its namespace.
	rm -rf --one-file-system "$work"
}

root=$work/root
# shellcheck disable=SC2086 # one package a word
stoppable "$project/scripts/release-root.sh" "$release" "$roots/lava-$release.tar" "$root" \
	$packages ||
	fail "no $release root with LAVA in it (a release without lava-dispatcher, as trixie, has none)"

# lava-server's device types, unpacked: installing it would bring a
# database and a web server.
echo "Fetching $release's lava-server for its device types"
cp /etc/resolv.conf "$root/etc/resolv.conf"
stoppable_logged "$work/fetch.log" chroot "$root" sh -c 'apt-get -qq -o Acquire::Check-Valid-Until=false update &&
	cd /tmp && apt-get -qq download lava-server' ||
	fail "$release has no lava-server: $(tail -n 1 "$work/fetch.log")"
mkdir -p "$work/lava-server"
dpkg-deb -x "$root"/tmp/lava-server_*.deb "$work/lava-server"
# shellcheck disable=SC2016 # dpkg-query's own format
versions=$(chroot "$root" dpkg-query -W -f '${Version}' lava-dispatcher)
echo "$release: lava-dispatcher $versions, lava-server $(dpkg-deb -f "$root"/tmp/lava-server_*.deb Version)"
rm -f "$root"/tmp/lava-server_*.deb

# Entered as a fresh machine (scripts/enter-root.sh); this tree and its
# boards read from /project, nothing of them written; the tables' scratch
# folders in the root's /tmp.
table_files=()
for table in "${tables[@]}"; do
	table_files+=("/project/tests/cases/$table.sh")
done
stoppable "$project/scripts/enter-root.sh" "$root" "$work/lava-server:/lava-server" -- \
	PROJECT_DIR=/project BOARD_DIR="/project/${board_dir#"$project/"}" \
	ARM_BUILD=/project/build/armv5t AARCH64_BUILD=/project/build/aarch64 \
	LAVA_TEMPLATES=/lava-server/usr/share/lava-server/device-types \
	${CI:+CI="$CI"} \
	sh /project/tests/run_cases.sh /project/tests/platforms/lava.sh "${table_files[@]}"
