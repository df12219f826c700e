// SPDX-License-Identifier: MIT
// What "/dev/adder" looks like to the stat and access families: a
// character device 246,1, crw-rw-rw- (crw------- when opening is denied),
// owned by root, in /dev's file system.
#pragma once

#include <cstdint>
#include <string>

#include "abi.h"

enum device_node {
	node_present,
	node_absent, // opening, stat and access fail with ENOENT
	node_denied, // opening, and access for reading or writing, fail with EACCES
};

enum path_kind {
	path_elsewhere,	  // not the node: the kernel answers
	path_to_node,	  // the node itself
	path_beyond_node, // the node taken as a directory: "/dev/adder/"
};

// Lexically, as the kernel would walk absolute; symbolic links are not
// followed.
path_kind classify_path(const std::string &absolute);

struct node_status {
	uint64_t device_major, device_minor;
	uint64_t inode;
	uint32_t mode;
	int64_t time;
};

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
