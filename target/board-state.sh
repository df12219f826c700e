#!/bin/sh
# SPDX-License-Identifier: MIT
# What a batch of make target-check may change on a board: the node
# /dev/adder (its numbers, mode and owner) and the adder module with its
# parameters.  target/target-check.sh reads it before the batch and puts it
# back however the run ends; make check's tests compare it before and after
# each run.  POSIX sh, run on the board.
#
#	board-state.sh show                  the state, one line a thing
#	board-state.sh restore FILE [MODULE] back to what FILE (show's lines) says
#
# restore loads the module again, with the parameters it had, from MODULE
# (insmod) or else by modprobe, when it is gone or its parameters changed;
# a node set aside by a case (/dev/.adder-aside) goes back first.  What it
# cannot put back it says on standard error, and exits 1.
set -eu

usage="usage: board-state.sh show | restore FILE [MODULE]"
parameters=/sys/module/adder/parameters
aside=/dev/.adder-aside

# node_state: "node c MAJOR MINOR MODE UID GID", "node none", or "node
# other" for what is there instead of a character device.
node_state()
{
	if [ -c /dev/adder ]; then
		# shellcheck disable=SC2012 # ls -l is the POSIX way to a node's numbers
		ls -ln /dev/adder | awk '{
			mode = 0
			for (i = 2; i <= 10; i++)
				mode = mode * 2 + (substr($1, i, 1) != "-")
			sub(",", "", $5)
			printf "node c %s %s %o %s %s\n", $5, $6, mode, $3, $4
		}'
	elif [ -e /dev/adder ] || [ -L /dev/adder ]; then
		echo "node other"
	else
		echo "node none"
	fi
}

# module_state: "module adder NAME=VALUE..." (each parameter the module
# shows), or "module none".
module_state()
{
	if [ ! -d /sys/module/adder ]; then
		echo "module none"
		return 0
	fi
	printf 'module adder'
	for parameter in "$parameters"/*; do
		[ ! -r "$parameter" ] || printf ' %s=%s' "${parameter##*/}" "$(cat "$parameter")"
	done
	echo
}

show()
{
	node_state
	module_state
}

fail()
{
	echo "board-state.sh: $*" >&2
	exit 1
}

# restore_module LINE MODULE [again]: the module as LINE ("module ...")
# says; loaded again even if it is so, with "again".
restore_module()
{
	[ "$(module_state)" != "$1" ] || [ "${3:-}" = again ] || return 0
	if [ -d /sys/module/adder ]; then
		rmmod adder || fail "the adder module cannot be unloaded"
	fi
	[ "$1" != "module none" ] || return 0
	# shellcheck disable=SC2086 # the parameters are words
	set -- "$2" ${1#module adder}
	if [ -n "$1" ]; then
		insmod "$@" || fail "the adder module did not load again from $1"
	else
		shift
		modprobe adder "$@" || fail "the adder module did not load again (modprobe adder)"
	fi
	# devtmpfs (or udev) may make the node a moment later; one made here
	# instead would be ours, and outlive the module.
	tries=0
	while [ ! -c /dev/adder ] && [ "$tries" -lt 5 ]; do
		sleep 1
		tries=$((tries + 1))
	done
}

# restore_node LINE: the node as LINE ("node ...") says.
restore_node()
{
	[ "$(node_state)" != "$1" ] || return 0
	case $1 in
	"node none")
		rm -f /dev/adder ;;
	"node c "*)
		# shellcheck disable=SC2086 # node c MAJOR MINOR MODE UID GID
		set -- $1
		if [ "$(node_state | cut -d' ' -f1-4)" != "node c $3 $4" ]; then
			rm -f /dev/adder
			mknod /dev/adder c "$3" "$4" || fail "cannot make /dev/adder c $3 $4"
		fi
		if ! chmod "$5" /dev/adder || ! chown "$6:$7" /dev/adder; then
			fail "cannot give /dev/adder mode $5 and owner $6:$7"
		fi ;;
	*)
		fail "/dev/adder was not a character device; it is left as it is now" ;;
	esac
}

restore()
{
	[ -f "$1" ] || fail "no $1"
	if [ -e "$aside" ]; then
		rm -f /dev/adder
		mv "$aside" /dev/adder
	fi
	found_node=$(grep '^node ' "$1")
	found_module=$(grep '^module ' "$1")
	# What took the node's place goes first, and the module is loaded
	# again, so that the node is the driver's own again (devtmpfs makes
	# none where a file has its name, and removes only its own).
	again=
	case $found_node in
	"node c "*)
		if [ "$(node_state | cut -d' ' -f1-4)" != "$(echo "$found_node" | cut -d' ' -f1-4)" ]; then
			rm -f /dev/adder
			again=again
		fi ;;
	esac
	restore_module "$found_module" "${2:-}" $again
	restore_node "$found_node"
}

case "${1:-} $#" in
"show 1") show ;;
"restore 2") restore "$2" ;;
"restore 3") restore "$2" "$3" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
