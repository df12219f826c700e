// SPDX-License-Identifier: MIT
// The filter that hands a process's device-related system calls to the
// supervisor: opens and the adder's three requests stop and wait for an
// answer, and with node_status the stat and access families too
// (node_status.h); so does io_uring_setup, unless rings are let through,
// since no filter sees what a ring does; everything else, close
// included, runs untouched.
#pragma once

#include <string>

// Installs the filter on the calling process (inherited by everything it
// starts) and returns the listener descriptor, or -1 with *error set.
int install_device_filter(bool node_status, bool let_rings, std::string *error);
