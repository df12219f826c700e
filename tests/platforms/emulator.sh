# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# Device wrappers on the host: the emulator plays /dev/adder.
: "${EMULATOR:?EMULATOR must name the adder_emulator executable}"

# The tables look at the node as scripts do (stat, access), so the
# emulator answers those calls too.
with_device()
{
	"$EMULATOR" --node-status -- "$@"
}

without_device()
{
	"$EMULATOR" --node-status --absent -- "$@"
}

denied_device()
{
	"$EMULATOR" --node-status --deny -- "$@"
}

# failing REQUEST ERRNO COMMAND...: REQUEST (first, second or sum) fails.
failing()
{
	request=$1
	error=$2
	shift 2
	"$EMULATOR" --node-status --fail "$request=$error" -- "$@"
}

# What only the driver does: the emulator's device descriptor is an empty
# memory file underneath, which read takes and write refuses with EPERM
# (adder_emulator(1): what still differs from a driver).
driver_only()
{
	unsupported "the emulator's descriptor reads as an empty file"
}
