// SPDX-License-Identifier: MIT
// Reading and writing another process's memory, and what /proc tells of
// its files, as the supervisor needs to for a process stopped in a system
// call.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

bool read_process_memory(pid_t pid, uint64_t address, void *buffer,
			 size_t size);
bool write_process_memory(pid_t pid, uint64_t address, const void *buffer,
			  size_t size);

// A NUL-terminated string of at most max_size bytes; false if unreadable
// or unterminated.
bool read_process_string(pid_t pid, uint64_t address, size_t max_size,
			 std::string *text);

// The directory that process pid names by directory, resolved as the
// kernel would for it with openat2's resolve flags: from its root when
// absolute (unless resolve is scoped to dirfd), else from its working
// directory (dirfd AT_FDCWD) or the directory that dirfd is; an empty
// name is that directory itself.  An O_PATH descriptor, or -1 with errno
// set: then the kernel's own walk fails there too, as resolve asks.
int open_process_directory(pid_t pid, int dirfd, const std::string &directory,
			   uint64_t resolve);
