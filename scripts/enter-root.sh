#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command in an unpacked Debian root as on a fresh machine of its
# own: mount, process and host name namespaces of its own, so that its
# mounts and its processes end with the command (and with an interrupt),
# with its own /proc, /sys, /run and /tmp, and a /dev of its own, made
# afresh with the nodes a machine's devtmpfs starts with that the tests
# use (bound from this machine's, each would be a mount of its own, which
# openat2's RESOLVE_NO_XDEV tells apart).  The root becomes the command's
# / (pivot_root, not chroot, so that the user namespaces a board's
# foreign root needs can be made in it).  The network is this machine's.
# This tree is at /project, read only.
#
#	scripts/enter-root.sh ROOT [FOLDER:PATH]... [--cd PATH] -- COMMAND...
#
# Each FOLDER of this machine is at PATH in the root, writable.  The
# command starts in PATH of --cd (/ by default) with the environment of
# a login (PATH, HOME, LANG, TMPDIR; CI passed on) and the VARIABLE=VALUE
# words it begins with (env's).  As root.
set -euo pipefail

usage="usage: scripts/enter-root.sh ROOT [FOLDER:PATH]... [--cd PATH] -- COMMAND..."
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
project=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "$1" && pwd)
shift
binds=()
start=/
while [ $# -gt 0 ] && [ "$1" != -- ]; do
	if [ "$1" = --cd ] && [[ ${2:-} == /* ]]; then
		start=$2
		shift 2
		continue
	fi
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
exec unshare --mount --pid --fork --kill-child --uts bash -c '
	set -euo pipefail
	root=$1 project=$2 start=$3 count=$4
	shift 4
	mount --make-rprivate /
	# The root a mount of its own, as a machine'"'"'s is.
	mount --bind "$root" "$root"
	mount -t proc proc "$root/proc"
	# Where this machine is itself a container that may not mount a sysfs
	# or make a node, its own are bound instead.
	mount -t sysfs sysfs "$root/sys" 2>/dev/null || mount --rbind /sys "$root/sys"
	mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
	mount -t tmpfs -o mode=755 tmpfs "$root/run"
	mount -t tmpfs -o mode=755 tmpfs "$root/dev"
	for node in null,1,3 zero,1,5 full,1,7 random,1,8 urandom,1,9 tty,5,0; do
		IFS=, read -r name major minor <<<"$node"
		mknod -m 666 "$root/dev/$name" c "$major" "$minor" 2>/dev/null || {
			: >"$root/dev/$name"
			mount --bind "/dev/$name" "$root/dev/$name"
		}
	done
	mkdir "$root/dev/pts" "$root/dev/shm"
	mount -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts "$root/dev/pts"
	ln -s pts/ptmx "$root/dev/ptmx"
	mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
	ln -s /proc/self/fd "$root/dev/fd"
	ln -s /proc/self/fd/0 "$root/dev/stdin"
	ln -s /proc/self/fd/1 "$root/dev/stdout"
	ln -s /proc/self/fd/2 "$root/dev/stderr"
	cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
	mkdir -p "$root/project"
	mount --bind "$project" "$root/project"
	mount -o remount,bind,ro "$root/project"
	while [ "$count" -gt 0 ]; do
		mkdir -p "$root${1#*:}"
		mount --bind "${1%%:*}" "$root${1#*:}"
		shift
		count=$((count - 1))
	done
	mkdir -p "$root/.host"
	cd "$root"
	pivot_root . .host
	umount -l /.host
	rmdir /.host
	cd "$start"
	exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		HOME=/root LANG=C.UTF-8 TMPDIR=/tmp ${CI:+CI=$CI} "$@"
	' sh "$root" "$project" "$start" "${#binds[@]}" "${binds[@]}" "$@"
