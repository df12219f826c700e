// SPDX-License-Identifier: MIT
// The architectures whose processes the emulator serves on this machine:
// its own, and the 32-bit one its kernel also runs.
#pragma once

#include <cstddef>
#include <cstdint>

struct served_abi {
	uint32_t seccomp_arch; // as libseccomp and the kernel's audit name it
};

// Native first.
extern const served_abi served_abis[];
extern const size_t served_abi_count;

// nullptr for an architecture the emulator does not serve.
const served_abi *served_abi_for(uint32_t seccomp_arch);
