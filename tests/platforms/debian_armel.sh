# shellcheck shell=sh
# shellcheck disable=SC2154 # scratch: the runner's (tests/testing.sh)
# SPDX-License-Identifier: MIT
# Device wrappers for a real Debian armel system: a fresh root of this
# machine's Debian release for armel (scripts/debian-root.sh: the essential
# packages, apt and man-db), whose programs run under qemu-user
# (scripts/foreign-binaries.sh); of Debian's stable release where this
# one has no armel port (forky).  It has no adder driver, so only the
# client's open failure can be tried there.
: "${SOURCE_DIR:?SOURCE_DIR must name the source tree}"
: "${ROOTS_DIR:?ROOTS_DIR must name where the roots are kept}"
armel_tarball=$ROOTS_DIR/armel-system.tar
# The root the cases use; piuparts gets copies of its own.
armel_root=$scratch/armel

# make_armel_root DIR: a fresh copy of the root, unpacked as root so that
# its device nodes are real ones.  Making the root says how far it got.
make_armel_root()
{
	bash "$SOURCE_DIR/scripts/has-port.sh" armel || DEBIAN_SUITE=stable
	DEBIAN_SUITE=${DEBIAN_SUITE:-} bash "$SOURCE_DIR/scripts/debian-root.sh" armel apt \
	    "$armel_tarball" man-db || return 1
	rm -rf "$1"
	mkdir -p "$1"
	tar -xpf "$armel_tarball" -C "$1" --numeric-owner
}

# in_root DIR COMMAND...: COMMAND run in that root, with its own /proc.
in_root()
{
	# shellcheck disable=SC2016
	bash "$SOURCE_DIR/scripts/foreign-binaries.sh" armel sh -c \
	    'mount -t proc proc "$1/proc" && exec chroot "$@"' sh "$@"
}

without_device()
{
	in_root "$armel_root" "$@"
}

with_device()
{
	unsupported "a chroot has no adder driver"
}

failing()
{
	unsupported "a chroot has no adder driver"
}
