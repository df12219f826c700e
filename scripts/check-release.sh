#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands, make demo and make check, from a clean clone
# of the committed tree on a fresh machine of another Debian release
# (make check-release).
#
#	scripts/check-release.sh RELEASE DIR [CPUS]
#
# RELEASE is a Debian code name (trixie, forky, bookworm).  Its root, the
# essential packages with apt, mount, git and make, is made from this machine's
# apt sources and keys (scripts/debian-root.sh, kept in DIR/root.tar until
# its inputs change) and unpacked afresh into DIR/root, which stays there
# until the next run, for a look at what failed.  The root is entered as a
# machine of its own: a mount and PID namespace with its own /proc, /sys,
# /dev, /run and /tmp, the root itself its / (pivot_root, not chroot, so
# that its user namespaces, which the boards' foreign roots need, can be
# made), the host's network, an environment of a login's (CI passed on),
# and the commit that HEAD names cloned into /root/adder.  CPUS, a CPU list
# as taskset takes it (0,1), runs the commands on those alone, as on a
# smaller machine.  As root.  Each command's time is said; the exit status
# is the first failure's.
set -euo pipefail

usage="usage: scripts/check-release.sh RELEASE DIR [CPUS]"
if [ $# -lt 2 ] || [ $# -gt 3 ] || ! [[ "$1" =~ ^[a-z]+$ ]]; then
	echo "$usage" >&2
	exit 2
fi
release=$1
cpus=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
project=$(dirname "$here")
fail()
{
	echo "check-release.sh: $*" >&2
	exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (a root file system of another release, entered with its own mounts)"
[ -z "$cpus" ] || [[ "$cpus" =~ ^[0-9,-]+$ ]] || fail "CPUS is a list such as 0,1, not $cpus"
commit=$(git -C "$project" rev-parse HEAD)
branch=$(git -C "$project" symbolic-ref --short -q HEAD || echo main)
mkdir -p "$2"
dir=$(cd "$2" && pwd)
root=$dir/root

# shellcheck source=scripts/signals.sh
. "$here/signals.sh"
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	[ -z "${1:-}" ] || echo "check-release.sh: interrupted; the release's machine is ended" >&2
}

DEBIAN_SUITE=$release stoppable "$here/debian-root.sh" "$(dpkg --print-architecture)" apt \
	"$dir/root.tar" mount git make ca-certificates
echo "Unpacking the $release root into $root"
rm -rf "$root"
mkdir -p "$root"
tar -xf "$dir/root.tar" -C "$root"
echo "Cloning $commit ($branch) into /root/adder"
git clone -q --no-checkout "$project" "$root/root/adder"
git -C "$root/root/adder" checkout -q -B "$branch" "$commit"

# Inside the namespaces: the machine's own mounts, then its / made the
# root's.  Its /dev holds the few nodes a machine's devtmpfs starts with
# that the tests use, made afresh (bound from the host's, each would be a
# mount of its own, which openat2's RESOLVE_NO_XDEV tells apart).
# shellcheck disable=SC2016 # expanded inside
enter='
	set -euo pipefail
	root=$1
	shift
	mount --make-rprivate /
	mount --bind "$root" "$root"
	mount -t proc proc "$root/proc"
	mount -t sysfs sysfs "$root/sys"
	mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
	mount -t tmpfs -o mode=755 tmpfs "$root/run"
	mount -t tmpfs -o mode=755 tmpfs "$root/dev"
	for node in null,1,3 zero,1,5 full,1,7 random,1,8 urandom,1,9 tty,5,0; do
		IFS=, read -r name major minor <<<"$node"
		mknod -m 666 "$root/dev/$name" c "$major" "$minor"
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
	mkdir -p "$root/.host"
	cd "$root"
	pivot_root . .host
	umount -l /.host
	rmdir /.host
	cd /root/adder
	exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		HOME=/root LANG=C.UTF-8 ${CI:+CI=$CI} "$@"'

# run_inside LABEL COMMAND...: COMMAND in the release's machine, timed.
status=0
run_inside()
{
	local label=$1 started=$SECONDS result=0
	shift
	echo "== $release: $label${cpus:+ (CPUs $cpus)}"
	stoppable ${cpus:+taskset -c "$cpus"} unshare --mount --pid --fork --kill-child \
		--uts -- bash -c "$enter" enter "$root" "$@" || result=$?
	echo "== $release: $label: exit $result in $((SECONDS - started)) s"
	[ "$status" -ne 0 ] || status=$result
}

run_inside "make demo" make demo
run_inside "make check" make check
exit "$status"
