// SPDX-License-Identifier: MIT
#include "command_guard.h"

#include "descriptor_passing.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct process {
	pid_t pid;
	pid_t parent;
};

// The parent of process pid as /proc shows it now, or -1.
pid_t parent_of(pid_t pid)
{
	char name[64], text[512];

	snprintf(name, sizeof(name), "/proc/%d/stat", pid);
	int fd = open(name, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	ssize_t length = read(fd, text, sizeof(text) - 1);
	close(fd);
	if (length <= 0)
		return -1;
	text[length] = '\0';
	// The name in parentheses may hold anything, ")" included.
	const char *after_name = strrchr(text, ')');
	int parent;
	if (!after_name || sscanf(after_name, ") %*c %d", &parent) != 1)
		return -1;
	return parent;
}

std::vector<process> every_process()
{
	std::vector<process> found;
	DIR *proc = opendir("/proc");

	if (!proc)
		return found;
	while (const dirent *entry = readdir(proc)) {
		char *end;
		long pid = strtol(entry->d_name, &end, 10);
		if (*end != '\0' || pid <= 0)
			continue;
		pid_t parent = parent_of(static_cast<pid_t>(pid));
		if (parent > 0)
			found.push_back({ static_cast<pid_t>(pid), parent });
	}
	closedir(proc);
	return found;
}

bool has_exited(int pidfd)
{
	pollfd watched = { pidfd, POLLIN, 0 };

	return poll(&watched, 1, 0) != 0;
}

struct known_process {
	pid_t pid;
	int pidfd; // -1 for the guard itself
};

// A process of the list taken, still the child of a descendant known
// alive: pidfd then names that very process, whatever has happened to its
// number.  Returns the pidfd, or -1.
int open_if_child(pid_t pid, const known_process &parent)
{
	int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

	if (pidfd < 0)
		return -1;
	// Read after the pidfd was opened, and the parent checked alive
	// after that: the number was the parent's all along.
	if (parent_of(pid) != parent.pid ||
	    (parent.pidfd >= 0 && has_exited(parent.pidfd))) {
		close(pidfd);
		return -1;
	}
	return pidfd;
}

// Sends signal to every descendant of the guard, through pidfds, so that
// no other process can get it.  With sent, to none of the processes it
// holds (all still there) nor below them, and it keeps the pidfds of
// those sent it now.
void signal_descendants(int signal, std::vector<known_process> *sent = nullptr)
{
	std::vector<process> processes = every_process();
	std::vector<known_process> known = { { getpid(), -1 } };
	std::unordered_set<pid_t> skipped;

	if (sent)
		for (const known_process &k : *sent)
			skipped.insert(k.pid);
	for (size_t i = 0; i < known.size(); i++) {
		for (const process &p : processes) {
			if (p.parent != known[i].pid || skipped.count(p.pid))
				continue;
			int pidfd = open_if_child(p.pid, known[i]);
			if (pidfd < 0)
				continue;
			syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
			known.push_back({ p.pid, pidfd });
		}
	}
	for (size_t i = 1; i < known.size(); i++) {
		if (sent)
			sent->push_back(known[i]);
		else
			close(known[i].pidfd);
	}
}

// The emulator has gone, and with it the answers to the calls of every
// process under its filter: none of them may run on.  Each round ends
// what is there and reaps one; what a process started just before it was
// killed comes to the guard and is found in the next round.
[[noreturn]] void end_everything()
{
	int status;

	do
		signal_descendants(SIGKILL);
	while (waitpid(-1, &status, 0) > 0 || errno == EINTR);
	_exit(1);
}

// Ends the guard as the command ended, so that the emulator sees the
// command's own status.
[[noreturn]] void exit_as(int status)
{
	if (!WIFSIGNALED(status))
		_exit(WEXITSTATUS(status));
	int signal = WTERMSIG(status);
	rlimit no_core = { 0, 0 };
	sigset_t only;

	setrlimit(RLIMIT_CORE, &no_core);
	::signal(signal, SIG_DFL);
	sigemptyset(&only);
	sigaddset(&only, signal);
	sigprocmask(SIG_UNBLOCK, &only, nullptr);
	raise(signal);
	_exit(128 + signal);
}

// The last signal passed on to what the command left, and the processes
// it went to.
struct passed_signal {
	int signal = 0;
	std::vector<known_process> sent;
};

struct guard_state {
	pid_t command;
	bool command_ended;
	int command_status;
	passed_signal passed;
};

// A process the guard passed a signal to may have been starting another
// just then, which the guard's look at /proc could not see: it was still
// the process's own child, and comes to the guard (its subreaper) when
// the process dies of the signal.  It was there when the signal came, so
// it gets it too; what a process that lives on starts once it has the
// signal (a handler's work) does not.  The guard sees the deaths of its
// own children alone: those the command left.
bool died_of_passed_signal(const passed_signal &passed, pid_t pid, int status)
{
	if (passed.signal == 0 || !WIFSIGNALED(status) ||
	    WTERMSIG(status) != passed.signal)
		return false;
	for (const known_process &k : passed.sent)
		if (k.pid == pid)
			return true;
	return false;
}

void pass_on_to_orphans(passed_signal *passed)
{
	// Those that have ended are no longer there to be left out, and
	// their numbers are free.
	std::vector<known_process> there;
	for (const known_process &k : passed->sent) {
		if (has_exited(k.pidfd))
			close(k.pidfd);
		else
			there.push_back(k);
	}
	passed->sent = there;
	signal_descendants(passed->signal, &passed->sent);
}

// Reaps whatever has ended; the guard is done once the command has ended
// and nothing it left is running.
void reap(guard_state *state)
{
	int status;
	pid_t pid;
	bool orphans_due = false;

	while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
		orphans_due = orphans_due || died_of_passed_signal(state->passed, pid, status);
		if (pid == state->command) {
			state->command_ended = true;
			state->command_status = status;
		}
	}
	bool none_left = pid < 0 && errno == ECHILD;
	// Once for all that died at once.
	if (orphans_due)
		pass_on_to_orphans(&state->passed);
	if (none_left && state->command_ended)
		exit_as(state->command_status);
}

