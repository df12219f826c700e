# shellcheck shell=sh
# Device wrappers for the ARM executable under qemu-arm on the host.  qemu
# answers the adder's request codes itself, with ENOSYS, without handing
# them to any kernel, so only what happens before the first request and the
# handling of a failed request can be tried here.
: "${QEMU:?QEMU must name the qemu-arm command}"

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
	if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
		unsupported "needs root and setpriv to run as another user"
		return 0
	fi
	mkdir -p "$scratch/denied/dev"
	: >"$scratch/denied/dev/adder"
	chmod 600 "$scratch/denied/dev/adder"
	cp "$1" "$scratch/denied/client"
	chmod 755 "$scratch" "$scratch/denied" "$scratch/denied/client"
	shift
	setpriv --reuid=65534 --regid=65534 --clear-groups \
	    $QEMU -L "$scratch/denied" "$scratch/denied/client" "$@"
}

# A regular file where the node should be, found through qemu's -L prefix:
# it opens, and the first request fails.
regular_file_device()
{
	mkdir -p "$scratch/regular/dev"
	: >"$scratch/regular/dev/adder"
	$QEMU -L "$scratch/regular" "$@"
}
