// SPDX-License-Identifier: MIT
// adder_emulator: runs a command so that, for it and everything it starts,
// "/dev/adder" behaves as an adder device.  No kernel module, no privileges:
// the command's opens and the adder's requests (with --node-status its stat
// and access calls too) stop in a seccomp filter and this process answers
// them.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command_guard.h"
#include "descriptor_passing.h"
#include "seccomp_filter.h"
#include "supervisor.h"

namespace {

// Exit statuses of the emulator itself, as env(1) and timeout(1) use them.
constexpr int status_emulator_failed = 125;
constexpr int status_command_not_run = 126;
constexpr int status_command_not_found = 127;

const char usage_text[] =
	"Usage: adder_emulator [--absent | --deny] [--fail first|second|sum[=ERRNO]]\n"
	"                      [--io-uring] [--log FILE] [--node-status] [--]\n"
	"                      COMMAND [ARG...]\n"
	"\n"
	"Runs COMMAND with /dev/adder played by an emulated adder device.\n"
	"\n"
	"  --absent         there is no /dev/adder: opening it fails with ENOENT\n"
	"  --deny           opening /dev/adder fails with EACCES\n"
	"  --fail R[=ERRNO] request R fails with ERRNO (a name such as EIO,\n"
	"                   or a number from 1 to 133; EIO if not given) and\n"
	"                   stores nothing\n"
	"  --io-uring       let io_uring rings through (refused otherwise: the\n"
	"                   device is missing in a ring)\n"
	"  --log FILE       append a line to FILE for every operation on the device\n"
	"  --node-status    stat and access see /dev/adder too (a character\n"
	"                   device 246,1); see adder_emulator(1) on its cost\n"
	"\n"
	"Options end at the first argument that is not one, or at --.  Exits\n"
	"with the status of COMMAND, 128 + N if signal N ended it, or 125 if\n"
	"the emulator could not run.\n";

[[noreturn]] void usage_error(const char *message, const char *detail)
{
	fprintf(stderr, "adder_emulator: %s%s\n", message, detail);
	fputs(usage_text, stderr);
	exit(status_emulator_failed);
}

[[noreturn]] void fatal(const char *message, const std::string &detail)
{
	fprintf(stderr, "adder_emulator: %s%s\n", message, detail.c_str());
	exit(status_emulator_failed);
}

// The errors the driver's fail_errno takes: those user space reads as an
// errno, not the kernel's own codes from 512 up.
constexpr int last_injectable_errno = EHWPOISON;
static_assert(last_injectable_errno == 133, "the messages name 133");

// 0 if text is neither such a number nor the name of one.
int errno_for_text(const char *text)
{
	char *end;
	long number = strtol(text, &end, 10);

	if (*text != '\0' && *end == '\0')
		return number > 0 && number <= last_injectable_errno
			       ? static_cast<int>(number)
			       : 0;
	for (int code = 1; code <= last_injectable_errno; code++) {
		const char *name = strerrorname_np(code);
		if (name && strcmp(name, text) == 0)
			return code;
	}
	return 0;
}

void parse_failure(const char *text, adder_faults *faults)
{
	std::string name = text;
	int error = EIO;
	size_t equals = name.find('=');

	if (equals != std::string::npos) {
		error = errno_for_text(name.c_str() + equals + 1);
		if (error == 0)
			usage_error("--fail takes an errno from 1 to 133 (a number or "
				    "a name such as EIO), not ", text);
		name.resize(equals);
	}
	adder_request request = adder_request_named(name.c_str());
	if (request == request_unknown)
		usage_error("--fail takes first, second or sum, not ", text);
	faults->error_for[request] = error;
}

void set_node(device_settings *settings, device_node node)
{
	if (settings->node != node_present && settings->node != node)
		usage_error("--absent and --deny exclude each other", "");
	settings->node = node;
}

const option long_options[] = {
	{ "absent", no_argument, nullptr, 'a' },
	{ "deny", no_argument, nullptr, 'd' },
	{ "fail", required_argument, nullptr, 'f' },
	{ "io-uring", no_argument, nullptr, 'r' },
	{ "log", required_argument, nullptr, 'l' },
	{ "node-status", no_argument, nullptr, 's' },
	{ "help", no_argument, nullptr, 'h' },
	{ nullptr, 0, nullptr, 0 },
};

// Returns the index of COMMAND in argv.  Like env and timeout, options
// end at the first argument that is not one, so that the command's own
// options are left alone.
int parse_options(int argc, char **argv, device_settings *settings)
{
	int option;

	opterr = 0;
	// "+": stop at the first non-option; ":": report a missing value.
	while ((option = getopt_long(argc, argv, "+:", long_options,
				     nullptr)) != -1) {
		switch (option) {
		case 'a':
			set_node(settings, node_absent);
			break;
		case 'd':
			set_node(settings, node_denied);
			break;
		case 'f':
			parse_failure(optarg, &settings->faults);
			break;
		case 'r':
			settings->let_rings = true;
			break;
		case 'l':
			settings->log = fopen(optarg, "ae");
			if (!settings->log)
				fatal("cannot open the log file ",
				      std::string(optarg) + ": " + strerror(errno));
			break;
		case 's':
			settings->node_status = true;
			break;
		case 'h':
			fputs(usage_text, stdout);
			exit(0);
		case ':':
			usage_error("missing value after ", argv[optind - 1]);
		default:
			// A short option inside a cluster ("-xy") has no word
			// of its own to name.
			if (optopt != 0) {
				const char text[] = { '-', static_cast<char>(optopt), '\0' };
				usage_error("unknown option ", text);
			}
			usage_error("unknown option ", argv[optind - 1]);
		}
	}
	if (optind >= argc)
		usage_error("no command given", "");
	return optind;
}

// In the command's process: install the filter, give its listener to the
// emulator and the guard, and become the command.
[[noreturn]] void run_command(int socket, int guard_socket, char **command,
				 const device_settings &settings)
{
	std::string error;
	int listener = install_device_filter(settings.node_status,
					     settings.let_rings, &error);

	if (listener < 0)
		fatal("", error);
	if (!send_descriptor(socket, listener) ||
	    !send_descriptor(guard_socket, listener))
		fatal("cannot pass the seccomp listener: ", strerror(errno));
	close(listener);
	close(socket);
	close(guard_socket);

	execvp(command[0], command);
	int code = errno;
	fprintf(stderr, "adder_emulator: cannot run %s: %s\n", command[0],
		strerror(code));
	_exit(code == ENOENT ? status_command_not_found : status_command_not_run);
}

struct command_start {
	int socket, guard_socket;
	char **command;
	const device_settings *settings;
};

[[noreturn]] void start_command(void *context)
{
	const command_start *start = static_cast<const command_start *>(context);

	run_command(start->socket, start->guard_socket, start->command,
		    *start->settings);
}

int guard_pidfd = -1;

void pass_on(int signal)
{
	syscall(SYS_pidfd_send_signal, guard_pidfd, signal, nullptr, 0);
}

// As system(3) does: a Ctrl-C or Ctrl-\ at the terminal reaches the
// command too (they share the process group), and the emulator must go on
// serving it; SIGTERM and SIGHUP sent to the emulator alone are passed on
// to the guard, which passes them to the command, or once it has ended to
// what it left.  The guard is the emulator's own child, held through a
// pidfd, so no other process can get them.
void take_signals(pid_t guard)
{
	struct sigaction action = {};

	guard_pidfd = static_cast<int>(syscall(SYS_pidfd_open, guard, 0));
	if (guard_pidfd < 0)
		fatal("cannot watch the command's guard: ", strerror(errno));
	signal(SIGINT, SIG_IGN);
	signal(SIGQUIT, SIG_IGN);
	action.sa_handler = pass_on;
	action.sa_flags = SA_RESTART;
	sigaction(SIGTERM, &action, nullptr);
	sigaction(SIGHUP, &action, nullptr);
}

// Held from before the guard is started until both processes have their
// own ways with them.
void hold_signals(sigset_t *previous)
{
	sigset_t held;

	sigemptyset(&held);
	sigaddset(&held, SIGTERM);
	sigaddset(&held, SIGHUP);
	sigaddset(&held, SIGINT);
	sigaddset(&held, SIGQUIT);
	sigprocmask(SIG_BLOCK, &held, previous);
}

int exit_status_of(int wait_status)
{
	if (WIFSIGNALED(wait_status))
		return 128 + WTERMSIG(wait_status);
	return WEXITSTATUS(wait_status);
}

} // namespace

