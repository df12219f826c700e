# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# Sourced by the scripts whose long steps an interrupt must end (the
# boards', the Debian roots' and make target-check's), so that Ctrl-C (SIGINT), a closed terminal
# (SIGHUP) or a kill (SIGTERM) stops a run at once: the step running is
# ended (and it ends what it started), the script's clean_up runs, and the
# script ends by the same signal, which tells its caller it was interrupted.
#
#	stoppable COMMAND...   runs COMMAND, returns its status
#	stoppable_logged LOG COMMAND...
#	                       the same, COMMAND's output into LOG, no input
#	stoppable_group COMMAND...
#	                       COMMAND in the background (its pid in $!), a
#	                       process group of its own that a signal stops
#	                       whole: a build's make and every compiler it ran
#	stoppable_end PID      ends stoppable_group's PID, all its group
#	clean_up [SIGNAL]      the script's own, run however the script ends;
#	                       SIGNAL (INT, HUP, TERM) when a signal ended it
#
# A shell runs a trap only once its foreground command has ended, which a
# boot may never do; so COMMAND runs in the background, where wait returns
# at the signal.  A background command starts with SIGINT and SIGQUIT
# ignored, and a shell cannot trap what it started with ignored: env gives
# COMMAND the default actions back, so that Ctrl-C reaches it too.

stoppable_child=
stoppable_groups=

clean_up()
{
	:
}

stoppable()
{
	env --default-signal=INT,QUIT "$@" <&0 &
	stoppable_wait
}

# Not stoppable's own redirections: the trap would run inside them.
stoppable_logged()
{
	stoppable_log=$1
	shift
	env --default-signal=INT,QUIT "$@" </dev/null >"$stoppable_log" 2>&1 &
	stoppable_wait
}

# Its own group (setsid: a background command of a script is in the
# script's): a terminal's Ctrl-C does not reach it, the trap below does.
stoppable_group()
{
	setsid env --default-signal=INT,QUIT "$@" &
	stoppable_groups="$stoppable_groups $!"
}

# A signal, then each process of the group awaited (polled: see stopped).
stoppable_end()
{
	kill -s TERM -- "-$1" 2>/dev/null || :
	while pgrep -g "$1" -r R,S,D,T,t,W,I,P >/dev/null; do
		sleep 0.1
	done
}

stoppable_wait()
{
	stoppable_child=$!
	stoppable_status=0
	wait "$stoppable_child" || stoppable_status=$?
	stoppable_child=
	return "$stoppable_status"
}

# stoppable_running PID: whether PID runs (and is not a zombie).  Read
# with the shell's own read, no command substitution: a signal that comes
# while bash 5.2 parses one in a trap breaks the parse ("trap: line 2:
# unexpected EOF while looking for matching `)'"), and a second signal
# comes here (a terminal's Ctrl-C, then the caller's SIGTERM).
stoppable_running()
{
	[ -n "$1" ] && { read -r stoppable_stat <"/proc/$1/stat"; } 2>/dev/null || return 1
	case ${stoppable_stat##*) } in
	Z*) return 1 ;;
	esac
}

# stopped SIGNAL: the trap.  COMMAND hears TERM whatever came, since a
# program may ignore SIGINT on purpose.
stopped()
{
	# A second signal (a terminal's reaches every process at once) only
	# ends a wait early; the shell's word on how the child ended is
	# left out.
	trap : INT HUP TERM
	if [ -n "$stoppable_child" ]; then
		kill -s TERM "$stoppable_child" 2>/dev/null || :
	fi
	for stoppable_group in $stoppable_groups; do
		kill -s TERM -- "-$stoppable_group" 2>/dev/null || :
	done
	# Not wait: in a trap that ran during a wait, bash 5.2's wait for a
	# child it has reaped meanwhile waits for any other child instead (a
	# board's QEMU, which never ends).  An end is a process gone, or one
	# that only its parent's reaping keeps.
	while stoppable_running "$stoppable_child"; do
		sleep 0.1
	done
	for stoppable_group in $stoppable_groups; do
		stoppable_end "$stoppable_group"
	done
	clean_up "$1"
	trap - EXIT "$1"
	kill -s "$1" "$$"
}

trap 'clean_up' EXIT
trap 'stopped INT' INT
trap 'stopped HUP' HUP
trap 'stopped TERM' TERM
