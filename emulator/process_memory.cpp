// SPDX-License-Identifier: MIT
#include "process_memory.h"

#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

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
	const uint64_t page_size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));

	text->clear();
	// Page by page, so that a string ending just before an unmapped page
	// is still read whole.
	while (text->size() < max_size) {
		char chunk[4096];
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

static bool read_link(const char *link, std::string *target)
{
	char buffer[PATH_MAX];
	ssize_t length = readlink(link, buffer, sizeof(buffer));

	if (length < 0 || static_cast<size_t>(length) >= sizeof(buffer))
		return false;
	target->assign(buffer, static_cast<size_t>(length));
	return true;
}

bool process_path(pid_t pid, int dirfd, const std::string &path,
		  std::string *absolute)
{
	if (!path.empty() && path[0] == '/') {
		*absolute = path;
		return true;
	}

	char link[64];
	std::string base;

	if (dirfd == AT_FDCWD)
		snprintf(link, sizeof(link), "/proc/%d/cwd", pid);
	else
		snprintf(link, sizeof(link), "/proc/%d/fd/%d", pid, dirfd);
	if (!read_link(link, &base))
		return false;
	*absolute = base + "/" + path;
	return true;
}

static bool read_value(void *context, uint64_t address, int32_t *value)
{
	return read_process_memory(*static_cast<pid_t *>(context), address,
				   value, sizeof(*value));
}

static bool write_value(void *context, uint64_t address, int32_t value)
{
	return write_process_memory(*static_cast<pid_t *>(context), address,
				    &value, sizeof(value));
}

caller_memory process_caller_memory(pid_t *pid)
{
	return caller_memory{ read_value, write_value, pid };
}
