// SPDX-License-Identifier: MIT
// bare_notifier: runs a command with its opens held as the emulator holds
// them, each let run at once without a look at it: what holding a call
// costs in the kernel alone, for make bench to set beside the emulator.
//
//	bare_notifier COMMAND [ARG...]
//
// Asks for the wake-up on the caller's CPU, as the emulator does.  Exits
// with the command's status.

#include <errno.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <seccomp.h>
#include <stdio.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sync_wake_up.h"

namespace {

// In the child: the filter, its listener's number (or the negative errno
// it could not be had with) to the parent, and the command once the
// parent has taken the listener.
[[noreturn]] void run_command(int to_parent, int from_parent, char **command)
{
	scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
	int listener = -EINVAL;
	char go;

	if (filter &&
	    seccomp_rule_add(filter, SCMP_ACT_NOTIFY, SCMP_SYS(open), 0) == 0 &&
	    seccomp_rule_add(filter, SCMP_ACT_NOTIFY, SCMP_SYS(openat), 0) == 0 &&
	    seccomp_rule_add(filter, SCMP_ACT_NOTIFY, SCMP_SYS(openat2), 0) == 0) {
		// errno is the kernel's; libseccomp returns its own code.
		listener = seccomp_load(filter) == 0 ? seccomp_notify_fd(filter) : -errno;
	}
	if (write(to_parent, &listener, sizeof(listener)) != sizeof(listener) ||
	    listener < 0 || read(from_parent, &go, 1) != 1)
		_exit(125);
	close(listener);
	execvp(command[0], command);
	perror(command[0]);
	_exit(127);
}

bool hung_up(int listener)
{
	pollfd watched = { listener, 0, 0 };

	return poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP);
}

void on_alarm(int) {}

// A receive before Linux 6.6 goes on waiting once no process is left: a
// timer interrupts it now and then to look.  Returns the command's wait
// status.
int let_everything_run(int listener, pid_t child)
{
	struct sigaction action = {};
	action.sa_handler = on_alarm;
	sigaction(SIGALRM, &action, nullptr);
	itimerval every_100ms = { { 0, 100000 }, { 0, 100000 } };
	setitimer(ITIMER_REAL, &every_100ms, nullptr);

	seccomp_notif request;
	int status = -1;
	for (;;) {
		memset(&request, 0, sizeof(request));
		if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) == 0) {
			seccomp_notif_resp response = {};
			response.id = request.id;
			response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
			ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
			continue;
		}
		if (errno != EINTR && errno != ENOENT)
			break;
		if (status == -1 && waitpid(child, &status, WNOHANG) != child)
			status = -1;
		if (hung_up(listener))
			break;
	}
	itimerval off = {};
	setitimer(ITIMER_REAL, &off, nullptr);
	while (status == -1 && waitpid(child, &status, 0) != child)
		if (errno != EINTR)
			return -1;
	return status;
}

} // namespace

int main(int argc, char **argv)
{
	int up[2], down[2];

	if (argc < 2) {
		fprintf(stderr, "usage: bare_notifier COMMAND [ARG...]\n");
		return 2;
	}
	if (pipe(up) != 0 || pipe(down) != 0) {
		perror("bare_notifier: pipe");
		return 125;
	}
	pid_t child = fork();
	if (child == 0)
		run_command(up[1], down[0], argv + 1);

	int remote = -1;
	int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
	int listener = -1;
	if (child > 0 && pidfd >= 0 &&
	    read(up[0], &remote, sizeof(remote)) == sizeof(remote) && remote >= 0)
		listener = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, remote, 0));
	else if (remote < 0)
		errno = -remote;
	if (listener < 0) {
		fprintf(stderr, "bare_notifier: cannot take the listener: %s\n",
			strerror(errno));
		return 125;
	}
	ioctl(listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS,
	      SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP);
	if (write(down[1], "", 1) != 1)
		return 125;
	int status = let_everything_run(listener, child);
	if (status == -1)
		return 125;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
