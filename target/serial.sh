# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154 # address, local_work, project: target-check.sh
# The serial transport of target/target-check.sh: serial_console (built by
# make, target/serial_console/) finds the shell on the line, runs each
# command and sends each file in checksummed chunks.  address is the line:
# DEVICE[@BAUD] or socket://HOST:PORT.  The run's commands share one
# login (SERIAL_SESSION), and target_close leaves the line as the first
# found it: logged out, or its shell's echo back on.
if [[ $address == socket://* ]] &&
	! { [[ $address =~ ^socket://[A-Za-z0-9_.:%-]+:[0-9]+$ ]] && port_in_range "${address##*:}"; }; then
	tooling_fail 2 "serial:$address: socket://HOST:PORT expected"
fi
serial_console=${SERIAL_CONSOLE:-$project/build/host/serial_console}
export SERIAL_SESSION=$local_work/serial-session

# serial OPERATION...: serial_console's own failures as the run's statuses
# (it has said why).
serial()
{
	local status=0
	stoppable "$serial_console" "$address" "$@" || status=$?
	case $status in
	250) exit 2 ;;
	251) exit 3 ;;
	252) exit 4 ;;
	253) exit 5 ;;
	esac
	return "$status"
}

# target_open FIRST: the line, logged in, and the shell command FIRST run
# there first; FIRST's status.
target_open()
{
	[ -x "$serial_console" ] || tooling_fail 2 "$serial_console is missing (make builds it)"
	if [ "${ASK_PASSWORD:-}" = 1 ] && [ -z "${TARGET_PASSWORD:-}" ]; then
		read -rsp "password for ${TARGET_LOGIN:-root} on serial:$address: " TARGET_PASSWORD </dev/tty
		echo >&2
		export TARGET_PASSWORD
	fi
	serial run "$1"
}

target_run()
{
	serial run "$1"
}

# target_send REMOTE LOCAL:NAME...: the files into the new folder REMOTE.
target_send()
{
	local remote_dir=$1 entry pairs=() folders=
	shift
	for entry in "$@"; do
		pairs+=("${entry%:*}" "$remote_dir/${entry##*:}")
		[[ ${entry##*:} != */* ]] || folders+=" $remote_dir/$(dirname "${entry##*:}")"
	done
	serial run "mkdir -m 755 $remote_dir && mkdir -p$folders" ||
		tooling_fail 3 "cannot make $remote_dir on serial:$address"
	serial put "${pairs[@]}"
}

target_get()
{
	serial get "$1"
}

target_close()
{
	serial leave
}
