# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154 # scratch: tests/testing.sh
# Device wrappers on a user's own target (target/target-check.sh): any
# machine with a POSIX shell and an adder driver loaded, whose /dev/adder
# may be made by any driver.  Cases that hold only for the project's
# stand-in driver run with DRIVER=ours (its module on the target at
# ADDER_MODULE) and are skipped otherwise; a case that cannot arrange what
# it needs here (a node moved aside or made, a second user, the kernel
# log) is skipped with its reason, and with no /dev/adder every case that
# needs one is.  OTHER_USER (default nobody) is the user the cases run the
# client as where another user is needed.
ours_only="holds only for the stand-in driver, run with DRIVER=ours"
# The module that the stand-in's cases load again: ADDER_MODULE if it is
# the adder's, or the one the board has installed; checked before any
# case unloads the driver, and otherwise no case runs.
if [ "${DRIVER:-}" = ours ] && [ -z "${CASES_LIST_ONLY:-}" ]; then
	ADDER_MODULE=$(sh "$(dirname "$0")/../target/board-state.sh" module "${ADDER_MODULE:-}") ||
	    exit 2
	export ADDER_MODULE
fi
no_node=
[ -c /dev/adder ] || no_node="no /dev/adder on the board"
OTHER_USER=${OTHER_USER:-nobody}
# The stand-in's own wrappers, from the emulated board's platform (copied
# to the target as the project lays it out); each is skipped below unless
# the stand-in is there.  BOARD_MAJOR is the major it was loaded with, as
# its parameter shows (0: one the kernel picked), so that a case that
# loads it again loads it as it was.
ADDER_MODULE=${ADDER_MODULE:-none}
BOARD_MAJOR=$(cat /sys/module/adder/parameters/major 2>/dev/null || echo 246)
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

with_device()
{
	if [ -n "$no_node" ]; then
		unsupported "$no_node"
	else
		ADDER_NODE_MAJOR=$(adder_major) "$@"
	fi
}

# The client never opens the device: run with the node where it is, an
# open would still show as a descriptor line.
device_untouched()
{
	"$@"
}

# aside COMMAND...: as on the emulated board, if this /dev lets the node
# be moved; target-check.sh puts it back if a run is cut short.  With no
# node there is nothing to move.
unless_node_stays()
{
	if [ -n "$no_node" ]; then
		"$@"
	elif [ "$(id -u)" -ne 0 ]; then
		unsupported "needs root on the target to move /dev/adder aside"
	elif ! mv /dev/adder "$aside" 2>/dev/null; then
		unsupported "/dev/adder cannot be moved aside here"
	else
		mv "$aside" /dev/adder
		aside "$@"
	fi
}

without_device()
{
	unless_node_stays "$@"
}

# A second user and su to become it, or the case is skipped.
board_user_present()
{
	if ! id "$OTHER_USER" >/dev/null 2>&1; then
		unsupported "no user $OTHER_USER here (OTHER_USER names a second user)"
		return 1
	elif ! command -v su >/dev/null; then
		unsupported "no su here to run the client as $OTHER_USER"
		return 1
	fi
}

# The client as OTHER_USER, the node replaced by one of the same numbers
# that only root may open.
denied_device()
{
	if [ -n "$no_node" ]; then
		unsupported "$no_node"
	elif board_user_present; then
		unless_node_stays root_only_node "$@"
	fi
}

# root_only_node COMMAND...: with the node aside, a copy of it that only
# root may open, and COMMAND as OTHER_USER.
root_only_node()
{
	# shellcheck disable=SC2012 # ls -l is the POSIX way to a node's numbers
	set -- "$(ls -ln "$aside" | awk '{ sub(",", "", $5); print $5 " " $6 }')" "$@"
	# shellcheck disable=SC2086 # "MAJOR MINOR"
	mknod -m 600 /dev/adder c $1 || return 1
	shift
	as_board_user "$@"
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
