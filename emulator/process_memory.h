// SPDX-License-Identifier: MIT
// Reading and writing another process's memory, and what /proc tells of
// its files, as the supervisor needs to for a process stopped in a system
// call.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

#include "adder_device.h"

bool read_process_memory(pid_t pid, uint64_t address, void *buffer,
			 size_t size);
bool write_process_memory(pid_t pid, uint64_t address, const void *buffer,
			  size_t size);

// A NUL-terminated string of at most max_size bytes; false if unreadable
// or unterminated.
bool read_process_string(pid_t pid, uint64_t address, size_t max_size,
			 std::string *text);

// path as process pid would start to resolve it: itself when absolute,
// else after its working directory (dirfd AT_FDCWD) or the directory
// that dirfd names.  Not normalised.
bool process_path(pid_t pid, int dirfd, const std::string &path,
		  std::string *absolute);

// 32-bit accessors in the form the device model takes.
caller_memory process_caller_memory(pid_t *pid);
