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
set -euo pipefail

usage() {
	echo "usage: debian-fetch.sh source PACKAGE DESTDIR" >&2
	echo "       debian-fetch.sh binary ARCH PACKAGE... DESTDIR" >&2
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
*)
	usage
	;;
esac

state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/sources.list.d" "$state/lists/partial" \
	"$state/cache/archives/partial" "$state/download" "$destination"
: >"$state/sources.list"
: >"$state/status"

# deb822 files: each stanza again, for source packages as "deb-src".
for file in /etc/apt/sources.list.d/*.sources; do
	[ -e "$file" ] || continue
	if [ "$kind" = source ]; then
		sed -E 's/^Types:.*$/Types: deb-src/' "$file"
	else
		cat "$file"
	fi >"$state/sources.list.d/$(basename "$file")"
done
# One-line files: each "deb" line again, for source packages as "deb-src".
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
	[ -e "$file" ] || continue
	if [ "$kind" = source ]; then
		sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file"
	else
		sed -nE '/^[[:space:]]*deb[[:space:]]/p' "$file"
	fi >>"$state/sources.list"
done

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

# As root, apt downloads as its unprivileged user, which must be able to
# write where the files land.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
	chmod 755 "$state"
	chown -R _apt "$state/lists" "$state/cache" "$state/download"
fi

echo "Fetching the Debian $kind package ${packages[*]} ($architecture)"
apt-get "${apt_options[@]}" -qq update
if [ "$kind" = source ]; then
	(cd "$state/download" &&
		apt-get "${apt_options[@]}" -qq source --download-only "${packages[@]}") >/dev/null
else
	(cd "$state/download" &&
		apt-get "${apt_options[@]}" -qq download "${packages[@]}") >/dev/null
fi
mv "$state/download"/* "$destination"/
