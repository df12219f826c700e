#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whether this machine's Debian release (or DEBIAN_SUITE's) has a port of
# an architecture, by the Release files apt last read; without them, yes,
# and the download itself will tell.  forky has no armel.
#
#	scripts/has-port.sh ARCH
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: scripts/has-port.sh ARCH" >&2
	exit 2
fi
# shellcheck source=/dev/null
suite=${DEBIAN_SUITE:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
releases=()
for file in /var/lib/apt/lists/*_dists_"${suite}"_*Release; do
	[ ! -f "$file" ] || releases+=("$file")
done
[ ${#releases[@]} -gt 0 ] || exit 0
sed -n 's/^Architectures: //p' "${releases[@]}" | grep -qw -- "$1"
