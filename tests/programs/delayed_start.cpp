// SPDX-License-Identifier: MIT
// delayed_start: runs a program and holds its main thread for a while
// just as it has started its first thread, which runs on: for the
// emulator's receiving threads, which its main thread starts and counts.
//
//	delayed_start MILLISECONDS PROGRAM [ARG...]
//
// Exits as PROGRAM did.  The main thread is held under ptrace, stopped as
// its clone returns; every thread started meanwhile runs untraced.

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char *what)
{
	fprintf(stderr, "delayed_start: %s: %s\n", what, strerror(errno));
	exit(125);
}

[[noreturn]] void exit_as(int status)
{
	if (WIFSIGNALED(status)) {
		signal(WTERMSIG(status), SIG_DFL);
		raise(WTERMSIG(status));
	}
	exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

// Lets the new thread go, untraced, from its first stop.
void release_new_thread(pid_t main_thread)
{
	unsigned long thread;
	int status;

	if (ptrace(PTRACE_GETEVENTMSG, main_thread, nullptr, &thread) != 0)
		fail("cannot learn the new thread");
	if (waitpid(static_cast<pid_t>(thread), &status, __WALL) < 0)
		fail("cannot wait for the new thread");
	ptrace(PTRACE_DETACH, static_cast<pid_t>(thread), nullptr, nullptr);
}

void hold(long milliseconds)
{
	timespec delay = { milliseconds / 1000, milliseconds % 1000 * 1000000 };

	while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
	}
}

} // namespace

int main(int argc, char **argv)
{
	long milliseconds = argc > 2 ? strtol(argv[1], nullptr, 10) : 0;
	int go[2];
	int status;

	if (milliseconds <= 0) {
		fprintf(stderr, "usage: delayed_start MILLISECONDS PROGRAM [ARG...]\n");
		return 2;
	}
	if (pipe(go) != 0)
		fail("cannot create a pipe");
	pid_t program = fork();
	if (program < 0)
		fail("cannot fork");
	if (program == 0) {
		char byte;
		close(go[1]);
		if (read(go[0], &byte, 1) != 0)
			_exit(125);
		execvp(argv[2], argv + 2);
		fail(argv[2]);
	}
	close(go[0]);
	if (ptrace(PTRACE_SEIZE, program, nullptr,
		   PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL) != 0)
		fail("cannot trace the program");
	close(go[1]);

	for (;;) {
		if (waitpid(program, &status, __WALL) < 0)
			fail("cannot wait for the program");
		if (!WIFSTOPPED(status))
			exit_as(status);
		if (status >> 16 == PTRACE_EVENT_CLONE) {
			release_new_thread(program);
			hold(milliseconds);
			ptrace(PTRACE_DETACH, program, nullptr, nullptr);
			break;
		}
		// A signal on its way: delivered as it would be untraced.
		int signal = status >> 16 == 0 ? WSTOPSIG(status) : 0;
		ptrace(PTRACE_CONT, program, nullptr, signal);
	}
	if (waitpid(program, &status, 0) < 0)
		fail("cannot wait for the program");
	exit_as(status);
}
