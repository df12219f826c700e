// SPDX-License-Identifier: MIT
#include "open_devices.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MFD_NOEXEC_SEAL
#define MFD_NOEXEC_SEAL 0x0008U
#endif

namespace {

// Every close of an open file, a reopen through /proc, and nothing else.
constexpr uint32_t watched_events = IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_OPEN;

// An empty memory file that nobody can write, grow or unseal.  Returns -1
// with errno set.
int make_memory_file()
{
	const unsigned int flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
	// A system may refuse memory files that could be executed.
	int fd = memfd_create("adder", flags | MFD_NOEXEC_SEAL);

	if (fd < 0 && errno == EINVAL) // before Linux 6.3
		fd = memfd_create("adder", flags);
	if (fd < 0)
		return -1;
	if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE |
					   F_SEAL_SEAL) != 0) {
		int error = errno;
		close(fd);
		errno = error;
		return -1;
	}
	return fd;
}

// Opens the file behind our descriptor fd again, as open_flags ask: its
// own open file, with the process's access mode and status flags.
int reopen(int fd, int open_flags)
{
	char link[64];

	snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	return open(link, open_flags | O_CLOEXEC);
}

bool identify(int fd, struct stat *status)
{
	return fstat(fd, status) == 0;
}

} // namespace

bool open_devices_init(open_devices *table)
{
	struct stat status;

	table->hangups = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	if (table->hangups < 0)
		return false;
	table->node = make_memory_file();
	if (table->node < 0 || !identify(table->node, &status))
		return false;
	table->memory_fs = status.st_dev;
	table->node_inode = status.st_ino;
	return true;
}

int open_devices_make(uint64_t open_flags, ino_t *key)
{
	const int kept = O_ACCMODE | O_APPEND | O_NONBLOCK | O_SYNC;
	struct stat status;

	int made = make_memory_file();
	if (made < 0)
		return -1;
	// Our first file closes before the watch begins, so that the only
	// files the watch sees are the process's.
	int file = reopen(made, static_cast<int>(open_flags) & kept);
	close(made);
	if (file < 0 || !identify(file, &status)) {
		int error = errno;
		if (file >= 0)
			close(file);
		errno = error;
		return -1;
	}
	*key = status.st_ino;
	return file;
}

bool open_devices_add(open_devices *table, int file, ino_t key)
{
	char link[64];

	snprintf(link, sizeof(link), "/proc/self/fd/%d", file);
	int watch = inotify_add_watch(table->hangups, link, watched_events);
	if (watch < 0) {
		// The user's inotify watches (fs.inotify.max_user_watches)
		// bound the opens held at once, as the system's files would.
		if (errno == ENOSPC)
			errno = ENFILE;
		return false;
	}
	table->watches[watch] = key;
	table->devices[key] = open_device{ -1, watch, 1, {} };
	return true;
}

int open_devices_path(const open_devices *table)
{
	char link[64];

	// The kernel hands over no O_PATH file: a file open for reading
	// stands for one, and the supervisor refuses requests on it.
	snprintf(link, sizeof(link), "/proc/self/fd/%d", table->node);
	return open(link, O_RDONLY | O_CLOEXEC);
}

void open_devices_handed_over(open_devices *table, ino_t key, int fd)
{
	auto found = table->devices.find(key);
	if (found != table->devices.end())
		found->second.fd = fd;
}

// The kernel ends a watch itself when its inode goes, with the last close
// of the file (or ours, when it was not handed over): nothing to remove.
void open_devices_forget(open_devices *table, ino_t key)
{
	auto found = table->devices.find(key);
	if (found == table->devices.end())
		return;
	table->watches.erase(found->second.watch);
	table->devices.erase(found);
}

ino_t open_devices_key(const open_devices *table, pid_t pid, int fd)
{
	char link[64];
	struct stat status;

	snprintf(link, sizeof(link), "/proc/%d/fd/%d", pid, fd);
	if (stat(link, &status) != 0)
		return 0;
	if (status.st_dev != table->memory_fs) {
		errno = 0;
		return 0;
	}
	return status.st_ino;
}

open_device *open_devices_find(open_devices *table, ino_t key,
			       bool *names_node)
{
	if (key == 0) {
		*names_node = false;
		return nullptr;
	}
	if (key == table->node_inode) {
		*names_node = true;
		return nullptr;
	}
	auto found = table->devices.find(key);
	*names_node = found != table->devices.end();
	return *names_node ? &found->second : nullptr;
}

// The opens whose files have all been closed, by descriptor number and key.
static void read_closes(open_devices *table,
			std::vector<std::pair<int, ino_t>> *gone)
{
	alignas(inotify_event) char buffer[4096];
	ssize_t length;

	while ((length = read(table->hangups, buffer, sizeof(buffer))) > 0) {
		for (ssize_t at = 0; at < length;) {
			const inotify_event *event =
				reinterpret_cast<const inotify_event *>(buffer + at);
			at += static_cast<ssize_t>(sizeof(*event) + event->len);
			auto watch = table->watches.find(event->wd);
			// The watch's own end comes after its last close.
			if (watch == table->watches.end() ||
			    (event->mask & IN_IGNORED))
				continue;
			open_device &device = table->devices[watch->second];
			device.files += (event->mask & IN_OPEN) ? 1 : -1;
			if (device.files == 0)
				gone->push_back({ device.fd, watch->second });
		}
	}
}

void open_devices_sweep(open_devices *table,
			void (*released)(const open_device &, void *),
			void *context)
{
	std::vector<std::pair<int, ino_t>> gone;

	read_closes(table, &gone);
	// In the order of the opens, so that a log reads the same each run.
	std::sort(gone.begin(), gone.end());
	for (const auto &entry : gone) {
		const open_device &device = table->devices[entry.second];
		if (device.fd >= 0)
			released(device, context);
		open_devices_forget(table, entry.second);
	}
}
