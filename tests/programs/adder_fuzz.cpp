// SPDX-License-Identifier: MIT
// adder_fuzz: random and hostile calls on the adder device's interface,
// from several processes and threads at once, for the boards whose kernel
// runs its own checkers (KASAN, lockdep, UBSAN, kmemleak, KCSAN): the
// kernel finds what goes wrong inside, this program what the calls return.
//
//	adder_fuzz [-p PROCESSES] [-t THREADS] [-m MODULE [-o OPTIONS]] MODE SECONDS
//
// Its modes are in the usage text below, which it prints when the command
// line is wrong.
//
// Every sum made on a thread's own descriptor is checked against a model
// of its operands: a request that failed leaves them as they were, a
// fresh open starts from 0 and 0, the sum wraps around in 32 bits.  Every
// call's result is checked against what the interface promises.  MODULE
// is the driver's file and OPTIONS its parameters ("major=246"), for the
// modes that unload it and load it again; they leave it loaded.
//
// Prints one line of counts and exits 0, or prints each fault found on
// standard error and exits 1; 2 for a bad command line.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <getopt.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <linux/userfaultfd.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "adder.h"

namespace {

const char usage[] =
	"usage: adder_fuzz [-p PROCESSES] [-t THREADS] [-m MODULE [-o OPTIONS]] MODE SECONDS\n"
	"\n"
	"PROCESSES x THREADS (default 4 x 8) call the driver for SECONDS:\n"
	"\n"
	"  MODE      what the threads do\n"
	"  random    requests with random and unknown codes and hostile arguments\n"
	"            (NULL, kernel, unmapped, read-only, page-straddling\n"
	"            addresses), read, write, mmap, poll, epoll, lseek and dup, on\n"
	"            one open file that all share; between them exchanges on a\n"
	"            descriptor of the thread's own, each sum checked\n"
	"  race      operands and sums on the one shared open file, as fast as\n"
	"            the threads go, beside the checked exchanges of their own\n"
	"  held      a request held in its user copy (userfaultfd) while its\n"
	"            descriptor is closed and the driver's unload is tried, which\n"
	"            must wait for it (needs -m)\n"
	"  reload    open, requests and close against a loop that unloads and\n"
	"            loads the driver again (needs -m)\n"
	"  fail-nth  each allocation and user copy of the driver's load (with\n"
	"            -m), of open and of each request made to fail in turn\n"
	"            (/proc/thread-self/fail-nth: failslab, fail_usercopy)\n"
	"\n"
	"MODULE is the driver's file and OPTIONS its parameters (major=246), for\n"
	"the modes that unload and load it; they leave it loaded.  Prints one\n"
	"line of counts and exits 0, or each fault found and exits 1.\n";

struct settings {
	int processes = 4;
	int threads = 8;
	const char *module = nullptr;
	const char *options = "";
	const char *mode = nullptr;
	long seconds = 0;
};

settings run;
long page_size;
// The pages every thread aims at: one writable, one no access, one read-only.
char *pages;
int shared_fd = -1;
time_t deadline;
// Shared by every process (an anonymous shared mapping): a fault found
// anywhere stops them all.
struct totals {
	unsigned long calls;
	unsigned long sums;
	unsigned long faults;
};

totals *counted;

__attribute__((format(printf, 1, 2))) void fault(const char *format, ...)
{
	char line[200];
	va_list arguments;

	va_start(arguments, format);
	vsnprintf(line, sizeof(line), format, arguments);
	va_end(arguments);
	fprintf(stderr, "adder_fuzz: %s: %s\n", run.mode, line);
	__atomic_fetch_add(&counted->faults, 1, __ATOMIC_RELAXED);
}

bool running()
{
	return !__atomic_load_n(&counted->faults, __ATOMIC_RELAXED) &&
	       time(nullptr) < deadline;
}

void count(unsigned long calls, unsigned long sums)
{
	__atomic_fetch_add(&counted->calls, calls, __ATOMIC_RELAXED);
	__atomic_fetch_add(&counted->sums, sums, __ATOMIC_RELAXED);
}

// xorshift64*: each thread its own sequence, no lock.
uint32_t next_random(uint64_t *state)
{
	*state ^= *state >> 12;
	*state ^= *state << 25;
	*state ^= *state >> 27;
	return (uint32_t)((*state * 2685821657736338717ULL) >> 32);
}

uint64_t seed()
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return (((uint64_t)now.tv_nsec << 20) ^ (uint64_t)now.tv_sec ^
		((uint64_t)syscall(SYS_gettid) << 40)) | 1;
}

