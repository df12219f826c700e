# SPDX-License-Identifier: MIT
# Cross build for 32-bit little-endian ARM Linux, ARMv5T, soft-float EABI,
# statically linked against the musl sysroot that sysroot/build-sysroot.sh makes.
#
#	cmake -S . -B build/armv5t -DCMAKE_TOOLCHAIN_FILE=cmake/armv5t-musl.cmake \
#	      -DARMV5T_SYSROOT=build/sysroot-armv5t/root
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ARMV5T_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/sysroot-armv5t/root"
	CACHE PATH "musl sysroot built by sysroot/build-sysroot.sh")
get_filename_component(ARMV5T_SYSROOT "${ARMV5T_SYSROOT}" ABSOLUTE)
# try_compile projects read this file again and need the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARMV5T_SYSROOT)
if(NOT EXISTS "${ARMV5T_SYSROOT}/lib/libc.a")
	message(FATAL_ERROR "no ARMv5T sysroot at ${ARMV5T_SYSROOT}: run sysroot/build-sysroot.sh")
endif()

set(cross arm-linux-gnueabi-)
set(CMAKE_C_COMPILER ${cross}gcc)
set(CMAKE_CXX_COMPILER ${cross}g++)
set(CMAKE_STRIP ${cross}strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${cross}objdump CACHE FILEPATH "")
set(CMAKE_READELF ${cross}readelf CACHE FILEPATH "")

# Only musl's headers and the compiler's own (stdarg.h and the like): the
# client includes C headers alone, so the cross g++'s C++ library, built for
# glibc, stays out.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
	OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)

set(cpu_flags "-march=armv5t -marm -mfloat-abi=soft")
set(include_flags "-nostdinc -isystem ${ARMV5T_SYSROOT}/include -isystem ${gcc_include}")
# Debug information names the sysroot's headers by a path that is the same
# in every clone, and no object carries the compiler's version string
# (.comment), as the sysroot's do not.
set(output_flags "-ffile-prefix-map=${ARMV5T_SYSROOT}=/armv5t-sysroot -fno-ident")
set(CMAKE_C_FLAGS_INIT "${cpu_flags} ${include_flags} ${output_flags}")
set(CMAKE_CXX_FLAGS_INIT "${cpu_flags} ${include_flags} ${output_flags} -ffunction-sections -fdata-sections")
# Segments aligned to 4 KiB pages, as binutils before 2.44 aligned them
# for ARM: 2.44's 64 KiB would pad the executable from 29 KB to 66 KB.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -nostdlib -Wl,--gc-sections -Wl,--build-id=none -Wl,-z,max-page-size=4096")

# musl's start files around the objects; its C library and the ARMv5T
# libgcc routines after them.
set(startfiles "${ARMV5T_SYSROOT}/lib/crt1.o ${ARMV5T_SYSROOT}/lib/crti.o")
set(runtime "-Wl,--start-group ${ARMV5T_SYSROOT}/lib/libc.a ${ARMV5T_SYSROOT}/lib/libgcc.a -Wl,--end-group ${ARMV5T_SYSROOT}/lib/crtn.o")
foreach(lang C CXX)
	set(CMAKE_${lang}_LINK_EXECUTABLE
		"<CMAKE_${lang}_COMPILER> <FLAGS> <CMAKE_${lang}_LINK_FLAGS> <LINK_FLAGS> ${startfiles} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${runtime}")
endforeach()

set(CMAKE_FIND_ROOT_PATH ${ARMV5T_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# What holds only for this build (its ELF tags, the instruction scan, the
# system calls, the notices it installs) is tested and installed only when
# this is set.
set(ADDER_ARMV5T_MUSL ON)

# ARM926EJ-S: an ARMv5 core.  qemu-arm runs the tests' ARM executables.
# qemu-arm-static where the release still has it (bookworm, trixie);
# forky's qemu-user has only qemu-arm, itself static.
find_program(ADDER_QEMU_ARM NAMES qemu-arm-static qemu-arm)
if(NOT ADDER_QEMU_ARM)
	set(ADDER_QEMU_ARM qemu-arm-static)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${ADDER_QEMU_ARM} -cpu arm926)
