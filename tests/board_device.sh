# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# Device wrappers on the emulated board: the board's init has loaded the
# adder driver and devtmpfs has made /dev/adder (root's, mode 0600).
: "${ADDER_MODULE:?ADDER_MODULE must name the adder driver module}"
parameters=/sys/module/adder/parameters
aside=/dev/.adder-aside

adder_major()
{
	awk '$2 == "adder" { print $1 }' /proc/devices
}

# node_numbers: /dev/adder as "c MAJOR MINOR", or what it is instead.
node_numbers()
{
	if [ ! -e /dev/adder ]; then
		echo "no /dev/adder"
	elif [ ! -c /dev/adder ]; then
		echo "/dev/adder is not a character device"
	else
		numbers=$(stat -c '%t %T' /dev/adder)
		echo "c $((0x${numbers% *})) $((0x${numbers#* }))"
	fi
}

# aside COMMAND...: runs COMMAND with the driver's node moved out of the
# way, then puts it back; returns COMMAND's status.
aside()
{
	mv /dev/adder "$aside"
	if "$@"; then
		aside_status=0
	else
		aside_status=$?
	fi
	rm -f /dev/adder
	mv "$aside" /dev/adder
	return "$aside_status"
}

with_device()
{
	"$@"
}

# What the emulator on the host cannot show, the driver does.
driver_only()
{
	"$@"
}

without_device()
{
	aside "$@"
}

# The node is root's, mode 0600; the client runs as the board's other user.
denied_device()
{
	su -s /bin/sh -c 'exec "$0" "$@"' tester "$@"
}

# foreign_node MAJOR COMMAND...: COMMAND with a node of MAJOR, minor 1.
foreign_node()
{
	foreign_major=$1
	shift
	mknod -m 600 /dev/adder c "$foreign_major" 1 && "$@"
}

# A node whose major number no driver has taken.
driverless_device()
{
	aside foreign_node \
	    "$(awk 'BEGIN { m = 240 } $1 == m { m++ } END { print m }' /proc/devices)" "$@"
}

errno_number()
{
	case "$1" in
	EPERM) echo 1 ;;
	EIO) echo 5 ;;
	ENODEV) echo 19 ;;
	EINVAL) echo 22 ;;
	*) echo "errno_number: $1 is not in the table" >&2; return 1 ;;
	esac
}

# failing REQUEST ERRNO COMMAND...: REQUEST (first, second or sum) fails.
failing()
{
	errno_number "$2" >"$parameters/fail_errno"
	echo "$1" >"$parameters/fail_request"
	shift 2
	if "$@"; then
		fail_status=0
	else
		fail_status=$?
	fi
	echo none >"$parameters/fail_request"
	return "$fail_status"
}

# reloaded PARAMETERS COMMAND...: COMMAND with the driver loaded again with
# PARAMETERS (one word), then as the board's init loaded it.
reloaded()
{
	reload_parameters=$1
	shift
	# shellcheck disable=SC2086 # the parameters are words
	if rmmod adder && insmod "$ADDER_MODULE" $reload_parameters; then
		if "$@"; then
			reload_status=0
		else
			reload_status=$?
		fi
	else
		reload_status=1
	fi
	rmmod adder 2>/dev/null
	insmod "$ADDER_MODULE"
	return "$reload_status"
}

# on_major MAJOR COMMAND...: the driver loaded on MAJOR (0: one the kernel
# picks); the node must appear with the number /proc/devices gives, and
# both must go on unload.  What is wrong goes to standard error.
on_major()
{
	wanted_major=$1
	shift
	rmmod adder && insmod "$ADDER_MODULE" major="$wanted_major" || return 1
	major=$(adder_major)
	[ "$wanted_major" -eq 0 ] || [ "$major" = "$wanted_major" ] ||
	    echo "/proc/devices lists adder at ${major:-nothing}" >&2
	[ "$(node_numbers)" = "c $major 1" ] ||
	    echo "/dev/adder is $(node_numbers), /proc/devices says $major" >&2
	if "$@"; then
		major_status=0
	else
		major_status=$?
	fi
	rmmod adder
	[ -z "$(adder_major)" ] ||
	    echo "after rmmod /proc/devices still lists adder" >&2
	[ ! -e /dev/adder ] || echo "after rmmod /dev/adder is still there" >&2
	insmod "$ADDER_MODULE"
	return "$major_status"
}

without_compat_ioctl()
{
	reloaded no_compat_ioctl=1 "$@"
}
