// SPDX-License-Identifier: MIT
#include "abi.h"

#include <seccomp.h>

#if defined(__x86_64__)
// Fixes at compile time the two architectures served on this machine, and looks one up by its
// seccomp value.
const served_abi served_abis[] = {
	{ SCMP_ARCH_X86_64 },
	{ SCMP_ARCH_X86 },
};
#elif defined(__aarch64__)
const served_abi served_abis[] = {
	{ SCMP_ARCH_AARCH64 },
	{ SCMP_ARCH_ARM },
};
#else
#error "the emulator serves x86_64 and aarch64 machines"
#endif

const size_t served_abi_count = sizeof(served_abis) / sizeof(served_abis[0]);

// Scans the table in order; the result points into the static array, so it is never freed.
const served_abi *served_abi_for(uint32_t seccomp_arch)
{
	for (size_t i = 0; i < served_abi_count; i++)
		if (served_abis[i].seccomp_arch == seccomp_arch)
			return &served_abis[i];
	return nullptr;
}
