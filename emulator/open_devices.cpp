// SPDX-License-Identifier: MIT
#include "open_devices.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include "process_memory.h"

namespace {

const char epoll_link[] = "anon_inode:[eventpoll]";

// The items of an epoll instance as fdinfo lists them:
//	tfd:        5 events:       19 data:          2a  pos:0 ino:1f sdev:c
bool item_data(const std::string &line, uint64_t *data)
{
	return line.compare(0, 4, "tfd:") == 0 &&
	       sscanf(line.c_str(), "tfd: %*d events: %*x data: %" SCNx64,
		      data) == 1;
}

// What follows "ino:" on the marker's line: its inode and file system.
std::string marker_part(const std::string &line)
{
	size_t at = line.find(" ino:");
	return at == std::string::npos ? std::string() : line.substr(at);
}

bool read_fdinfo(pid_t pid, int fd, std::string *text)
{
	char path[64];

	snprintf(path, sizeof(path), "/proc/%d/fdinfo/%d", pid, fd);
	return read_small_file(path, text);
}

template <typename Visit> void for_each_line(const std::string &text, Visit visit)
{
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		visit(text.substr(start, end - start));
		start = end + 1;
	}
}

int new_instance(const open_devices &table, uint64_t cookie)
{
	int instance = epoll_create1(EPOLL_CLOEXEC);
	if (instance < 0)
		return -1;
	epoll_event event = {};
	event.events = EPOLLIN;
	event.data.u64 = cookie;
	if (epoll_ctl(instance, EPOLL_CTL_ADD, table.marker, &event) != 0) {
		int error = errno;
		close(instance);
		errno = error;
		return -1;
	}
	return instance;
}

} // namespace

bool open_devices_init(open_devices *table)
{
	int ends[2];

	if (pipe2(ends, O_CLOEXEC) != 0)
		return false;
	// With no writer the marker always reads as hung up, so a device
	// descriptor always polls readable, as a driver without poll does.
	close(ends[1]);
	table->marker = ends[0];
	table->watcher = epoll_create1(EPOLL_CLOEXEC);
	if (table->watcher < 0)
		return false;

	// Learn how fdinfo shows the marker from an instance of our own.
	int probe = new_instance(*table, 0);
	std::string text;
	bool known = probe >= 0 && read_fdinfo(getpid(), probe, &text);
	if (probe >= 0)
		close(probe);
	for_each_line(text, [table](const std::string &line) {
		uint64_t data;
		if (item_data(line, &data))
			table->marker_signature = marker_part(line);
	});
	if (!known || table->marker_signature.empty()) {
		errno = ENOTSUP;
		return false;
	}
	return true;
}

int open_devices_add(open_devices *table, uint64_t *cookie)
{
	*cookie = table->next_cookie++;
	int instance = new_instance(*table, *cookie);
	if (instance < 0)
		return -1;
	epoll_event event = {};
	event.data.u64 = *cookie;
	if (epoll_ctl(table->watcher, EPOLL_CTL_ADD, instance, &event) != 0) {
		int error = errno;
		close(instance);
		errno = error;
		return -1;
	}
	table->devices[*cookie] = open_device{ -1, {} };
	return instance;
}

void open_devices_handed_over(open_devices *table, uint64_t cookie, int fd)
{
	auto found = table->devices.find(cookie);
	if (found != table->devices.end())
		found->second.fd = fd;
}

void open_devices_forget(open_devices *table, uint64_t cookie)
{
	table->devices.erase(cookie);
}

open_device *open_devices_find(open_devices *table, pid_t pid, int fd)
{
	char link[64];
	std::string target, text;

	snprintf(link, sizeof(link), "/proc/%d/fd/%d", pid, fd);
	if (!read_link(link, &target) || target != epoll_link ||
	    !read_fdinfo(pid, fd, &text))
		return nullptr;

	open_device *device = nullptr;
	for_each_line(text, [table, &device](const std::string &line) {
		uint64_t cookie;
		if (!device && item_data(line, &cookie) &&
		    marker_part(line) == table->marker_signature) {
			auto found = table->devices.find(cookie);
			if (found != table->devices.end())
				device = &found->second;
		}
	});
	return device;
}

void open_devices_sweep(open_devices *table,
			void (*released)(const open_device &, void *),
			void *context)
{
	std::string text;
	std::unordered_set<uint64_t> alive;

	if (table->devices.empty() ||
	    !read_fdinfo(getpid(), table->watcher, &text))
		return;
	for_each_line(text, [&alive](const std::string &line) {
		uint64_t cookie;
		if (item_data(line, &cookie))
			alive.insert(cookie);
	});
	// In the order of the opens, so that a log reads the same each run.
	std::vector<uint64_t> gone;
	for (const auto &entry : table->devices)
		if (!alive.count(entry.first))
			gone.push_back(entry.first);
	std::sort(gone.begin(), gone.end());
	for (uint64_t cookie : gone) {
		const open_device &device = table->devices[cookie];
		if (device.fd >= 0)
			released(device, context);
		table->devices.erase(cookie);
	}
}
