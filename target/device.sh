# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154 # scratch: tests/testing.sh
# Device wrappers on a user's own target (target/target-check.sh): any
# machine with a POSIX shell and an adder driver loaded, whose /dev/adder
# may be made by any driver.  Cases that hold only for the project's
# stand-in driver run with DRIVER=ours (its module on the target at
# ADDER_MODULE) and are skipped otherwise; a case that cannot arrange what
# it needs here (a node moved aside or made, a second user, the kernel
# log) is skipped with its reason.  OTHER_USER (default nobody) is the
# user the permission case runs the client as.
ours_only="holds only for the stand-in driver, run with DRIVER=ours"
if [ "${DRIVER:-}" = ours ]; then
	: "${ADDER_MODULE:?with DRIVER=ours, ADDER_MODULE names the module of the driver on the target}"
fi
# The stand-in's own wrappers, from the emulated board's platform (copied
# to the target as the project lays it out); each is skipped below unless
# the stand-in is there, and then no module is ever loaded.  BOARD_MAJOR
# is the major the stand-in was loaded on, its default unless given.
ADDER_MODULE=${ADDER_MODULE:-none}
BOARD_MAJOR=${BOARD_MAJOR:-246}
# shellcheck source=tests/platforms/driver.sh
. "$(dirname "$0")/platforms/driver.sh"

our_driver()
{
	if [ "${DRIVER:-}" = ours ]; then
		"$@"
	else
		unsupported "$ours_only"
	fi
}

for wrapper in failing reloaded on_major driverless_device node_numbers \
    without_compat_ioctl; do
	[ "${DRIVER:-}" = ours ] ||
	    eval "$wrapper() { unsupported \"\$ours_only\"; }"
done

# aside COMMAND...: as on the emulated board, if this /dev lets the node
# be moved; target-check.sh puts it back if a run is cut short.
unless_node_stays()
{
	if [ "$(id -u)" -ne 0 ]; then
		unsupported "needs root on the target to move /dev/adder aside"
		return 0
	fi
	if ! mv /dev/adder "$aside" 2>/dev/null; then
		unsupported "/dev/adder cannot be moved aside here"
		return 0
	fi
	mv "$aside" /dev/adder
	aside "$@"
}

without_device()
{
	unless_node_stays "$@"
}

# The client as OTHER_USER, the node replaced by one of the same numbers
# that only root may open.
denied_device()
{
	other_user=${OTHER_USER:-nobody}
	if ! id "$other_user" >/dev/null 2>&1; then
		unsupported "no user $other_user here (OTHER_USER names a second user)"
	elif ! command -v su >/dev/null; then
		unsupported "no su here to run the client as $other_user"
	else
		unless_node_stays root_only_node "$other_user" "$@"
	fi
}

# root_only_node USER COMMAND...: with the node aside, a copy of it that
# only root may open, and COMMAND as USER.
root_only_node()
{
	# shellcheck disable=SC2012 # ls -l is the POSIX way to a node's numbers
	set -- "$(ls -ln "$aside" | awk '{ sub(",", "", $5); print $5 " " $6 }')" "$@"
	# shellcheck disable=SC2086 # "MAJOR MINOR"
	mknod -m 600 /dev/adder c $1 || return 1
	other_user=$2
	shift 2
	# shellcheck disable=SC2016 # expanded by the other user's shell
	su -s /bin/sh -c 'exec "$0" "$@"' "$other_user" "$@"
}

# The kernel's messages since the batch started: the target's log may
# hold older ones.
if [ -z "${CASES_LIST_ONLY:-}" ]; then
	dmesg >"$scratch/kernel.before" 2>/dev/null || rm -f "$scratch/kernel.before"
fi

with_kernel_log()
{
	if [ -f "$scratch/kernel.before" ]; then
		"$@"
	else
		unsupported "the kernel log cannot be read here (no dmesg, or not as this user)"
	fi
}

kernel_messages()
{
	dmesg | awk 'NR == FNR { before[$0]; next } !($0 in before)' \
	    "$scratch/kernel.before" -
}