void forget_passed(passed_signal *passed)
{
	for (const known_process &k : passed->sent)
		close(k.pidfd);
	passed->sent.clear();
	passed->signal = 0;
}

// The command is the guard's own child, reaped only here, so its number
// is its own until then.
void pass_on(guard_state *state, int signal)
{
	if (!state->command_ended) {
		kill(state->command, signal);
		return;
	}
	forget_passed(&state->passed);
	state->passed.signal = signal;
	signal_descendants(signal, &state->passed.sent);
}

volatile sig_atomic_t child_ended, term_pending, hangup_pending;

void note_signal(int signal)
{
	if (signal == SIGCHLD)
		child_ended = 1;
	else if (signal == SIGTERM)
		term_pending = 1;
	else
		hangup_pending = 1;
}

// The signals the guard takes are blocked but while it waits, so that
// they are handled between its steps, never within one.  Returns the mask
// to wait with.
sigset_t take_signals()
{
	struct sigaction action = {};
	sigset_t taken, waiting;

	sigemptyset(&taken);
	sigaddset(&taken, SIGCHLD);
	sigaddset(&taken, SIGTERM);
	sigaddset(&taken, SIGHUP);
	sigprocmask(SIG_BLOCK, &taken, &waiting);
	sigdelset(&waiting, SIGCHLD);
	sigdelset(&waiting, SIGTERM);
	sigdelset(&waiting, SIGHUP);
	action.sa_handler = note_signal;
	sigaction(SIGCHLD, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
	sigaction(SIGHUP, &action, nullptr);
	// As the emulator does: Ctrl-C and Ctrl-\ are the command's.
	signal(SIGINT, SIG_IGN);
	signal(SIGQUIT, SIG_IGN);
	return waiting;
}

} // namespace

void guard_command(int emulator_alive, int listener_socket,
		   const sigset_t &command_mask, void (*start)(void *context),
		   void *context)
{
	guard_state state = { -1, false, 0, {} };
	sigset_t blocked;

	// Orphans of the command come to the guard, not to init.
	if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
		return;
	// A child's end is noted from before the command can end.
	sigemptyset(&blocked);
	sigaddset(&blocked, SIGCHLD);
	sigprocmask(SIG_BLOCK, &blocked, nullptr);
	state.command = fork();
	if (state.command < 0)
		return;
	if (state.command == 0) {
		close(emulator_alive);
		sigprocmask(SIG_SETMASK, &command_mask, nullptr);
		start(context);
	}
	// Only now: the command must not start with the guard's handlers.
	sigset_t waiting = take_signals();

	for (;;) {
		pollfd watched[2] = { { emulator_alive, POLLIN, 0 },
				      { listener_socket, POLLIN, 0 } };
		if (ppoll(watched, 2, nullptr, &waiting) > 0) {
			if (watched[0].revents)
				end_everything();
			// Held, never read: with a listener still open, the
			// calls of the processes under the filter wait when the
			// emulator dies, instead of failing, until they end.
			if (watched[1].revents) {
				receive_descriptor(listener_socket);
				close(listener_socket);
				listener_socket = -1;
			}
		}
		if (child_ended) {
			child_ended = 0;
			reap(&state);
		}
		if (term_pending) {
			term_pending = 0;
			pass_on(&state, SIGTERM);
		}
		if (hangup_pending) {
			hangup_pending = 0;
			pass_on(&state, SIGHUP);
		}
	}
}
