#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fetches the kernel of a board that runs one of Debian's released kernels
# (its description's "debian ARCH FLAVOUR"): the image and headers packages
# that the machine's apt sources hold today, unpacked into
# BOARD_DIR/BOARD/kernel with what external modules build against.
#
#	board/fetch-kernel.sh BOARD
#
# The version is the one linux-image-FLAVOUR depends on now; the headers
# are linux-headers-VERSION-FLAVOUR and linux-headers-VERSION-common of the
# same upload, and the host's linux-kbuild-6.1 of that upload or later
# runs their build.  Nothing is installed and no foreign architecture is
# added.  A kernel that lacks what the board's jobs need of it (their
# board/jobs/JOB.config, which cannot be merged into a released kernel) is
# refused, naming the settings.  Kept until the version, those fragments
# or this script change.
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: board/fetch-kernel.sh BOARD" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# shellcheck source=scripts/cached-build.sh
. "$here/../scripts/cached-build.sh"
board=$1
origin=$(board_need "$board" debian)
read -r architecture flavour <<<"$origin"
[ -n "$flavour" ] || data_fail "$(board_file "$board"): debian needs ARCH FLAVOUR"
output=$(board_kernel "$board")
fragment_list=$(board_fragments "$board")
mapfile -t fragments <<<"$fragment_list"
fetch=$project/scripts/debian-fetch.sh

fail()
{
	echo "board/fetch-kernel.sh: $*" >&2
	exit 1
}

mkdir -p "$board_dir/$board"
work=$(mktemp -d "$board_dir/$board/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The metapackage's one dependency names the image package and its version:
# "linux-image-6.1.0-59-armmp (= 6.1.195-1)".
"$fetch" binary "$architecture" "linux-image-$flavour" "$work/meta" >/dev/null
depends=$(dpkg-deb -f "$work/meta/"*.deb Depends)
[[ $depends =~ ^linux-image-([^ ]+)-$flavour\ \(=\ ([^ \)]+)\)$ ]] ||
	fail "linux-image-$flavour depends on \"$depends\", not on one image"
abi=${BASH_REMATCH[1]}
version=${BASH_REMATCH[2]}
release=$abi-$flavour

begin_build "$board kernel" "$output/.complete" \
	"$(fingerprint "$here/fetch-kernel.sh" ${fragment_list:+"${fragments[@]}"} \
		<(echo "$architecture $release $version"))"
step "fetching Debian's linux-image-$release $version ($architecture) and its headers"
"$fetch" binary "$architecture" "linux-image-$release" "linux-headers-$release" \
	"linux-headers-$abi-common" "$work/debs" >/dev/null
"$fetch" binary "$(dpkg --print-architecture)" linux-kbuild-6.1 "$work/debs" >/dev/null
kbuild=$(dpkg-deb -f "$work/debs/"linux-kbuild-6.1_*.deb Version)
dpkg --compare-versions "$kbuild" ge "$version" ||
	fail "linux-kbuild-6.1 is at $kbuild, older than the kernel's $version"

step "unpacking into $output"
rm -rf "$output"
mkdir -p "$output/root"
for deb in "$work/debs/"*.deb; do
	dpkg-deb -x "$deb" "$output/root"
done
# The kernel's own modules stay on the shelf: the board loads only ours.
# A Debian system on a disk loads them as any system does (its initramfs
# and its root, board/build-system.sh).
is_system "$board" || rm -rf "$output/root/lib/modules"
# Where the other scripts look, whatever the version.
ln -s "root/boot/vmlinuz-$release" "$output/vmlinuz"
ln -s "root/boot/config-$release" "$output/config"
ln -s "root/usr/lib/linux-image-$release" "$output/dtbs"
ln -s "root/usr/src/linux-headers-$abi-common" "$output/headers-common"
ln -s "root/usr/src/linux-headers-$release" "$output/headers"
echo "$release" >"$output/release"
echo "$version" >"$output/version"
[ -f "$output/vmlinuz" ] || fail "linux-image-$release has no /boot/vmlinuz-$release"
[ -f "$output/config" ] || fail "linux-image-$release has no /boot/config-$release"
missing=$(kernel_lacking "$board")
[ -z "$missing" ] ||
	fail "Debian's $release kernel lacks what the jobs of $board need:" \
		"$(echo "$missing" | paste -sd';' | sed 's/;/; /g');" \
		"play them on a board whose kernel the project compiles"
finish_build
