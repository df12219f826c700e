# shellcheck shell=sh
# shellcheck disable=SC2154 # scratch: the runner's (tests/testing.sh)
# SPDX-License-Identifier: MIT
# Device wrappers for the ARM executable under qemu-arm on the host.  qemu
# answers the adder's request codes itself, with ENOSYS, without handing
# them to any kernel, so only what happens before the first request and the
# handling of a failed request can be tried here.
: "${QEMU:?QEMU must name the qemu-arm command}"

# The C library's folder that QEMU's own -L option names, if any: a
# dynamically linked client needs it in every prefix a wrapper makes.
qemu_libraries=$(printf '%s\n' "$QEMU" | sed -n 's/.* -L \([^ ]*\).*/\1/p')

# make_prefix DIR: a root for qemu's -L with an empty dev/ and the libraries.
make_prefix()
{
	mkdir -p "$1/dev"
	[ -z "$qemu_libraries" ] || ln -sfn "$qemu_libraries/lib" "$1/lib"
}

with_device()
{
	unsupported "qemu-arm does not pass the adder's requests on"
}

failing()
{
	unsupported "qemu-arm does not pass the adder's requests on"
}

without_device()
{
	if [ -e /dev/adder ]; then
		echo "this machine has a /dev/adder" >&2
		return 1
	fi
	$QEMU "$@"
}

# A node the user may not open: a root-only file found through qemu's -L
# prefix, opened by an unprivileged user.  The executable is copied beside
# it, since the build tree may be closed to other users.
denied_device()
{
	other_user_possible || return 0
	make_prefix "$scratch/denied"
	: >"$scratch/denied/dev/adder"
	chmod 600 "$scratch/denied/dev/adder"
	cp "$1" "$scratch/denied/client"
	chmod 755 "$scratch/denied" "$scratch/denied/client"
	shift
	# shellcheck disable=SC2086 # QEMU is a command and its options
	as_other_user $QEMU -L "$scratch/denied" "$scratch/denied/client" "$@"
}

# unknown_request_reason: how the client words the failure of a request
# qemu does not know: qemu answers it ENOSYS before 8.1 and ENOTTY from
# then on (bookworm's 7.2 and trixie's 10.0), and the C library words
# ENOTTY its own way: musl for the static ARMv5T executable, glibc for a
# client linked with the armel libraries that -L names.
unknown_request_reason()
{
	qemu_version=$(${QEMU%% *} --version | sed -n '1s/^qemu-[a-z0-9]* version \([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
	# shellcheck disable=SC2086 # major and minor
	set -- $qemu_version
	if [ "$1" -lt 8 ] || { [ "$1" -eq 8 ] && [ "$2" -lt 1 ]; }; then
		echo "Function not implemented"
	elif [ -n "$qemu_libraries" ]; then
		echo "Inappropriate ioctl for device"
	else
		echo "Not a tty"
	fi
}

# A regular file where the node should be, found through qemu's -L prefix:
# it opens, and the first request fails.
regular_file_device()
{
	make_prefix "$scratch/regular"
	: >"$scratch/regular/dev/adder"
	$QEMU -L "$scratch/regular" "$@"
}
