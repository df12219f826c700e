#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release tarball twice, as two people would, and compares what
# comes out: the ARMv5T executable, its stripped form, the Debian package
# and its source package (whose .dsc holds the sums of its tarballs), byte
# for byte.
#
#	scripts/reproducible.sh DIR TARBALL
#
# The two builds unpack TARBALL at different paths under DIR, one after the
# other (so at different times), with different umask, time zone and
# locale, and each builds its own sysroot and package (`make arm deb`).
# The musl source package is downloaded once and copied to both.
set -euo pipefail

if [ $# -ne 2 ]; then
	echo "usage: scripts/reproducible.sh DIR TARBALL" >&2
	exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
tarball=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -f "$tarball" ] || { echo "reproducible.sh: no tarball $2" >&2; exit 1; }
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
sources=$top/build/sysroot-armv5t/sources
started=$SECONDS

# build NAME UMASK TZ LOCALE: one whole build in DIR/NAME.
build() {
	local tree=$work/$1
	echo "[reproducible $((SECONDS - started))s] build $1: umask $2, TZ=$3, LC_ALL=$4"
	mkdir -p "$tree"
	tar -xzf "$tarball" -C "$tree" --strip-components=1
	if [ -d "$sources" ]; then
		mkdir -p "$tree/build/sysroot-armv5t"
		cp -R "$sources" "$tree/build/sysroot-armv5t/"
	fi
	if ! (umask "$2" && cd "$tree" && TZ=$3 LC_ALL=$4 make arm deb) \
		>"$work/$1.log" 2>&1; then
		tail -30 "$work/$1.log" >&2
		echo "reproducible.sh: build $1 failed (log: $work/$1.log)" >&2
		exit 1
	fi
}

build a 022 UTC C.UTF-8
sleep 1
build b/somewhere/else 077 Pacific/Kiritimati C

status=0
"$top/scripts/same-bytes.sh" "$work/a" "$work/b/somewhere/else" \
	build/armv5t/user_application 'build/deb/adder-client_*_armel.deb' \
	'build/deb/adder-client_*.dsc' || status=1
echo "[reproducible $((SECONDS - started))s] done"
exit "$status"
