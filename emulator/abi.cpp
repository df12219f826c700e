// SPDX-License-Identifier: MIT
#include "abi.h"

#include <seccomp.h>

// Generated at build time from the kernel's headers by each
// architecture's compiler (stat_layout.c, stat_layout.awk).
#if defined(__x86_64__)
#include "stat_layout_x86_64.h"
#include "stat_layout_i386.h"

const served_abi served_abis[] = {
	{ SCMP_ARCH_X86_64, "x86_64", STAT_LAYOUT_X86_64, {} },
	{ SCMP_ARCH_X86, "i386", STAT_LAYOUT_I386, STAT64_LAYOUT_I386 },
};
#elif defined(__aarch64__)
#include "stat_layout_aarch64.h"
#include "stat_layout_arm.h"

const served_abi served_abis[] = {
	{ SCMP_ARCH_AARCH64, "aarch64", STAT_LAYOUT_AARCH64, {} },
	{ SCMP_ARCH_ARM, "arm", STAT_LAYOUT_ARM, STAT64_LAYOUT_ARM },
};
#else
#error "the emulator serves x86_64 and aarch64 machines"
#endif

const size_t served_abi_count = sizeof(served_abis) / sizeof(served_abis[0]);

const served_abi *served_abi_for(uint32_t seccomp_arch)
{
	for (size_t i = 0; i < served_abi_count; i++)
		if (served_abis[i].seccomp_arch == seccomp_arch)
			return &served_abis[i];
	return nullptr;
}
