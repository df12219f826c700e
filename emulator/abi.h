// SPDX-License-Identifier: MIT
// The architectures whose processes the emulator serves on this machine,
// and how each lays out the stat structures the emulator writes for them.
#pragma once

#include <cstddef>
#include <cstdint>

struct field_place {
	int offset;
	int size; // 0: the structure has no such field
};

// The order of stat_layout.c's tables.
struct stat_layout {
	int size; // 0: the architecture has no such structure
	field_place dev, ino, mode, nlink, uid, gid, rdev, size_in_bytes,
		blksize, blocks, atime, mtime, ctime, old_ino;
};

struct served_abi {
	uint32_t seccomp_arch; // as libseccomp and the kernel's audit name it
	const char *name;
	stat_layout stat;   // struct stat of stat, lstat, fstat, newfstatat
	stat_layout stat64; // struct stat64 of stat64, ..., fstatat64
};

// Native first.
extern const served_abi served_abis[];
extern const size_t served_abi_count;

// nullptr for an architecture the emulator does not serve.
const served_abi *served_abi_for(uint32_t seccomp_arch);
