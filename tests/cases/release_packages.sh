# SPDX-License-Identifier: MIT
# What scripts/ensure-packages.sh installs of the packages a make step
# names, on a Debian release played by the fixture's dpkg-query, apt-cache
# and apt-get (tests/fixtures/packages/bin): INSTALLED the packages the
# machine has, RELEASE those its release has, TAKEN what apt-get takes a
# name for ("NAME TAKEN": linux-source-6.1 found as a pattern).
packages_fixture=$SOURCE_DIR/tests/fixtures/packages/bin

# ensured "INSTALLED" "RELEASE" "TAKEN" ENTRY...: what ensure-packages says
# of the ENTRYs, its status, and what it had apt-get install ("apt-get
# install ...").  As root, unless USER_ID names another user.
ensured()
{
	rm -rf "$scratch/packages"
	mkdir -p "$scratch/packages"
	# shellcheck disable=SC2086 # one package a word
	printf '%s\n' $1 >"$scratch/packages/installed"
	# shellcheck disable=SC2086
	printf '%s\n' $2 >"$scratch/packages/release"
	printf '%s\n' "$3" >"$scratch/packages/taken"
	echo "${USER_ID:-0}" >"$scratch/packages/user"
	shift 3
	status_of env PATH="$packages_fixture:$PATH" PACKAGES="$scratch/packages" \
	    bash "$SOURCE_DIR/scripts/ensure-packages.sh" "$@" 2>&1
	sed -n 's/^install -y -q --no-install-recommends /apt-get install /p' \
	    "$scratch/packages/calls" 2>/dev/null
	return "$last_status"
}

# as_user ...: ensured, as a user who is not root.
as_user()
{
	USER_ID=1000
	ensured "$@"
}

testing "everything installed: nothing done" 0 "" \
    ensured "cmake make" "cmake make" "" cmake make
testing "a missing package installed and said" 0 \
    "Installing Debian packages: bc\nInstalled: bc\napt-get install bc\n" \
    ensured "cmake" "cmake bc" "" cmake bc
testing "alternatives: the first the release has (forky: qemu-user)" 0 \
    "Installing Debian packages: qemu-user\nInstalled: qemu-user\napt-get install qemu-user\n" \
    ensured "" "qemu-user" "" "qemu-user-static|qemu-user"
testing "alternatives: any installed is enough" 0 "" \
    ensured "qemu-user" "qemu-user" "" "qemu-user-static|qemu-user"
testing "a package named twice installed once" 0 \
    "Installing Debian packages: flex\nInstalled: flex\napt-get install flex\n" \
    ensured "" "flex" "" flex flex
testing "optional, not in the release (trixie: lava-dispatcher): left out, said" 0 \
    "Not in this Debian release, left out: lava-dispatcher (what needs it is skipped)\n" \
    ensured "" "cmake" "" "lava-dispatcher?"
testing "optional, in the release: installed" 0 \
    "Installing Debian packages: lava-dispatcher\nInstalled: lava-dispatcher\napt-get install lava-dispatcher\n" \
    ensured "" "lava-dispatcher" "" "lava-dispatcher?"
testing "a name apt-get took as a pattern: not installed afterwards, a failure" 1 \
    "Installing Debian packages: linux-source-6.1\nlinux-source-6.12 is already the newest version (1.0-1).\nensure-packages.sh: not installed afterwards: linux-source-6.1 (apt-get took the name as a pattern, or for another package)\napt-get install linux-source-6.1\n" \
    ensured "linux-source-6.12" "linux-source-6.12" "linux-source-6.1 linux-source-6.12" linux-source-6.1
testing "a name the release does not have: apt-get's word, a failure" 1 \
    "Installing Debian packages: nonesuch\nE: Unable to locate package nonesuch\nensure-packages.sh: could not install nonesuch\napt-get install nonesuch\n" \
    ensured "" "cmake" "" nonesuch
