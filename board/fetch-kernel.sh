#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fetches the kernel of a board that runs one of Debian's released kernels
# (its description's "debian ARCH FLAVOUR [RELEASE]"): the image and
# headers packages that the machine's apt sources hold today for that
# release (this machine's own by default), unpacked into
# BOARD_DIR/BOARD/kernel with what external modules build against.
#
#	board/fetch-kernel.sh BOARD
#
# The version is the newest one of linux-image-FLAVOUR; where this mirror
# does not serve that one's files, the next the release lists (of
# linux-image-FLAVOUR, then any image of the flavour in the same series),
# and it says so.  The headers are linux-headers-RELEASE and the common
# headers its Depends names.  For this machine's own release the kbuild
# package its Depends names (of that upload or later) is unpacked too, and
# the driver builds here; another release's build runs in a root of that
# release (board/kbuild-root.sh).  Images up to Linux 6.12 keep their files
# in /boot and /usr/lib/linux-image-RELEASE; from 7.x the image package is
# split (linux-binary-RELEASE, linux-base-RELEASE, linux-modules-RELEASE)
# with everything under /usr/lib/modules/RELEASE.  The kernel's own modules
# are not fetched or not kept, but for a system board.  Nothing is
# installed and no foreign architecture is added.  A kernel that lacks
# what the board's jobs need of it (their board/jobs/JOB.config, which
# cannot be merged into a released kernel) is refused, naming the
# settings.  Kept until the versions listed, those fragments or this
# script change.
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
read -r architecture flavour suite <<<"$(board_need "$board" debian)"
[ -n "$flavour" ] || data_fail "$(board_file "$board"): debian needs ARCH FLAVOUR"
# A release without the architecture's port (forky has no armel): the
# kernel of stable's, built as another release's is.
if [ -z "$suite" ] && ! "$project/scripts/has-port.sh" "$architecture"; then
	suite=stable
	no_port=yes
fi
[ -z "$suite" ] || export DEBIAN_SUITE=$suite
output=$(board_kernel "$board")
fragment_list=$(board_fragments "$board")
mapfile -t fragments <<<"$fragment_list"
fetch=$project/scripts/debian-fetch.sh

fail()
{
	echo "board/fetch-kernel.sh: $*" >&2
	exit 1
}

# depended PATTERN DEB: the first package of DEB's Depends whose name
# matches PATTERN (an extended regular expression, anchored).
depended()
{
	dpkg-deb -f "$2" Depends | tr ',' '\n' | sed -E 's/^ *//; s/ .*//' |
		grep -E -m1 "^($1)\$" || true
}

# depends_on PACKAGE DEB: whether DEB depends on PACKAGE.
depends_on()
{
	dpkg-deb -f "$2" Depends | tr ',' '\n' | sed -E 's/^ *//; s/ .*//' |
		grep -Fqx "$1"
}

