// adder_probe: checks of the adder device itself, below what the client
// shows: operands kept per descriptor, wrap-around, unknown codes and bad
// addresses.  Runs against whatever plays /dev/adder (the emulator or the
// real driver).
//
//	adder_probe [CHECK...]
//
// Prints "CHECK: ok" or "CHECK: failed: why" for each check (all of them
// when none is named) and exits 1 if any failed.

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Drives the adder device through raw ioctl calls and compares stored sums and errno values with
// fixed expectations. main walks a table of named checks and hands the wanted ones to run_check,
// which prints the verdict. Checks open their own descriptors, so operands do not carry over
// between them. A failing step writes its reason into one shared buffer through fail, and
// run_check prints that buffer, so it must be cleared before each check.
constexpr unsigned long first_value_request = 0x80000000UL;
constexpr unsigned long second_value_request = 0x40000000UL;
constexpr unsigned long sum_request = 0x00000000UL;

char failure[160];

// Returns false so that a caller can return it directly or use it as the right side of an ||. Both
// values arrive as long, so formats must use %ld; a format may use fewer than two.
bool fail(const char *format, long a = 0, long b = 0)
{
	snprintf(failure, sizeof(failure), format, a, b);
	return false;
}

int open_device()
{
	return open("/dev/adder", O_RDWR);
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
	// When ok is already false, sum_of has recorded the reason and the sum means nothing, so it is
	// not compared.
	if (ok && sum != want)
		return fail("sum %ld, expected %ld", sum, want);
	return ok;
}

bool check_fresh_operands()
{
	int fd = open_device();
	// Starts at a value other than the expected 0, so a request that succeeds without storing
	// anything is caught.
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
		// The requests below are interleaved on purpose. If both descriptors shared one pair of
		// operands, b's 1 and 2 would overwrite a's 10 and 20, and both sums would be 3.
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
	// In 32 bits, 2147483647 + 1 wraps to the lowest value, and twice the lowest value is -2^32,
	// which wraps to 0.
	return expect_sum(INT32_MAX, 1, INT32_MIN) &&
	       expect_sum(INT32_MIN, -1, INT32_MAX) &&
	       expect_sum(INT32_MIN, INT32_MIN, 0);
}

bool expect_error(int fd, unsigned long code, void *argument, int want)
{
	// Cleared first so that an errno left by an earlier call cannot pass for the wanted one.
	errno = 0;
	int rc = request(fd, code, argument);
	if (rc != -1 || errno != want)
		return fail("result %ld, errno %ld", rc, errno);
	return true;
}

bool check_unknown_code()
{
	// 0xC0000000 has the bits of both operand codes and 0x80000001 is the first code with one more
	// bit, so a device that tests single bits instead of the whole code fails here.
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
	// The page can be read but not written, so only storing the sum can fault.
	ok = ok && expect_error(fd, sum_request, read_only, EFAULT);
	if (fd >= 0)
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
		// run_check stands left of the &&, so later checks still run after one has failed.
		if (wanted)
			all_ok = run_check(c) && all_ok;
	}
	return all_ok ? 0 : 1;
}
