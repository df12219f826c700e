#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the path of the kernel source tarball the compiled boards are
# built from: Debian's linux-source of this machine's release (the
# metapackage linux-source names the version: linux-source-6.1 on
# bookworm, linux-source-6.12 on trixie), or with KERNEL_SUITE=RELEASE
# that release's, fetched through the machine's mirror and unpacked into
# BOARD_DIR/linux-source-RELEASE (nothing installed).
#
#	board/kernel-source.sh
#
# A fetched source is kept until the release's version of it changes.
set -euo pipefail

if [ $# -ne 0 ]; then
	echo "usage: board/kernel-source.sh" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
suite=${KERNEL_SUITE:-}

fail()
{
	echo "board/kernel-source.sh: $*" >&2
	exit 1
}

# source_package DEPENDS: the versioned package a linux-source metapackage
# depends on ("linux-source-6.1 (= 6.1.197-1)": linux-source-6.1).
source_package()
{
	[[ $1 =~ ^(linux-source-[0-9]+\.[0-9]+)( \(.*\))?$ ]] ||
		fail "linux-source depends on \"$1\", not on one linux-source-X.Y"
	echo "${BASH_REMATCH[1]}"
}

if [ -z "$suite" ]; then
	depends=$(dpkg-query -W -f='${Depends}' linux-source 2>/dev/null) ||
		fail "the Debian package linux-source is not installed (make boards installs it)"
	package=$(source_package "$depends")
	tarball=/usr/src/$package.tar.xz
	[ -f "$tarball" ] || fail "$tarball is missing (Debian package $package)"
	echo "$tarball"
	exit 0
fi

[[ $suite =~ ^[a-z]+$ ]] || fail "KERNEL_SUITE \"$suite\" is not a release's name"
fetch=$project/scripts/debian-fetch.sh
where=$board_dir/linux-source-$suite
mkdir -p "$board_dir"
work=$(mktemp -d "$board_dir/linux-source.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Architecture-independent packages are listed with every architecture's.
DEBIAN_SUITE=$suite "$fetch" binary "$(dpkg --print-architecture)" linux-source \
	"$work/meta" >&2
package=$(source_package "$(dpkg-deb -f "$work/meta/"*.deb Depends)")
version=$(dpkg-deb -f "$work/meta/"*.deb Version)
tarball=$where/root/usr/src/$package.tar.xz
if [ ! -f "$tarball" ] || [ "$(cat "$where/version" 2>/dev/null)" != "$version" ]; then
	echo "board/kernel-source.sh: fetching $suite's $package $version" >&2
	DEBIAN_SUITE=$suite "$fetch" binary "$(dpkg --print-architecture)" \
		"$package=$version" "$work/debs" >&2
	rm -rf "$where"
	mkdir -p "$where/root"
	dpkg-deb -x "$work/debs/"*.deb "$where/root"
	[ -f "$tarball" ] || fail "$package $version has no $tarball"
	echo "$version" >"$where/version"
fi
echo "$tarball"