int main(int argc, char **argv)
{
	device_settings settings;
	int command = parse_options(argc, argv, &settings);
	int sockets[2], guard_sockets[2], alive[2];
	sigset_t previous;

	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0 ||
	    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, guard_sockets) != 0)
		fatal("cannot create a socket pair: ", strerror(errno));
	// The guard's end reads end of file once the emulator has gone,
	// however it went.
	if (pipe2(alive, O_CLOEXEC) != 0)
		fatal("cannot create a pipe: ", strerror(errno));

	hold_signals(&previous);
	pid_t guard = fork();
	if (guard < 0)
		fatal("cannot fork: ", strerror(errno));
	if (guard == 0) {
		command_start start = { sockets[1], guard_sockets[1],
					argv + command, &settings };
		close(sockets[0]);
		close(alive[1]);
		guard_command(alive[0], guard_sockets[0], previous,
			      start_command, &start);
		fatal("cannot guard the command: ", strerror(errno));
	}
	close(sockets[1]);
	close(guard_sockets[0]);
	close(guard_sockets[1]);
	close(alive[0]);
	take_signals(guard);
	sigprocmask(SIG_SETMASK, &previous, nullptr);

	int listener = receive_descriptor(sockets[0]);
	close(sockets[0]);
	if (listener < 0) {
		// The command's process has said why on standard error.
		int status;
		waitpid(guard, &status, 0);
		return exit_status_of(status);
	}
	int status = supervise(listener, guard, settings);
	return status < 0 ? status_emulator_failed : exit_status_of(status);
}
