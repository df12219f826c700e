// Reading and writing another process's memory and descriptors, as the
// supervisor needs to for a process stopped in a system call.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

#include "adder_device.h"

// A file as the kernel identifies it; two descriptors share one when
// they refer to the same open file.
struct file_identity {
	dev_t device;
	ino_t inode;
};

bool read_process_memory(pid_t pid, uint64_t address, void *buffer,
			 size_t size);
bool write_process_memory(pid_t pid, uint64_t address, const void *buffer,
			  size_t size);

// A NUL-terminated string of at most max_size bytes; false if unreadable
// or unterminated.
bool read_process_string(pid_t pid, uint64_t address, size_t max_size,
			 std::string *text);

// What descriptor fd of process pid refers to; false if it is not open.
bool process_descriptor_identity(pid_t pid, int fd, file_identity *identity);

// The absolute, lexically normalised form of path as process pid would
// resolve it relative to directory descriptor dirfd (or its working
// directory for AT_FDCWD).  Symbolic links are not followed.
bool process_absolute_path(pid_t pid, int dirfd, const std::string &path,
			   std::string *absolute);

// 32-bit accessors in the form the device model takes.
caller_memory process_caller_memory(pid_t *pid);
