// SPDX-License-Identifier: MIT
#include "open_devices.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening socket under an address the kernel picks, and a socket
// connected to it.  Returns false with errno set.
bool make_pair(int *listening, int *peer)
{
	sockaddr_un address = {};
	socklen_t length = sizeof(sa_family_t);

	*peer = -1;
	*listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (*listening < 0)
		return false;
	address.sun_family = AF_UNIX;
	// An address of the family alone asks the kernel for a unique one.
	bool made = bind(*listening, reinterpret_cast<sockaddr *>(&address),
			 length) == 0 &&
		    listen(*listening, 1) == 0;
	length = sizeof(address);
	made = made && getsockname(*listening,
				   reinterpret_cast<sockaddr *>(&address),
				   &length) == 0;
	if (made) {
		*peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		made = *peer >= 0 &&
		       connect(*peer, reinterpret_cast<sockaddr *>(&address),
			       length) == 0;
	}
	if (!made) {
		int error = errno;
		close(*listening);
		if (*peer >= 0)
			close(*peer);
		errno = error;
	}
	return made;
}

} // namespace

bool open_devices_init(open_devices *table)
{
	table->hangups = epoll_create1(EPOLL_CLOEXEC);
	return table->hangups >= 0;
}

int open_devices_add(open_devices *table, ino_t *key)
{
	int listening, peer;
	struct stat status;

	if (!make_pair(&listening, &peer))
		return -1;
	epoll_event event = {};
	event.events = EPOLLRDHUP;
	bool watched = fstat(listening, &status) == 0;
	event.data.u64 = status.st_ino;
	watched = watched &&
		  epoll_ctl(table->hangups, EPOLL_CTL_ADD, peer, &event) == 0;
	if (!watched) {
		int error = errno;
		close(listening);
		close(peer);
		errno = error;
		return -1;
	}
	table->socket_fs = status.st_dev;
	*key = status.st_ino;
	table->devices[*key] = open_device{ -1, peer, {} };
	return listening;
}

void open_devices_handed_over(open_devices *table, ino_t key, int fd)
{
	auto found = table->devices.find(key);
	if (found != table->devices.end())
		found->second.fd = fd;
}

void open_devices_forget(open_devices *table, ino_t key)
{
	auto found = table->devices.find(key);
	if (found == table->devices.end())
		return;
	close(found->second.peer);
	table->devices.erase(found);
}

open_device *open_devices_find(open_devices *table, pid_t pid, int fd)
{
	char link[64];
	struct stat status;

	if (table->devices.empty())
		return nullptr;
	snprintf(link, sizeof(link), "/proc/%d/fd/%d", pid, fd);
	if (stat(link, &status) != 0 || status.st_dev != table->socket_fs)
		return nullptr;
	auto found = table->devices.find(status.st_ino);
	return found == table->devices.end() ? nullptr : &found->second;
}

void open_devices_sweep(open_devices *table,
			void (*released)(const open_device &, void *),
			void *context)
{
	epoll_event events[64];
	int count;

	while ((count = epoll_wait(table->hangups, events, 64, 0)) > 0) {
		// In the order of the opens, so that a log reads the same
		// each run.
		std::vector<std::pair<int, ino_t>> gone;
		for (int i = 0; i < count; i++) {
			ino_t key = static_cast<ino_t>(events[i].data.u64);
			auto found = table->devices.find(key);
			if (found != table->devices.end())
				gone.push_back({ found->second.fd, key });
		}
		std::sort(gone.begin(), gone.end());
		for (const auto &entry : gone) {
			open_device &device = table->devices[entry.second];
			if (device.fd >= 0)
				released(device, context);
			open_devices_forget(table, entry.second);
		}
	}
}
