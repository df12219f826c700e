#!/usr/bin/env bash
# Downloads a Debian source package into a folder, leaving the machine's apt
# configuration as it was.
#
#	fetch-debian-source.sh PACKAGE DESTDIR
#
# The source entries are made from the machine's own binary package sources
# (same mirrors, suites and keys), in a temporary apt state used for this
# download alone.
set -euo pipefail

if [ $# -ne 2 ]; then
	echo "usage: fetch-debian-source.sh PACKAGE DESTDIR" >&2
	exit 2
fi
package=$1
destination=$2

state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/sources.list.d" "$state/lists/partial" \
	"$state/cache/archives/partial" "$destination"

# deb822 files: each "Types: deb" stanza again as "Types: deb-src".
for file in /etc/apt/sources.list.d/*.sources; do
	[ -e "$file" ] || continue
	sed -E 's/^Types:.*$/Types: deb-src/' "$file" \
		>"$state/sources.list.d/$(basename "$file")"
done
# One-line files: each "deb" line again as "deb-src".
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
	[ -e "$file" ] || continue
	sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" \
		>>"$state/sources.list"
done
touch "$state/sources.list"

apt_options=(
	-o "Dir::Etc::SourceList=$state/sources.list"
	-o "Dir::Etc::SourceParts=$state/sources.list.d"
	-o "Dir::State::Lists=$state/lists"
	-o "Dir::Cache=$state/cache"
	-o "Dir::Cache::pkgcache="
	-o "Dir::Cache::srcpkgcache="
)

# As root, apt downloads as its unprivileged user, which must be able to
# write where the files land.
download=$state/download
mkdir -p "$download"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
	chmod 755 "$state"
	chown -R _apt "$state/lists" "$state/cache" "$download"
fi

echo "Fetching the Debian source package $package"
apt-get "${apt_options[@]}" -qq update
(cd "$download" && apt-get "${apt_options[@]}" -qq source --download-only "$package" >/dev/null)
mv "$download"/* "$destination"/
ls "$destination"
