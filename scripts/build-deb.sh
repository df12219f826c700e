#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source package of the ARMv5T client and, from it, the
# binary package, outside the source tree.
#
#	scripts/build-deb.sh OUTDIR SYSROOT
#
# OUTDIR receives the source package (adder-client_VERSION.dsc, the
# project's tarball, musl's as a second upstream tarball, the debian/
# tarball) and adder-client_VERSION_armel.deb with its .changes and
# .buildinfo.  SYSROOT is the sysroot that sysroot/build-sysroot.sh has made:
# musl's tarball is taken from its downloads, and the package build reuses it.
# The package is not built again while what it is built from, and the
# tools that build it, stay the same.
set -euo pipefail

if [ $# -ne 2 ]; then
	echo "usage: scripts/build-deb.sh OUTDIR SYSROOT" >&2
	exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
sysroot=$(cd "$2" && pwd)
# shellcheck source=scripts/cached-build.sh
. "$top/scripts/cached-build.sh"

upstream=$("$top/scripts/version.sh")
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
if [ "${version%-*}" != "$upstream" ]; then
	echo "build-deb.sh: debian/changelog is at $version, CMakeLists.txt at $upstream" >&2
	exit 1
fi
musl_tarball=$(ls "$sysroot"/sources/musl/musl_*.orig.tar.gz 2>/dev/null || true)
[ -n "$musl_tarball" ] ||
	{ echo "build-deb.sh: no musl tarball in $sysroot/sources/musl: run make arm" >&2; exit 1; }
tree=$out/adder-client-$upstream
orig=$out/adder-client_$upstream.orig
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$tree"' EXIT

# The project's tarball: the tree as it is now, without debian/ (which
# goes in a tarball of its own), with times, owners and modes that do not
# depend on the checkout.
project_tarball() {
	local epoch
	epoch=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Timestamp)
	(cd "$top" && tar --exclude=./build --exclude=./.git --exclude=./debian \
		--sort=name --format=gnu --mtime="@$epoch" --clamp-mtime \
		--owner=0 --group=0 --numeric-owner --mode=u+rw,go-w,a+rX \
		--transform="s|^\\.|adder-client-$upstream|" -cf - .) |
		gzip -9n >"$scratch/orig.tar.gz"
	cmp -s "$scratch/orig.tar.gz" "$orig.tar.gz" 2>/dev/null ||
		mv "$scratch/orig.tar.gz" "$orig.tar.gz"
}

# debian/control names bookworm's gcc source; the source package built
# here names that of this release's cross compiler, and carries the musl
# version the sysroot was built from (debian/musl-version, for rules).
gcc_source=$("$top/sysroot/gcc-source.sh")
sed "s/gcc-[0-9]*-source/$gcc_source/" "$top/debian/control" >"$scratch/control"

# The packages that Build-Depends names, as installed here.
build_tools() {
	"$top/scripts/build-depends.sh" "$scratch/control" |
		sed 's/^debhelper-compat$/debhelper/' | xargs dpkg-query -W
}

project_tarball
cp "$musl_tarball" "$orig-musl.tar.gz"
[ -e "$out/adder-client_${version}_armel.deb" ] || rm -f "$out/.complete"
begin_build "Debian package" "$out/.complete" "$(fingerprint "$orig.tar.gz" \
	"$orig-musl.tar.gz" "$sysroot/root/.complete" <(build_tools) \
	<(cd "$top" && find debian -type f | LC_ALL=C sort | xargs cat))"
# What an earlier build left, of any version, so that exactly one package
# is there for those who look for it.
rm -f "$out"/adder-client_*.dsc "$out"/adder-client_*.debian.tar.* \
	"$out"/adder-client_*_armel.*

step "unpacking the source in $tree"
rm -rf "$tree"
mkdir -p "$tree/musl"
tar -xzf "$orig.tar.gz" -C "$tree" --strip-components=1
tar -xzf "$orig-musl.tar.gz" -C "$tree/musl" --strip-components=1
cp -R "$top/debian" "$tree/"
cp "$scratch/control" "$tree/debian/control"
sed -n 's/^musl //p' "$sysroot/root/source-versions" >"$tree/debian/musl-version"
# dpkg-source packs debian/ with the modes it finds: the same whatever the
# umask of the checkout.
chmod -R u+rw,go-w,a+rX "$tree/debian"

step "building adder-client $version (source, and armel) with dpkg-buildpackage"
log=$out/dpkg-buildpackage.log
# The tests run in make check; CC names the cross compiler dpkg checks for.
if ! (cd "$tree" && ADDER_SYSROOT=$sysroot DEB_BUILD_OPTIONS=nocheck \
	CC=arm-linux-gnueabi-gcc \
	dpkg-buildpackage -aarmel -us -uc) >"$log" 2>&1; then
	tail -30 "$log" >&2
	echo "build-deb.sh: dpkg-buildpackage failed (log: $log)" >&2
	exit 1
fi
finish_build
echo "Built $out/adder-client_$version.dsc and $out/adder-client_${version}_armel.deb"
