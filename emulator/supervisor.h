// SPDX-License-Identifier: MIT
// Answers the watched system calls of the supervised processes so that
// "/dev/adder" behaves as an adder device for them.
#pragma once

#include <cstdio>

#include <sys/types.h>

#include "adder_device.h"
#include "device_node.h"

struct device_settings {
	device_node node = node_present;
	// --node-status: the stat and access families see the node too.
	bool node_status = false;
	// --io-uring: rings are let through (their operations miss the node).
	bool let_rings = false;
	adder_faults faults;
	FILE *log = nullptr; // one line for each operation on the device
};

// Serves listener until the last process under the filter has gone, and
// returns the wait status of child, the command itself, or -1 if serving
// failed (having said why).
int supervise(int listener, pid_t child, const device_settings &settings);
