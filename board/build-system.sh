#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the disk root of a board that is a Debian system ("system
# PACKAGE..." in its description): a root made from Debian's packages of
# the board's architecture (scripts/debian-root.sh: mmdebstrap's minbase,
# the board's packages and the headers of the board's kernel, under
# qemu-user), then set up as its owner would set it up (root's password,
# a user who is not root, the network, the kernel's modules) and written
# as an ext4 image, BOARD_DIR/BOARD/system/root.img.
#
#	board/build-system.sh BOARD
#
# The kernel (board/fetch-kernel.sh, with its modules) must be there.  No
# initramfs is made in the root: the board boots with one of its own that
# serve.sh packs (board/system-initramfs.sh).  Kept until the packages,
# the kernel or this script change.
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: board/build-system.sh BOARD" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# shellcheck source=scripts/cached-build.sh
. "$here/../scripts/cached-build.sh"
# shellcheck source=scripts/signals.sh
. "$here/../scripts/signals.sh"
board=$1
read -ra packages <<<"$(board_need "$board" system)"
read -r architecture _ <<<"$(board_need "$board" debian)"
kernel=$(board_kernel "$board")
work=$board_dir/$board/system
image=$(system_image "$board")
# Root's password on the console, as on every served board; the user who
# is not root (make target-check's OTHER_USER) has none: SSH keys only.
password=adder
user=tester

fail()
{
	echo "board/build-system.sh: $*" >&2
	exit 1
}

[ -f "$kernel/.complete" ] ||
	fail "no $board kernel in $kernel (board/build.sh $board fetches it)"
release=$(cat "$kernel/release")
modules=$kernel/root/lib/modules/$release
[ -d "$modules" ] || fail "no modules of $release in $kernel (board/build.sh $board)"
# The image package leaves the modules' index to its postinst: made here,
# for the initramfs (board/system-initramfs.sh) and the root alike.
[ -f "$modules/modules.dep" ] || depmod -b "$kernel/root" "$release" ||
	fail "depmod failed for $release"

mkdir -p "$work"
"$project/scripts/debian-root.sh" "$architecture" minbase "$work/root.tar" \
	"${packages[@]}" "linux-headers-$release"

begin_build "$board root image" "$image.complete" \
	"$(fingerprint "$here/build-system.sh" "$work/root.tar.complete" "$kernel/.complete")"
stage=
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	[ -z "$stage" ] || rm -rf "$stage"
	rm -f "$image.part"
	[ -z "${1:-}" ] || echo "board/build-system.sh: interrupted" >&2
}
stage=$(mktemp -d "$work/stage.XXXXXX")
rm -f "$image"
step "unpacking the root"
tar -C "$stage" --xattrs --xattrs-include='*' --numeric-owner -xpf "$work/root.tar"
[ -d "$stage/usr/src/linux-headers-$release" ] ||
	fail "the root has no linux-headers-$release"

step "setting it up: $user, root's password, the network, the modules of $release"
hash=$(openssl passwd -6 "$password")
sed -i "s|^root:[^:]*:|root:$hash:|" "$stage/etc/shadow"
useradd --root "$stage" --create-home --shell /bin/bash --user-group "$user"
# A machine of its own: the name and identity that a first boot would
# otherwise ask for or make.
echo "$board" >"$stage/etc/hostname"
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n' "$board" >"$stage/etc/hosts"
od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$stage/etc/machine-id"
echo >>"$stage/etc/machine-id"
printf '/dev/vda\t/\text4\tdefaults\t0\t1\n' >"$stage/etc/fstab"
# QEMU's user network gives an address by DHCP.
mkdir -p "$stage/etc/systemd/network"
printf '[Match]\nType=ether\n\n[Network]\nDHCP=ipv4\n' \
	>"$stage/etc/systemd/network/80-board.network"
systemctl --root="$stage" enable systemd-networkd.service >/dev/null 2>&1 ||
	fail "systemd-networkd cannot be enabled in the root"
# The modules of the kernel QEMU boots, where modprobe and udev look.
mkdir -p "$stage/usr/lib/modules"
cp -a "$modules" "$stage/usr/lib/modules/"

size=$(($(du -sm "$stage" | cut -f1) + 768))
step "writing the ext4 image ($size MB, sparse)"
truncate -s "${size}M" "$image.part"
mkfs.ext4 -q -F -L root -d "$stage" "$image.part" ||
	fail "mkfs.ext4 could not write $image"
mv "$image.part" "$image"
rm -rf "$stage"
stage=
step "$(du -m "$image" | cut -f1) MB on disk"
finish_build
