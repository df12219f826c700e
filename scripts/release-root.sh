#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A Debian release's root, unpacked afresh for scripts/enter-root.sh: the
# essential packages, apt and the PACKAGEs of RELEASE for this machine's
# architecture, made from this machine's apt sources
# (scripts/debian-root.sh, kept in TARBALL until what it is made from
# changes), then unpacked into ROOT, whatever ROOT held before.
#
#	scripts/release-root.sh RELEASE TARBALL ROOT [PACKAGE...]
set -euo pipefail

usage="usage: scripts/release-root.sh RELEASE TARBALL ROOT [PACKAGE...]"
if [ $# -lt 3 ] || ! [[ $1 =~ ^[a-z]+$ ]]; then
	echo "$usage" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
release=$1
tarball=$2
root=$3
shift 3
# shellcheck source=scripts/signals.sh
. "$here/signals.sh"

DEBIAN_SUITE=$release stoppable "$here/debian-root.sh" "$(dpkg --print-architecture)" apt \
	"$tarball" "$@"
echo "Unpacking the $release root into $root"
rm -rf --one-file-system "$root"
mkdir -p "$root"
stoppable tar -C "$root" -xf "$tarball"
