// SPDX-License-Identifier: MIT
// What "/dev/adder" looks like to the stat and access families: a
// character device 246,1, crw-rw-rw- (crw------- when opening is denied),
// owned by root, in /dev's file system.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

#include "abi.h"

enum device_node {
	node_present,
	node_absent, // opening, stat and access fail with ENOENT
	node_denied, // opening, and access for reading or writing, fail with EACCES
};

struct node_status {
	uint64_t device_major, device_minor;
	uint64_t inode;
	uint32_t mode;
	int64_t time;
	// The directory that holds the node: this machine's /dev.
	dev_t directory_device;
	ino_t directory_inode;
};

// Finds the next component of path, from *after on, that bears the node's
// name ("adder"): *name is where it starts, *after where it ends.  False
// when there is none.
bool find_node_name(const std::string &path, size_t *name, size_t *after);

// Whether the directory behind descriptor directory is the one that holds
// the node.
bool is_node_directory(const node_status &status, int directory);

// The node as it is under this setting, dated now.
node_status make_node_status(device_node node);

// The node in the layout of one architecture's struct stat or stat64;
// buffer holds layout.size bytes.
void fill_stat(const stat_layout &layout, const node_status &status,
	       unsigned char *buffer);

// The node as a struct statx; buffer holds sizeof(struct statx) bytes.
void fill_statx(const node_status &status, unsigned char *buffer);
size_t statx_size();

// errno for access(2) with mode on the node, 0 if allowed.
int node_access_error(device_node node, int mode);
