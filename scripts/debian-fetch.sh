#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Downloads a Debian package into a folder, leaving the machine's apt
# configuration and its installed packages as they were.
#
#	debian-fetch.sh source PACKAGE DESTDIR        the source package
#	debian-fetch.sh binary ARCH PACKAGE... DESTDIR   the .debs for ARCH, not installed
#
# The package lists come from the machine's own sources (same mirrors,
# suites and keys) into a temporary apt state used for this download alone.
# DEBIAN_SUITE names another Debian release to fetch from (trixie, say;
# scripts/debian-sources.sh).
#
#	debian-fetch.sh list ARCH REGEX           "PACKAGE VERSION" of each package whose
#	                                          name matches REGEX, newest version first
#	debian-fetch.sh codename                  the release's code name (stable's: trixie)
set -euo pipefail

usage() {
	echo "usage: debian-fetch.sh source PACKAGE DESTDIR" >&2
	echo "       debian-fetch.sh binary ARCH PACKAGE... DESTDIR" >&2
	echo "       debian-fetch.sh list ARCH REGEX" >&2
	echo "       debian-fetch.sh codename" >&2
	exit 2
}
[ $# -ge 1 ] || usage
kind=$1
case "$kind" in
source)
	[ $# -eq 3 ] || usage
	architecture=$(dpkg --print-architecture)
	packages=("$2")
	destination=$3
	;;
binary)
	[ $# -ge 4 ] || usage
	architecture=$2
	packages=("${@:3:$#-3}")
	destination=${*: -1}
	;;
list)
	[ $# -eq 3 ] || usage
	architecture=$2
	packages=("$3")
	destination=
	;;
codename)
	[ $# -eq 1 ] || usage
	architecture=$(dpkg --print-architecture)
	packages=()
	destination=
	;;
*)
	usage
	;;
esac

here=$(cd "$(dirname "$0")" && pwd)
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/sources.list.d" "$state/lists/partial" \
	"$state/cache/archives/partial" "$state/download" ${destination:+"$destination"}
: >"$state/sources.list"
: >"$state/status"
"$here/debian-sources.sh" "$state/suite"
suite=$(cat "$state/suite/suite")

# deb822 files: each stanza again, for source packages as "deb-src".
for file in "$state/suite/sources.list.d/"*.sources; do
	[ -e "$file" ] || continue
	if [ "$kind" = source ]; then
		sed -E 's/^Types:.*$/Types: deb-src/' "$file"
	else
		cat "$file"
	fi >"$state/sources.list.d/$(basename "$file")"
done
# One-line entries: each "deb" line again, for source packages as "deb-src".
if [ "$kind" = source ]; then
	sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$state/suite/sources.list"
else
	sed -nE '/^[[:space:]]*deb[[:space:]]/p' "$state/suite/sources.list"
fi >>"$state/sources.list"

apt_options=(
	-o "Dir::Etc::SourceList=$state/sources.list"
	-o "Dir::Etc::SourceParts=$state/sources.list.d"
	-o "Dir::State::Lists=$state/lists"
	-o "Dir::State::status=$state/status"
	-o "Dir::Cache=$state/cache"
	-o "Dir::Cache::pkgcache="
	-o "Dir::Cache::srcpkgcache="
	-o "APT::Architecture=$architecture"
	-o "APT::Architectures=$architecture"
)
# A release still in testing (forky) may carry a Release file whose
# Valid-Until has passed; its signature is still checked.
[ ! -f "$state/suite/another" ] || apt_options+=(-o "Acquire::Check-Valid-Until=false")

# As root, apt downloads as its unprivileged user, which must be able to
# write where the files land.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
	chmod 755 "$state"
	chown -R _apt "$state/lists" "$state/cache" "$state/download"
fi

if [ "$kind" = source ] || [ "$kind" = binary ]; then
	echo "Fetching the Debian $kind package ${packages[*]} ($architecture, $suite)"
fi
# Another release's suite may lack an index for the architecture on this
# mirror (bullseye-security's armhf): what the release's other suites list
# is taken instead, and the gap is said.
if ! apt-get "${apt_options[@]}" -qq update 2>"$state/update.log"; then
	if [ ! -f "$state/suite/another" ] || ! grep -q '404' "$state/update.log"; then
		cat "$state/update.log" >&2
		exit 1
	fi
	echo "debian-fetch.sh: this mirror lacks an index of $suite; taking what its other suites list:" >&2
	sed -n 's/^E: Failed to fetch \([^ ]*\).*/  \1/p' "$state/update.log" |
		sed 's#^  [a-z]*://[^/]*/#  #' >&2
fi
if [ "$kind" = codename ]; then
	codename=$(sed -n 's/^Codename: //p' "$state/lists/"*_dists_"${suite}"_*Release 2>/dev/null | head -n 1)
	echo "${codename:-$suite}"
	exit 0
elif [ "$kind" = list ]; then
	apt-cache "${apt_options[@]}" search --names-only "${packages[0]}" | cut -d' ' -f1 |
		while read -r name; do
			apt-cache "${apt_options[@]}" madison "$name" |
				awk -F'|' -v name="$name" '{ gsub(/ /, "", $2); print name " " $2 }'
		done | sort -u | sort -t' ' -k2,2rV
	exit 0
elif [ "$kind" = source ]; then
	# A version whose files this mirror lacks gives way to another one the
	# release lists, newest first, and that is said (forky listed musl
	# 1.2.6-1, whose files were missing, and 1.2.5-3).
	name=${packages[0]%%=*}
	for version in "" $(apt-cache "${apt_options[@]}" showsrc "$name" 2>/dev/null |
		sed -n 's/^Version: //p' | sort -rVu); do
		wanted=${version:+$name=$version}
		[ "${wanted:-${packages[0]}}" != "${packages[0]}" ] || [ -z "$version" ] || continue
		if (cd "$state/download" && apt-get "${apt_options[@]}" -qq source --download-only \
			"${wanted:-${packages[0]}}") >/dev/null 2>>"$state/source.log"; then
			[ -z "$version" ] ||
				echo "debian-fetch.sh: ${packages[0]} cannot be had here; took $name $version, which the release also lists" >&2
			break
		fi
		rm -rf "${state:?}/download/"*
		wanted=failed
	done
	[ "${wanted:-}" != failed ] || { cat "$state/source.log" >&2; exit 1; }
else
	# The same for a binary package whose file this mirror lacks (trixie's
	# armel dropbear-bin 2025.89-1~deb13u2, while 2025.89-1~deb13u1 was
	# there).
	for package in "${packages[@]}"; do
		(cd "$state/download" &&
			apt-get "${apt_options[@]}" -qq download "$package") >/dev/null 2>"$state/binary.log" &&
			continue
		for version in $(apt-cache "${apt_options[@]}" show "${package%%=*}" 2>/dev/null |
			sed -n 's/^Version: //p' | sort -rVu) failed; do
			[ "$version" != failed ] || { cat "$state/binary.log" >&2; exit 1; }
			[ "${package%%=*}=$version" != "$package" ] || continue
			if (cd "$state/download" && apt-get "${apt_options[@]}" -qq download \
				"${package%%=*}=$version") >/dev/null 2>&1; then
				echo "debian-fetch.sh: $package cannot be had here; took ${package%%=*} $version, which the release also lists" >&2
				break
			fi
		done
	done
fi
mv "$state/download"/* "$destination"/
