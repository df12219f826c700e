// SPDX-License-Identifier: MIT
// openat2_cases: opens a character device with openat2 in many ways (the
// resolve flags, flags and modes the kernel refuses, sizes of the open_how
// it takes or refuses) and prints one line per case: "opened" or the
// errno's name.  Run once on a real device and once on the emulated one,
// the two outputs must be the same.
//
//	openat2_cases DEVICE
//
// DEVICE is an absolute path whose directory is /dev (the emulated node's
// directory).  Where DEVICE is the adder and it opened, the case also
// makes an exchange and says so if the sum is wrong.

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "adder.h"

namespace {

// Where a case's path starts.
enum base { from_cwd, from_root, from_dev, from_scratch };

struct open_case {
	const char *name;
	base start;
	// %D the device's directory, %d the same without its leading slash,
	// %N the device's name, %S a scratch directory with a link "link"
	// to %D, %F a descriptor of %D.
	const char *path;
	uint64_t flags, mode, resolve;
	size_t size = sizeof(open_how);
	bool tail_set = false; // a byte past open_how that is not zero
	bool bad_address = false;
};

const uint64_t unknown_bit = 1ULL << 40;

const open_case cases[] = {
	{ "plain", from_cwd, "%D/%N", O_RDWR, 0, 0 },
	{ "beneath: absolute path", from_cwd, "%D/%N", O_RDWR, 0, RESOLVE_BENEATH },
	{ "beneath: .. out of the directory", from_dev, "../%d/%N", O_RDWR, 0,
	  RESOLVE_BENEATH },
	{ "beneath: within", from_dev, "%N", O_RDWR, 0, RESOLVE_BENEATH },
	{ "in root: /", from_root, "%D/%N", O_RDWR, 0, RESOLVE_IN_ROOT },
	{ "in root: a directory without the device beneath", from_scratch,
	  "%D/%N", O_RDWR, 0, RESOLVE_IN_ROOT },
	{ "in root: the device's directory, absolute path", from_dev, "/%N",
	  O_RDWR, 0, RESOLVE_IN_ROOT },
	{ "in root: .. stops at the root", from_dev, "../../%N", O_RDWR, 0,
	  RESOLVE_IN_ROOT },
	{ "no xdev: into the device's mount", from_root, "%d/%N", O_RDWR, 0,
	  RESOLVE_NO_XDEV },
	{ "no xdev: within its mount", from_dev, "%N", O_RDWR, 0, RESOLVE_NO_XDEV },
	{ "no symlinks: through a linked directory", from_cwd, "%S/link/%N",
	  O_RDWR, 0, RESOLVE_NO_SYMLINKS },
	{ "a linked directory", from_cwd, "%S/link/%N", O_RDWR, 0, 0 },
	{ "no magic links: through /proc/self/fd", from_cwd,
	  "/proc/self/fd/%F/%N", O_RDWR, 0, RESOLVE_NO_MAGICLINKS },
	{ "cached", from_cwd, "%D/%N", O_RDWR, 0, RESOLVE_CACHED },
	{ "cached: with O_CREAT", from_cwd, "%D/%N", O_RDWR | O_CREAT, 0600,
	  RESOLVE_CACHED },
	{ "unknown flag", from_cwd, "%D/%N", O_RDWR | unknown_bit, 0, 0 },
	{ "unknown resolve flag", from_cwd, "%D/%N", O_RDWR, 0, unknown_bit },
	{ "beneath and in root", from_dev, "%N", O_RDWR, 0,
	  RESOLVE_BENEATH | RESOLVE_IN_ROOT },
	{ "mode without O_CREAT", from_cwd, "%D/%N", O_RDWR, 0644, 0 },
	{ "O_CREAT: a mode beyond 07777", from_cwd, "%D/%N", O_RDWR | O_CREAT,
	  010000, 0 },
	{ "O_CREAT: the device there", from_cwd, "%D/%N", O_RDWR | O_CREAT, 0644, 0 },
	{ "O_CREAT and O_EXCL", from_cwd, "%D/%N", O_RDWR | O_CREAT | O_EXCL, 0644, 0 },
	{ "O_CREAT and O_DIRECTORY", from_cwd, "%D/%N",
	  O_RDONLY | O_CREAT | O_DIRECTORY, 0644, 0 },
	{ "O_DIRECTORY", from_cwd, "%D/%N", O_RDONLY | O_DIRECTORY, 0, 0 },
	{ "O_TMPFILE", from_cwd, "%D/%N", O_RDWR | O_TMPFILE, 0600, 0 },
	{ "O_PATH", from_cwd, "%D/%N", O_PATH, 0, 0 },
	{ "O_PATH with O_RDWR", from_cwd, "%D/%N", O_PATH | O_RDWR, 0, 0 },
	{ "the device taken as a directory", from_cwd, "%D/%N/", O_RDWR, 0, 0 },
	{ "size below the first open_how", from_cwd, "%D/%N", O_RDWR, 0, 0, 16 },
	{ "larger size, zero tail", from_cwd, "%D/%N", O_RDWR, 0, 0, 32 },
	{ "larger size, tail not zero", from_cwd, "%D/%N", O_RDWR, 0, 0, 32, true },
	{ "size beyond a page", from_cwd, "%D/%N", O_RDWR, 0, 0, 8192 },
	{ "open_how at a bad address", from_cwd, "%D/%N", O_RDWR, 0, 0,
	  sizeof(open_how), false, true },
};

struct places {
	std::string directory, name, scratch;
	int dirfds[4];
};

std::string path_for(const places &at, const char *format)
{
	std::string path;

	for (const char *c = format; *c; c++) {
		if (*c != '%') {
			path += *c;
			continue;
		}
		switch (*++c) {
		case 'D':
			path += at.directory;
			break;
		case 'd':
			path += at.directory.substr(1);
			break;
		case 'N':
			path += at.name;
			break;
		case 'S':
			path += at.scratch;
			break;
		default: // 'F'
			path += std::to_string(at.dirfds[from_dev]);
			break;
		}
	}
	return path;
}

// "opened", or what went wrong in the exchange that follows on the adder.
const char *opened(const places &at, const open_case &c, int fd)
{
	int32_t first = 5, second = 7, sum = 0;

	if (at.name != "adder" || (c.flags & O_PATH))
		return "opened";
	if (ioctl(fd, ADDER_FIRST_VALUE, &first) != 0 ||
	    ioctl(fd, ADDER_SECOND_VALUE, &second) != 0 ||
	    ioctl(fd, ADDER_SUM, &sum) != 0)
		return "opened, but a request failed";
	return sum == 12 ? "opened" : "opened, but the sum is wrong";
}

void run(const places &at, const open_case &c)
{
	static char buffer[8192];
	open_how how = {};

	how.flags = c.flags;
	how.mode = c.mode;
	how.resolve = c.resolve;
	memset(buffer, 0, sizeof(buffer));
	memcpy(buffer, &how, sizeof(how));
	if (c.tail_set)
		buffer[c.size - 1] = 1;
	std::string path = path_for(at, c.path);
	void *address = c.bad_address ? reinterpret_cast<void *>(8) : buffer;
	long fd = syscall(SYS_openat2, at.dirfds[c.start], path.c_str(), address,
			  c.size);
	if (fd < 0) {
		const char *name = strerrorname_np(errno);
		printf("%s: %s\n", c.name, name ? name : "unknown errno");
		return;
	}
	printf("%s: %s\n", c.name, opened(at, c, static_cast<int>(fd)));
	close(static_cast<int>(fd));
}

bool set_up(const char *device, places *at, char *scratch)
{
	const char *slash = strrchr(device, '/');

	if (device[0] != '/' || !slash || slash == device)
		return false;
	at->directory.assign(device, slash);
	at->name = slash + 1;
	at->scratch = scratch;
	at->dirfds[from_cwd] = AT_FDCWD;
	at->dirfds[from_root] = open("/", O_PATH | O_DIRECTORY);
	at->dirfds[from_dev] = open(at->directory.c_str(), O_PATH | O_DIRECTORY);
	at->dirfds[from_scratch] = open(scratch, O_PATH | O_DIRECTORY);
	std::string link = at->scratch + "/link";
	return at->dirfds[from_root] >= 0 && at->dirfds[from_dev] >= 0 &&
	       at->dirfds[from_scratch] >= 0 &&
	       symlink(at->directory.c_str(), link.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
	char scratch[] = "/tmp/openat2_cases.XXXXXX";
	places at;

	if (argc != 2) {
		fprintf(stderr, "usage: openat2_cases DEVICE\n");
		return 2;
	}
	if (!mkdtemp(scratch)) {
		perror("openat2_cases: mkdtemp");
		return 1;
	}
	bool ready = set_up(argv[1], &at, scratch);
	if (ready)
		for (const open_case &c : cases)
			run(at, c);
	else
		fprintf(stderr, "openat2_cases: cannot set up for %s\n", argv[1]);
	std::string link = std::string(scratch) + "/link";
	unlink(link.c_str());
	rmdir(scratch);
	return ready ? 0 : 1;
}
