// SPDX-License-Identifier: MIT
// exchange_loop: THREADS threads each make COUNT exchanges with the
// device at once (open, both values, the sum, close), each with operands
// of its own, and check every sum: for the device's state under many
// callers, and for timing what one exchange costs.
//
//	exchange_loop COUNT [THREADS]
//
// Prints "exchanges: ok", or the first wrong answer of each thread that
// got one, and exits 1 then.

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "adder.h"

namespace {

struct worker {
	pthread_t thread;
	long count;
	int32_t seed;
	bool failed;
};

// Says what went wrong in round i.
bool wrong(worker *self, long i, const char *what, int error)
{
	printf("thread %d round %ld: %s: %s\n", self->seed, i, what,
	       strerror(error));
	self->failed = true;
	return false;
}

bool one_exchange(worker *self, long i)
{
	int32_t first = self->seed * 1000003 + static_cast<int32_t>(i);
	int32_t second = static_cast<int32_t>(i) * 7 - self->seed;
	int32_t sum = 0;
	int fd = open(ADDER_DEVICE_PATH, O_RDWR);

	if (fd < 0)
		return wrong(self, i, "open", errno);
	bool done = ioctl(fd, ADDER_FIRST_VALUE, &first) == 0 &&
		    ioctl(fd, ADDER_SECOND_VALUE, &second) == 0 &&
		    ioctl(fd, ADDER_SUM, &sum) == 0;
	int error = errno;
	close(fd);
	if (!done)
		return wrong(self, i, "request", error);
	int32_t expected = static_cast<int32_t>(static_cast<uint32_t>(first) +
						static_cast<uint32_t>(second));
	if (sum != expected) {
		printf("thread %d round %ld: %d + %d gave %d\n", self->seed, i,
		       first, second, sum);
		self->failed = true;
		return false;
	}
	return true;
}

void *exchange(void *context)
{
	auto *self = static_cast<worker *>(context);

	for (long i = 0; i < self->count; i++)
		if (!one_exchange(self, i))
			break;
	return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
	long count = argc >= 2 ? strtol(argv[1], nullptr, 10) : 0;
	long threads = argc == 3 ? strtol(argv[2], nullptr, 10) : 1;

	if (argc > 3 || count <= 0 || threads <= 0 || threads > 256) {
		fprintf(stderr, "usage: exchange_loop COUNT [THREADS]\n");
		return 2;
	}
	static worker workers[256];
	// Each process's operands of its own too.
	int32_t base = static_cast<int32_t>(getpid() % 1000) * 256;
	for (long t = 0; t < threads; t++) {
		workers[t] = { {}, count, base + static_cast<int32_t>(t), false };
		int error = pthread_create(&workers[t].thread, nullptr, exchange,
					   &workers[t]);
		if (error != 0) {
			fprintf(stderr, "exchange_loop: cannot start a thread: %s\n",
				strerror(error));
			return 1;
		}
	}
	bool failed = false;
	for (long t = 0; t < threads; t++) {
		pthread_join(workers[t].thread, nullptr);
		failed = failed || workers[t].failed;
	}
	if (failed)
		return 1;
	printf("exchanges: ok\n");
	return 0;
}
