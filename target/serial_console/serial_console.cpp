// SPDX-License-Identifier: MIT
// serial_console: runs commands on a board and sends it files over its
// serial console, with nothing of ours on the board: a POSIX shell,
// base64, and cksum or md5sum are enough.
//
//	serial_console LINE run COMMAND        its output as it comes; its status
//	serial_console LINE put LOCAL REMOTE...  each REMOTE gets its LOCAL's bytes
//	serial_console LINE get REMOTE         REMOTE's bytes on standard output
//	serial_console LINE leave              the line left as a session found it
//
// LINE is a tty, DEVICE[@BAUD] (115200 if not given), or a console on a
// TCP socket, socket://HOST:PORT.  TARGET_TIMEOUT (seconds, default 600)
// limits the wait for the board (one still booting) and each command.
// The line (serial_line.h), the login (serial_login.h), the commands'
// framing (command_framing.h) and the files (file_transfer.h) each say
// how they go.  At the end, even at SIGINT or SIGTERM, the line is left
// as it was found.  With SERIAL_SESSION (a file of the host's) the
// commands of one session share one login: the first notes in the file
// how it found the line, and leave, last, leaves it so.  Its own
// failures have statuses of their own, above any that the commands run
// here give: 250 usage, 251 the line cannot be opened or was lost, 252 no
// shell answers on the line, 253 the board lacks a tool.

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "command_framing.h"
#include "file_transfer.h"
#include "serial_console.h"
#include "serial_line.h"
#include "serial_login.h"

volatile sig_atomic_t stop_signal = 0;

namespace {

const char *session = nullptr;

void stop(int signal)
{
	stop_signal = signal;
}

// The session's file: "login" (ours, to log out of) or "shell" (one found
// logged in).  False if there is none yet.
bool read_session()
{
	FILE *f = fopen(session, "r");
	if (!f)
		return false;
	char text[8] = "";
	if (!fgets(text, sizeof(text), f))
		text[0] = '\0';
	fclose(f);
	logged_in = std::string(text).compare(0, 5, "login") == 0;
	found_shell = !logged_in;
	return true;
}

void write_session()
{
	FILE *f = fopen(session, "w");
	if (!f || fputs(logged_in ? "login\n" : "shell\n", f) < 0 || fclose(f) != 0)
		fail(usage_status, "cannot write %s (SERIAL_SESSION)", session);
}

int usage()
{
	fprintf(stderr, "usage: serial_console LINE run COMMAND | put LOCAL REMOTE... | get REMOTE | leave\n");
	return usage_status;
}

} // namespace

void fail(int status, const char *format, const char *detail)
{
	write_streamed_output();
	fprintf(stderr, "serial_console: ");
	fprintf(stderr, format, detail);
	fprintf(stderr, "\n");
	if (status != lost_status && status != usage_status)
		leave_line();
	exit(status);
}

void stopped()
{
	write_streamed_output();
	leave_line();
	exit(128 + stop_signal);
}

long long now_ms()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

long timeout_ms()
{
	const char *limit = getenv("TARGET_TIMEOUT");
	long seconds = limit && *limit ? strtol(limit, nullptr, 10) : 600;
	return (seconds > 0 ? seconds : 600) * 1000;
}

int main(int argc, char **argv)
{
	if (argc < 3)
		return usage();
	std::string operation = argv[2];
	if (!(operation == "run" && argc == 4) && !(operation == "put" && argc % 2 == 1) &&
	    !(operation == "get" && argc == 4) && !(operation == "leave" && argc == 3))
		return usage();
	signal(SIGPIPE, SIG_IGN);
	struct sigaction stopping = {};
	stopping.sa_handler = stop;
	sigaction(SIGINT, &stopping, nullptr);
	sigaction(SIGTERM, &stopping, nullptr);
	sigaction(SIGHUP, &stopping, nullptr);
	compile_prompts();
	const char *transcript_path = getenv("SERIAL_TRANSCRIPT");
	if (transcript_path && *transcript_path)
		open_transcript(transcript_path);
	session = getenv("SERIAL_SESSION");
	if (session && !*session)
		session = nullptr;
	bool leave_operation = operation == "leave";
	left_to_session = session && !leave_operation;
	bool known = session && read_session();
	if (leave_operation && !known)
		return 0;
	open_line(argv[1]);
	find_shell();
	if (session)
		write_session();
	int status = 0;
	if (leave_operation) {
		unlink(session);
	} else if (operation == "run") {
		status = run_framed(argv[3], nullptr, stdout).status;
	} else if (operation == "get") {
		status = get(argv[3]);
	} else {
		need_tools();
		for (int i = 3; i + 1 < argc; i += 2)
			put(argv[i], argv[i + 1]);
	}
	leave_line();
	return status;
}
