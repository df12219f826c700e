// SPDX-License-Identifier: MIT
// open_loop: opens and closes a file COUNT times, for timing what a held
// open costs; with --held, holds all COUNT opens at once and then closes
// them one after another, as a process that ends closes its files.
//
//	open_loop [--held] COUNT FILE

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace {

int open_file(const char *path)
{
	int fd = open(path, O_RDONLY);

	if (fd < 0)
		perror(path);
	return fd;
}

int one_after_another(long count, const char *path)
{
	for (long i = 0; i < count; i++) {
		int fd = open_file(path);
		if (fd < 0)
			return 1;
		close(fd);
	}
	return 0;
}

int held_at_once(long count, const char *path)
{
	std::vector<int> fds;

	for (long i = 0; i < count; i++) {
		int fd = open_file(path);
		if (fd < 0)
			return 1;
		fds.push_back(fd);
	}
	for (int fd : fds)
		close(fd);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	bool held = argc > 1 && strcmp(argv[1], "--held") == 0;
	long count = argc == 3 + held ? strtol(argv[1 + held], nullptr, 10) : 0;

	if (count <= 0) {
		fprintf(stderr, "usage: open_loop [--held] COUNT FILE\n");
		return 2;
	}
	const char *path = argv[2 + held];
	return held ? held_at_once(count, path) : one_after_another(count, path);
}