// The request: ioctl's result, or -errno.
long request(int fd, unsigned long code, const void *argument)
{
	return ioctl(fd, code, argument) == 0 ? 0 : -errno;
}

int open_device()
{
	return open(ADDER_DEVICE_PATH, O_RDWR | O_CLOEXEC);
}

// The addresses a request may carry, and whether the device can read
// (and write) a 32-bit integer there.
enum target { valid, misaligned, read_only, null, kernel, unmapped, straddling, targets };

void *address_of(enum target target)
{
	switch (target) {
	case valid: return pages;
	case misaligned: return pages + 1;
	case read_only: return pages + 2 * page_size;
	case null: return nullptr;
	// The kernel's half: the top of the address space on either ABI.
	case kernel: return (void *)(~(uintptr_t)0 - 7);
	case unmapped: return pages + 3 * page_size;
	// Two bytes on the writable page, two on the one without access.
	case straddling: return pages + page_size - 2;
	default: return nullptr;
	}
}

long expected_result(unsigned long code, enum target target)
{
	bool readable = target == valid || target == misaligned || target == read_only;
	bool writable = target == valid || target == misaligned;

	switch ((uint32_t)code) {
	case ADDER_FIRST_VALUE:
	case ADDER_SECOND_VALUE:
		return readable ? 0 : -EFAULT;
	case ADDER_SUM:
		return writable ? 0 : -EFAULT;
	default:
		return -ENOTTY;
	}
}

// A request code that neither the driver nor the VFS answers (the VFS
// takes some of its own, FIOCLEX and FIONBIO among them, whose type bytes
// are left out); on a 64-bit ABI sometimes with bits above the 32 that
// the kernel keeps.
unsigned long unknown_code(uint64_t *state)
{
	uint32_t code;
	uint32_t type;
	unsigned long high = 0;

	do {
		code = next_random(state);
		type = (code >> 8) & 0xff;
	} while (code == ADDER_FIRST_VALUE || code == ADDER_SECOND_VALUE ||
		 code == ADDER_SUM || type == 0 || type == 'T' || type == 'X' ||
		 type == 'f' || type == 0x94);
	if (sizeof(long) == 8 && (next_random(state) & 1))
		high = (unsigned long)next_random(state) << 16 << 16;
	return high | code;
}

// A thread's own descriptor and the model of its operands.
struct own_file {
	int fd;
	int32_t first;
	int32_t second;
	unsigned long calls;
	unsigned long sums;
};

void check_request(unsigned long code, enum target target, long result)
{
	long expected = expected_result(code, target);

	if (result != expected)
		fault("request %#lx at target %d: %ld, not %ld", code,
		      target, result, expected);
}

void own_open(own_file *own)
{
	own->fd = open_device();
	if (own->fd < 0)
		fault("open: errno %d", errno);
	own->first = 0;
	own->second = 0;
}

void own_operand(own_file *own, unsigned long code, int32_t value, enum target target)
{
	long result;

	// Another thread may change the shared page at any time: a value of
	// the thread's own stack, except for the hostile addresses.
	result = target == valid ? request(own->fd, code, &value) :
				   request(own->fd, code, address_of(target));
	own->calls++;
	check_request(code, target, result);
	if (result == 0 && target == valid) {
		if (code == ADDER_FIRST_VALUE)
			own->first = value;
		else
			own->second = value;
	} else if (result == 0) {
		// Read-only and misaligned: whatever another thread left there;
		// read back through a sum on the own descriptor below.
		own->first = own->second = 0;
		if (request(own->fd, ADDER_FIRST_VALUE, &own->first) != 0 ||
		    request(own->fd, ADDER_SECOND_VALUE, &own->second) != 0)
			fault("resetting the operands failed");
	}
}

