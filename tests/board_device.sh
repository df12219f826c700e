# shellcheck shell=sh
# Device wrappers on the emulated board: the adder driver is loaded and
# /dev/adder made from /proc/devices by the board's init.
: "${ADDER_MODULE:?ADDER_MODULE must name the adder driver module}"
parameters=/sys/module/adder/parameters

adder_major()
{
	awk '$2 == "adder" { print $1 }' /proc/devices
}

make_node()
{
	rm -f /dev/adder
	mknod -m 600 /dev/adder c "$(adder_major)" 1
}

# run_then_make_node COMMAND...: runs COMMAND, puts the node back as it
# was, and returns COMMAND's status.
run_then_make_node()
{
	if "$@"; then
		node_status=0
	else
		node_status=$?
	fi
	make_node
	return "$node_status"
}

with_device()
{
	"$@"
}

without_device()
{
	rm -f /dev/adder
	run_then_make_node "$@"
}

# The node is root's, mode 0600; the client runs as the board's other user.
denied_device()
{
	su -s /bin/sh -c 'exec "$0" "$@"' tester "$@"
}

# A node whose major number no driver has taken.
driverless_device()
{
	free_major=$(awk 'BEGIN { m = 240 } $1 == m { m++ } END { print m }' /proc/devices)
	rm -f /dev/adder
	mknod -m 600 /dev/adder c "$free_major" 1
	run_then_make_node "$@"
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

# with_major MAJOR COMMAND...: the driver loaded again on another major.
with_major()
{
	major=$1
	shift
	rmmod adder && insmod "$ADDER_MODULE" major="$major" && make_node &&
	    "$@"
	major_status=$?
	rmmod adder && insmod "$ADDER_MODULE" && make_node
	return "$major_status"
}
