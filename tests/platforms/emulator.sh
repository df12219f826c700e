# shellcheck shell=sh
# shellcheck disable=SC2154 # last_status: the runner's (tests/testing.sh)
# SPDX-License-Identifier: MIT
# Device wrappers on the host: the emulator plays /dev/adder.
: "${EMULATOR:?EMULATOR must name the adder_emulator executable}"

# Set by node_status for the one case that asks.
status_option=

with_device()
{
	"$EMULATOR" ${status_option:+"$status_option"} -- "$@"
}

without_device()
{
	"$EMULATOR" ${status_option:+"$status_option"} --absent -- "$@"
}

denied_device()
{
	"$EMULATOR" ${status_option:+"$status_option"} --deny -- "$@"
}

# node_status WRAPPER COMMAND...: the case looks at the node as scripts
# do (stat, access), so the emulator answers those calls too.  The client
# never does: every other case runs without them held.
node_status()
{
	status_option=--node-status
	status_of "$@"
	status_option=
	return "$last_status"
}

# failing REQUEST ERRNO COMMAND...: REQUEST (first, second or sum) fails.
failing()
{
	request=$1
	error=$2
	shift 2
	"$EMULATOR" ${status_option:+"$status_option"} --fail "$request=$error" \
	    -- "$@"
}

# What only the driver does: the emulator's device descriptor is an empty
# memory file underneath, which read takes and write refuses with EPERM
# (adder_emulator(1): what still differs from a driver).
driver_only()
{
	unsupported "the emulator's descriptor reads as an empty file"
}
