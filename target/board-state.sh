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
#	board-state.sh module [MODULE]       the adder module's file to load
#
# restore loads the module again, with the parameters it had, when it is
# gone or its parameters changed: from MODULE if that is the adder's
# module, else from the one the board has installed (modinfo -n adder),
# else by modprobe; with none of them at hand it unloads nothing.  A node
# set aside by a case (/dev/.adder-aside) goes back first.  What it cannot
# put back it says on standard error, and exits 1.  module prints MODULE if
# it is a file of the adder's module (modinfo's name for it), or with no
# MODULE the one the board has installed; otherwise it says why not, and
# exits 1.
set -eu

usage="usage: board-state.sh show | restore FILE [MODULE] | module [MODULE]"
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

# module_name FILE: the name of the module in FILE (modinfo's, or where
# there is no modinfo the name its .modinfo section holds).
module_name()
{
	modinfo -F name "$1" 2>/dev/null ||
	    tr '\000' '\n' <"$1" | sed -n 's/^name=//p' | sed -n 1p
}

# module_file [MODULE]: MODULE if it is a file of the adder module, or
# with none the one the board has installed; fails, saying why, if not.
module_file()
{
	if [ -n "${1:-}" ]; then
		[ -f "$1" ] || fail "no file $1 on the board (ADDER_MODULE names the adder module's)"
		name=$(module_name "$1")
		what="no kernel module"
		[ -z "$name" ] || what="the $name module"
		[ "$name" = adder ] ||
		    fail "$1 is $what, not adder (ADDER_MODULE names the adder module's)"
		echo "$1"
	elif file=$(modinfo -n adder 2>/dev/null) && [ -f "$file" ]; then
		echo "$file"
	else
		fail "no adder module installed on the board (modinfo -n adder); ADDER_MODULE names its file"
	fi
}

# restore_module LINE MODULE [again]: the module as LINE ("module ...")
# says; loaded again even if it is so, with "again".  What it will load
# is found first: a driver that cannot be loaded again is not unloaded.
restore_module()
{
	[ "$(module_state)" != "$1" ] || [ "${3:-}" = again ] || return 0
	load=
	if [ "$1" != "module none" ]; then
		load=$( (module_file "$2") 2>/dev/null || (module_file "") 2>/dev/null ||
		    { modinfo adder >/dev/null 2>&1 && echo modprobe; } || :)
		[ -n "$load" ] ||
		    fail "the adder module is left as it is: nothing here loads it again (ADDER_MODULE${2:+ $2 is no adder module}, modinfo adder)"
	fi
	if [ -d /sys/module/adder ]; then
		rmmod adder || fail "the adder module cannot be unloaded"
	fi
	[ "$1" != "module none" ] || return 0
	# shellcheck disable=SC2086 # the parameters are words
	set -- ${1#module adder}
	if [ "$load" != modprobe ]; then
		insmod "$load" "$@" || fail "the adder module did not load again from $load"
	else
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
"module 1") module_file ;;
"module 2") module_file "$2" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
