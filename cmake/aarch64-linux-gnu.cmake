# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM Linux with Debian's aarch64 cross compiler,
# every program linked statically against glibc: the device emulator and
# the test programs, for an arm64 board that has no C library of its own.
# libseccomp comes from Debian's arm64 packages, unpacked by
# scripts/debian-unpack.sh.
#
#	cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#	      -DAARCH64_PACKAGES=build/packages-arm64/root
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(AARCH64_PACKAGES "${CMAKE_CURRENT_LIST_DIR}/../build/packages-arm64/root"
	CACHE PATH "Debian's arm64 libseccomp packages, unpacked")
get_filename_component(AARCH64_PACKAGES "${AARCH64_PACKAGES}" ABSOLUTE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AARCH64_PACKAGES)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# pkg-config finds the unpacked libseccomp and prefixes its paths.
set(ENV{PKG_CONFIG_LIBDIR} "${AARCH64_PACKAGES}/usr/lib/aarch64-linux-gnu/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${AARCH64_PACKAGES}")

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu "${AARCH64_PACKAGES}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
