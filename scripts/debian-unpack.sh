#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks Debian binary packages of another architecture into a folder
# (a library for a cross build, the boards' busybox); nothing is installed.
#
#	scripts/debian-unpack.sh ARCH DIR PACKAGE...
#
# DIR/root receives the packages' files.  Kept until the list changes.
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
for package in "$@"; do
	"$here/debian-fetch.sh" binary "$architecture" "$package" "$work/debs"
done
mkdir -p "$work/root"
for deb in "$work"/debs/*.deb; do
	dpkg-deb -x "$deb" "$work/root"
done
echo "$wanted" >"$stamp"
echo "Unpacked for $architecture: $* ($work/root)"
