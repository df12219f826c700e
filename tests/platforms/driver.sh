# shellcheck shell=sh
# shellcheck disable=SC2154 # last_status: the runner's (tests/testing.sh)
# SPDX-License-Identifier: MIT
# Device wrappers on the emulated board: the board's init has loaded the
# adder driver on the board's major (BOARD_MAJOR, 0 for one the kernel
# picks) and devtmpfs has made /dev/adder (root's, crw-rw-rw-).
: "${ADDER_MODULE:?ADDER_MODULE must name the adder driver module}"
: "${BOARD_MAJOR:?BOARD_MAJOR must give the major the board loads the driver on}"
parameters=/sys/module/adder/parameters
aside=/dev/.adder-aside

# The character devices' majors that /proc/devices lists, and their holders.
character_majors()
{
	awk '/^Character devices:/ { listed = 1; next } /^$|:$/ { listed = 0 }
	    listed { print }' /proc/devices
}

adder_major()
{
	character_majors | awk '$2 == "adder" { print $1 }'
}

# free_major: the first major from 240 up that no driver holds, one that a
# fixed-major driver may take on this kernel.
free_major()
{
	character_majors | awk '{ taken[$1] = 1 }
	    END { for (m = 240; m in taken; m++); print m }'
}

# load_driver [PARAMETER...]: the driver loaded on the board's major,
# unless the parameters name another.
load_driver()
{
	case " $* " in
	*" major="*) insmod "$ADDER_MODULE" "$@" ;;
	*) insmod "$ADDER_MODULE" major="$BOARD_MAJOR" "$@" ;;
	esac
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
	status_of "$@"
	aside_status=$last_status
	rm -f /dev/adder
	mv "$aside" /dev/adder
	return "$aside_status"
}

# The probe checks the node against the major the kernel gave the driver.
with_device()
{
	ADDER_NODE_MAJOR=$(adder_major) "$@"
}

# The driver's node answers stat and access as any node does.
node_status()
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

# as_board_user COMMAND...: COMMAND as the board's user other than root
# (OTHER_USER, tester unless set), where board_user_present says there is
# one.  The -- keeps su from taking COMMAND's options as its own.
as_board_user()
{
	board_user_present || return 1
	# shellcheck disable=SC2016 # for the shell su starts
	su -s /bin/sh -c 'exec "$0" "$@"' -- "${OTHER_USER:-tester}" "$@"
}

# The emulated boards have theirs.
board_user_present()
{
	:
}

# The node narrowed to root's 0600 for the moment, as a udev rule may make
# it; the client runs as the board's other user.
denied_device()
{
	denied_mode=$(stat -c %a /dev/adder)
	chmod 600 /dev/adder
	status_of as_board_user "$@"
	chmod "$denied_mode" /dev/adder
	return "$last_status"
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
	aside foreign_node "$(free_major)" "$@"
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
	status_of "$@"
	fail_status=$last_status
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
	if rmmod adder && load_driver $reload_parameters; then
		status_of "$@"
		reload_status=$last_status
	else
		reload_status=1
	fi
	rmmod adder 2>/dev/null
	load_driver
	return "$reload_status"
}

# on_major MAJOR COMMAND...: the driver loaded on MAJOR (0: one the kernel
# picks); the node must appear with the number /proc/devices gives, and
# both must go on unload.  What is wrong goes to standard error.
on_major()
{
	wanted_major=$1
	shift
	rmmod adder && load_driver major="$wanted_major" || return 1
	major=$(adder_major)
	[ "$wanted_major" -eq 0 ] || [ "$major" = "$wanted_major" ] ||
	    echo "/proc/devices lists adder at ${major:-nothing}" >&2
	[ "$(node_numbers)" = "c $major 1" ] ||
	    echo "/dev/adder is $(node_numbers), /proc/devices says $major" >&2
	status_of "$@"
	major_status=$last_status
	rmmod adder
	[ -z "$(adder_major)" ] ||
	    echo "after rmmod /proc/devices still lists adder" >&2
	[ ! -e /dev/adder ] || echo "after rmmod /dev/adder is still there" >&2
	load_driver
	return "$major_status"
}

without_compat_ioctl()
{
	reloaded no_compat_ioctl=1 "$@"
}

# with_debugfs COMMAND...: COMMAND with debugfs mounted, where the kernel's
# checkers and fault injection keep their controls.
with_debugfs()
{
	grep -q ' /sys/kernel/debug ' /proc/mounts ||
	    mount -t debugfs debugfs /sys/kernel/debug
	"$@"
}

# kernel_messages: the kernel's log, less the warnings of the allocations
# that fault injection failed on purpose (warn_alloc's "page allocation
# failure" or "vmalloc error", up to its memory report, stack trace and
# all), between the marks the fuzzer's fail-nth mode puts into the log;
# and less KCSAN's reports of races of the kernel's own, those with no
# frame of the driver's ("[adder]") in either access's stack: 6.12's path
# walk reads a dentry without the lock that __dentry_kill and __d_drop
# write it under, which the node's removal as the driver unloads reaches
# while opens look it up.  A line names each one left out; a report cut
# short counts.
kernel_messages()
{
	dmesg | awk '/^adder_fuzz: fault injection begins/ { injected = 1 }
	    /^adder_fuzz: fault injection ends/ { injected = 0 }
	    injected && /(page allocation failure|vmalloc error): / { skip = 1 }
	    skip && /^Mem-Info:/ { skip = 0 }
	    skip { next }
	    /BUG: KCSAN: / { race = $0 "\n"; title = $0; sub(/.*BUG: KCSAN: /, "", title); ours = index($0, "[adder]") > 0; next }
	    race != "" {
		race = race $0 "\n"
		if (index($0, "[adder]")) ours = 1
		if ($0 !~ /^(\[[ 0-9.]+\] )?=+$/) next
		if (ours) printf "%s", race
		else print "kcsan: the kernel'"'"'s own race, no frame of the driver'"'"'s: " title
		race = ""
		next
	    }
	    { print }
	    # A report the log cut short counts whole.
	    END { if (race != "") printf "%s", race }'
}
