#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the ARMv5T C library (musl) and the few compiler runtime routines
# the client needs (libgcc), both from Debian's source packages, into a
# sysroot that cmake/armv5t-musl.cmake links against.
#
#	sysroot/build-sysroot.sh DIR
#
# DIR/root receives include/ and lib/, musl's copyright notice
# (share/doc/musl/COPYRIGHT) and the versions of the two source packages
# (source-versions: "PACKAGE VERSION" lines, for a package's Built-Using);
# the downloads and the build stay in DIR too.  A finished sysroot is kept
# and not built again unless this script or its inputs change.
set -euo pipefail

if [ $# -ne 1 ]; then
	echo "usage: sysroot/build-sysroot.sh DIR" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
root=$work/root
stamp=$root/.complete
cross=arm-linux-gnueabi-
cpu_flags=(-march=armv5t -marm -mfloat-abi=soft)
# No compiler version string (.comment) in the objects or the executable.
ident_flags=(-fno-ident)
jobs=$(nproc)

# shellcheck source=scripts/cached-build.sh
. "$here/../scripts/cached-build.sh"
# What the sysroot is built from; any change means a rebuild.
begin_build "ARMv5T sysroot" "$stamp" "$(fingerprint "$here/build-sysroot.sh" \
	"$here"/*.patch "$here"/libgcc-config/*)"

fetch() {
	local package=$1
	if ! ls "$work/sources/$package"/*.dsc >/dev/null 2>&1; then
		step "downloading the $package source package"
		rm -rf "$work/sources/$package"
		"$here/../scripts/debian-fetch.sh" source "$package" \
			"$work/sources/$package" >/dev/null
	fi
}

build_musl() {
	local tarball source
	tarball=$(ls "$work/sources/musl"/musl_*.orig.tar.gz)
	step "unpacking $(basename "$tarball")"
	rm -rf "$work/musl"
	mkdir -p "$work/musl"
	tar -xzf "$tarball" -C "$work/musl" --strip-components=1
	source=$work/musl
	patch -s -d "$source" -p1 <"$here/musl-atomics-thumb-attribute.patch"

	step "configuring musl for arm-linux-gnueabi, ARMv5T, static only"
	(cd "$source" && ./configure --target=arm-linux-gnueabi \
		--prefix="$root" --disable-shared \
		CROSS_COMPILE="$cross" CC="${cross}gcc" \
		CFLAGS="${cpu_flags[*]} ${ident_flags[*]} -Os" >"$work/musl-configure.log" 2>&1) ||
		{ tail -20 "$work/musl-configure.log"; exit 1; }
	step "compiling musl ($jobs jobs)"
	make -C "$source" -j"$jobs" >"$work/musl-build.log" 2>&1 ||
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
	local tarball inner source objects
	tarball=$(ls "$work/sources/gcc-12"/gcc-12_*.orig.tar.gz)
	step "unpacking libgcc from $(basename "$tarball")"
	rm -rf "$work/gcc"
	mkdir -p "$work/gcc"
	# The Debian tarball holds the upstream one; only libgcc and the
	# shared include/ folder are needed from it.
	inner=$(tar -tzf "$tarball" | grep -E '/gcc-[0-9.]+-dfsg\.tar\.xz$')
	tar -xzf "$tarball" -C "$work/gcc" "$inner"
	tar -xJf "$work/gcc/$inner" -C "$work/gcc" --strip-components=1 \
		--wildcards '*/libgcc/libgcc2.[ch]' '*/libgcc/config/arm/*' \
		'*/include/longlong.h'
	rm -rf "$work/gcc/${inner%%/*}"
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

# The source packages' versions, as their .dsc files give them.
record_versions() {
	local package
	for package in musl gcc-12; do
		printf '%s %s\n' "$package" "$(sed -n 's/^Version: //p' \
			"$work/sources/$package"/*.dsc)"
	done >"$root/source-versions"
}

for tool in "${cross}gcc" "${cross}ar" patch make; do
	command -v "$tool" >/dev/null ||
		{ echo "sysroot/build-sysroot.sh: $tool is not installed" >&2; exit 1; }
done
fetch musl
fetch gcc-12
build_musl
build_libgcc
record_versions
finish_build
