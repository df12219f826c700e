#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes a minimal Debian root file system of this machine's release (or
# DEBIAN_SUITE's), from its own apt sources, as a tarball (mmdebstrap), and
# keeps it until what it is made from changes.
#
#	scripts/debian-root.sh ARCH VARIANT TARBALL [PACKAGE...]
#
# VARIANT is mmdebstrap's (buildd: the essential packages and
# build-essential; apt: the essential packages and apt); PACKAGEs are
# installed besides.  A root of another architecture than this machine's
# is made under qemu-user (scripts/foreign-binaries.sh).
set -euo pipefail

if [ $# -lt 3 ]; then
	echo "usage: scripts/debian-root.sh ARCH VARIANT TARBALL [PACKAGE...]" >&2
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
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	rm -f "$tarball.part"
	[ -z "${suite_sources:-}" ] || rm -rf "$suite_sources"
	[ -z "${1:-}" ] || echo "debian-root.sh: interrupted" >&2
}

# The machine's own sources, deb822 and one-line files alike, as they read
# for DEBIAN_SUITE's release if one is named (scripts/debian-sources.sh).
suite_sources=$(mktemp -d)
"$here/debian-sources.sh" "$suite_sources"
suite=$(cat "$suite_sources/suite")
sources=()
for file in "$suite_sources/sources.list" "$suite_sources/sources.list.d/"*.sources; do
	[ ! -s "$file" ] || sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || { echo "debian-root.sh: no apt sources on this machine" >&2; exit 1; }
# A release still in testing (forky) may carry a Release file whose
# Valid-Until has passed; its signature is still checked.
# This machine's own apt may say so too (a forky machine): the root is
# made as this machine's apt reads its release.
check_valid_until=
eval "$(apt-config shell check_valid_until Acquire::Check-Valid-Until 2>/dev/null || true)"
apt_options=()
[ ! -f "$suite_sources/another" ] && [ "$check_valid_until" != false ] ||
	apt_options=(--aptopt='Acquire::Check-Valid-Until "false"')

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
	--variant="$variant" --architectures="$architecture" \
	${apt_options[@]+"${apt_options[@]}"} ${packages:+--include="${packages// /,}"} \
	"$suite" "$tarball.part" "${sources[@]}"; then
	tail -20 "$log" >&2
	rm -f "$tarball.part"
	echo "debian-root.sh: mmdebstrap failed (log: $log)" >&2
	exit 1
fi
mv "$tarball.part" "$tarball"
step "$(du -m "$tarball" | cut -f1) MB"
finish_build