void own_sum(own_file *own)
{
	int32_t sum = 0x5a5a5a5a;
	int32_t wanted = (int32_t)((uint32_t)own->first + (uint32_t)own->second);
	long result = request(own->fd, ADDER_SUM, &sum);

	own->calls++;
	own->sums++;
	if (result != 0)
		fault("sum on an own descriptor: %ld", result);
	else if (sum != wanted)
		fault("sum of %d and %d is %d", own->first, own->second, sum);
}

// One step on the thread's own descriptor: mostly good requests, some
// hostile ones, now and then a fresh open or a duplicate.
void own_step(own_file *own, uint64_t *state)
{
	uint32_t choice = next_random(state) % 16;
	enum target target = (enum target)(next_random(state) % targets);

	if (choice < 4) {
		own_operand(own, ADDER_FIRST_VALUE, (int32_t)next_random(state), valid);
	} else if (choice < 8) {
		own_operand(own, ADDER_SECOND_VALUE, (int32_t)next_random(state), valid);
	} else if (choice < 12) {
		own_sum(own);
	} else if (choice == 12) {
		own_operand(own, next_random(state) & 1 ? ADDER_FIRST_VALUE :
			    ADDER_SECOND_VALUE, 0, target);
	} else if (choice == 13 && target != valid && target != misaligned) {
		check_request(ADDER_SUM, target,
			      request(own->fd, ADDER_SUM, address_of(target)));
		own->calls++;
	} else if (choice == 14) {
		close(own->fd);
		own_open(own);
		own_sum(own);
	} else {
		// A duplicate shares the open file and its operands.
		int copy = dup(own->fd);

		close(own->fd);
		own->fd = copy;
		own_sum(own);
	}
}

void expect_errno(const char *call, long result, int wanted)
{
	if (result >= 0 || errno != wanted)
		fault("%s: %ld, errno %d", call, result, errno);
}

// One call of any kind on the shared descriptor; only its result can be
// checked, since the other threads change its operands.
void shared_step(uint64_t *state)
{
	char buffer[8];
	struct pollfd polled = { shared_fd, POLLIN | POLLOUT, 0 };
	uint32_t choice = next_random(state) % 12;
	enum target target = (enum target)(next_random(state) % targets);
	unsigned long codes[] = { ADDER_FIRST_VALUE, ADDER_SECOND_VALUE, ADDER_SUM };
	unsigned long code;
	void *mapped;

	if (choice < 6) {
		code = choice < 5 ? codes[choice % 3] : unknown_code(state);
		if (code != ADDER_SUM && target != valid && target != misaligned &&
		    next_random(state) & 1)
			target = read_only;
		if (expected_result(code, target) !=
		    request(shared_fd, code, address_of(target)))
			fault("shared request %#lx at target %d", code, target);
	} else if (choice == 6) {
		expect_errno("read", read(shared_fd, buffer, next_random(state) % 9), EINVAL);
	} else if (choice == 7) {
		expect_errno("write", write(shared_fd, buffer, next_random(state) % 9), EINVAL);
	} else if (choice == 8) {
		mapped = mmap(nullptr, page_size, PROT_READ, MAP_SHARED, shared_fd, 0);
		if (mapped != MAP_FAILED || errno != ENODEV)
			fault("mmap: errno %d", errno);
	} else if (choice == 9) {
		// No poll entry: always ready both ways.
		if (poll(&polled, 1, 0) != 1 ||
		    (polled.revents & (POLLIN | POLLOUT)) != (POLLIN | POLLOUT))
			fault("poll: revents %#x", polled.revents);
	} else if (choice == 10) {
		if (lseek(shared_fd, (off_t)next_random(state), SEEK_SET) != 0)
			fault("lseek moved the file: errno %d", errno);
	} else {
		int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
		struct epoll_event event = {};

		event.events = EPOLLIN;
		// epoll refuses a file that cannot be polled.
		expect_errno("epoll_ctl", epoll_ctl(epoll_fd, EPOLL_CTL_ADD, shared_fd, &event),
			     EPERM);
		close(epoll_fd);
	}
}

// The race: all three requests on the shared file, each must succeed.
void race_step(uint64_t *state)
{
	int32_t first = (int32_t)next_random(state);
	int32_t second = (int32_t)next_random(state);
	int32_t sum;

	if (request(shared_fd, ADDER_FIRST_VALUE, &first) != 0 ||
	    request(shared_fd, ADDER_SECOND_VALUE, &second) != 0 ||
	    request(shared_fd, ADDER_SUM, &sum) != 0)
		fault("a request on the shared file failed: errno %d", errno);
}

