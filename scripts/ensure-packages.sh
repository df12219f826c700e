#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes sure the Debian packages a build step needs are installed.
#
#	ensure-packages.sh PACKAGE...
#
# As root, installs the missing ones with apt-get and says which; otherwise
# names them and fails.
set -euo pipefail

if [ $# -eq 0 ]; then
	echo "usage: ensure-packages.sh PACKAGE..." >&2
	exit 2
fi

missing=()
for package in "$@"; do
	status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
	[ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
	echo "Missing Debian packages: ${missing[*]}" >&2
	echo "Install them with: sudo apt-get install ${missing[*]}" >&2
	exit 1
fi

echo "Installing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A fresh machine may have no package lists yet, or stale ones.  Two builds
# at once (make check beside make board) wait for each other's apt-get.
lock_wait=(-o DPkg::Lock::Timeout=900)
if ! { apt-get "${lock_wait[@]}" update -q &&
	apt-get "${lock_wait[@]}" install -y -q --no-install-recommends \
		"${missing[@]}"; } >"$log" 2>&1; then
	cat "$log" >&2
	echo "ensure-packages.sh: could not install ${missing[*]}" >&2
	exit 1
fi
echo "Installed: ${missing[*]}"
