#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whether this machine's Debian release has a package of that very name
# (not only one that provides it), by the package lists apt has.
#
#	scripts/in-release.sh PACKAGE
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: scripts/in-release.sh PACKAGE" >&2
	exit 2
fi
candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
[ -n "$candidate" ] && [ "$candidate" != "(none)" ]
