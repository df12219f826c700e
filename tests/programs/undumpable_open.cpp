// SPDX-License-Identifier: MIT
// undumpable_open: makes itself non-dumpable, so that another process of
// the same user may not read its memory, then opens /dev/adder and says
// what became of it: "open: fd N" or "open: failed: REASON".

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

int main()
{
	if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
		perror("undumpable_open: prctl");
		return 2;
	}
	int fd = open("/dev/adder", O_RDWR);
	if (fd < 0) {
		printf("open: failed: %s\n", strerror(errno));
		return 1;
	}
	printf("open: fd %d\n", fd);
	close(fd);
	return 0;
}
