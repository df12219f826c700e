#!/bin/sh
# SPDX-License-Identifier: MIT
# Refuses a make variable (ARGS, BOARD) whose value holds a newline: make
# would cut the recipe's command line there and run the rest as commands.
# make hands the variables of its command line to the recipe in the
# environment.
#
#	scripts/one-line.sh VARIABLE...
set -eu

if [ $# -eq 0 ]; then
	echo "usage: scripts/one-line.sh VARIABLE..." >&2
	exit 2
fi
newline='
'
for variable in "$@"; do
	# A newline at the end cuts nothing, and $(...) drops it.
	value=$(printenv "$variable" || :)
	case $value in
	*"$newline"*)
		echo "scripts/one-line.sh: $variable holds a newline; give it on one line" >&2
		exit 2 ;;
	esac
done