void *fuzz_thread(void *)
{
	uint64_t state = seed();
	own_file own = {};
	unsigned long calls = 0;
	bool race = strcmp(run.mode, "race") == 0;

	own_open(&own);
	while (own.fd >= 0 && running()) {
		for (int i = 0; i < 8; i++) {
			if (race)
				race_step(&state);
			else
				shared_step(&state);
		}
		calls += race ? 24 : 8;
		own_step(&own, &state);
	}
	close(own.fd);
	count(calls + own.calls, own.sums);
	return nullptr;
}

// The driver's module file, for loading it again with its options.
int open_module()
{
	int fd = open(run.module, O_RDONLY | O_CLOEXEC);

	if (fd < 0)
		fault("cannot open the driver's module: errno %d", errno);
	return fd;
}

long load_module(int fd)
{
	return syscall(SYS_finit_module, fd, run.options, 0) == 0 ? 0 : -errno;
}

long load_driver()
{
	int fd = open_module();
	long result;

	if (fd < 0)
		return -EBADF;
	result = load_module(fd);
	close(fd);
	return result;
}

long unload_driver()
{
	return syscall(SYS_delete_module, "adder", O_NONBLOCK) == 0 ? 0 : -errno;
}

bool driver_loaded()
{
	return access("/sys/module/adder", F_OK) == 0;
}

void ensure_loaded()
{
	long result;

	if (!driver_loaded() && (result = load_driver()) != 0)
		fault("loading the driver again: %ld", result);
}

// One exchange on a fresh open, checked; a driver not there is no fault.
void exchange(uint64_t *state, const int *allowed_open_errors)
{
	own_file own = {};

	own.fd = open_device();
	if (own.fd < 0) {
		for (const int *error = allowed_open_errors; *error; error++)
			if (errno == *error)
				return;
		fault("open: errno %d", errno);
		return;
	}
	own_sum(&own);
	own_operand(&own, ADDER_FIRST_VALUE, (int32_t)next_random(state), valid);
	own_operand(&own, ADDER_SECOND_VALUE, (int32_t)next_random(state), valid);
	own_sum(&own);
	close(own.fd);
	count(own.calls, own.sums);
}

void *reload_thread(void *)
{
	uint64_t state = seed();
	// The node gone, or there and its driver not (yet, or any more).
	static const int gone[] = { ENOENT, ENXIO, ENODEV, 0 };

	while (running())
		exchange(&state, gone);
	return nullptr;
}

void reload_loop()
{
	unsigned long loads = 0;
	long result;

	while (running()) {
		result = unload_driver();
		// An open file holds the module.
		if (result != 0 && result != -EWOULDBLOCK && result != -EBUSY)
			fault("unloading the driver: %ld", result);
		result = load_driver();
		if (result != 0 && result != -EEXIST)
			fault("loading the driver: %ld", result);
		loads += result == 0;
	}
	count(loads, 0);
}

// A request held in its user copy: the thread's request waits on a page
// that userfaultfd holds back, while the main thread closes the
// descriptor and tries to unload the driver.
struct held_request {
	int fd;
	unsigned long code;
	int32_t *argument;
	long result;
};

void *held_thread(void *argument)
{
	held_request *held = (held_request *)argument;

	held->result = request(held->fd, held->code, held->argument);
	return nullptr;
}

int open_userfaultfd(void *area)
{
	int fd = (int)syscall(SYS_userfaultfd, O_CLOEXEC);
	struct uffdio_api api = {};
	struct uffdio_register range = {};

	if (fd < 0) {
		fault("userfaultfd: errno %d", errno);
		return -1;
	}
	api.api = UFFD_API;
	range.range.start = (uintptr_t)area;
	range.range.len = page_size;
	range.mode = UFFDIO_REGISTER_MODE_MISSING;
	if (ioctl(fd, UFFDIO_API, &api) != 0 || ioctl(fd, UFFDIO_REGISTER, &range) != 0) {
		fault("userfaultfd setup: errno %d", errno);
		close(fd);
		return -1;
	}
	return fd;
}

