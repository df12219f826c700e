# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The settings of target/target-check.sh: a board described once in a
# file (TARGET_FILE), and every value checked before anything is built or
# sent, each refused by its name with status 2.
#
# TARGET_FILE holds plain KEY=VALUE lines, the value as it stands to the
# line's end (no quotes or $ read); blank lines and lines that start with
# # are left out.  A setting the environment has, even empty, wins.
# Sourced by target-check.sh, which gives tooling_fail.

# What target-check takes, from the environment or from TARGET_FILE.
settings_known=(TARGET SSH_OPTIONS ASK_PASSWORD TARGET_LOGIN TARGET_PASSWORD
	TARGET_LOGIN_PROMPT TARGET_PASSWORD_PROMPT TARGET_TIMEOUT SERIAL_TRANSCRIPT
	DRIVER ADDER_MODULE BOARD_MAJOR OTHER_USER CLIENT PROBE CASES REPORT)

# read_target_file FILE: its settings, exported, but those the environment
# has.
read_target_file()
{
	local file=$1 line key number=0 given=()
	[ -f "$file" ] || tooling_fail 2 "TARGET_FILE=$file: no such file here"
	[ -r "$file" ] || tooling_fail 2 "TARGET_FILE=$file: cannot be read"
	for key in "${settings_known[@]}"; do
		[ -z "${!key+set}" ] || given+=("$key")
	done
	while IFS= read -r line || [ -n "$line" ]; do
		number=$((number + 1))
		line=${line%$'\r'}
		case $line in
		'' | '#'*) continue ;;
		esac
		[[ $line =~ ^([A-Za-z_][A-Za-z0-9_]*)= ]] ||
			tooling_fail 2 "$file:$number: KEY=VALUE expected, not: $line"
		key=${BASH_REMATCH[1]}
		[[ " ${settings_known[*]} " == *" $key "* ]] || tooling_fail 2 "$file:$number: $key is not a setting of make target-check"
		[[ " ${given[*]} " == *" $key "* ]] || export "$key=${line#*=}"
	done <"$file"
}

# check_settings: the values, before anything is built or sent.
check_settings()
{
	case ${DRIVER:-} in
	'' | ours) ;;
	*) tooling_fail 2 "DRIVER=$DRIVER: ours or nothing (any driver)" ;;
	esac
	[[ ${TARGET_TIMEOUT:-1} =~ ^[1-9][0-9]{0,6}$ ]] ||
		tooling_fail 2 "TARGET_TIMEOUT=$TARGET_TIMEOUT: a whole number of seconds expected"
	[[ ${BOARD_MAJOR:-0} =~ ^(0|[1-9][0-9]?|[1-4][0-9][0-9]|50[0-9]|51[01])$ ]] ||
		tooling_fail 2 "BOARD_MAJOR=$BOARD_MAJOR: a major from 0 (a free one) to 511 expected"
	case ${ASK_PASSWORD:-} in
	'' | 0 | 1) ;;
	*) tooling_fail 2 "ASK_PASSWORD=$ASK_PASSWORD: 1 to be asked, 0 or nothing not" ;;
	esac
	# A user name as useradd and busybox's adduser take one.
	[[ ${OTHER_USER:-nobody} =~ ^[A-Za-z0-9_.][A-Za-z0-9_.-]*\$?$ ]] ||
		tooling_fail 2 "OTHER_USER=$OTHER_USER: not a user name"
}
