// SPDX-License-Identifier: MIT
// older_kernel: runs a command as if on a kernel before Linux 5.19, whose
// seccomp() does not know SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV and
// refuses it with EINVAL, as such a kernel does.
//
//	older_kernel COMMAND [ARG...]

#include <errno.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: older_kernel COMMAND [ARG...]\n");
		return 2;
	}
	scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
	if (!filter ||
	    seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(seccomp), 1,
			     SCMP_A1(SCMP_CMP_MASKED_EQ,
				     SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV,
				     SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV)) != 0 ||
	    seccomp_load(filter) != 0) {
		fprintf(stderr, "older_kernel: cannot install the filter\n");
		return 125;
	}
	execvp(argv[1], argv + 1);
	perror(argv[1]);
	return 127;
}
