// SPDX-License-Identifier: MIT
// user_application: hands two values to the adder device and prints their sum.
//
//	user_application VALUE1 VALUE2
//
// Opens /dev/adder, passes each value to the device by address, asks the
// device for the sum and prints a line after every step.  Exit status 0 after
// a complete exchange, -1 (255) on a wrong command line, a device that cannot
// be opened, a request that fails, or output that could not be written.

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr char device_path[] = "/dev/adder";

// Read and write with synchronous writes.  Written as a number because C
// libraries disagree on the name of bit 0x1000: older headers call it O_SYNC,
// newer ones O_DSYNC (and give O_SYNC a second bit).  The driver expects this
// exact word.
constexpr int device_open_flags = 0x1002;
#ifdef __linux__
static_assert((O_RDWR | O_DSYNC) == device_open_flags,
	      "open flags must be O_RDWR plus the synchronous-write bit");
#endif

// The driver's request codes are plain numbers, not _IOW()/_IOR() encodings.
constexpr unsigned long first_value_request = 0x80000000UL;
constexpr unsigned long second_value_request = 0x40000000UL;
constexpr unsigned long sum_request = 0x00000000UL;

constexpr int run_succeeded = 0;
constexpr int run_failed = -1;

void print_usage(const char *program_name)
{
	// With an empty argument vector there is no name; say so instead of
	// handing a null pointer to printf.
	printf("Usage: %s value1 value2\n",
	       program_name ? program_name : "(null)");
}

// Decimal conversion as atoi does it, except that out-of-range numbers clamp
// to the 32-bit limits everywhere: strtol clamps only to the range of long,
// which is 64 bits wide on most hosts.
int32_t parse_value(const char *text)
{
	long value = strtol(text, nullptr, 10);

	if (value > INT32_MAX)
		return INT32_MAX;
	if (value < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(value);
}

// The request code travels as a variable so that C libraries whose ioctl()
// takes an int request accept it without a narrowing warning.
int send_request(int fd, unsigned long request, int32_t *argument)
{
	return ioctl(fd, request, argument);
}

// Text whose length is known when compiled: no format for printf to parse
// and no strlen (a format made the open-failure path half as long again).
template <size_t size> void print_text(const char (&text)[size])
{
	fwrite(text, 1, size - 1, stdout);
}

// "Unable to send the first value to /dev/adder: Invalid argument"
int report_request_failure(const char *what)
{
	printf("%s %s: %s\n", what, device_path, strerror(errno));
	return run_failed;
}

int exchange_values(int fd, int32_t *first_value, int32_t *second_value)
{
	int32_t sum = 0;

	if (send_request(fd, first_value_request, first_value) < 0)
		return report_request_failure("Unable to send the first value to");
	printf("%d written as first value\n", *first_value);

	if (send_request(fd, second_value_request, second_value) < 0)
		return report_request_failure("Unable to send the second value to");
	printf("%d written as second value\n", *second_value);

	if (send_request(fd, sum_request, &sum) < 0)
		return report_request_failure("Unable to get the sum from");
	printf("The sum of %d and %d is %d\n", *first_value, *second_value, sum);

	return run_succeeded;
}

int run_device_exchange(int32_t *first_value, int32_t *second_value)
{
	int fd = open(device_path, device_open_flags);

	printf("fd %d\n", fd);
	if (fd < 0) {
		print_text("Unable to open ");
		print_text(device_path);
		print_text(".  Ensure it exists (major=246, minor=1)\n");
		return run_failed;
	}

	int status = exchange_values(fd, first_value, second_value);

	close(fd);
	return status;
}

// A transcript that never reached its reader is not a success.
int finish(int status)
{
	if (fflush(stdout) != 0 || ferror(stdout))
		return run_failed;
	return status;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		print_usage(argc > 0 ? argv[0] : nullptr);
		return finish(run_failed);
	}

	int32_t first_value = parse_value(argv[1]);
	int32_t second_value = parse_value(argv[2]);

	return finish(run_device_exchange(&first_value, &second_value));
}
