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

// A watch must ask for some event; a memory file is never moved, so the
// only event a watch gives is its end (IN_IGNORED), once the inode goes.
constexpr uint32_t watched_events = IN_MOVE_SELF;

// What fs.inotify.max_queued_events is when it cannot be read.
constexpr int usual_queued_events = 16384;

uint64_t watch_key(int queue, int watch)
{
	return static_cast<uint64_t>(queue) << 32 | static_cast<uint32_t>(watch);
}

// Watches a queue may hold: one fewer than the events the kernel queues
// for it, the last place being its overflow's.
int most_watches_of_a_queue()
{
	FILE *limit = fopen("/proc/sys/fs/inotify/max_queued_events", "re");
	int events = 0;

	if (limit) {
		if (fscanf(limit, "%d", &events) != 1)
			events = 0;
		fclose(limit);
	}
	if (events < 2)
		events = usual_queued_events;
	return events - 1;
}

// The queue with room for another watch, a new one if none has; -1 with
// errno set.
int queue_with_room(open_devices *table)
{
	for (size_t i = 0; i < table->queues.size(); i++)
		if (table->queues[i].watches < table->most_watches)
			return static_cast<int>(i);
	int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	if (fd < 0)
		return -1;
	table->queues.push_back({ fd, 0 });
	return static_cast<int>(table->queues.size() - 1);
}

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

	table->most_watches = most_watches_of_a_queue();
	if (queue_with_room(table) < 0)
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
	int queue = queue_with_room(table);
	int watch = queue < 0 ? -1
			      : inotify_add_watch(table->queues[queue].fd, link,
						  watched_events);
	if (watch < 0) {
		// The user's inotify watches and instances
		// (fs.inotify.max_user_watches, max_user_instances) bound the
		// opens held at once, as the system's files would.
		if (errno == ENOSPC || errno == EMFILE)
			errno = ENFILE;
		return false;
	}
	table->queues[queue].watches++;
	table->watches[watch_key(queue, watch)] = key;
	table->devices[key] = open_device{ -1, queue, watch, {} };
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
	table->watches.erase(watch_key(found->second.queue, found->second.watch));
	table->queues[found->second.queue].watches--;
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

// After an overflow the kernel has dropped events: the watches it still
// holds (in /proc's view of the instance) are the opens still there.
// False if that view cannot be read (the emulator out of descriptors).
static bool read_live_watches(int fd, std::vector<int> *live)
{
	char name[64], line[512];
	unsigned int watch;

	snprintf(name, sizeof(name), "/proc/self/fdinfo/%d", fd);
	FILE *info = fopen(name, "re");
	if (!info)
		return false;
	while (fgets(line, sizeof(line), info))
		if (sscanf(line, "inotify wd:%x", &watch) == 1)
			live->push_back(static_cast<int>(watch));
	bool read_whole = !ferror(info);
	fclose(info);
	return read_whole;
}

static void add_gone(const open_devices *table, ino_t key,
		     std::vector<std::pair<int, ino_t>> *gone)
{
	gone->push_back({ table->devices.at(key).fd, key });
}

// Until the watches still held can be read, only the ends that were read
// are released, and the lost ones are looked for again at the next sweep:
// none that is still open is taken for gone.
static void find_lost_closes(open_devices *table, int queue,
			     std::vector<std::pair<int, ino_t>> *gone)
{
	std::vector<int> live;

	if (!read_live_watches(table->queues[queue].fd, &live))
		return;
	table->queues[queue].events_lost = false;
	// Those whose end was read are no longer watched either.
	gone->clear();
	std::sort(live.begin(), live.end());
	for (const auto &device : table->devices)
		if (device.second.queue == queue &&
		    !std::binary_search(live.begin(), live.end(), device.second.watch))
			add_gone(table, device.first, gone);
}

// The opens whose files have all gone, by descriptor number and key.
static void read_closes(open_devices *table, int queue,
			std::vector<std::pair<int, ino_t>> *gone)
{
	alignas(inotify_event) char buffer[4096];
	ssize_t length;

	while ((length = read(table->queues[queue].fd, buffer, sizeof(buffer))) > 0) {
		for (ssize_t at = 0; at < length;) {
			const inotify_event *event =
				reinterpret_cast<const inotify_event *>(buffer + at);
			at += static_cast<ssize_t>(sizeof(*event) + event->len);
			if (event->mask & IN_Q_OVERFLOW) {
				table->queues[queue].events_lost = true;
				continue;
			}
			auto watch = table->watches.find(watch_key(queue, event->wd));
			if (watch != table->watches.end() && (event->mask & IN_IGNORED))
				add_gone(table, watch->second, gone);
		}
	}
	if (table->queues[queue].events_lost)
		find_lost_closes(table, queue, gone);
}

void open_devices_sweep(open_devices *table,
			void (*released)(const open_device &, void *),
			void *context)
{
	std::vector<std::pair<int, ino_t>> gone;

	for (size_t queue = 0; queue < table->queues.size(); queue++) {
		std::vector<std::pair<int, ino_t>> ended;
		read_closes(table, static_cast<int>(queue), &ended);
		gone.insert(gone.end(), ended.begin(), ended.end());
	}
	// In the order of the opens, so that a log reads the same each run.
	std::sort(gone.begin(), gone.end());
	for (const auto &entry : gone) {
		const open_device &device = table->devices[entry.second];
		if (device.fd >= 0)
			released(device, context);
		open_devices_forget(table, entry.second);
	}
}
