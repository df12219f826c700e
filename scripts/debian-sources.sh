#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes this machine's apt sources, as they read for one Debian release,
# into a folder: the same mirrors, components and keys.
#
#	scripts/debian-sources.sh DIR
#
# DEBIAN_SUITE names the release (trixie, say; this machine's own by
# default).  For another release each of the machine's Debian suites is
# renamed (bookworm-security becomes trixie-security), and what names none
# of them (another vendor's) is left out.  DIR receives sources.list (the
# one-line entries), sources.list.d/*.sources (the deb822 stanzas), suite
# (the release's name) and, for another release, a file "another".
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: scripts/debian-sources.sh DIR" >&2
	exit 2
fi
directory=$1
# shellcheck source=/dev/null
own_suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
suite=${DEBIAN_SUITE:-$own_suite}
[[ $suite =~ ^[a-z]+$ ]] ||
	{ echo "debian-sources.sh: \"$suite\" is not a Debian release's name (DEBIAN_SUITE)" >&2; exit 2; }

# renamed: a sources file on standard input as it reads for $suite.
renamed()
{
	if [ "$suite" = "$own_suite" ]; then
		cat
		return
	fi
	awk -v own="$own_suite" -v suite="$suite" '
	function rename(word) {
		if (word == own || index(word, own "-") == 1)
			return suite substr(word, length(own) + 1)
		return ""
	}
	# One-line entries: deb [OPTIONS] URI SUITE COMPONENT...
	/^[[:space:]]*deb(-src)?[[:space:]]/ {
		field = 3
		if ($2 ~ /^\[/)
			for (i = 2; i <= NF; i++)
				if ($i ~ /\]$/) { field = i + 2; break }
		if ((word = rename($field)) == "")
			next
		$field = word
		print
		next
	}
	/^Suites:/ {
		line = "Suites:"
		for (i = 2; i <= NF; i++)
			if ((word = rename($i)) != "")
				line = line " " word
		if (line != "Suites:")
			kept = 1
		stanza = stanza line "\n"
		next
	}
	/^[[:space:]]*$/ {
		if (kept)
			printf "%s\n", stanza
		stanza = ""
		kept = 0
		next
	}
	{ stanza = stanza $0 "\n" }
	END { if (kept) printf "%s", stanza }'
}

mkdir -p "$directory/sources.list.d"
rm -f "$directory/sources.list.d/"*.sources "$directory/another"
: >"$directory/sources.list"
for file in /etc/apt/sources.list.d/*.sources; do
	[ -e "$file" ] || continue
	target=$directory/sources.list.d/${file##*/}
	renamed <"$file" >"$target"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
	[ -e "$file" ] || continue
	sed -nE '/^[[:space:]]*deb(-src)?[[:space:]]/p' "$file" | renamed >>"$directory/sources.list"
done
echo "$suite" >"$directory/suite"
[ "$suite" = "$own_suite" ] || : >"$directory/another"
