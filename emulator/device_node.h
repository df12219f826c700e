// SPDX-License-Identifier: MIT
// Where "/dev/adder" is: a component named "adder" in this machine's
// /dev, however the path that reaches it is spelt.
#pragma once

#include <string>

#include <sys/types.h>

enum device_node {
	node_present,
	node_absent, // opening, stat and access fail with ENOENT
	node_denied, // opening, and access for reading or writing, fail with EACCES
};

// The directory that holds the node: this machine's /dev.
struct node_directory {
	dev_t device;
	ino_t inode;
};

// Finds the next component of path, from *after on, that bears the node's
// name ("adder"): *name is where it starts, *after where it ends.  False
// when there is none.
bool find_node_name(const std::string &path, size_t *name, size_t *after);

// /dev as it is now; all zero if it cannot be seen.
node_directory find_node_directory();

// Whether the directory behind descriptor directory is the one that holds
// the node.
bool is_node_directory(const node_directory &node, int directory);
