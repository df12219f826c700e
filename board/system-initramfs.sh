#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Packs the initramfs a Debian system board boots with into
# OUTPUT/initramfs.cpio: busybox, board/system-init, the modules of
# Debian's kernel that reach the root's disk (virtio over MMIO, its block
# device, ext4 and what each needs) and root's AUTHORIZED_KEYS for this
# boot.  Debian's own initramfs generator is not run: under qemu-user it
# costs most of the root's build, and the board needs none of its
# generality.
#
#	board/system-initramfs.sh BOARD OUTPUT AUTHORIZED_KEYS
set -euo pipefail

if [ $# -ne 3 ]; then
	echo "usage: board/system-initramfs.sh BOARD OUTPUT AUTHORIZED_KEYS" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
board=$1
mkdir -p "$2"
output=$(cd "$2" && pwd)
keys=$3
kernel=$(board_kernel "$board")
# ext4 asks for crc32c by name, which no dependency carries.
wanted=(virtio_mmio virtio_blk crc32c_generic ext4)

fail()
{
	echo "board/system-initramfs.sh: $*" >&2
	exit 1
}

[ -f "$kernel/release" ] || fail "no $board kernel (board/build.sh $board)"
release=$(cat "$kernel/release")
[ -f "$kernel/root/lib/modules/$release/modules.dep" ] ||
	fail "no modules of $release in $kernel (board/build.sh $board)"
[ -f "$keys" ] || fail "no $keys"
[ -x "$(board_busybox)" ] || fail "no busybox for the boards (board/build.sh $board)"
# "insmod /PATH" lines, each module after those it needs, once.
loads=$(modprobe --dirname="$kernel/root" --set-version="$release" \
	--show-depends --all "${wanted[@]}") || fail "modprobe cannot resolve ${wanted[*]}"

list=$output/list
: >"$list"
for dir in /bin /dev /etc /lib /lib/modules /proc /root /sys; do
	echo "dir $dir 755 0 0" >>"$list"
done
{
	echo "nod /dev/console 600 0 0 c 5 1"
	echo "slink /bin/sh busybox 777 0 0"
	echo "file /init $here/system-init 755 0 0"
	echo "file /bin/busybox $(board_busybox) 755 0 0"
	echo "file /authorized_keys $(realpath "$keys") 600 0 0"
} >>"$list"
: >"$output/modules"
while read -r command path _; do
	[ "$command" = insmod ] || continue
	grep -qx "${path##*/}" "$output/modules" && continue
	echo "file /lib/modules/${path##*/} $path 644 0 0" >>"$list"
	echo "${path##*/}" >>"$output/modules"
done <<<"$loads"
echo "file /etc/modules $output/modules 644 0 0" >>"$list"
"$here/pack-cpio.sh" "$list" >"$output/initramfs.cpio"
