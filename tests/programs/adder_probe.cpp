// SPDX-License-Identifier: MIT
// adder_probe: checks of the adder device itself, below what the client
// shows: operands kept per descriptor and across duplicates, wrap-around,
// unknown codes, bad addresses, and the node as stat, access, read and
// write see it.  Runs against whatever plays /dev/adder (the emulator or the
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
// read and writable, no directory; read and write on it fail.
bool check_node()
{
	struct stat by_path, by_descriptor;
	char byte = 0;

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
	errno = 0;
	ok = ok && ((read(fd, &byte, 1) == -1 && errno == EINVAL) ||
		    fail("read gave errno %ld, expected EINVAL", errno));
	ok = ok && (write(fd, &byte, 1) == -1 ||
		    fail("write of %ld byte worked", 1));
	close(fd);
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
	{ "node", check_node },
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
