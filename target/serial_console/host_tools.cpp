// SPDX-License-Identifier: MIT
#include "host_tools.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "serial_console.h"

namespace {

constexpr int not_run_status = 127;

void close_once(int *fd)
{
	if (*fd >= 0)
		close(*fd);
	*fd = -1;
}

// Gives INPUT to the tool on IN and takes its output from OUT, side by
// side, so that neither waits for the other however large they are.
void exchange(int in, int out, const std::string &input, std::string *output)
{
	size_t written = 0;
	while (out >= 0 && !stop_signal) {
		if (written == input.size())
			close_once(&in);
		struct pollfd p[2] = { { out, POLLIN, 0 }, { in, POLLOUT, 0 } };
		if (poll(p, in >= 0 ? 2 : 1, -1) < 0)
			continue;
		if (p[1].revents) {
			ssize_t n = write(in, input.data() + written, input.size() - written);
			if (n > 0)
				written += static_cast<size_t>(n);
			else if (errno != EINTR && errno != EAGAIN)
				close_once(&in);
		}
		if (p[0].revents) {
			char buffer[65536];
			ssize_t n = read(out, buffer, sizeof(buffer));
			if (n > 0)
				output->append(buffer, static_cast<size_t>(n));
			else if (n == 0 || (errno != EINTR && errno != EAGAIN))
				close_once(&out);
		}
	}
	close_once(&in);
	close_once(&out);
}

// ARGV's program with INPUT on its standard input: its output in
// *OUTPUT, its exit status (not_run_status if it could not be run).
int tool_output(const char *const argv[], const std::string &input, std::string *output)
{
	int to_tool[2], from_tool[2];
	if (pipe2(to_tool, O_CLOEXEC) != 0)
		return not_run_status;
	if (pipe2(from_tool, O_CLOEXEC) != 0) {
		close(to_tool[0]);
		close(to_tool[1]);
		return not_run_status;
	}
	pid_t pid = fork();
	if (pid == 0) {
		dup2(to_tool[0], STDIN_FILENO);
		dup2(from_tool[1], STDOUT_FILENO);
		// Ignored here (a board's end may close the line), not there.
		signal(SIGPIPE, SIG_DFL);
		execvp(argv[0], const_cast<char *const *>(argv));
		_exit(not_run_status);
	}
	close(to_tool[0]);
	close(from_tool[1]);
	if (pid < 0) {
		close(to_tool[1]);
		close(from_tool[0]);
		return not_run_status;
	}
	fcntl(to_tool[1], F_SETFL, O_NONBLOCK);
	exchange(to_tool[1], from_tool[0], input, output);
	if (stop_signal)
		kill(pid, SIGTERM);
	int status;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
	if (stop_signal)
		stopped();
	return WIFEXITED(status) ? WEXITSTATUS(status) : not_run_status;
}

// ARGV's output for INPUT; fails if it cannot be run or fails.
std::string tool_output_or_fail(const char *const argv[], const std::string &input)
{
	std::string output;
	if (tool_output(argv, input, &output) != 0)
		fail(usage_status, "%s failed on this machine (Debian's coreutils has it)", argv[0]);
	return output;
}

std::string without_newline(std::string text)
{
	if (!text.empty() && text.back() == '\n')
		text.pop_back();
	return text;
}

} // namespace

std::string checksum_line(const char *tool, const std::string &data)
{
	const char *const argv[] = { tool, nullptr };
	return without_newline(tool_output_or_fail(argv, data));
}

std::string base64_lines(const std::string &data)
{
	const char *const argv[] = { "base64", "-w", "76", nullptr };
	return tool_output_or_fail(argv, data);
}

bool is_base64_line(const std::string &line)
{
	return !line.empty() && line.size() % 4 == 0 &&
	       line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
				      "0123456789+/=") == std::string::npos;
}

bool base64_decoded(const std::string &text, std::string *data)
{
	const char *const argv[] = { "base64", "-d", nullptr };
	int status = tool_output(argv, text, data);
	if (status == not_run_status)
		fail(usage_status, "base64 failed on this machine (Debian's coreutils has it)");
	return status == 0;
}
