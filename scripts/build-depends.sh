#!/bin/sh
# SPDX-License-Identifier: MIT
# The packages that a Build-Depends field names, one a line, without
# versions or architecture qualifiers: from debian/control or a .dsc,
# where the field may go on over indented lines.
#
#	scripts/build-depends.sh FILE
set -eu

if [ $# -ne 1 ]; then
	echo "usage: scripts/build-depends.sh FILE" >&2
	exit 2
fi
[ -f "$1" ] || { echo "build-depends.sh: no $1" >&2; exit 1; }
awk '/^Build-Depends:/ { field = 1; sub(/^Build-Depends:/, ""); print; next }
	field && /^[ \t]/ { print; next }
	{ field = 0 }' "$1" | tr ',' '\n' |
	sed -e 's/(.*//' -e 's/:native//' -e 's/[[:space:]]//g' -e '/^$/d'
