// SPDX-License-Identifier: MIT
#include "process_memory.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

// Copies bytes between this process and another with process_vm_readv and process_vm_writev, and
// opens directories as the other process sees them, through its /proc links. A transfer succeeds
// only when the full size has moved, so a partial copy returns false although the destination may
// already have changed. The string reader and the 32-bit accessors at the end are built on these
// two transfers.
bool read_process_memory(pid_t pid, uint64_t address, void *buffer,
			 size_t size)
{
	iovec local = { buffer, size };
	iovec remote = { reinterpret_cast<void *>(address), size };

	return process_vm_readv(pid, &local, 1, &remote, 1, 0) ==
	       static_cast<ssize_t>(size);
}

bool write_process_memory(pid_t pid, uint64_t address, const void *buffer,
			  size_t size)
{
	iovec local = { const_cast<void *>(buffer), size };
	iovec remote = { reinterpret_cast<void *>(address), size };

	return process_vm_writev(pid, &local, 1, &remote, 1, 0) ==
	       static_cast<ssize_t>(size);
}

bool read_process_string(pid_t pid, uint64_t address, size_t max_size,
			 std::string *text)
{
	static const uint64_t page_size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));

	text->clear();
	// Page by page, so that a string ending just before an unmapped page
	// is still read whole.
	while (text->size() < max_size) {
		char chunk[4096];
		// Bytes left in the current page, so that one read never crosses into the next: with
		// 4096-byte pages, address 0x1ffa gives room 6, and the next round starts at 0x2000.
		uint64_t room = page_size - address % page_size;
		size_t size = room < sizeof(chunk) ? room : sizeof(chunk);

		if (!read_process_memory(pid, address, chunk, size))
			return false;
		for (size_t i = 0; i < size; i++) {
			if (chunk[i] == '\0')
				return true;
			text->push_back(chunk[i]);
		}
		address += size;
	}
	return false;
}

static int open_directory_at(int base, const char *path, uint64_t resolve)
{
	open_how how = {};

	how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
	how.resolve = resolve;
	return static_cast<int>(syscall(SYS_openat2, base, path, &how, sizeof(how)));
}

int open_process_directory(pid_t pid, int dirfd, const std::string &directory,
			   uint64_t resolve)
{
	// Scoped to dirfd, an absolute path is refused (beneath) or starts
	// at dirfd (in root), as the kernel does from there.
	bool scoped = resolve & (RESOLVE_BENEATH | RESOLVE_IN_ROOT);
	bool absolute = !directory.empty() && directory[0] == '/' && !scoped;
	char link[64];

	if (absolute)
		snprintf(link, sizeof(link), "/proc/%d/root", pid);
	else if (dirfd == AT_FDCWD)
		snprintf(link, sizeof(link), "/proc/%d/cwd", pid);
	else
		snprintf(link, sizeof(link), "/proc/%d/fd/%d", pid, dirfd);
	// The /proc entry is itself a magic link, so a plain open follows it, outside the ban on such
	// links below.
	int base = open(link, O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (base < 0)
		return -1;
	// A magic link such as /proc/self/cwd would be the emulator's own.
	resolve |= RESOLVE_NO_MAGICLINKS | (absolute ? RESOLVE_IN_ROOT : 0);
	// openat2 fails with ENOENT on an empty path, so "." stands for the base directory.
	int fd = open_directory_at(base, directory.empty() ? "." : directory.c_str(),
				   resolve);
	// close may overwrite errno, which has to describe the openat2 failure.
	int error = errno;
	close(base);
	errno = error;
	return fd;
}