testing "not root: the missing named, alternatives with \"or\", nothing installed" 1 \
    "Missing Debian packages: bc qemu-user-static|qemu-user\nInstall them with: sudo apt-get install bc qemu-user-static or qemu-user\n" \
    as_user "" "bc qemu-user" "" bc "qemu-user-static|qemu-user"

# unpacked "OWN STABLE OLDSTABLE" "MISSING" [NO_PORT]: what
# scripts/debian-unpack.sh says and takes of three armel packages, each
# line of its root "PACKAGE RELEASE", from a mirror of those releases
# (tests/fixtures/packages/releases) that lacks the MISSING files.
unpacked()
{
	rm -rf "$scratch/unpack"
	mkdir -p "$scratch/unpack/scripts"
	cp "$SOURCE_DIR/scripts/debian-unpack.sh" "$SOURCE_DIR"/tests/fixtures/packages/releases/*.sh \
	    "$scratch/unpack/scripts/"
	# shellcheck disable=SC2086 # the three code names, a word each
	set -- $1 "$2" "${3:-}"
	# What it says (standard error) kept; what it prints, not.
	# shellcheck disable=SC2069
	status_of env OWN="$1" STABLE="$2" OLDSTABLE="$3" MISSING="$4" NO_PORT="$5" \
	    bash "$scratch/unpack/scripts/debian-unpack.sh" armel "$scratch/unpack/out" \
	    dropbear-bin zlib1g libc6 2>&1 >/dev/null
	for file in "$scratch"/unpack/out/root/usr/share/fixture/*; do
	    [ ! -f "$file" ] || echo "${file##*/} $(cat "$file")"
	done
	return "$last_status"
}

testing "another architecture's packages: all from this machine's release" 0 \
    "dropbear-bin bookworm\nlibc6 bookworm\nzlib1g bookworm\n" \
    unpacked "bookworm trixie bullseye" ""
testing "another architecture's packages: one file missing (trixie's libc6), all from oldstable's, said" 0 \
    "debian-unpack.sh: not all of dropbear-bin zlib1g libc6 can be had from trixie (armel) here:\n  E: Failed to fetch debian/pool/main/libc6_1_armel.deb  404  Not Found\ndebian-unpack.sh: taking dropbear-bin zlib1g libc6 from Debian's oldstable release, bookworm\ndropbear-bin bookworm\nlibc6 bookworm\nzlib1g bookworm\n" \
    unpacked "trixie trixie bookworm" "trixie:libc6"
testing "another architecture's packages: no port (forky), stable's lacking one, none of stable's taken" 0 \
    "debian-unpack.sh: this Debian release has no armel port\ndebian-unpack.sh: taking dropbear-bin zlib1g libc6 from Debian's stable release, trixie\ndebian-unpack.sh: not all of dropbear-bin zlib1g libc6 can be had from trixie (armel) here:\n  E: Failed to fetch debian/pool/main/zlib1g_1_armel.deb  404  Not Found\ndebian-unpack.sh: taking dropbear-bin zlib1g libc6 from Debian's oldstable release, bookworm\ndropbear-bin bookworm\nlibc6 bookworm\nzlib1g bookworm\n" \
    unpacked "forky trixie bookworm" "trixie:zlib1g" no
testing "another architecture's packages: no release serves them all, a failure" 1 \
    "debian-unpack.sh: not all of dropbear-bin zlib1g libc6 can be had from trixie (armel) here:\n  E: Failed to fetch debian/pool/main/libc6_1_armel.deb  404  Not Found\ndebian-unpack.sh: taking dropbear-bin zlib1g libc6 from Debian's oldstable release, bookworm\ndebian-unpack.sh: not all of dropbear-bin zlib1g libc6 can be had from bookworm (armel) here:\n  E: Failed to fetch debian/pool/main/libc6_1_armel.deb  404  Not Found\ndebian-unpack.sh: no release serves all of dropbear-bin zlib1g libc6 for armel\n" \
    unpacked "trixie trixie bookworm" "trixie:libc6 bookworm:libc6"
