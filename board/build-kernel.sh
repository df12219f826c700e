#!/usr/bin/env bash
# Builds the emulated board's kernel from Debian's linux-source-6.1:
# tinyconfig plus board/kernel.config, for ARMv5 Versatile.
#
#	board/build-kernel.sh DIR
#
# Leaves DIR/kernel/arch/arm/boot/zImage, the board's device tree
# DIR/kernel/arch/arm/boot/dts/versatile-pb.dtb and a tree that external
# modules build against.  Kept and not built again until the configuration
# fragment, this script or the kernel source changes.
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: board/build-kernel.sh DIR" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
tarball=/usr/src/linux-source-6.1.tar.xz
source=$work/linux
output=$work/kernel
stamp=$output/.complete
kbuild=(ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- -C "$source" O="$output")
jobs=$(nproc)

if [ ! -f "$tarball" ]; then
	echo "board/build-kernel.sh: $tarball is missing (Debian package linux-source-6.1)" >&2
	exit 1
fi
# shellcheck source=scripts/cached-build.sh
. "$here/../scripts/cached-build.sh"
begin_build "Board kernel" "$stamp" "$( (cat "$here/build-kernel.sh" \
	"$here/kernel.config"; stat -c '%s %Y' "$tarball") |
	sha256sum | cut -d' ' -f1)"

if [ -e "$source" ] || [ -e "$output" ]; then
	step "removing the previous kernel tree"
	rm -rf "$source" "$output"
fi
mkdir -p "$source" "$output"
step "unpacking $(basename "$tarball")"
tar -xJf "$tarball" -C "$source" --strip-components=1

step "configuring: tinyconfig + board/kernel.config"
make "${kbuild[@]}" tinyconfig >"$work/kernel-config.log" 2>&1
"$source/scripts/kconfig/merge_config.sh" -m -O "$output" \
	"$output/.config" "$here/kernel.config" >>"$work/kernel-config.log" 2>&1
make "${kbuild[@]}" olddefconfig >>"$work/kernel-config.log" 2>&1
# merge_config.sh only warns about a setting that did not take.
missing=$(grep -E '^CONFIG_[A-Z0-9_]+=y$' "$here/kernel.config" |
	while read -r setting; do
		grep -qx "$setting" "$output/.config" || echo "$setting"
	done)
if [ -n "$missing" ]; then
	echo "board/build-kernel.sh: the configuration did not take: $missing" >&2
	exit 1
fi

step "compiling zImage, versatile-pb.dtb and the module tree ($jobs jobs); this takes a few minutes"
log=$work/kernel-build.log
make "${kbuild[@]}" -j"$jobs" zImage versatile-pb.dtb modules >"$log" 2>&1 &
builder=$!
# A line now and then, so that a long build shows it is alive.
while kill -0 "$builder" 2>/dev/null; do
	sleep 20
	kill -0 "$builder" 2>/dev/null &&
		step "still compiling: $(grep -c '^  CC' "$log" || true) files so far"
done
if ! wait "$builder"; then
	tail -n 30 "$log"
	echo "board/build-kernel.sh: the kernel build failed; see $log" >&2
	exit 1
fi
finish_build
