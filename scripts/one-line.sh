#!/bin/sh
# SPDX-License-Identifier: MIT
# Refuses a make variable whose value would change what its recipe's
# command line does: a newline in any (make would cut the line there and
# run the rest as commands); in a name or a number (BOARD, SECONDS, MODES,
# BOARDS), a character the shell acts on (arm926; would end the command);
# in a command line of values (ARGS, after --words), anything but words
# as the shell reads them (an open quote, a ; or a | between them).
# make hands the variables of its command line to the recipe in the
# environment.
#
#	scripts/one-line.sh VARIABLE... [--words VARIABLE...]
set -eu

usage="usage: scripts/one-line.sh VARIABLE... [--words VARIABLE...]"
if [ $# -eq 0 ]; then
	echo "$usage" >&2
	exit 2
fi
newline='
'
refuse()
{
	echo "scripts/one-line.sh: $*" >&2
	exit 2
}

kind=names
for variable in "$@"; do
	if [ "$variable" = --words ]; then
		kind=words
		continue
	fi
	# A newline at the end cuts nothing, and $(...) drops it.
	value=$(printenv "$variable" || :)
	case $value in
	*"$newline"*) refuse "$variable holds a newline; give it on one line" ;;
	esac
	if [ "$kind" = names ]; then
		case $value in
		*[!A-Za-z0-9_.,:/@%+=\ -]*)
			refuse "$variable=\"$value\" holds a character the shell would act on; give names or numbers (letters, digits, _.,:/@%+=-)" ;;
		esac
	# Words of a for loop's list, read and not run (-n): an operator
	# there or a quote left open is the shell's syntax error.
	elif ! sh -nc "for value in $value; do :; done" 2>/dev/null; then
		refuse "$variable does not read as values the shell splits (a quote left open, or one of ; & | < > ( ) #): $value"
	fi
done
