// SPDX-License-Identifier: MIT
// --node-status: the stat and access families see "/dev/adder" as a
// character device 246,1, crw-rw-rw- (crw------- when opening is denied),
// owned by root, in /dev's file system.  The client never looks; scripts
// and tools that check the node before they use it do.
#pragma once

#include <cstddef>

#include "device_node.h"
#include "held_call.h"

// The calls the filter holds for this, under each architecture's names;
// a name an architecture lacks is left out there.
extern const char *const node_status_calls[];
extern const size_t node_status_call_count;

// Answers one of those calls: on the node as the device would, anywhere
// else by letting the kernel run it.
void handle_node_status(supervisor_state *state, const held_call &call,
			device_node node, const node_directory &directory);
