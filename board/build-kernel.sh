#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a board's kernel from Debian's linux-source of this machine's
# release, or of KERNEL_SUITE's (board/kernel-source.sh): tinyconfig plus
# the configuration fragments its description names, then those of the
# jobs it plays (board/jobs/JOB.config).
#
#	board/build-kernel.sh BOARD
#
# The source is unpacked once, into BOARD_DIR/linux, for every board; each
# board's kernel is built out of that tree into BOARD_DIR/BOARD/kernel: the
# image QEMU boots, the device tree if the board has one (dtbs/NAME.dtb,
# wherever the source keeps it: Linux 6.5 moved ARM's into a folder for
# each vendor), and a tree that external modules build against.  Kept, and not built again, until the
# board's fragments or kernel keys, this script or the kernel source change.
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: board/build-kernel.sh BOARD" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# shellcheck source=scripts/cached-build.sh
. "$here/../scripts/cached-build.sh"
# An interrupt stops the compile, every compiler it ran.
# shellcheck source=scripts/signals.sh
. "$here/../scripts/signals.sh"
# The kernel's make is its own: a make that runs this script would hand
# it its flags (a test's MAKE=true, which builds nothing) in MAKEFLAGS.
unset MAKEFLAGS MFLAGS MAKELEVEL
board=$1
arch=$(board_need "$board" arch)
cross=$(board_need "$board" cross)
image=$(board_need "$board" image)
dtb=$(board_get "$board" dtb)
fragment_list=$(board_fragments "$board")
mapfile -t fragments <<<"$fragment_list"
source=$board_dir/linux
output=$(board_kernel "$board")
stamp=$output/.complete
kbuild=(ARCH="$arch" CROSS_COMPILE="$cross" -C "$source" O="$output")
targets=("$image" ${dtb:+"$dtb"} modules)
jobs=$(nproc)

mkdir -p "$board_dir"
tarball=$(flock -x "$board_dir/linux-source.lock" "$here/kernel-source.sh")
source_fingerprint="$tarball $(stat -c '%s %Y' "$tarball")"
begin_build "$board kernel" "$stamp" "$(fingerprint "$here/build-kernel.sh" \
	"${fragments[@]}" <(echo "$arch $cross ${targets[*]}"; echo "$source_fingerprint"))"

# Boards built at the same time share the source: the first unpacks it,
# and it is not unpacked again while any of them compiles (each holds a
# shared lock on it for its whole build).
exec {unpack_lock}>"$board_dir/linux.unpack.lock" {source_lock}>"$board_dir/linux.lock"
flock -x "$unpack_lock"
if is_built "$board_dir/linux.unpacked" "$source_fingerprint"; then
	flock -s "$source_lock"
else
	flock -x "$source_lock"
	step "unpacking $(basename "$tarball") into $source"
	rm -rf "$source" "$board_dir/linux.unpacked"
	mkdir -p "$source"
	tar -xJf "$tarball" -C "$source" --strip-components=1
	echo "$source_fingerprint" >"$board_dir/linux.unpacked"
	flock -s "$source_lock"
fi
flock -u "$unpack_lock"

# The device tree's make target is its path under arch/ARCH/boot/dts.
if [ -n "$dtb" ]; then
	dts=$(cd "$source/arch/$arch/boot/dts" && find . -name "${dtb%.dtb}.dts" -print -quit)
	[ -n "$dts" ] || { echo "board/build-kernel.sh: no ${dtb%.dtb}.dts in $(basename "$tarball")" >&2; exit 1; }
	dts=${dts#./}
	targets=("$image" "${dts%.dts}.dtb" modules)
fi

if [ -e "$output" ]; then
	step "removing the previous kernel tree"
	rm -rf "$output"
fi
mkdir -p "$output"
names=("${fragments[@]##*/}")
step "configuring: tinyconfig + ${names[*]}"
log=$board_dir/$board/kernel-config.log
make "${kbuild[@]}" tinyconfig >"$log" 2>&1
"$source/scripts/kconfig/merge_config.sh" -m -O "$output" \
	"$output/.config" "${fragments[@]}" >>"$log" 2>&1
make "${kbuild[@]}" olddefconfig >>"$log" 2>&1
# merge_config.sh only warns about a setting that did not take.
missing=$(kernel_lacking "$board")
if [ -n "$missing" ]; then
	echo "board/build-kernel.sh: the $board kernel's configuration did not take:" \
		"$(echo "$missing" | paste -sd';' | sed 's/;/; /g')" >&2
	exit 1
fi

step "compiling ${targets[*]} ($jobs jobs); this takes a few minutes"
log=$board_dir/$board/kernel-build.log
stoppable_group make "${kbuild[@]}" -j"$jobs" "${targets[@]}" >"$log" 2>&1 </dev/null
builder=$!
# A line now and then, so that a long build shows it is alive.
while ! stoppable timeout 20 tail --pid="$builder" -f /dev/null; do
	step "still compiling: $(grep -c '^  CC' "$log" || true) files so far"
done
if ! wait "$builder"; then
	tail -n 30 "$log"
	echo "board/build-kernel.sh: the $board kernel build failed; see $log" >&2
	exit 1
fi
# A make that built nothing (MAKE=true in the MAKEFLAGS it was given) has
# not built the kernel.
[ -f "$output/arch/$arch/boot/$image" ] || {
	echo "board/build-kernel.sh: the $board kernel build made no $image; see $log" >&2
	exit 1
}
if [ -n "$dtb" ]; then
	mkdir -p "$output/dtbs"
	ln -s "../arch/$arch/boot/dts/${dts%.dts}.dtb" "$output/dtbs/$dtb"
fi
finish_build
