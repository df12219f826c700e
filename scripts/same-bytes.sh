#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares what two builds made, byte for byte: each FILE under TREE_A with
# the same FILE under TREE_B, and an ARM executable's stripped form too.
#
#	scripts/same-bytes.sh TREE_A TREE_B FILE...
#
# A FILE may be a pattern (a package's name), matched in each tree.  One
# line a comparison: "same" or "DIFFERENT", the file, then its size and
# SHA-256 sum in TREE_A in brackets.  Exits 1 if any differs or is missing.
set -euo pipefail

if [ $# -lt 3 ]; then
	echo "usage: scripts/same-bytes.sh TREE_A TREE_B FILE..." >&2
	exit 2
fi
tree_a=$1
tree_b=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

# one_file TREE PATTERN: the one file that PATTERN names in TREE.
one_file() {
	local matches
	# The pattern is matched here, in TREE.
	# shellcheck disable=SC2206
	matches=("$1"/$2)
	if [ ${#matches[@]} -ne 1 ] || [ ! -f "${matches[0]}" ]; then
		echo "same-bytes.sh: not one file $2 in $1" >&2
		return 1
	fi
	echo "${matches[0]}"
}

# verdict A B LABEL
verdict() {
	local word=same
	cmp -s "$1" "$2" || { word=DIFFERENT; status=1; }
	printf '%-9s %s  [%s bytes, sha256 %s]\n' "$word" "$3" "$(stat -c %s "$1")" \
		"$(sha256sum <"$1" | cut -d' ' -f1)"
}

is_elf() {
	[ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]
}

for pattern in "$@"; do
	a=$(one_file "$tree_a" "$pattern") || { status=1; continue; }
	b=$(one_file "$tree_b" "$pattern") || { status=1; continue; }
	name=${a#"$tree_a"/}
	verdict "$a" "$b" "$name"
	if is_elf "$a"; then
		arm-linux-gnueabi-strip -o "$scratch/a" "$a"
		arm-linux-gnueabi-strip -o "$scratch/b" "$b"
		verdict "$scratch/a" "$scratch/b" "$name, stripped"
	fi
done
exit "$status"
