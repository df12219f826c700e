#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks Debian binary packages of another architecture into a folder
# (a library for a cross build, the boards' busybox); nothing is installed.
#
#	scripts/debian-unpack.sh ARCH DIR PACKAGE...
#
# DIR/root receives the packages' files.  Kept until the list changes.
# Where this machine's release has no port of ARCH (forky has no armel),
# the packages come from Debian's stable release; where the file of the
# version the lists pick cannot be had (a mirror's gap), the next version
# they list is taken.  Both are said.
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

# fetch PACKAGE: its .deb into DIR/debs, of another listed version if the
# lists' own cannot be had.
fetch()
{
	local version
	"$here/debian-fetch.sh" binary "$architecture" "$1" "$work/debs" 2>"$work/fetch.log" &&
		return 0
	for version in $("$here/debian-fetch.sh" versions "$architecture" "$1" | sed 1d); do
		if "$here/debian-fetch.sh" binary "$architecture" "$1=$version" "$work/debs" 2>/dev/null; then
			echo "The newest $1 for $architecture cannot be had here: took $version, which the lists also name"
			return 0
		fi
	done
	cat "$work/fetch.log" >&2
	return 1
}

if ! "$here/has-port.sh" "$architecture"; then
	echo "This Debian release has no $architecture port: $* from Debian's stable release"
	export DEBIAN_SUITE=stable
fi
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
