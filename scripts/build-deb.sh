#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package of the ARMv5T client from a copy of the source
# tree, so that dpkg-buildpackage leaves the tree itself alone.
#
#	scripts/build-deb.sh OUTDIR [SYSROOT]
#
# OUTDIR receives adder-client_VERSION_armel.deb (and the .changes and
# .buildinfo beside it).  SYSROOT is a sysroot that sysroot/build-sysroot.sh has
# made; without one, the package build makes its own (downloading the musl
# and gcc-12 source packages through apt).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
	echo "usage: scripts/build-deb.sh OUTDIR [SYSROOT]" >&2
	exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
sysroot=
[ $# -lt 2 ] || sysroot=$(cd "$2" && pwd)

version=$("$top/scripts/version.sh")
copy=$out/adder-client-$version

echo "Copying the source tree to $copy"
rm -rf "$copy" "$out"/adder-client_"$version"_*
mkdir -p "$copy"
(cd "$top" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$copy"

echo "Building adder-client $version for armel with dpkg-buildpackage"
log=$out/dpkg-buildpackage.log
# The tests run in make check; CC names the cross compiler dpkg checks for.
if ! (cd "$copy" && ADDER_SYSROOT=$sysroot DEB_BUILD_OPTIONS=nocheck \
	CC=arm-linux-gnueabi-gcc \
	dpkg-buildpackage -aarmel -b -us -uc) >"$log" 2>&1; then
	tail -30 "$log" >&2
	echo "build-deb.sh: dpkg-buildpackage failed (log: $log)" >&2
	exit 1
fi
rm -rf "$copy"
echo "Built $out/adder-client_${version}_armel.deb"
