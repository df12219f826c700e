// SPDX-License-Identifier: MIT
// older_kernel: runs a command as if on an older kernel, as such a kernel
// refuses what it does not know: with EINVAL.
//
//	older_kernel 5.18|6.5 COMMAND [ARG...]
//
// Before Linux 6.6 the seccomp listener's SECCOMP_IOCTL_NOTIF_SET_FLAGS
// (for SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP) is unknown; before 5.19 so is
// seccomp()'s SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV.

#include <errno.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "sync_wake_up.h"

namespace {

bool refuse_set_flags(scmp_filter_ctx filter)
{
	return seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(ioctl), 1,
				SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffU,
					SECCOMP_IOCTL_NOTIF_SET_FLAGS)) == 0;
}

bool refuse_wait_killable(scmp_filter_ctx filter)
{
	return seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(seccomp), 1,
				SCMP_A1(SCMP_CMP_MASKED_EQ,
					SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV,
					SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV)) == 0;
}

} // namespace

int main(int argc, char **argv)
{
	bool before_5_19 = argc >= 3 && strcmp(argv[1], "5.18") == 0;

	if (argc < 3 || (!before_5_19 && strcmp(argv[1], "6.5") != 0)) {
		fprintf(stderr, "usage: older_kernel 5.18|6.5 COMMAND [ARG...]\n");
		return 2;
	}
	scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
	// A process of another architecture (a 32-bit client) runs untouched.
	if (!filter ||
	    seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ALLOW) != 0 ||
	    !refuse_set_flags(filter) ||
	    (before_5_19 && !refuse_wait_killable(filter)) ||
	    seccomp_load(filter) != 0) {
		fprintf(stderr, "older_kernel: cannot install the filter\n");
		return 125;
	}
	execvp(argv[2], argv + 2);
	perror(argv[2]);
	return 127;
}
