// SPDX-License-Identifier: MIT
// adder_probe: checks of the adder device itself, below what the client
// shows: operands kept per descriptor and across duplicates, wrap-around,
// unknown codes, bad addresses, the node as stat, access, read, write and
// lseek see it, O_PATH descriptors, and paths that reach the node.  Runs against whatever plays /dev/adder (the emulator or the
// real driver).
//
//	adder_probe [CHECK...]
//
// Prints "CHECK: ok" or "CHECK: failed: why" for each check (all of them
// when none is named) and exits 1 if any failed.  ADDER_NODE_MAJOR, where
// set, is the major the node must have instead of 246 (a driver loaded on
// another one).

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "adder.h"

namespace {

constexpr unsigned long first_value_request = ADDER_FIRST_VALUE;
constexpr unsigned long second_value_request = ADDER_SECOND_VALUE;
constexpr unsigned long sum_request = ADDER_SUM;

char failure[160];

bool fail(const char *format, long a = 0, long b = 0)
{
	snprintf(failure, sizeof(failure), format, a, b);
	return false;
}

int open_device()
{
	return open(ADDER_DEVICE_PATH, O_RDWR);
}

int request(int fd, unsigned long code, void *argument)
{
	return ioctl(fd, code, argument);
}

// Hands both operands to fd and returns the sum the device stores.
bool sum_of(int fd, int32_t first, int32_t second, int32_t *sum)
{
	if (request(fd, first_value_request, &first) != 0 ||
	    request(fd, second_value_request, &second) != 0 ||
	    request(fd, sum_request, sum) != 0)
		return fail("request failed with errno %ld", errno);
	return true;
}

bool expect_sum(int32_t first, int32_t second, int32_t want)
{
	int fd = open_device();
	int32_t sum = 0;

	if (fd < 0)
		return fail("open failed with errno %ld", errno);
	bool ok = sum_of(fd, first, second, &sum);
	close(fd);
	if (ok && sum != want)
		return fail("sum %ld, expected %ld", sum, want);
	return ok;
}

bool check_fresh_operands()
{
	int fd = open_device();
	int32_t sum = -1;

	if (fd < 0)
		return fail("open failed with errno %ld", errno);
	int rc = request(fd, sum_request, &sum);
	close(fd);
	if (rc != 0)
		return fail("sum request failed with errno %ld", errno);
	if (sum != 0)
		return fail("a new descriptor sums to %ld, expected 0", sum);
	return true;
}

bool check_per_descriptor()
{
	int a = open_device();
	int b = open_device();
	int32_t first = 10, second = 20, other_first = 1, other_second = 2;
	int32_t sum_a = 0, sum_b = 0;
	bool ok = false;

	if (a < 0 || b < 0) {
		fail("open failed with errno %ld", errno);
	} else if (request(a, first_value_request, &first) != 0 ||
		   request(b, first_value_request, &other_first) != 0 ||
		   request(a, second_value_request, &second) != 0 ||
		   request(b, second_value_request, &other_second) != 0 ||
		   request(a, sum_request, &sum_a) != 0 ||
		   request(b, sum_request, &sum_b) != 0) {
		fail("request failed with errno %ld", errno);
	} else if (sum_a != 30 || sum_b != 3) {
		fail("interleaved sums %ld and %ld, expected 30 and 3", sum_a,
		     sum_b);
	} else {
		ok = true;
	}
	if (a >= 0)
		close(a);
	if (b >= 0)
		close(b);
	return ok;
}

bool check_wrap()
{
	return expect_sum(INT32_MAX, 1, INT32_MIN) &&
	       expect_sum(INT32_MIN, -1, INT32_MAX) &&
	       expect_sum(INT32_MIN, INT32_MIN, 0);
}

bool expect_error(int fd, unsigned long code, void *argument, int want)
{
	errno = 0;
	int rc = request(fd, code, argument);
	if (rc != -1 || errno != want)
		return fail("result %ld, errno %ld", rc, errno);
	return true;
}

bool check_unknown_code()
{
	static const unsigned long codes[] = { 1, 0xC0000000UL, 0x80000001UL,
					       0x40046101UL };
	int fd = open_device();
	int32_t value = 0;
	bool ok = fd >= 0 || fail("open failed with errno %ld", errno);

	for (unsigned long code : codes)
		ok = ok && expect_error(fd, code, &value, ENOTTY);
	if (fd >= 0)
		close(fd);
	return ok;
}

bool check_bad_address()
{
	int fd = open_device();
	void *read_only = mmap(nullptr, 4096, PROT_READ,
			       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	void *unmapped = reinterpret_cast<void *>(16);
	bool ok = fd >= 0 || fail("open failed with errno %ld", errno);

	ok = ok && read_only != MAP_FAILED;
	ok = ok && expect_error(fd, first_value_request, unmapped, EFAULT);
	ok = ok && expect_error(fd, second_value_request, unmapped, EFAULT);
	ok = ok && expect_error(fd, sum_request, unmapped, EFAULT);
	ok = ok && expect_error(fd, sum_request, read_only, EFAULT);
	if (fd >= 0)
		close(fd);
	return ok;
}

// A duplicate shares the open file: closing one copy leaves the operands
// with the other.
bool check_shared_descriptor()
{
	int fd = open_device();
	int32_t first = 40, second = 2, sum = 0;

	if (fd < 0)
		return fail("open failed with errno %ld", errno);
	int copy = dup(fd);
	bool ok = request(fd, first_value_request, &first) == 0;
	close(fd);
	ok = ok && request(copy, second_value_request, &second) == 0 &&
	     request(copy, sum_request, &sum) == 0;
	close(copy);
	if (!ok)
		return fail("request failed with errno %ld", errno);
	if (sum != 42)
		return fail("sum %ld after closing the original, expected 42", sum);
	return true;
}

// Far more opens than a process may hold at once: each close must
// release the open.
bool check_reopen()
{
	for (long i = 0; i < 2000; i++) {
		int fd = open_device();
		if (fd < 0)
			return fail("open %ld failed with errno %ld", i, errno);
		close(fd);
	}
	return true;
}

// Many opens held at once, each with its own operands.
bool check_held_opens()
{
	static int fds[500];
	const int count = sizeof(fds) / sizeof(fds[0]);
	bool ok = true;
	int opened = 0;

	for (; ok && opened < count; opened++) {
		int32_t first = opened;
		fds[opened] = open_device();
		ok = (fds[opened] >= 0 ||
		      fail("open %ld failed with errno %ld", opened, errno)) &&
		     request(fds[opened], first_value_request, &first) == 0;
		if (fds[opened] < 0)
			break;
	}
	for (int i = 0; i < opened; i++) {
		int32_t second = 1, sum = 0;
		if (ok && (request(fds[i], second_value_request, &second) != 0 ||
			   request(fds[i], sum_request, &sum) != 0 || sum != i + 1))
			ok = fail("open %ld summed to %ld", i, sum);
		close(fds[i]);
	}
	return ok;
}

// The major the node must have: the one the kernel gave the driver where
// the driver may take another (ADDER_NODE_MAJOR, from /proc/devices), or
// the device's own.
unsigned long node_major()
{
	const char *major = getenv("ADDER_NODE_MAJOR");
	return major && *major ? strtoul(major, nullptr, 10) : ADDER_MAJOR;
}

bool expect_node(const struct stat &status, const char *how)
{
	if (!S_ISCHR(status.st_mode) || major(status.st_rdev) != node_major() ||
	    minor(status.st_rdev) != ADDER_MINOR)
		return fail(how, static_cast<long>(major(status.st_rdev)),
			    static_cast<long>(minor(status.st_rdev)));
	return true;
}

// What the node looks like: a character device with the adder's numbers,
// read and writable, no directory.
bool check_node()
{
	struct stat by_path, by_descriptor;

	if (stat(ADDER_DEVICE_PATH, &by_path) != 0)
		return fail("stat failed with errno %ld", errno);
	if (!expect_node(by_path, "stat: not a character device %ld,%ld"))
		return false;
	if (access(ADDER_DEVICE_PATH, R_OK | W_OK) != 0)
		return fail("access failed with errno %ld", errno);
	errno = 0;
	if (open(ADDER_DEVICE_PATH "/", O_RDWR) != -1 || errno != ENOTDIR)
		return fail("opening it as a directory gave errno %ld", errno);
	errno = 0;
	if (open(ADDER_DEVICE_PATH "/", O_WRONLY | O_CREAT, 0600) != -1 ||
	    errno != EISDIR)
		return fail("creating it as a directory gave errno %ld", errno);
	errno = 0;
	if (stat(ADDER_DEVICE_PATH "/.", &by_path) != -1 || errno != ENOTDIR)
		return fail("stat of it as a directory gave errno %ld", errno);

	int fd = open_device();
	if (fd < 0)
		return fail("open failed with errno %ld", errno);
	bool ok = fstat(fd, &by_descriptor) == 0 ||
		  fail("fstat failed with errno %ld", errno);
	ok = ok && expect_node(by_descriptor, "fstat: not a character device %ld,%ld");
	close(fd);
	return ok;
}

// A driver with no read or write methods: the kernel refuses both, even
// a read of no bytes.
bool check_no_data()
{
	char byte = 0;
	int fd = open_device();

	if (fd < 0)
		return fail("open failed with errno %ld", errno);
	errno = 0;
	bool ok = (read(fd, &byte, 1) == -1 && errno == EINVAL) ||
		  fail("read gave %ld, errno %ld, expected EINVAL", 0, errno);
	errno = 0;
	ok = ok && ((read(fd, &byte, 0) == -1 && errno == EINVAL) ||
		    fail("read of 0 bytes gave errno %ld, expected EINVAL", errno));
	errno = 0;
	ok = ok && ((write(fd, &byte, 1) == -1 && errno == EINVAL) ||
		    fail("write gave errno %ld, expected EINVAL", errno));
	close(fd);
	return ok;
}

// A driver whose seek does nothing: lseek works and the position stays
// where it was, so that buffered streams (Python's open(), stdio) take
// the device.  (The emulator's descriptor moves to the position asked.)
bool check_seek()
{
	int fd = open_device();

	if (fd < 0)
		return fail("open failed with errno %ld", errno);
	errno = 0;
	off_t now = lseek(fd, 0, SEEK_CUR);
	off_t moved = lseek(fd, 10, SEEK_SET);
	close(fd);
	if (now != 0)
		return fail("lseek(0, SEEK_CUR) gave %ld, errno %ld", now, errno);
	if (moved < 0)
		return fail("lseek(10, SEEK_SET) failed with errno %ld", errno);
	return true;
}

// An O_PATH descriptor names the node without opening it: fstat and
// close take it, every request refuses it.
bool check_path_only()
{
	static const unsigned long codes[] = { first_value_request,
					       second_value_request, sum_request };
	struct stat status;
	int32_t value = 1;
	int fd = open(ADDER_DEVICE_PATH, O_PATH);

	if (fd < 0)
		return fail("O_PATH open failed with errno %ld", errno);
	bool ok = fstat(fd, &status) == 0 ||
		  fail("fstat failed with errno %ld", errno);
	for (unsigned long code : codes)
		ok = ok && expect_error(fd, code, &value, EBADF);
	if (close(fd) != 0)
		return fail("close failed with errno %ld", errno);
	return ok;
}

struct spelling {
	const char *directory; // the working directory, or nullptr
	const char *path;
	int error; // 0: the path reaches the node
};

bool expect_open(const spelling &s, int index)
{
	errno = 0;
	if (s.directory && chdir(s.directory) != 0)
		return fail("spelling %ld: chdir failed with errno %ld", index, errno);
	int fd = open(s.path, O_RDWR);
	int error = fd < 0 ? errno : 0;
	int32_t sum = -1;
	if (fd >= 0 && request(fd, sum_request, &sum) != 0)
		error = -errno;
	if (fd >= 0)
		close(fd);
	if (error != s.error)
		return fail("spelling %ld: errno %ld", index, error);
	return true;
}

// The node as the kernel finds it, however the path is spelt: only what
// the path names counts, "/nonexistent/.." included.
bool check_paths()
{
	char link[64];
	char scratch[] = "/tmp/adder_probe.XXXXXX";

	if (!mkdtemp(scratch))
		return fail("mkdtemp failed with errno %ld", errno);
	snprintf(link, sizeof(link), "%s/dev", scratch);
	char through_link[80];
	snprintf(through_link, sizeof(through_link), "%s/adder", link);
	const spelling spellings[] = {
		{ nullptr, "/dev/./adder", 0 },
		{ nullptr, "//dev//adder", 0 },
		{ nullptr, "/dev/../dev/adder", 0 },
		{ nullptr, through_link, 0 },
		{ "/dev", "adder", 0 },
		{ "/", "dev/adder", 0 },
		{ "/dev", "./../dev/adder", 0 },
		{ nullptr, "/nonexistent/../dev/adder", ENOENT },
		{ nullptr, "/dev/adder/../adder", ENOTDIR },
		{ "/", "adder", ENOENT },
	};
	int here = open(".", O_PATH | O_DIRECTORY);
	bool ok = symlink("/dev", link) == 0 ||
		  fail("symlink failed with errno %ld", errno);

	for (size_t i = 0; ok && i < sizeof(spellings) / sizeof(spellings[0]); i++)
		ok = expect_open(spellings[i], static_cast<int>(i));
	int dev = open("/dev", O_PATH | O_DIRECTORY);
	int fd = openat(dev, "adder", O_RDWR);
	ok = ok && (fd >= 0 || fail("openat from /dev failed with errno %ld", errno));
	if (fd >= 0)
		close(fd);
	if (dev >= 0)
		close(dev);
	if (here >= 0 && fchdir(here) != 0)
		ok = fail("fchdir back failed with errno %ld", errno);
	if (here >= 0)
		close(here);
	unlink(link);
	rmdir(scratch);
	return ok;
}

struct check {
	const char *name;
	bool (*run)();
};

const check checks[] = {
	{ "fresh_operands", check_fresh_operands },
	{ "per_descriptor", check_per_descriptor },
	{ "wrap", check_wrap },
	{ "unknown_code", check_unknown_code },
	{ "bad_address", check_bad_address },
	{ "shared_descriptor", check_shared_descriptor },
	{ "reopen", check_reopen },
	{ "held_opens", check_held_opens },
	{ "node", check_node },
	{ "no_data", check_no_data },
	{ "seek", check_seek },
	{ "path_only", check_path_only },
	{ "paths", check_paths },
};

bool run_check(const check &c)
{
	failure[0] = '\0';
	bool ok = c.run();
	if (ok)
		printf("%s: ok\n", c.name);
	else
		printf("%s: failed: %s\n", c.name, failure);
	return ok;
}

} // namespace

int main(int argc, char **argv)
{
	bool all_ok = true;

	for (const check &c : checks) {
		bool wanted = argc < 2;
		for (int i = 1; i < argc; i++)
			wanted = wanted || strcmp(argv[i], c.name) == 0;
		if (wanted)
			all_ok = run_check(c) && all_ok;
	}
	return all_ok ? 0 : 1;
}
