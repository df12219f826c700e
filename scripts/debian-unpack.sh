#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks Debian binary packages of another architecture into a folder
# (a library for a cross build, the boards' busybox); nothing is installed.
#
#	scripts/debian-unpack.sh ARCH DIR PACKAGE...
#
# DIR/root receives the packages' files.  Kept until the list changes.
# The packages all come from one release, as they would on a machine of
# it: a program beside another release's C library may need symbols it
# lacks.  That is this machine's release, or, where it has no port of
# ARCH (forky has no armel) or some package cannot be had from it (a
# mirror's gap: this mirror lists trixie's armel libc6 and zlib1g but
# serves neither), Debian's stable release, or else oldstable's.  Where
# the file of the version the lists pick cannot be had, debian-fetch.sh
# takes another they list.  All of it is said.
set -euo pipefail

if [ $# -lt 3 ]; then
	echo "usage: scripts/debian-unpack.sh ARCH DIR PACKAGE..." >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
architecture=$1
mkdir -p "$2"
work=$(cd "$2" && pwd)
shift 2
stamp=$work/root/.complete
wanted="$architecture $*"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
	exit 0
fi

rm -rf "$work/debs" "$work/root"
tried=()
found=
for suite in "" stable oldstable; do
	if [ -z "$suite" ] && ! "$here/has-port.sh" "$architecture"; then
		echo "debian-unpack.sh: this Debian release has no $architecture port" >&2
		continue
	fi
	name=$(DEBIAN_SUITE=${suite:-${DEBIAN_SUITE:-}} "$here/debian-fetch.sh" codename)
	[[ " ${tried[*]} " != *" $name "* ]] || continue
	tried+=("$name")
	[ -z "$suite" ] || echo "debian-unpack.sh: taking $* from Debian's $suite release, $name" >&2
	if DEBIAN_SUITE=$name "$here/debian-fetch.sh" binary "$architecture" "$@" "$work/debs" \
		2>"$work/fetch.log"; then
		found=$name
		break
	fi
	echo "debian-unpack.sh: not all of $* can be had from $name ($architecture) here:" >&2
	grep -E '^E: |cannot be had' "$work/fetch.log" | sed -E 's/^/  /; s#[a-z]+://[^/ ]*/##' >&2
	rm -rf "$work/debs"
done
[ -n "$found" ] || { echo "debian-unpack.sh: no release serves all of $* for $architecture" >&2; exit 1; }
grep 'cannot be had' "$work/fetch.log" >&2 || true
mkdir -p "$work/root"
for deb in "$work"/debs/*.deb; do
	dpkg-deb -x "$deb" "$work/root"
done
echo "$wanted" >"$stamp"
echo "Unpacked for $architecture: $* ($work/root)"
