// SPDX-License-Identifier: MIT
// The device's open files.  A process's device descriptor is a listening
// Unix socket made for that open alone: like a driver with no read or
// ioctl methods of its own, read on it fails with EINVAL and unknown
// requests with ENOTTY.  The supervisor keeps no copy of it, only a socket
// connected to it, which hangs up when the process's last copy is closed:
// the open is released then, as the kernel would release it.
#pragma once

#include <cstdint>
#include <unordered_map>

#include <sys/types.h>

#include "adder_device.h"

struct open_device {
	int fd;	  // the descriptor number the open returned, for the log
	int peer; // the supervisor's socket connected to the process's one
	adder_operands operands;
};

struct open_devices {
	int hangups = -1; // epoll instance watching every peer
	dev_t socket_fs = 0;
	std::unordered_map<ino_t, open_device> devices; // by socket inode
};

// False with errno set if the table cannot be set up.
bool open_devices_init(open_devices *table);

// A new open: returns the socket for the caller to hand over and close,
// or -1 with errno set.  *key names the open.
int open_devices_add(open_devices *table, ino_t *key);

// Records the descriptor number the process got, or forgets the open when
// it could not be handed over.
void open_devices_handed_over(open_devices *table, ino_t key, int fd);
void open_devices_forget(open_devices *table, ino_t key);

// The open behind descriptor fd of process pid, or nullptr.
open_device *open_devices_find(open_devices *table, pid_t pid, int fd);

// Forgets every open whose last descriptor has been closed, calling
// released(device, context) for each first.
void open_devices_sweep(open_devices *table,
			void (*released)(const open_device &, void *),
			void *context);
