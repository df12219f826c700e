#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command that executes another architecture's programs (a chroot of
# Debian armel, say) through qemu-user, with the qemu interpreter registered
# for that command alone.
#
#	scripts/foreign-binaries.sh ARCH COMMAND [ARG...]
#
# The command runs as root in a user namespace of its own (every user and
# group mapped to itself), with a mount and PID namespace and a binfmt_misc
# instance of its own (Linux 6.7 or later), in which qemu-ARCH-static is
# registered (or qemu-ARCH, where qemu-user is itself static: forky).  The
# registration lives exactly as long as the namespace: it is gone when the
# command ends, however it ends (Ctrl-C, a kill), and the machine's own
# binfmt_misc is never touched.  The network stays reachable.
set -euo pipefail

if [ $# -lt 2 ]; then
	echo "usage: scripts/foreign-binaries.sh ARCH COMMAND [ARG...]" >&2
	exit 2
fi
architecture=$1
shift
# The ELF header that marks the architecture's executables, and the bits
# of it that count (the kernel's binfmt_misc "magic" and "mask").
case "$architecture" in
armel | armhf)
	qemu="qemu-arm"
	magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
	mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
	;;
arm64)
	qemu="qemu-aarch64"
	magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
	mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
	;;
*)
	echo "foreign-binaries.sh: no qemu-user for $architecture here" >&2
	exit 2
	;;
esac
interpreter=$(command -v "$qemu-static" || command -v "$qemu") ||
	{ echo "foreign-binaries.sh: $qemu-static is not installed (Debian: qemu-user-static, or qemu-user from forky on)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] ||
	{ echo "foreign-binaries.sh: needs root (to map every user into the namespace)" >&2; exit 1; }

work=$(mktemp -d)
inner=
# Killing the namespace's first process ends every process in it.  (The
# kernel forgets unshare's --kill-child for it when it gains the
# namespace's capabilities on exec, so unshare's death alone need not.)
# shellcheck disable=SC2317,SC2329 # run by the trap
cleanup() {
	if [ -n "$inner" ]; then
		{
			pkill -KILL -P "$inner" || true
			kill -KILL "$inner" || true
			wait "$inner" || true
		} 2>/dev/null
	fi
	rm -rf "$work"
}
trap cleanup EXIT
# shellcheck disable=SC2317,SC2329 # run by the traps
interrupted() {
	echo "foreign-binaries.sh: interrupted; the command and its namespace are ended" >&2
	exit "$1"
}
trap 'interrupted 130' INT
trap 'interrupted 143' TERM
trap 'interrupted 129' HUP
mkfifo "$work/mapped"

# Inside: wait until the parent has written the maps, then register the
# interpreter ("F": opened now, so that it works in any chroot) and run.
# shellcheck disable=SC2016
unshare --user --mount --pid --fork --kill-child --mount-proc -- bash -c '
	set -euo pipefail
	read -r _ <"$1"
	mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
	printf ":%s:M::%s:%s:%s:F" "qemu-$2" "$3" "$4" "$5" \
		>/proc/sys/fs/binfmt_misc/register
	shift 5
	exec "$@"' inner "$work/mapped" "$architecture" "$magic" "$mask" \
	"$interpreter" "$@" &
inner=$!
# The maps can be written once unshare has made the user namespace.
own=$(readlink /proc/self/ns/user)
while [ "$(readlink "/proc/$inner/ns/user" 2>/dev/null || echo "$own")" = "$own" ]; do
	kill -0 "$inner" 2>/dev/null || { wait "$inner"; exit 1; }
	sleep 0.05
done
echo "0 0 4294967295" >"/proc/$inner/uid_map"
echo "0 0 4294967295" >"/proc/$inner/gid_map"
echo mapped >"$work/mapped"
status=0
wait "$inner" || status=$?
inner=
exit "$status"
