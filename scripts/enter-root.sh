#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command in an unpacked Debian root as on a fresh machine of its
# own: its own /proc, /sys, /dev and /tmp, in mount and process namespaces
# of its own, so that its mounts and its processes end with the command
# (and with an interrupt).  This tree is at /project, read only.
#
#	scripts/enter-root.sh ROOT [FOLDER:PATH]... -- COMMAND...
#
# Each FOLDER of this machine is at PATH in the root, writable.  The
# command starts with a clean environment (PATH, HOME, TMPDIR) and the
# VARIABLE=VALUE words it begins with (env's).  As root.
set -euo pipefail

usage="usage: scripts/enter-root.sh ROOT [FOLDER:PATH]... -- COMMAND..."
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
project=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "$1" && pwd)
shift
binds=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
	[[ $1 == /*:/* ]] || { echo "$usage" >&2; exit 2; }
	binds+=("$1")
	shift
done
if [ "${1:-}" != -- ] || [ $# -lt 2 ]; then
	echo "$usage" >&2
	exit 2
fi
shift
[ "$(id -u)" -eq 0 ] || { echo "scripts/enter-root.sh: needs root" >&2; exit 1; }
[ -x "$root/bin/sh" ] || { echo "scripts/enter-root.sh: $root is no root file system" >&2; exit 1; }

# shellcheck disable=SC2016 # expanded in the namespace's shell
exec unshare --mount --pid --fork --kill-child bash -c '
	set -euo pipefail
	root=$1 project=$2 count=$3
	shift 3
	mount --make-rprivate /
	# The root a mount of its own, as a machine'"'"'s is.
	mount --bind "$root" "$root"
	mount -t proc proc "$root/proc"
	mount --rbind /dev "$root/dev"
	mount --rbind /sys "$root/sys"
	mount -t tmpfs tmpfs "$root/tmp"
	mkdir -p "$root/project"
	mount --bind "$project" "$root/project"
	mount -o remount,bind,ro "$root/project"
	while [ "$count" -gt 0 ]; do
		mkdir -p "$root${1#*:}"
		mount --bind "${1%%:*}" "$root${1#*:}"
		shift
		count=$((count - 1))
	done
	exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TMPDIR=/tmp "$@"
	' sh "$root" "$project" "${#binds[@]}" "${binds[@]}" "$@"
