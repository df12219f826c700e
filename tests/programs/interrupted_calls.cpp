// SPDX-License-Identifier: MIT
// interrupted_calls: makes everyday system calls while a timer interrupts
// the program every 50 microseconds, and counts what the signals did.
//
//	interrupted_calls restart|interrupt
//
// restart installs the handler with SA_RESTART, interrupt without it.
// Each of 20,000 rounds makes a pipe, asks it for FIONREAD, closes both
// ends, opens /dev/null, stats it and closes it.  The kernel never fails
// these with EINTR (nothing in them waits), so under any supervisor the
// counts must stay 0 and no descriptor may be left open.  Prints one line
// per call and the number of descriptors left open.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int rounds = 20000;

enum call { call_pipe, call_close, call_open, call_ioctl, call_fstat, call_count };
const char *const call_names[call_count] = { "pipe", "close", "open", "ioctl", "fstat" };

long interrupted[call_count];
long other_failures;

void on_alarm(int) {}

// Returns the call's result, counting a failure by its kind.
int counted(call which, int result)
{
	if (result < 0) {
		if (errno == EINTR)
			interrupted[which]++;
		else
			other_failures++;
	}
	return result;
}

int open_descriptors()
{
	DIR *directory = opendir("/proc/self/fd");
	int count = 0;

	if (!directory)
		return -1;
	while (dirent *entry = readdir(directory))
		if (entry->d_name[0] != '.')
			count++;
	closedir(directory);
	return count - 1; // the directory's own
}

void one_round()
{
	int ends[2], available;
	struct stat status;

	if (counted(call_pipe, pipe(ends)) == 0) {
		counted(call_ioctl, ioctl(ends[0], FIONREAD, &available));
		counted(call_close, close(ends[0]));
		counted(call_close, close(ends[1]));
	}
	int fd = counted(call_open, open("/dev/null", O_RDONLY));
	if (fd < 0)
		return;
	counted(call_fstat, fstat(fd, &status));
	counted(call_close, close(fd));
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2 || (strcmp(argv[1], "restart") != 0 &&
			  strcmp(argv[1], "interrupt") != 0)) {
		fprintf(stderr, "usage: interrupted_calls restart|interrupt\n");
		return 2;
	}
	struct sigaction action = {};
	action.sa_handler = on_alarm;
	action.sa_flags = strcmp(argv[1], "restart") == 0 ? SA_RESTART : 0;
	sigaction(SIGALRM, &action, nullptr);

	int before = open_descriptors();
	itimerval every_50us = { { 0, 50 }, { 0, 50 } };
	setitimer(ITIMER_REAL, &every_50us, nullptr);
	for (int i = 0; i < rounds; i++)
		one_round();
	itimerval off = {};
	setitimer(ITIMER_REAL, &off, nullptr);

	for (int i = 0; i < call_count; i++)
		printf("%s: %ld interrupted\n", call_names[i], interrupted[i]);
	printf("other failures: %ld\n", other_failures);
	printf("left open: %d\n", open_descriptors() - before);
	return 0;
}
