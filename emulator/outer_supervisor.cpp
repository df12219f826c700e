// SPDX-License-Identifier: MIT
#include "outer_supervisor.h"

#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

namespace {

// What an emulator and its guard are called (the guard is the emulator
// forked), as the kernel keeps a command's name.
const char emulator_name[] = "adder_emulator";

// Its parent, or 0 once it cannot be read.  The name in /proc/PID/stat
// may hold spaces and parentheses: the fields go on after the last ')'.
pid_t parent_of(pid_t pid)
{
	char path[64], line[512];

	snprintf(path, sizeof(path), "/proc/%d/stat", pid);
	FILE *stat = fopen(path, "re");
	if (!stat)
		return 0;
	bool read = fgets(line, sizeof(line), stat) != nullptr;
	fclose(stat);
	const char *end = read ? strrchr(line, ')') : nullptr;
	int parent = 0;
	if (!end || sscanf(end + 1, " %*c %d", &parent) != 1)
		return 0;
	return parent;
}

bool named_emulator(pid_t pid)
{
	char path[64], name[32] = "";

	snprintf(path, sizeof(path), "/proc/%d/comm", pid);
	FILE *comm = fopen(path, "re");
	if (!comm)
		return false;
	bool read = fgets(name, sizeof(name), comm) != nullptr;
	fclose(comm);
	name[strcspn(name, "\n")] = '\0';
	return read && strcmp(name, emulator_name) == 0;
}

// Whether it holds a seccomp listener; true when its descriptors may not
// be seen, since its name is all there is to go by then.
bool holds_listener(pid_t pid)
{
	char path[64];

	snprintf(path, sizeof(path), "/proc/%d/fd", pid);
	DIR *fds = opendir(path);
	if (!fds)
		return true;
	bool found = false;
	while (dirent *entry = readdir(fds)) {
		char target[64];
		ssize_t size = readlinkat(dirfd(fds), entry->d_name, target,
					  sizeof(target) - 1);
		if (size <= 0)
			continue;
		target[size] = '\0';
		if (strcmp(target, "anon_inode:seccomp notify") == 0) {
			found = true;
			break;
		}
	}
	closedir(fds);
	return found;
}

} // namespace

bool under_device_emulator()
{
	// The caller's parent is its guard, whose parent is its own emulator.
	pid_t pid = parent_of(parent_of(getppid()));

	for (; pid > 1; pid = parent_of(pid))
		if (named_emulator(pid) && holds_listener(pid))
			return true;
	return false;
}
