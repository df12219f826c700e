#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes sure the Debian packages a build step needs are installed.
#
#	ensure-packages.sh PACKAGE...
#
# A PACKAGE is a name; or names between "|", the first of them that this
# machine's Debian release has being the one installed, any of them
# installed enough (qemu-user-static|qemu-user: the first is only a name
# other packages provide from forky on); or a name ending in "?", which
# is installed where the release has it and otherwise said to be left out
# (lava-dispatcher?: trixie has none; the tests that need it skip).
#
# As root, installs the missing ones with apt-get and says which; otherwise
# names them and fails.  It fails too when a package it named is still not
# installed afterwards: apt-get takes a name it cannot find as a pattern
# (linux-source-6.1 matched linux-source-6.12), and installs what matched.
set -euo pipefail

if [ $# -eq 0 ]; then
	echo "usage: ensure-packages.sh PACKAGE..." >&2
	exit 2
fi

installed()
{
	[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]
}

here=$(cd "$(dirname "$0")" && pwd)
in_release()
{
	"$here/in-release.sh" "$1"
}

# wanted ENTRY: the ENTRY's package to install, or nothing when one of
# its names is installed already.
wanted()
{
	local name names
	IFS='|' read -ra names <<<"${1%\?}"
	for name in "${names[@]}"; do
		! installed "$name" || return 0
	done
	echo "$1"
}

# left_out ENTRY: says so of an optional ENTRY the release has not.
left_out()
{
	echo "Not in this Debian release, left out: ${1%\?} (what needs it is skipped)"
}

# Each once, however many boards name it.
mapfile -t missing < <(for entry in "$@"; do wanted "$entry"; done | awk '!seen[$0]++')
# An optional package that the package lists already lack costs no
# apt-get update on every make.
if compgen -G '/var/lib/apt/lists/*_Packages' >/dev/null; then
	for index in "${!missing[@]}"; do
		entry=${missing[index]}
		if [ "${entry%\?}" != "$entry" ] && ! in_release "${entry%\?}"; then
			left_out "$entry"
			unset 'missing[index]'
		fi
	done
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
	echo "Missing Debian packages: ${missing[*]}" >&2
	echo "Install them with: sudo apt-get install ${missing[*]//|/ or }" >&2
	exit 1
fi

export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A fresh machine may have no package lists yet, or stale ones.  Two builds
# at once (make check beside make board) wait for each other's apt-get.
lock_wait=(-o DPkg::Lock::Timeout=900)
if ! apt-get "${lock_wait[@]}" update -q >"$log" 2>&1; then
	cat "$log" >&2
	echo "ensure-packages.sh: apt-get update failed" >&2
	exit 1
fi

# Each entry's name in this release.
chosen=()
for entry in "${missing[@]}"; do
	IFS='|' read -ra names <<<"${entry%\?}"
	for name in "${names[@]}" ""; do
		[ -z "$name" ] || ! in_release "$name" || break
	done
	if [ -n "$name" ]; then
		chosen+=("$name")
	elif [ "${entry%\?}" != "$entry" ]; then
		left_out "$entry"
	else
		chosen+=("${names[0]}")
	fi
done
[ ${#chosen[@]} -gt 0 ] || exit 0

echo "Installing Debian packages: ${chosen[*]}"
if ! apt-get "${lock_wait[@]}" install -y -q --no-install-recommends \
	"${chosen[@]}" >"$log" 2>&1; then
	cat "$log" >&2
	echo "ensure-packages.sh: could not install ${chosen[*]}" >&2
	exit 1
fi
absent=()
for name in "${chosen[@]}"; do
	installed "$name" || absent+=("$name")
done
if [ ${#absent[@]} -gt 0 ]; then
	grep -iE 'note, selecting|newest version' "$log" | head -n 3 >&2 || true
	echo "ensure-packages.sh: not installed afterwards: ${absent[*]} (apt-get took the name as a pattern, or for another package)" >&2
	exit 1
fi
echo "Installed: ${chosen[*]}"
