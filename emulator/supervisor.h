// Answers the watched system calls of the supervised processes so that
// "/dev/adder" behaves as an adder device for them.
#pragma once

#include <cstdio>

#include <sys/types.h>

#include "adder_device.h"

enum device_node {
	node_present,
	node_absent, // opening fails with ENOENT
	node_denied, // opening fails with EACCES
};

struct device_settings {
	device_node node = node_present;
	adder_faults faults;
	FILE *log = nullptr; // one line for each operation on the device
};

// Serves listener until child exits; returns the child's wait status.
int supervise(int listener, pid_t child, const device_settings &settings);
