// SPDX-License-Identifier: MIT
// open_loop: opens and closes a file COUNT times, for timing what a held
// open costs.
//
//	open_loop COUNT FILE

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	long count = argc == 3 ? strtol(argv[1], nullptr, 10) : 0;

	if (count <= 0) {
		fprintf(stderr, "usage: open_loop COUNT FILE\n");
		return 2;
	}
	for (long i = 0; i < count; i++) {
		int fd = open(argv[2], O_RDONLY);
		if (fd < 0) {
			perror(argv[2]);
			return 1;
		}
		close(fd);
	}
	return 0;
}
