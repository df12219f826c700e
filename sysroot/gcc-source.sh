#!/bin/sh
# SPDX-License-Identifier: MIT
# Names the Debian package of the gcc source that the ARM cross compiler
# (arm-linux-gnueabi-gcc) was built from, gcc-MAJOR-source, whose tarball
# libgcc's routines are built from: gcc-12-source on bookworm,
# gcc-14-source on trixie, gcc-16-source on forky.
#
#	sysroot/gcc-source.sh
set -eu

if [ $# -ne 0 ]; then
	echo "usage: sysroot/gcc-source.sh" >&2
	exit 2
fi
command -v arm-linux-gnueabi-gcc >/dev/null || {
	echo "sysroot/gcc-source.sh: arm-linux-gnueabi-gcc is not installed (Debian: gcc-arm-linux-gnueabi)" >&2
	exit 1
}
echo "gcc-$(arm-linux-gnueabi-gcc -dumpversion | cut -d. -f1)-source"
