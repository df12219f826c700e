#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the project's version, which is written once: project(adder
# VERSION ...) in CMakeLists.txt.
#
#	scripts/version.sh [CMAKELISTS]     (- for standard input)
#
# CMAKELISTS defaults to the project's own CMakeLists.txt.
set -euo pipefail

if [ $# -gt 1 ]; then
	echo "usage: scripts/version.sh [CMAKELISTS]" >&2
	exit 2
fi
file=${1:-$(cd "$(dirname "$0")/.." && pwd)/CMakeLists.txt}
[ "$file" != - ] || file=/dev/stdin
version=$(sed -n 's/^project(adder VERSION \([0-9.]*\) .*/\1/p' "$file")
if [ -z "$version" ]; then
	echo "version.sh: no project(adder VERSION ...) in $file" >&2
	exit 1
fi
echo "$version"
