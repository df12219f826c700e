// SPDX-License-Identifier: MIT
// Who holds the listener of a filter that a process already runs under:
// the kernel lets only one filter of a process and all it starts have a
// listener, and refuses a second with EBUSY, whoever holds the first.
#pragma once

// Whether the emulator that started the calling process (its guard's
// parent) was itself started under another device emulator: one of its
// ancestors is an emulator or an emulator's guard that holds a seccomp
// listener.  False under any other supervisor (a sandbox's, a container
// runtime's), whose listener is held outside this process tree.
bool under_device_emulator();
