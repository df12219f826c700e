#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes a minimal Debian root file system of this machine's release, or of
# another (--suite), from its own apt sources, as a tarball (mmdebstrap),
# and keeps it until what it is made from changes.
#
#	scripts/debian-root.sh [--suite=SUITE] ARCH VARIANT TARBALL [PACKAGE...]
#
# VARIANT is mmdebstrap's (buildd: the essential packages and
# build-essential; apt: the essential packages and apt); PACKAGEs are
# installed besides.  A root of another architecture than this machine's
# is made under qemu-user (scripts/foreign-binaries.sh).  SUITE is a
# Debian release's code name (trixie, forky, bullseye): the machine's
# sources with its own code name replaced by that one, in its suites
# alone (bookworm-updates becomes trixie-updates), with the same mirrors
# and keys.
set -euo pipefail

usage="usage: scripts/debian-root.sh [--suite=SUITE] ARCH VARIANT TARBALL [PACKAGE...]"
# shellcheck source=/dev/null
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
machine_suite=$suite
case "${1:-}" in
--suite=*)
	suite=${1#--suite=}
	shift
	;;
esac
if [ $# -lt 3 ] || ! [[ "$suite" =~ ^[a-z]+$ ]]; then
	echo "$usage" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
architecture=$1
variant=$2
mkdir -p "$(dirname "$3")"
tarball=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
shift 3
packages=$*
# shellcheck source=scripts/cached-build.sh
. "$here/cached-build.sh"
# shellcheck source=scripts/signals.sh
. "$here/signals.sh"
# shellcheck disable=SC2317 # called by scripts/signals.sh's traps
clean_up()
{
	rm -f "$tarball.part"
	rm -rf "$suite_sources"
	[ -z "${1:-}" ] || echo "debian-root.sh: interrupted" >&2
}
suite_sources=

# The machine's own sources, deb822 and one-line files alike.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
	/etc/apt/sources.list.d/*.sources; do
	[ ! -s "$file" ] || sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || { echo "debian-root.sh: no apt sources on this machine" >&2; exit 1; }

# in_suite FILE: FILE's sources in SUITE instead of the machine's release:
# the code name as a whole word of a suite (deb822's Suites: field, a
# one-line entry's third word), nothing else of the line.
in_suite()
{
	if [[ "$1" == *.sources ]]; then
		sed -E "/^Suites:/s/\\b$machine_suite\\b/$suite/g" "$1"
	else
		sed -E "s/^([[:space:]]*deb(-src)?[[:space:]]+(\\[[^]]*\\][[:space:]]+)?[^[:space:]]+[[:space:]]+)$machine_suite([-[:space:]])/\\1$suite\\4/" "$1"
	fi
}

# forky, Debian's testing, may be signed past its Release file's
# Valid-Until: a release that is not the machine's is taken as it is.
apt_options=()
if [ "$suite" != "$machine_suite" ]; then
	suite_sources=$(mktemp -d)
	for file in "${!sources[@]}"; do
		in_suite "${sources[$file]}" >"$suite_sources/$file-$(basename "${sources[$file]}")"
		sources[file]=$suite_sources/$file-$(basename "${sources[$file]}")
	done
	apt_options=(--aptopt='Acquire::Check-Valid-Until "false"')
fi

begin_build "Debian $suite $architecture root ($variant)" "$tarball.complete" \
	"$(fingerprint "$here/debian-root.sh" "${sources[@]}" \
		<(echo "$architecture $variant $suite $packages"))"
rm -f "$tarball"
run=()
[ "$architecture" = "$(dpkg --print-architecture)" ] ||
	run=("$here/foreign-binaries.sh" "$architecture")
step "mmdebstrap $suite for $architecture, with: ${packages:-nothing more}"
log=$tarball.log
if ! stoppable_logged "$log" "${run[@]}" mmdebstrap --mode=root --format=tar \
	--variant="$variant" --architectures="$architecture" "${apt_options[@]}" \
	${packages:+--include="${packages// /,}"} \
	"$suite" "$tarball.part" "${sources[@]}"; then
	tail -20 "$log" >&2
	rm -f "$tarball.part"
	echo "debian-root.sh: mmdebstrap failed (log: $log)" >&2
	exit 1
fi
mv "$tarball.part" "$tarball"
step "$(du -m "$tarball" | cut -f1) MB"
finish_build
