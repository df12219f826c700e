// SPDX-License-Identifier: MIT
// stale_caller: a request held by the emulator whose caller is gone by
// the time the emulator reads or writes its memory, and whose number now
// names another program: the emulator must act on neither.
//
//	stale_caller LOG MODE
//
// Run under "adder_emulator --log LOG", LOG a FIFO that another process
// holds open and never reads.  MODE is "first" (the stale request hands
// over a first value) or "sum" (it asks for the sum).  The emulator is
// stalled on its log, the main thread's request taken and not yet
// served: LOG is filled, and a close left for the emulator to log before
// it serves the next call.  Then another thread executes this program
// again, which ends the main thread (its call given up) and gives the
// process's number to the new image, whose operand has another value at
// the same address (built as a position-dependent executable).  A helper
// drains LOG once the image is replaced.  The new image says "sum: N" for
// the open's sum (MODE first; 3 if the stale value was not taken) or
// "operand: N" for its own operand (MODE sum; 1000 if nothing was written
// there).  Exits 77 when the emulator's threads cannot be watched here.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "adder.h"

namespace {

// At the same address in both images, with this value after an exec.
int32_t operand = 1000;

struct stale_call {
	const char *self; // argv[0]
	const char *mode;
	int device;
	std::vector<int> wchans; // of the emulator's threads
};

[[noreturn]] void fail(const char *what)
{
	printf("stale_caller: %s: %s\n", what, strerror(errno));
	exit(1);
}

pid_t parent_of(pid_t pid)
{
	char name[64], text[512];
	int parent = -1;

	snprintf(name, sizeof(name), "/proc/%d/stat", pid);
	FILE *stat = fopen(name, "re");
	if (!stat)
		return -1;
	if (fgets(text, sizeof(text), stat)) {
		const char *after_name = strrchr(text, ')');
		if (!after_name || sscanf(after_name, ") %*c %d", &parent) != 1)
			parent = -1;
	}
	fclose(stat);
	return parent;
}

// Opened while the emulator still serves: every open is held by it.
std::vector<int> open_wchans(pid_t emulator)
{
	char name[320];
	std::vector<int> wchans;

	snprintf(name, sizeof(name), "/proc/%d/task", emulator);
	DIR *tasks = opendir(name);
	if (!tasks)
		fail("cannot list the emulator's threads");
	while (const dirent *entry = readdir(tasks)) {
		if (entry->d_name[0] == '.')
			continue;
		snprintf(name, sizeof(name), "/proc/%d/task/%s/wchan", emulator,
			 entry->d_name);
		int fd = open(name, O_RDONLY | O_CLOEXEC);
		if (fd >= 0)
			wchans.push_back(fd);
	}
	closedir(tasks);
	return wchans;
}

bool waits_on_a_pipe(const std::vector<int> &wchans, bool *readable)
{
	for (int fd : wchans) {
		char where[128] = "";
		ssize_t length = pread(fd, where, sizeof(where) - 1, 0);
		if (length > 0 && strcmp(where, "0") != 0)
			*readable = true;
		if (length > 0 && strstr(where, "pipe_write"))
			return true;
	}
	return false;
}

void fill(const char *log)
{
	int fd = open(log, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
	char byte = 'x';

	if (fd < 0)
		fail("cannot open the log");
	while (write(fd, &byte, 1) == 1) {
	}
	close(fd);
}

// The helper: drains the log once the process has a new image (the pipe's
// write end, held by the process alone, closes on exec).
void start_drain(const char *log, int *exec_seen)
{
	int replaced[2];

	if (pipe(replaced) != 0)
		fail("cannot create a pipe");
	int reader = open(log, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (reader < 0)
		fail("cannot open the log");
	pid_t helper = fork();
	if (helper < 0)
		fail("cannot fork");
	if (helper == 0) {
		char buffer[4096];
		close(replaced[1]);
		while (read(replaced[0], buffer, 1) > 0) {
		}
		while (read(reader, buffer, sizeof(buffer)) > 0) {
		}
		_exit(0);
	}
	close(reader);
	close(replaced[0]);
	fcntl(replaced[1], F_SETFD, FD_CLOEXEC);
	*exec_seen = replaced[1];
}

void *replace_image(void *context)
{
	auto *call = static_cast<stale_call *>(context);
	bool readable = false;

	for (int i = 0; i < 10000 && !waits_on_a_pipe(call->wchans, &readable); i++) {
		timespec a_millisecond = { 0, 1000 * 1000 };
		nanosleep(&a_millisecond, nullptr);
	}
	if (!readable) {
		printf("skip: the emulator's threads' wait channels cannot be read here\n");
		fflush(stdout);
		_exit(77);
	}
	if (!waits_on_a_pipe(call->wchans, &readable)) {
		printf("stale_caller: the emulator never waited on its log\n");
		fflush(stdout);
		_exit(1);
	}
	char device[16];
	snprintf(device, sizeof(device), "%d", call->device);
	execl("/proc/self/exe", call->self, "again", call->mode, device, nullptr);
	fail("cannot execute again");
}

void request(int fd, unsigned long code, int32_t value)
{
	operand = value;
	if (ioctl(fd, code, &operand) != 0)
		fail("request");
}

int first_image(const char *self, const char *log, const char *mode)
{
	pid_t emulator = parent_of(getppid());
	stale_call call = { self, mode, -1, {} };
	int exec_seen, closed;
	pthread_t thread;

	start_drain(log, &exec_seen);
	call.device = open(ADDER_DEVICE_PATH, O_RDWR);
	closed = open(ADDER_DEVICE_PATH, O_RDWR);
	if (call.device < 0 || closed < 0)
		fail("cannot open the device");
	request(call.device, ADDER_FIRST_VALUE, 1);
	request(call.device, ADDER_SECOND_VALUE, 2);
	call.wchans = open_wchans(emulator);
	fill(log);
	close(closed);
	if (pthread_create(&thread, nullptr, replace_image, &call) != 0)
		fail("cannot start a thread");
	// Taken by the emulator, which first logs the close and waits there.
	operand = 7;
	ioctl(call.device, strcmp(mode, "sum") == 0 ? ADDER_SUM : ADDER_FIRST_VALUE,
	      &operand);
	fail("the request was answered");
}

// A call of this image, served after the stale one.
int second_image(const char *mode, int device)
{
	int32_t sum = 0;

	if (ioctl(device, ADDER_SUM, &sum) != 0)
		fail("request");
	if (strcmp(mode, "sum") == 0)
		printf("operand: %d\n", operand);
	else
		printf("sum: %d\n", sum);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 4 && strcmp(argv[1], "again") == 0)
		return second_image(argv[2], atoi(argv[3]));
	if (argc != 3 || (strcmp(argv[2], "first") != 0 && strcmp(argv[2], "sum") != 0)) {
		fprintf(stderr, "usage: stale_caller LOG first|sum\n");
		return 2;
	}
	return first_image(argv[0], argv[1], argv[2]);
}
