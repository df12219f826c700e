#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the release tarball of the committed tree.
#
#	scripts/dist.sh OUTDIR
#
# OUTDIR receives adder-VERSION.tar.gz (VERSION from CMakeLists.txt), whose
# files sit under adder-VERSION/.  The tarball needs no git to build.
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: scripts/dist.sh OUTDIR" >&2
	exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
command -v git >/dev/null || { echo "dist.sh: git is not installed" >&2; exit 1; }
git -C "$top" rev-parse --git-dir >/dev/null 2>&1 ||
	{ echo "dist.sh: $top is not a git checkout" >&2; exit 1; }

version=$(git -C "$top" show HEAD:CMakeLists.txt | "$top/scripts/version.sh" -)
mkdir -p "$1"
tarball=$(cd "$1" && pwd)/adder-$version.tar.gz
if ! git -C "$top" diff --quiet HEAD; then
	echo "dist.sh: note: uncommitted changes are not in the tarball" >&2
fi
# gzip -n: no name or time in the gzip header; git archive takes the file
# times from the commit.
git -C "$top" archive --format=tar --prefix="adder-$version/" HEAD | gzip -n >"$tarball"
echo "Wrote $tarball"
