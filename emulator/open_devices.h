// SPDX-License-Identifier: MIT
// The device's open files.  A process's device descriptor is an epoll
// instance made for that open alone: like a driver with no read, write or
// ioctl of its own, read and write on it fail with EINVAL and unknown
// requests with ENOTTY, and the supervisor keeps no copy of it, so the
// last close releases it as the kernel would.
//
// Each instance watches one marker pipe with the open's cookie as its data;
// /proc/PID/fdinfo shows that, which tells the device's descriptors from
// every other file however a process duplicates or passes them on.  The
// supervisor's own epoll instance watches every open instance, and what
// it still lists tells which opens are not yet released.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include <sys/types.h>

#include "adder_device.h"

struct open_device {
	int fd;	// the descriptor number the open returned, for the log
	adder_operands operands;
};

struct open_devices {
	int marker = -1;  // read end of the pipe every instance watches
	int watcher = -1; // epoll instance that watches every instance
	std::string marker_signature; // how fdinfo shows the marker
	uint64_t next_cookie = 1;
	std::unordered_map<uint64_t, open_device> devices;
};

// False with errno set if the table cannot be set up.
bool open_devices_init(open_devices *table);

// A new open: returns the instance's descriptor for the caller to hand
// over and close, or -1 with errno set.  *cookie names the open.
int open_devices_add(open_devices *table, uint64_t *cookie);

// Records the descriptor number the process got, or forgets the open when
// it could not be handed over.
void open_devices_handed_over(open_devices *table, uint64_t cookie, int fd);
void open_devices_forget(open_devices *table, uint64_t cookie);

// The open behind descriptor fd of process pid, or nullptr.
open_device *open_devices_find(open_devices *table, pid_t pid, int fd);

// Forgets every open whose last descriptor has been closed, calling
// released(device, context) for each first.
void open_devices_sweep(open_devices *table,
			void (*released)(const open_device &, void *),
			void *context);
