// SPDX-License-Identifier: MIT
#include "device_node.h"

#include <cstring>

#include <sys/stat.h>

#include "adder.h"

// Compares whole components: from 0, "/dev/adder" gives *name 5 and *after 10, while "/dev/adder2"
// gives false. Passing the same *after again resumes behind the last match.
bool find_node_name(const std::string &path, size_t *name, size_t *after)
{
	const std::string node_name = strrchr(ADDER_DEVICE_PATH, '/') + 1;

	for (size_t start = *after; start < path.size();) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		if (path.compare(start, end - start, node_name) == 0) {
			*name = start;
			*after = end;
			return true;
		}
		start = end + 1;
	}
	*after = path.size();
	return false;
}

node_directory find_node_directory()
{
	struct stat dev_directory = {};

	if (stat("/dev", &dev_directory) != 0)
		return {};
	return { dev_directory.st_dev, dev_directory.st_ino };
}

bool is_node_directory(const node_directory &node, int directory)
{
	struct stat found;

	// Device and inode together identify the directory whatever path opened it; a descriptor that
	// fstat refuses counts as no match.
	return fstat(directory, &found) == 0 && found.st_dev == node.device &&
	       found.st_ino == node.inode;
}
