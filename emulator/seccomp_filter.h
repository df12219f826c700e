// The filter that hands a process's device-related system calls to the
// supervisor: every open, control request and close stops and waits for an
// answer, everything else runs untouched.
#pragma once

#include <string>

// Installs the filter on the calling process (inherited by everything it
// starts) and returns the listener descriptor, or -1 with *error set.
int install_device_filter(std::string *error);
