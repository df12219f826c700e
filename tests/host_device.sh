# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# Device wrappers on the host: the emulator plays /dev/adder.
: "${EMULATOR:?EMULATOR must name the adder_emulator executable}"

with_device()
{
	"$EMULATOR" -- "$@"
}

without_device()
{
	"$EMULATOR" --absent -- "$@"
}

denied_device()
{
	"$EMULATOR" --deny -- "$@"
}

# failing REQUEST ERRNO COMMAND...: REQUEST (first, second or sum) fails.
failing()
{
	request=$1
	error=$2
	shift 2
	"$EMULATOR" --fail "$request=$error" -- "$@"
}
