# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Sourced by scripts whose long steps an interrupt must end at once, even
# one sent to the script alone (kill PID): bash runs a trap only between
# commands, so a long step runs in the background and the trap ends it.
#
#	end_on_interrupt NAME      INT, TERM and HUP end the step running, say
#	                           "NAME: interrupted" and exit 130, 143 or 129
#	                           (the script's EXIT trap then cleans up)
#	in_background COMMAND...   runs COMMAND as such a step; its status

interrupted_step=

in_background()
{
	local status=0
	"$@" &
	interrupted_step=$!
	wait "$interrupted_step" || status=$?
	interrupted_step=
	return "$status"
}

# shellcheck disable=SC2317  # run by the traps
interrupted()
{
	if [ -n "$interrupted_step" ]; then
		kill -TERM "$interrupted_step" 2>/dev/null || true
		wait "$interrupted_step" 2>/dev/null || true
	fi
	echo "$interrupted_name: interrupted" >&2
	exit "$1"
}

end_on_interrupt()
{
	interrupted_name=$1
	trap 'interrupted 130' INT
	trap 'interrupted 143' TERM
	trap 'interrupted 129' HUP
}
