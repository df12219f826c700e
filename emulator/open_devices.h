// SPDX-License-Identifier: MIT
// The device's open files.  A process's device descriptor is a sealed,
// empty memory file made for that open alone: like a driver whose seek
// does nothing, lseek on it works, it has no poll method, and unknown
// requests fail with ENOTTY; read gives no data and write is refused.
// The supervisor keeps no descriptor of it, only an inotify watch on its
// inode, whose end the kernel reports once the last file on the inode
// has gone (the process's last close, or its last mapping): the open is
// released then, as the kernel would release it.  Making a descriptor and
// finding the one behind a process's number touch no table, so that
// several threads can do so at once; the calls that take or change
// tables are for one thread at a time.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "adder_device.h"

struct open_device {
	int fd;	   // the descriptor number the open returned, for the log
	int queue; // the inotify instance that watches it
	int watch; // its watch descriptor there
	adder_operands operands;
};

// An inotify instance, and how many watches it holds.  The kernel queues
// a bounded number of events for an instance (fs.inotify.max_queued_events);
// each watch gives one, its end, so an instance holds fewer watches than
// that, and its queue cannot fill however many opens end at once.
struct watch_queue {
	int fd;
	int watches;
	// Set by an overflow until the watches the kernel still holds have
	// been read.
	bool events_lost = false;
};

struct open_devices {
	std::vector<watch_queue> queues;
	int most_watches = 0; // of a queue
	int node = -1;	      // a memory file that stands for the node itself
	dev_t memory_fs = 0;
	ino_t node_inode = 0;
	// inode by queue and watch descriptor (watch_key)
	std::unordered_map<uint64_t, ino_t> watches;
	std::unordered_map<ino_t, open_device> devices; // by inode
};

// False with errno set if the table cannot be set up.
bool open_devices_init(open_devices *table);

// A new device descriptor with the access mode and status flags of
// open_flags, for the caller to add, hand over and close; -1 with errno
// set.  *key names the open.
int open_devices_make(uint64_t open_flags, ino_t *key);

// Records descriptor file (*key from open_devices_make) as an open, before
// it is handed over; false with errno set if it cannot be watched.
bool open_devices_add(open_devices *table, int file, ino_t key);

// A descriptor of the node for an O_PATH open, which names the node but
// opens no device: no request works on it.  -1 with errno set on failure.
int open_devices_path(const open_devices *table);

// Records the descriptor number the process got, or forgets the open when
// it could not be handed over.
void open_devices_handed_over(open_devices *table, ino_t key, int fd);
void open_devices_forget(open_devices *table, ino_t key);

// The key of the memory file behind descriptor fd of process pid, 0 if
// it is none (errno 0) or cannot be told (errno set).
ino_t open_devices_key(const open_devices *table, pid_t pid, int fd);

// The open of key, or nullptr.  *names_node says whether the key is the
// node's at all: an open, or what an O_PATH open gave.
open_device *open_devices_find(open_devices *table, ino_t key,
			       bool *names_node);

// Forgets every open whose last descriptor has been closed, calling
// released(device, context) for each first.
void open_devices_sweep(open_devices *table,
			void (*released)(const open_device &, void *),
			void *context);
