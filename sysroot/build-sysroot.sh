#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the ARMv5T C library (musl) and the few compiler runtime routines
# the client needs (libgcc), both from Debian's sources, into a sysroot
# that cmake/armv5t-musl.cmake links against.
#
#	sysroot/build-sysroot.sh DIR [MUSL_SOURCE MUSL_VERSION]
#
# musl is the Debian source package of the version this machine's release
# has (1.2.3-1 on bookworm, 1.2.5 on trixie, 1.2.6 on forky), downloaded
# through apt, so that every build of a release links the same C library;
# or, given MUSL_SOURCE, its upstream source unpacked there, of the Debian
# source package's version MUSL_VERSION (as the Debian package's source
# carries it, so that its build needs no network).  libgcc comes from the
# tarball of the gcc source package of the cross compiler's version
# (sysroot/gcc-source.sh: gcc-12-source on bookworm) in /usr/src/gcc-N.
#
# DIR/root receives include/ and lib/, musl's copyright notice
# (share/doc/musl/COPYRIGHT) and the versions of the two source packages
# (source-versions: "PACKAGE VERSION" lines, for a package's Built-Using);
# the downloads and the build stay in DIR too.  A finished sysroot is kept
# and not built again unless this script or its inputs change.
set -euo pipefail

if [ $# -ne 1 ] && [ $# -ne 3 ]; then
	echo "usage: sysroot/build-sysroot.sh DIR [MUSL_SOURCE MUSL_VERSION]" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# A SIGTERM to this script alone, as make passes it on, stops the compile
# too (musl's make went on without it).
# shellcheck source=scripts/signals.sh
. "$here/../scripts/signals.sh"
mkdir -p "$1"
work=$(cd "$1" && pwd)
fail()
{
	echo "sysroot/build-sysroot.sh: $*" >&2
	exit 1
}

# release_musl_version: the version of the musl source package that the
# release's musl package is built from (a binary rebuild's +bN is not the
# source's).
release_musl_version()
{
	local version source
	version=$(apt-cache policy musl 2>/dev/null | sed -n 's/^ *Candidate: //p')
	if [ -z "$version" ] || [ "$version" = "(none)" ]; then
		fail "this Debian release has no musl package (or apt-get update has not run)"
	fi
	source=$(apt-cache show "musl=$version" | sed -n 's/^Source: musl (\(.*\))$/\1/p' | head -n 1)
	echo "${source:-$version}"
}

musl_source=
if [ $# -eq 3 ]; then
	[ -f "$2/VERSION" ] || fail "no musl source in $2"
	musl_source=$(cd "$2" && pwd)
	musl_version=$3
else
	musl_version=$(release_musl_version)
fi
gcc_source=$("$here/gcc-source.sh")
gcc_name=${gcc_source%-source}
gcc_tarballs=(/usr/src/"$gcc_name"/gcc-[0-9]*.tar.xz)
gcc_tarball=${gcc_tarballs[0]}
[ -f "$gcc_tarball" ] || fail "no gcc source in /usr/src/$gcc_name (Debian package $gcc_source)"
gcc_version=$(dpkg-query -W -f='${source:Version}' "$gcc_source")
root=$work/root
stamp=$root/.complete
cross=arm-linux-gnueabi-
cpu_flags=(-march=armv5t -marm -mfloat-abi=soft)
# No compiler version string (.comment) in the objects or the executable.
ident_flags=(-fno-ident)
jobs=$(nproc)

# The release's musl source package, kept in DIR/sources/musl (where the
# Debian package's build also takes its upstream tarball from), fetched
# again only when the release's version changes.  Where this mirror lacks
# its files, another version the release lists comes instead
# (debian-fetch.sh says so): the version built is the .dsc's, and so is
# the one the sysroot is kept for.
fetch_musl() {
	local sources=$work/sources/musl dsc
	if [ "$(cat "$sources/requested" 2>/dev/null)" != "$musl_version" ]; then
		echo "Downloading the musl $musl_version source package"
		rm -rf "$sources"
		"$here/../scripts/debian-fetch.sh" source "musl=$musl_version" "$sources" >/dev/null
		echo "$musl_version" >"$sources/requested"
	fi
	dsc=$(ls "$sources"/musl_*.dsc)
	musl_version=$(sed -n 's/^Version: //p' "$dsc")
}

[ -n "$musl_source" ] || fetch_musl

# shellcheck source=scripts/cached-build.sh
. "$here/../scripts/cached-build.sh"
# What the sysroot is built from; any change means a rebuild.  Where
# musl's source comes from does not count: it is that version's.
begin_build "ARMv5T sysroot" "$stamp" "$(fingerprint "$here/build-sysroot.sh" \
	"$here"/*.patch "$here"/libgcc-config/* \
	<(echo "musl $musl_version $gcc_source $gcc_version"))"

unpack_musl() {
	local tarball upstream
	rm -rf "$work/musl"
	mkdir -p "$work/musl"
	if [ -n "$musl_source" ]; then
		step "copying musl from $musl_source"
		cp -R "$musl_source/." "$work/musl/"
	else
		tarball=$(ls "$work/sources/musl"/musl_*.orig.tar.gz)
		step "unpacking $(basename "$tarball")"
		tar -xzf "$tarball" -C "$work/musl" --strip-components=1
	fi
	# The source given must be the version that Built-Using will name.
	upstream=${musl_version#*:}
	upstream=${upstream%-*}
	[ "$(cat "$work/musl/VERSION")" = "$upstream" ] ||
		fail "musl source is $(cat "$work/musl/VERSION"), not $upstream"
}

build_musl() {
	local source=$work/musl
	unpack_musl
	patch -s -d "$source" -p1 <"$here/musl-atomics-thumb-attribute.patch"

	step "configuring musl for arm-linux-gnueabi, ARMv5T, static only"
	(cd "$source" && ./configure --target=arm-linux-gnueabi \
		--prefix="$root" --disable-shared \
		CROSS_COMPILE="$cross" CC="${cross}gcc" \
		CFLAGS="${cpu_flags[*]} ${ident_flags[*]} -Os" >"$work/musl-configure.log" 2>&1) ||
		{ tail -20 "$work/musl-configure.log"; exit 1; }
	step "compiling musl ($jobs jobs)"
	stoppable_logged "$work/musl-build.log" make -C "$source" -j"$jobs" ||
		{ tail -20 "$work/musl-build.log"; exit 1; }
	make -C "$source" install >>"$work/musl-build.log" 2>&1
	# Whoever ships an executable linked with musl ships this notice.
	install -D -m 644 "$source/COPYRIGHT" "$root/share/doc/musl/COPYRIGHT"
}

# The libgcc routines that musl and the client call: integer division and
# the soft-float double arithmetic that printf uses.  The assembly versions
# come from gcc's ARM port, 64-bit division from libgcc2.c.
assembly_routines=(udivsi3 divsi3 umodsi3 modsi3 dvmd_lnx clzsi2 clzdi2
	arm_addsubdf3 arm_muldivdf3 arm_cmpdf2 arm_unorddf2 arm_fixdfsi
	arm_fixunsdfsi arm_truncdfsf2 arm_negdf2
	arm_addsubsf3 arm_muldivsf3 arm_cmpsf2 arm_unordsf2 arm_fixsfsi
	arm_fixunssfsi arm_negsf2
	aeabi_lcmp aeabi_ulcmp aeabi_ldivmod aeabi_uldivmod)
c_routines=(udivmoddi4 divmoddi4 udivdi3 divdi3 umoddi3 moddi3
	ashldi3 ashrdi3 lshrdi3 muldi3 negdi2 cmpdi2 ucmpdi2
	fixdfdi fixunsdfdi floatdidf floatundidf)

build_libgcc() {
	local source objects
	step "unpacking libgcc from $gcc_tarball"
	rm -rf "$work/gcc"
	mkdir -p "$work/gcc"
	# Only libgcc and the shared include/ folder are needed.
	tar -xJf "$gcc_tarball" -C "$work/gcc" --strip-components=1 \
		--wildcards '*/libgcc/libgcc2.[ch]' '*/libgcc/config/arm/*' \
		'*/include/longlong.h'
	source=$work/gcc/libgcc

	step "compiling ${#assembly_routines[@]} assembly and ${#c_routines[@]} C routines of libgcc for ARMv5T"
	mkdir -p "$work/libgcc"
	objects=()
	for routine in "${assembly_routines[@]}"; do
		"${cross}gcc" "${cpu_flags[@]}" -c -x assembler-with-cpp \
			-I"$source" -DL_"$routine" -Wa,-mno-warn-deprecated \
			"$source/config/arm/lib1funcs.S" \
			-o "$work/libgcc/$routine.o"
		objects+=("$work/libgcc/$routine.o")
	done
	for routine in "${c_routines[@]}"; do
		"${cross}gcc" "${cpu_flags[@]}" "${ident_flags[@]}" -O2 -fomit-frame-pointer \
			-fno-stack-protector -nostdinc \
			-isystem "$("${cross}gcc" -print-file-name=include)" \
			-I"$here/libgcc-config" -I"$source" -I"$work/gcc/include" \
			-DIN_LIBGCC2 -DL_"$routine" -c "$source/libgcc2.c" \
			-o "$work/libgcc/$routine.o"
		objects+=("$work/libgcc/$routine.o")
	done
	rm -f "$root/lib/libgcc.a"
	"${cross}ar" rcs "$root/lib/libgcc.a" "${objects[@]}"
}

record_versions() {
	printf 'musl %s\n%s %s\n' "$musl_version" "$gcc_name" "$gcc_version" \
		>"$root/source-versions"
}

for tool in "${cross}gcc" "${cross}ar" patch make; do
	command -v "$tool" >/dev/null ||
		{ echo "sysroot/build-sysroot.sh: $tool is not installed" >&2; exit 1; }
done
build_musl
build_libgcc
record_versions
finish_build
