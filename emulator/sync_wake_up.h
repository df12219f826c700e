// SPDX-License-Identifier: MIT
// Linux 6.6's request that a seccomp listener's waiter be woken on the CPU
// of the process that made the call, and the listener's answer switch
// back there, which older systems' headers lack.
#pragma once

#include <linux/seccomp.h>

#ifndef SECCOMP_IOCTL_NOTIF_SET_FLAGS
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#endif
#ifndef SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP
#define SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP (1UL << 0)
#endif
