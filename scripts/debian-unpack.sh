#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks Debian binary packages of another architecture into a folder
# (a library for a cross build, the boards' busybox); nothing is installed.
#
#	scripts/debian-unpack.sh ARCH DIR PACKAGE...
#
# DIR/root receives the packages' files.  Kept until the list changes.
# Where this machine's release has no port of ARCH (forky has no armel),
# the packages come from Debian's stable release, or else oldstable's;
# where the file of the version the lists pick cannot be had (a mirror's
# gap), debian-fetch.sh takes another they list.  Both are said.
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

# fetch PACKAGE: its .deb into DIR/debs, from the release, or, where it
# has no port of ARCH, from stable's or else oldstable's.
fetch()
{
	local suite
	if "$here/has-port.sh" "$architecture"; then
		"$here/debian-fetch.sh" binary "$architecture" "$1" "$work/debs"
		return
	fi
	for suite in stable oldstable; do
		echo "This Debian release has no $architecture port: $1 from Debian's $suite release"
		DEBIAN_SUITE=$suite "$here/debian-fetch.sh" binary "$architecture" "$1" "$work/debs" &&
			return 0
	done
	return 1
}

rm -rf "$work/debs" "$work/root"
for package in "$@"; do
	fetch "$package"
done
mkdir -p "$work/root"
for deb in "$work"/debs/*.deb; do
	dpkg-deb -x "$deb" "$work/root"
done
echo "$wanted" >"$stamp"
echo "Unpacked for $architecture: $* ($work/root)"
