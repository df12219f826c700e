# SPDX-License-Identifier: MIT
# The ARM executable is the same bytes wherever, whenever and by whomever it
# is built: the client is built again from a copy of the tree at another
# path, with another umask and time zone and other file times, and compared
# with this build's.  Debug builds too, from two copies with two sysroot
# paths, since debug information is where paths would show.
# (make reproducible compares whole release builds and the Debian package.)
# copy_tree DIR: the files a build of the client reads, with new times.
copy_tree()
{
	mkdir -p "$1"
	cp -R "$SOURCE_DIR/CMakeLists.txt" "$SOURCE_DIR/LICENSE" \
	    "$SOURCE_DIR/cmake" "$SOURCE_DIR/src" "$1/"
	find "$1" -exec touch -d '2001-02-03 04:05:06' {} +
}

# build_copy DIR UMASK TZ SYSROOT TYPE: a client-only build of a new copy.
build_copy()
{
	copy_tree "$1"
	(
		umask "$2"
		export TZ="$3"
		cmake -S "$1" -B "$1/build" -DBUILD_TESTING=OFF \
		    -DCMAKE_TOOLCHAIN_FILE="$1/cmake/armv5t-musl.cmake" \
		    -DARMV5T_SYSROOT="$4" -DCMAKE_BUILD_TYPE="$5" &&
		    cmake --build "$1/build"
	) >"$scratch/copy.log" 2>&1 || { cat "$scratch/copy.log" >&2; return 1; }
}

release_elsewhere()
{
	copy=$scratch/another/place/for/adder
	build_copy "$copy" 077 Pacific/Kiritimati "$ARMV5T_SYSROOT" MinSizeRel &&
	    same_bytes "$(dirname "$CLIENT")" "$copy/build" user_application
}

debug_twice()
{
	cp -R "$ARMV5T_SYSROOT" "$scratch/sysroot-copy"
	build_copy "$scratch/a" 022 UTC "$ARMV5T_SYSROOT" Debug &&
	    build_copy "$scratch/b/longer/path" 027 America/St_Johns \
		"$scratch/sysroot-copy" Debug &&
	    same_bytes "$scratch/a/build" "$scratch/b/longer/path/build" \
		user_application
}

testing "release build elsewhere: same executable, same stripped form" 0 \
    "same      user_application\nsame      user_application, stripped\n" \
    release_elsewhere
testing "debug builds in two places: same executable, same stripped form" 0 \
    "same      user_application\nsame      user_application, stripped\n" \
    debug_twice
