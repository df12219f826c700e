#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source package as Debian's build daemons would: in a
# fresh root that holds only build-essential and the package's
# Build-Depends, with no network, by dpkg-buildpackage alone.
#
#	scripts/build-deb-offline.sh DSC OUTDIR
#
# OUTDIR receives the armel package (and the log of the build).  The root
# is made once from this machine's apt sources and kept in build/roots/
# until the Build-Depends change.
set -euo pipefail

if [ $# -ne 2 ]; then
	echo "usage: scripts/build-deb-offline.sh DSC OUTDIR" >&2
	exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
dsc=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -f "$dsc" ] || { echo "build-deb-offline.sh: no $1" >&2; exit 1; }
mkdir -p "$2"
out=$(cd "$2" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "build-deb-offline.sh: needs root (chroot)" >&2; exit 1; }

# Build-Depends as the source package gives them, less versions and
# qualifiers: what the root installs.
build_depends() {
	"$top/scripts/build-depends.sh" "$dsc"
}

work=$(mktemp -d)
# shellcheck source=scripts/signals.sh
. "$top/scripts/signals.sh"
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	rm -rf "$work"
	[ -z "${1:-}" ] || echo "build-deb-offline.sh: interrupted" >&2
}

root_tarball=$top/build/roots/build-amd64.tar
# shellcheck disable=SC2046
stoppable "$top/scripts/debian-root.sh" "$(dpkg --print-architecture)" buildd \
	"$root_tarball" $(build_depends | sort)
root=$work/root
echo "Unpacking the build root"
mkdir -p "$root"
tar -xpf "$root_tarball" -C "$root" --numeric-owner
mkdir -p "$root/build"
sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$dsc" | while read -r file; do
	cp "$(dirname "$dsc")/$file" "$root/build/"
done
cp "$dsc" "$root/build/"

echo "Building $(basename "$dsc") in it, with no network"
log=$out/build.log
# A network namespace of its own has no way out; its mount and PID
# namespaces end the build's /proc, and every process of it, with it.
if ! stoppable_logged "$log" unshare --net --mount --pid --fork --kill-child \
	--mount-proc="$root/proc" \
	chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/build \
	sh -c 'cd /build && dpkg-source -x ./*.dsc source >/dev/null &&
		cd source && DEB_BUILD_OPTIONS=nocheck CC=arm-linux-gnueabi-gcc \
		dpkg-buildpackage -aarmel -b -us -uc'; then
	tail -30 "$log" >&2
	echo "build-deb-offline.sh: the build failed (log: $log)" >&2
	exit 1
fi
cp "$root"/build/*.deb "$out/"
echo "Built $(cd "$out" && ls ./*.deb)"