bool fault_reached(int uffd)
{
	struct pollfd waiting = { uffd, POLLIN, 0 };
	struct uffd_msg message;

	if (poll(&waiting, 1, 10000) != 1 ||
	    read(uffd, &message, sizeof(message)) != sizeof(message) ||
	    message.event != UFFD_EVENT_PAGEFAULT) {
		fault("the request never reached its user copy");
		return false;
	}
	return true;
}

// Lets the held request go on, with VALUE in its page.
void release_fault(int uffd, void *area, int32_t value)
{
	struct uffdio_copy copy = {};
	char *source = (char *)calloc(1, page_size);

	memcpy(source, &value, sizeof(value));
	copy.dst = (uintptr_t)area;
	copy.src = (uintptr_t)source;
	copy.len = page_size;
	if (ioctl(uffd, UFFDIO_COPY, &copy) != 0)
		fault("UFFDIO_COPY: errno %d", errno);
	free(source);
}

void held_round(uint64_t *state)
{
	held_request held = {};
	pthread_t thread;
	void *area = mmap(nullptr, page_size, PROT_READ | PROT_WRITE,
			  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	int uffd = open_userfaultfd(area);
	int32_t value = (int32_t)next_random(state);
	long result;

	held.fd = open_device();
	held.code = next_random(state) & 1 ? ADDER_FIRST_VALUE : ADDER_SUM;
	held.argument = (int32_t *)area;
	if (uffd < 0 || held.fd < 0 ||
	    pthread_create(&thread, nullptr, held_thread, &held) != 0) {
		fault("cannot set up a held request: errno %d", errno);
		return;
	}
	if (fault_reached(uffd)) {
		if (close(held.fd) != 0)
			fault("close during a held request: errno %d", errno);
		// The request holds the open file, and the file the module.
		result = unload_driver();
		if (result != -EWOULDBLOCK && result != -EBUSY)
			fault("unloading during a held request: %ld", result);
	}
	release_fault(uffd, area, value);
	pthread_join(thread, nullptr);
	if (held.result != 0)
		fault("the held request %#lx: %ld", held.code, held.result);
	else if (held.code == ADDER_SUM && *held.argument != 0)
		fault("the held sum of a fresh open is %d", *held.argument);
	// Its file released when the request returned: the driver unloads.
	result = unload_driver();
	if (result != 0)
		fault("unloading after the held request: %ld", result);
	ensure_loaded();
	close(uffd);
	munmap(area, page_size);
	count(4, held.code == ADDER_SUM);
}

// fail-nth: the Nth fault point of this thread's next call fails (an
// allocation through failslab, a user copy through fail_usercopy).
struct fail_nth {
	int fd;
	unsigned long injected;
};

bool arm(fail_nth *nth, int n)
{
	char text[16];
	int length = snprintf(text, sizeof(text), "%d", n);

	return pwrite(nth->fd, text, length, 0) == length;
}

// Whether the call since arm() met its Nth fault point; disarms.
bool disarm(fail_nth *nth)
{
	char text[16] = "";
	// The read's own copy out may be the Nth point: not met before it.
	bool met = pread(nth->fd, text, sizeof(text) - 1, 0) > 0 && atoi(text) == 0;

	// So may the write's own copy in, which disarms it too.
	if (pwrite(nth->fd, "0", 1, 0) != 1 && errno != EFAULT)
		fault("cannot disarm fail-nth: errno %d", errno);
	nth->injected += met;
	return met;
}

// The longest run of fault points one call is given.
const int most_points = 5000;

void fail_load(fail_nth *nth)
{
	int fd = open_module();
	long result;

	for (int n = 1; fd >= 0 && n < most_points &&
	     !__atomic_load_n(&counted->faults, __ATOMIC_RELAXED); n++) {
		if (driver_loaded() && (result = unload_driver()) != 0) {
			fault("unloading before load %d: %ld", n, result);
			break;
		}
		if (!arm(nth, n))
			fault("cannot arm fail-nth: errno %d", errno);
		result = load_module(fd);
		if (!disarm(nth)) {
			if (result != 0)
				fault("load failed with no fault injected: %ld", result);
			break;
		}
		if (result != 0 && (driver_loaded() || access(ADDER_DEVICE_PATH, F_OK) == 0))
			fault("a failed load (%ld) left the driver or its node", result);
	}
	if (fd >= 0)
		close(fd);
}

void fail_open(fail_nth *nth, uint64_t *state)
{
	static const int none[] = { 0 };

	for (int n = 1; n < most_points && running(); n++) {
		int fd;

		arm(nth, n);
		fd = open_device();
		if (!disarm(nth)) {
			if (fd < 0)
				fault("open failed with no fault injected: errno %d", errno);
			close(fd);
			return;
		}
		if (fd >= 0)
			close(fd);
		exchange(state, none);
	}
}

void fail_request(fail_nth *nth, unsigned long code, uint64_t *state)
{
	own_file own = {};

	own_open(&own);
	for (int n = 1; n < most_points && own.fd >= 0 && running(); n++) {
		int32_t value = (int32_t)next_random(state);
		long result;

		own_operand(&own, ADDER_FIRST_VALUE, (int32_t)next_random(state), valid);
		own_operand(&own, ADDER_SECOND_VALUE, (int32_t)next_random(state), valid);
		arm(nth, n);
		result = request(own.fd, code, &value);
		if (!disarm(nth)) {
			if (result != 0)
				fault("request %#lx failed with no fault injected: %ld", code, result);
			break;
		}
		if (result != 0 && result != -EFAULT && result != -ENOMEM)
			fault("request %#lx under fail-nth %d: %ld", code, n, result);
		if (result == 0 && code == ADDER_FIRST_VALUE)
			own.first = value;
		else if (result == 0 && code == ADDER_SECOND_VALUE)
			own.second = value;
		// A failed request left the operands as they were.
		own_sum(&own);
	}
	close(own.fd);
	count(own.calls, own.sums);
}

// Quiet injected faults (no stack dump each), and allocations that may
// sleep among those that fail: the driver's are GFP_KERNEL.
void configure_fault_injection()
{
	static const char *const settings[][2] = {
		{ "/sys/kernel/debug/failslab/ignore-gfp-wait", "N" },
		{ "/sys/kernel/debug/failslab/verbose", "0" },
		{ "/sys/kernel/debug/fail_usercopy/verbose", "0" },
	};

	for (const auto &setting : settings) {
		int fd = open(setting[0], O_WRONLY | O_CLOEXEC);

		if (fd < 0 || write(fd, setting[1], strlen(setting[1])) < 0)
			fault("cannot write %s: errno %d", setting[0], errno);
		if (fd >= 0)
			close(fd);
	}
}

// Marks in the kernel log around the faults injected: the allocations
// that fail on purpose warn with a stack trace of their own, which the
// board's kernel log checks leave out between these marks.
void mark_kernel_log(const char *mark)
{
	int fd = open("/dev/kmsg", O_WRONLY | O_CLOEXEC);

	if (fd < 0 || write(fd, mark, strlen(mark)) < 0)
		fault("cannot mark the kernel log: errno %d", errno);
	if (fd >= 0)
		close(fd);
}

void fail_nth_mode()
{
	fail_nth nth = {};
	uint64_t state = seed();
	unsigned long passes = 0;

	configure_fault_injection();
	mark_kernel_log("adder_fuzz: fault injection begins\n");
	nth.fd = open("/proc/thread-self/fail-nth", O_RDWR | O_CLOEXEC);
	if (nth.fd < 0) {
		fault("no /proc/thread-self/fail-nth: errno %d", errno);
		return;
	}
	do {
		if (run.module)
			fail_load(&nth);
		ensure_loaded();
		fail_open(&nth, &state);
		fail_request(&nth, ADDER_FIRST_VALUE, &state);
		fail_request(&nth, ADDER_SECOND_VALUE, &state);
		fail_request(&nth, ADDER_SUM, &state);
		passes++;
	} while (running());
	ensure_loaded();
	mark_kernel_log("adder_fuzz: fault injection ends\n");
	close(nth.fd);
	printf("fail-nth: %lu passes over load, open and each request, %lu faults injected\n",
	       passes, nth.injected);
}

void run_threads(void *(*body)(void *), int threads)
{
	pthread_t *thread = (pthread_t *)calloc(threads, sizeof(pthread_t));
	int started = 0;

	while (started < threads &&
	       pthread_create(&thread[started], nullptr, body, nullptr) == 0)
		started++;
	if (started < threads)
		fault("only %d threads started", started);
	for (int i = 0; i < started; i++)
		pthread_join(thread[i], nullptr);
	free(thread);
}

// The processes share the open file (forked with it) and the totals.
void run_processes(void *(*body)(void *))
{
	pid_t *child = (pid_t *)calloc(run.processes, sizeof(pid_t));
	int status;

	for (int i = 1; i < run.processes; i++) {
		child[i] = fork();
		if (child[i] == 0) {
			run_threads(body, run.threads);
			_exit(0);
		}
		if (child[i] < 0)
			fault("fork: errno %d", errno);
	}
	run_threads(body, run.threads);
	for (int i = 1; i < run.processes; i++) {
		if (child[i] <= 0)
			continue;
		if (waitpid(child[i], &status, 0) != child[i] ||
		    !WIFEXITED(status) || WEXITSTATUS(status) != 0)
			fault("process %d ended with status %#x", (int)child[i], status);
	}
	free(child);
}

// The pages the hostile arguments point into: writable, no access,
// read-only, and one no longer mapped.
bool map_pages()
{
	pages = (char *)mmap(nullptr, 4 * page_size, PROT_READ | PROT_WRITE,
			     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	return pages != MAP_FAILED &&
	       mprotect(pages + page_size, page_size, PROT_NONE) == 0 &&
	       mprotect(pages + 2 * page_size, page_size, PROT_READ) == 0 &&
	       munmap(pages + 3 * page_size, page_size) == 0;
}

bool parse_number(const char *text, long lowest, long *number)
{
	char *end;

	errno = 0;
	*number = strtol(text, &end, 10);
	return errno == 0 && end != text && *end == '\0' && *number >= lowest;
}

bool parse_command_line(int argc, char **argv)
{
	long number;
	int option;

	while ((option = getopt(argc, argv, "p:t:m:o:")) != -1) {
		if (option == 'p' && parse_number(optarg, 1, &number) && number <= 64)
			run.processes = (int)number;
		else if (option == 't' && parse_number(optarg, 1, &number) && number <= 256)
			run.threads = (int)number;
		else if (option == 'm')
			run.module = optarg;
		else if (option == 'o')
			run.options = optarg;
		else
			return false;
	}
	if (argc - optind != 2 || !parse_number(argv[optind + 1], 1, &run.seconds))
		return false;
	run.mode = argv[optind];
	if (strcmp(run.mode, "held") == 0 || strcmp(run.mode, "reload") == 0)
		return run.module != nullptr;
	return strcmp(run.mode, "random") == 0 || strcmp(run.mode, "race") == 0 ||
	       strcmp(run.mode, "fail-nth") == 0;
}

}  // namespace

int main(int argc, char **argv)
{
	uint64_t state;

	if (!parse_command_line(argc, argv)) {
		fputs(usage, stderr);
		return 2;
	}
	page_size = sysconf(_SC_PAGESIZE);
	counted = (totals *)mmap(nullptr, sizeof(totals), PROT_READ | PROT_WRITE,
				 MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (counted == MAP_FAILED || !map_pages()) {
		fprintf(stderr, "adder_fuzz: cannot map its pages: %s\n", strerror(errno));
		return 1;
	}
	deadline = time(nullptr) + run.seconds;
	if (strcmp(run.mode, "random") == 0 || strcmp(run.mode, "race") == 0) {
		shared_fd = open_device();
		if (shared_fd < 0)
			fault("open: errno %d", errno);
		else
			run_processes(fuzz_thread);
	} else if (strcmp(run.mode, "reload") == 0) {
		pthread_t loader;

		pthread_create(&loader, nullptr, [](void *) -> void * {
			reload_loop();
			return nullptr;
		}, nullptr);
		run_threads(reload_thread, run.threads);
		pthread_join(loader, nullptr);
		ensure_loaded();
	} else if (strcmp(run.mode, "held") == 0) {
		state = seed();
		do
			held_round(&state);
		while (running());
	} else {
		fail_nth_mode();
	}
	if (counted->faults)
		return 1;
	if (strcmp(run.mode, "fail-nth") != 0)
			printf("%s: %lu calls, %lu sums checked, %d processes x %d threads, %ld s\n",
		       run.mode, counted->calls, counted->sums, run.processes,
		       run.threads, run.seconds);
	return 0;
}
