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
# Where the machine's release has no port of ARCH (forky has no armel), the
# packages come from Debian's stable release instead, and then oldstable,
# whichever has it first; where a file the lists name cannot be had (a
# mirror's gap), another version they list is taken.  Both are said.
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
: >"$state/status"
# shellcheck source=/dev/null
machine_suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

# write_sources SUITE: the machine's sources, for SUITE in place of its own
# release's code name (in its suites alone).
write_sources() {
	local file suite=$1
	rm -f "$state/sources.list.d"/*
	: >"$state/sources.list"
	# deb822 files: each stanza again, for source packages as "deb-src".
	for file in /etc/apt/sources.list.d/*.sources; do
		[ -e "$file" ] || continue
		if [ "$kind" = source ]; then
			sed -E 's/^Types:.*$/Types: deb-src/' "$file"
		else
			cat "$file"
		fi | sed -E "/^Suites:/s/\\b$machine_suite\\b/$suite/g" \
			>"$state/sources.list.d/$(basename "$file")"
	done
	# One-line files: each "deb" line again, for source packages as
	# "deb-src".
	for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
		[ -e "$file" ] || continue
		if [ "$kind" = source ]; then
			sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file"
		else
			sed -nE '/^[[:space:]]*deb[[:space:]]/p' "$file"
		fi | sed -E "s/^(deb(-src)?[[:space:]]+(\\[[^]]*\\][[:space:]]+)?[^[:space:]]+[[:space:]]+)$machine_suite([-[:space:]])/\\1$suite\\4/" \
			>>"$state/sources.list"
	done
}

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

# has_port: whether the lists just read hold packages of ARCH.
has_port() {
	[ "$kind" = source ] || compgen -G "$state/lists/*binary-${architecture}_Packages*" >/dev/null
}

echo "Fetching the Debian $kind package ${packages[*]} ($architecture)"
write_sources "$machine_suite"
apt-get "${apt_options[@]}" -qq update
for suite in stable oldstable; do
	has_port || [ -z "$machine_suite" ] || {
		echo "This Debian release has no $architecture port: taking ${packages[*]} from Debian's $suite release"
		write_sources "$suite"
		apt-get "${apt_options[@]}" -qq update
	}
done
has_port || { echo "debian-fetch.sh: no Debian release reachable here has $architecture" >&2; exit 1; }

# download PACKAGE: the version the lists pick, or, if its file cannot be
# had, the next they list.
download() {
	local version
	(cd "$state/download" && apt-get "${apt_options[@]}" -qq download "$1") >/dev/null 2>&1 &&
		return 0
	for version in $(apt-cache "${apt_options[@]}" show "$1" 2>/dev/null | sed -n 's/^Version: //p' | sed 1d); do
		if (cd "$state/download" && apt-get "${apt_options[@]}" -qq download "$1=$version") >/dev/null 2>&1; then
			echo "The lists' newest $1 cannot be had here: took $1 $version, which they also list"
			return 0
		fi
	done
	(cd "$state/download" && apt-get "${apt_options[@]}" -qq download "$1") >/dev/null
}

if [ "$kind" = source ]; then
	(cd "$state/download" &&
		apt-get "${apt_options[@]}" -qq source --download-only "${packages[@]}") >/dev/null
else
	for package in "${packages[@]}"; do
		download "$package"
	done
fi
mv "$state/download"/* "$destination"/