mkdir -p "$board_dir/$board"
work=$(mktemp -d "$board_dir/$board/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The versions of linux-image-FLAVOUR, and the images of the flavour
# ("linux-image-6.1.0-61-armmp", "linux-image-6.12.124+deb13-armmp").
metas=$("$fetch" list "$architecture" "^linux-image-$flavour\$" | cut -d' ' -f2)
[ -n "$metas" ] ||
	fail "the apt sources list no linux-image-$flavour for $architecture${suite:+ in $suite}"
images=$("$fetch" list "$architecture" \
	"^linux-image-[0-9]+\.[0-9]+\.[0-9]+(-[0-9]+|\+deb[0-9]+)-$flavour\$")
begin_build "$board kernel" "$output/.complete" \
	"$(fingerprint "$here/fetch-kernel.sh" ${fragment_list:+"${fragments[@]}"} \
		<(echo "$architecture $flavour ${suite:-own}"; echo "$metas"; echo "$images"))"
[ -z "${no_port:-}" ] || step "this Debian release has no $architecture port: $board runs stable's kernel"

# The candidates, "IMAGE VERSION" in the order tried: the image of each
# version of linux-image-FLAVOUR (an upload builds both), newest first,
# then the other images of the newest one's series (6.12, say).
newest=$(echo "$metas" | head -n1)
series=$(echo "$newest" | cut -d. -f1-2)
candidates=$(
	for meta in $metas; do
		echo "$images" | awk -v version="$meta" '$2 == version'
	done
	echo "$images" | awk -v metas="$(echo "$metas" | paste -sd' ')" -v series="$series." '
		BEGIN { split(metas, list, " "); for (i in list) meta[list[i]] = 1 }
		!($2 in meta) && index($2, series) == 1')

# fetch_image IMAGE VERSION: the image and headers packages, into
# $work/debs; fails if this mirror does not serve them.
fetch_image()
{
	local headers packages part
	rm -rf "$work/debs"
	release=${1#linux-image-}
	"$fetch" binary "$architecture" "$1=$2" "linux-headers-$release=$2" "$work/debs" \
		>/dev/null || return 1
	# From 7.x the image package holds nothing but its dependencies.
	packages=()
	for part in binary base; do
		! depends_on "linux-$part-$release" "$work/debs/$1"_*.deb ||
			packages+=("linux-$part-$release=$2")
	done
	! is_system "$board" || [ ${#packages[@]} -eq 0 ] ||
		packages+=("linux-modules-$release=$2")
	headers=$(echo "$work/debs/linux-headers-$release"_*.deb)
	common=$(depended "linux-headers-.+-common" "$headers")
	[ -n "$common" ] || { echo "linux-headers-$release depends on no common headers"; return 1; }
	kbuild=$(depended "linux-kbuild-.+" "$headers")
	[ -n "$kbuild" ] || { echo "linux-headers-$release depends on no linux-kbuild package"; return 1; }
	"$fetch" binary "$architecture" "$common=$2" ${packages[@]+"${packages[@]}"} "$work/debs" \
		>/dev/null || return 1
	version=$2
}

release=
version=
while read -r image candidate; do
	[ -n "$image" ] || continue
	step "fetching Debian's $image $candidate ($architecture${suite:+, $suite}) and its headers"
	if fetch_image "$image" "$candidate" >"$work/fetch.log" 2>&1; then
		break
	fi
	step "this mirror does not serve them ($(grep -m1 -oE '[0-9]{3} +Not Found|depends on .*' \
		"$work/fetch.log" || tail -n1 "$work/fetch.log")): falling back to the next the release lists"
done <<<"$candidates"
[ -n "$version" ] ||
	fail "this mirror serves none of the kernels of linux-image-$flavour ($(echo "$metas" | paste -sd' '))"
[ "$version" = "$newest" ] ||
	step "linux-image-$flavour is at $newest; this board runs $release $version instead"

if [ -z "$suite" ]; then
	# This machine's release: the driver builds here, with the host's kbuild.
	"$fetch" binary "$(dpkg --print-architecture)" "$kbuild" "$work/debs" >/dev/null
	kbuild_version=$(dpkg-deb -f "$work/debs/$kbuild"_*.deb Version)
	dpkg --compare-versions "$kbuild_version" ge "$version" ||
		fail "$kbuild is at $kbuild_version, older than the kernel's $version"
fi

step "unpacking $release $version into $output"
rm -rf "$output"
mkdir -p "$output/root"
for deb in "$work/debs/"*.deb; do
	dpkg-deb -x "$deb" "$output/root"
done
# The kernel's own modules stay on the shelf (280 MB for armmp): the board
# loads only ours.  A Debian system on a disk loads them as any system
# does (its initramfs and its root, board/build-system.sh).
if ! is_system "$board"; then
	rm -rf "$output/root/lib/modules/$release/kernel" \
		"$output/root/usr/lib/modules/$release/kernel" \
		"$output/root/lib/modules/$release/"modules.* \
		"$output/root/usr/lib/modules/$release/"modules.*
fi

# found NAME PATH...: the first PATH that exists, relative to the root.
found()
{
	local name=$1 path
	shift
	for path in "$@"; do
		if [ -e "$output/root/$path" ]; then
			echo "root/$path"
			return
		fi
	done
	fail "the packages of $release have no $name (${*})"
}

# Where the other scripts look, whatever the version and the layout.
image=$(found image "boot/vmlinuz-$release" "usr/lib/modules/$release/vmlinuz")
ln -s "$image" "$output/vmlinuz"
config=$(found configuration "boot/config-$release" "usr/lib/modules/$release/config")
ln -s "$config" "$output/config"
# The device trees of the flavour: a board's own, or a lab's board's
# (board/lava/).
if [ -n "$(board_get "$board" dtb)" ] || [ -d "$output/root/usr/lib/linux-image-$release" ] ||
	[ -d "$output/root/usr/lib/modules/$release/dtb" ]; then
	dtbs=$(found "device trees" "usr/lib/linux-image-$release" "usr/lib/modules/$release/dtb")
	ln -s "$dtbs" "$output/dtbs"
fi
ln -s "root/usr/src/$common" "$output/headers-common"
ln -s "root/usr/src/linux-headers-$release" "$output/headers"
[ -d "$output/headers-common/" ] || fail "$common has no /usr/src/$common"
echo "$release" >"$output/release"
echo "$version" >"$output/version"
echo "$kbuild" >"$output/kbuild"
[ -z "$suite" ] || echo "$suite" >"$output/suite"
missing=$(kernel_lacking "$board")
[ -z "$missing" ] ||
	fail "Debian's $release kernel lacks what the jobs of $board need:" \
		"$(echo "$missing" | paste -sd';' | sed 's/;/; /g');" \
		"play them on a board whose kernel the project compiles"
finish_build
