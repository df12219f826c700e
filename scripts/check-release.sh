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
# apt sources and keys (scripts/release-root.sh, kept in DIR/root.tar until
# its inputs change) and unpacked afresh into DIR/root, which stays there
# until the next run for a look at what failed, and is removed when both
# commands pass (with its builds, some 6 GB).  The root is entered as a
# machine of its own (scripts/enter-root.sh), with the commit that HEAD
# names cloned into /root/adder.  CPUS, a CPU list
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

stoppable "$here/release-root.sh" "$release" "$dir/root.tar" "$root" mount git make ca-certificates
echo "Cloning $commit ($branch) into /root/adder"
git clone -q --no-checkout "$project" "$root/root/adder"
git -C "$root/root/adder" checkout -q -B "$branch" "$commit"

# run_inside LABEL COMMAND...: COMMAND in the release's machine, timed.
status=0
run_inside()
{
	local label=$1 started=$SECONDS result=0
	shift
	echo "== $release: $label${cpus:+ (CPUs $cpus)}"
	stoppable ${cpus:+taskset -c "$cpus"} "$here/enter-root.sh" "$root" --cd /root/adder -- \
		"$@" || result=$?
	echo "== $release: $label: exit $result in $((SECONDS - started)) s"
	[ "$status" -ne 0 ] || status=$result
}

run_inside "make demo" make demo
run_inside "make check" make check
if [ "$status" -eq 0 ]; then
	echo "Both passed: removing $root"
	rm -rf --one-file-system "$root"
fi
exit "$status"
