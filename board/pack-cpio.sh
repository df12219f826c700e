#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the initramfs archive (cpio "newc", what the kernel unpacks) of a
# list of entries to standard output, with no root needed for nodes and
# owners and no kernel tree at hand.  The archive depends on the list and
# the files' contents alone: every time is 0, inodes are counted from 721.
#
#	board/pack-cpio.sh LIST
#
# LIST has one entry a line (the format of the kernel's usr/gen_init_cpio):
#
#	dir NAME MODE UID GID
#	file NAME SOURCE MODE UID GID
#	slink NAME TARGET MODE UID GID
#	nod NAME MODE UID GID c|b MAJOR MINOR
#
# MODE in octal; NAME with or without its leading /.
set -euo pipefail
# Lengths in bytes, whatever the locale.
export LC_ALL=C

if [ $# -ne 1 ]; then
	echo "usage: board/pack-cpio.sh LIST" >&2
	exit 2
fi
list=$1
inode=721
line_number=0

fail()
{
	echo "board/pack-cpio.sh: $list:$line_number: $*" >&2
	exit 1
}

# zeros COUNT: that many NUL bytes.
zeros()
{
	head -c "$1" /dev/zero
}

# entry NAME TYPE_BITS MODE UID GID NLINK SIZE RDEV_MAJOR RDEV_MINOR: the
# header and the name, padded to four bytes; the caller writes the data.
entry()
{
	local name=${1#/} size
	size=$((${#name} + 1))
	printf '070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X' \
		"$inode" "$(($2 | 8#$3))" "$4" "$5" "$6" 0 "$7" 0 0 "$8" "$9" "$size" 0
	printf '%s\0' "$name"
	zeros $(((4 - (110 + size) % 4) % 4))
	inode=$((inode + 1))
}

# data SIZE: what follows the data of SIZE bytes, up to the next four.
pad_data()
{
	zeros $(((4 - $1 % 4) % 4))
}

while read -r kind name rest; do
	line_number=$((line_number + 1))
	read -ra fields <<<"$rest"
	case "$kind ${#fields[@]}" in
	'dir 3')
		entry "$name" $((8#040000)) "${fields[@]}" 2 0 0 0 ;;
	'nod 6')
		case ${fields[3]} in
		c) type=$((8#020000)) ;;
		b) type=$((8#060000)) ;;
		*) fail "a node is c or b, not ${fields[3]}" ;;
		esac
		entry "$name" "$type" "${fields[@]:0:3}" 1 0 "${fields[4]}" "${fields[5]}" ;;
	'slink 4')
		target=${fields[0]}
		entry "$name" $((8#0120000)) "${fields[@]:1:3}" 1 "${#target}" 0 0
		printf '%s' "$target"
		pad_data "${#target}" ;;
	'file 4')
		source=${fields[0]}
		[ -f "$source" ] || fail "no file $source"
		size=$(stat -L -c %s "$source")
		entry "$name" $((8#0100000)) "${fields[@]:1:3}" 1 "$size" 0 0
		cat "$source"
		pad_data "$size" ;;
	' 0') ;;
	*) fail "not an entry: $kind $name $rest" ;;
	esac
done <"$list"
# The trailer ends the archive.
name=TRAILER!!!
printf '070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X' \
	0 0 0 0 1 0 0 0 0 0 0 $((${#name} + 1)) 0
printf '%s\0' "$name"
zeros $(((4 - (110 + ${#name} + 1) % 4) % 4))
