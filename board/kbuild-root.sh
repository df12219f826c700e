#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command in a root of the Debian release whose kernel a board runs
# (its description's "debian ARCH FLAVOUR [RELEASE]"), where external
# modules build as on a machine of that release: the cross compiler that
# the kernel's headers name (their .kernelvariables: CROSS_COMPILE and
# gcc-N; CROSS_COMPILE is set for the command), the kbuild package they
# depend on, pahole for BTF, and make.
#
#	board/kbuild-root.sh BOARD DIR COMMAND...
#
# The headers (board/fetch-kernel.sh) are where they are installed,
# /usr/src, and DIR is /build; /dev is the machine's.  The root is made
# with scripts/debian-root.sh from this machine's mirror for the command
# and removed after it (250 to 540 MB, kept by nobody).
# Runs as root, or in a user namespace of its own as any other user.
set -euo pipefail

if [ $# -lt 3 ]; then
	echo "usage: board/kbuild-root.sh BOARD DIR COMMAND..." >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
board=$1
build=$(realpath "$2")
shift 2
kernel=$(board_kernel "$board")

fail()
{
	echo "board/kbuild-root.sh: $*" >&2
	exit 1
}

# Another release's, or this machine's (its kernel names a compiler this
# machine lacks).
suite=$(cat "$kernel/suite" 2>/dev/null || true)
read -r cross compiler <<<"$(kernel_compiler "$board")"
packages=(make "$compiler-$cross" "$(cat "$kernel/kbuild")" dwarves)

# Made for this command alone (10 to 20 s from this machine's mirror) and
# removed after it: the driver's build is what is kept.
work=$(mktemp -d "$board_dir/$board/kbuild-root.XXXXXX")
root=$work/root
# shellcheck source=scripts/signals.sh
. "$project/scripts/signals.sh"
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	rm -rf "$work"
}
DEBIAN_SUITE=$suite "$project/scripts/debian-root.sh" "$(dpkg --print-architecture)" \
	essential "$work/root.tar" "${packages[@]}"
mkdir -p "$root"
tar -xf "$work/root.tar" -C "$root"
rm "$work/root.tar"
mkdir -p "$root/build" "$root/usr/src"

namespace=(unshare --mount --fork --kill-child)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
# shellcheck disable=SC2016 # expanded by the shell in the namespace
stoppable "${namespace[@]}" sh -c '
	root=$1 headers=$2 build=$3 cross=$4
	shift 4
	mount --rbind /dev "$root/dev" &&
		mount --bind "$headers" "$root/usr/src" &&
		mount --bind "$build" "$root/build" &&
		exec env CROSS_COMPILE="$cross-" chroot "$root" "$@"' sh "$root" "$(realpath "$kernel/root/usr/src")" "$build" "$cross" "$@"
