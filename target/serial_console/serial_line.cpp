// SPDX-License-Identifier: MIT
#include "serial_line.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "serial_console.h"

std::string received;
bool heard_anything = false;
bool line_closed = false;
bool leaving = false;

namespace {

constexpr char xoff = '\023';
constexpr char xon = '\021';
// Once a stop signal has come, what is still to be sent (the Ctrl-C for
// what was run, the logout) waits at most this long for the line to take
// it.
constexpr int stopping_write_ms = 2000;

int line_fd = -1;
// SERIAL_TRANSCRIPT: what went each way, with the time, for whoever reads
// why a board's login or logout went wrong.
FILE *transcript = nullptr;

speed_t baud_constant(long baud)
{
	static const struct {
		long baud;
		speed_t constant;
	} speeds[] = {
		{ 9600, B9600 }, { 19200, B19200 }, { 38400, B38400 },
		{ 57600, B57600 }, { 115200, B115200 }, { 230400, B230400 },
		{ 460800, B460800 }, { 921600, B921600 }, { 1500000, B1500000 },
	};
	for (const auto &s : speeds)
		if (s.baud == baud)
			return s.constant;
	return 0;
}

int open_tty(const std::string &spec)
{
	std::string path = spec;
	long baud = 115200;
	size_t at = spec.rfind('@');
	if (at != std::string::npos) {
		path = spec.substr(0, at);
		baud = strtol(spec.c_str() + at + 1, nullptr, 10);
	}
	speed_t speed = baud_constant(baud);
	if (speed == 0)
		fail(usage_status, "%s: not a baud rate this program knows", spec.c_str());
	// Without O_NONBLOCK the open of a line with no carrier would wait
	// for one, and a write to a line that takes nothing would wait for
	// good.
	int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		fail(lost_status, "cannot open %s", path.c_str());
	struct termios t;
	if (tcgetattr(fd, &t) != 0)
		fail(lost_status, "%s is not a terminal", path.c_str());
	cfmakeraw(&t);
	t.c_cflag |= CLOCAL | CREAD;
	// The board's XOFF stops what is sent until its XON: a tty with IXOFF
	// asks for that rather than lose what it cannot hold.
	t.c_iflag |= IXON;
	cfsetispeed(&t, speed);
	cfsetospeed(&t, speed);
	tcsetattr(fd, TCSANOW, &t);
	return fd;
}

int open_socket(const std::string &address)
{
	size_t colon = address.rfind(':');
	if (colon == std::string::npos || colon == 0 || colon + 1 == address.size())
		fail(usage_status, "socket://%s: HOST:PORT expected", address.c_str());
	std::string host = address.substr(0, colon);
	std::string port = address.substr(colon + 1);
	struct addrinfo hints = {};
	hints.ai_socktype = SOCK_STREAM;
	struct addrinfo *found = nullptr;
	if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
		fail(lost_status, "cannot resolve %s", address.c_str());
	int fd = -1;
	for (struct addrinfo *a = found; a && fd < 0; a = a->ai_next) {
		fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
		if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
			close(fd);
			fd = -1;
		}
	}
	freeaddrinfo(found);
	if (fd < 0)
		fail(lost_status, "nothing answers at %s", address.c_str());
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
	return fd;
}

void note(char way, const char *data, size_t size)
{
	if (!transcript)
		return;
	fprintf(transcript, "%lld %d %c ", now_ms(), static_cast<int>(getpid()), way);
	for (size_t i = 0; i < size; i++) {
		unsigned char c = static_cast<unsigned char>(data[i]);
		if (c == '\n')
			fputs("\\n", transcript);
		else if (c == '\\' || c < ' ' || c > '~')
			fprintf(transcript, "\\x%02x", c);
		else
			fputc(c, transcript);
	}
	fputc('\n', transcript);
	fflush(transcript);
}

// What was sent but is still held (a tty's output stopped by XOFF) is
// thrown away, so that closing the line does not wait for it to go.
void give_up_sending()
{
	tcflush(line_fd, TCOFLUSH);
	line_closed = true;
}

} // namespace

void open_line(const std::string &line)
{
	const std::string scheme = "socket://";
	if (line.compare(0, scheme.size(), scheme) == 0)
		line_fd = open_socket(line.substr(scheme.size()));
	else
		line_fd = open_tty(line);
}

bool line_open()
{
	return line_fd >= 0;
}

void open_transcript(const char *path)
{
	if (!(transcript = fopen(path, "ae")))
		fail(usage_status, "cannot write %s (SERIAL_TRANSCRIPT)", path);
}

// TEXT, as fast as the line takes it.  A line that takes nothing (the
// board's XOFF with no XON after it, or nothing reading at its end) is
// waited for until TARGET_TIMEOUT, and once a stop signal has come for
// stopping_write_ms at most.
void send_text(const std::string &text)
{
	if (line_closed)
		return;
	note('>', text.data(), text.size());
	long long deadline = now_ms() + (stop_signal ? stopping_write_ms : timeout_ms());
	size_t done = 0;
	while (done < text.size()) {
		ssize_t n = write(line_fd, text.data() + done, text.size() - done);
		if (n > 0) {
			done += static_cast<size_t>(n);
			continue;
		}
		if (n < 0 && errno != EAGAIN && errno != EINTR)
			fail(lost_status, "the line was lost while writing");
		if (stop_signal && !leaving)
			stopped();
		if (stop_signal)
			deadline = std::min(deadline, now_ms() + stopping_write_ms);
		long long wait = deadline - now_ms();
		if (wait <= 0) {
			give_up_sending();
			if (leaving)
				return;
			fail(no_answer_status, "the line has taken nothing for %s s (an XOFF with no "
			     "XON after it, or nothing reading at the board's end)",
			     std::to_string(timeout_ms() / 1000).c_str());
		}
		struct pollfd p = { line_fd, POLLOUT, 0 };
		poll(&p, 1, static_cast<int>(wait));
	}
}

// Reads what has come by the deadline; false once it has passed.
bool read_until(long long deadline)
{
	if (line_closed)
		return false;
	int wait = static_cast<int>(deadline - now_ms());
	if (wait <= 0)
		return false;
	struct pollfd p = { line_fd, POLLIN, 0 };
	int ready = poll(&p, 1, wait);
	if (stop_signal && !leaving)
		stopped();
	if (ready < 0 && errno == EINTR)
		return true;
	if (ready <= 0)
		return ready == 0 ? false : true;
	char buffer[4096];
	ssize_t n = read(line_fd, buffer, sizeof(buffer));
	if (n < 0 && (errno == EINTR || errno == EAGAIN))
		return true;
	if (n <= 0) {
		// A line closed at a logout is left as the board left it.
		if (leaving) {
			line_closed = true;
			return false;
		}
		fail(lost_status, "the line was lost (the board's end closed it)");
	}
	heard_anything = true;
	note('<', buffer, static_cast<size_t>(n));
	// A board's tty with IXOFF (a getty sets it) sends XOFF and XON into
	// the output when its input runs full and empties; a BREAK or a
	// framing error reads as NUL, which would end the text a prompt's
	// pattern is matched against.
	for (ssize_t i = 0; i < n; i++)
		if (buffer[i] != '\r' && buffer[i] != xoff && buffer[i] != xon && buffer[i] != '\0')
			received.push_back(buffer[i]);
	return true;
}

// Waits for the line to fall quiet for quiet_ms, at most max_ms.
void settle(int quiet_ms, int max_ms)
{
	long long end = now_ms() + max_ms;
	size_t seen = received.size();
	long long quiet_from = now_ms();
	while (now_ms() < end && !line_closed) {
		read_until(std::min(end, quiet_from + quiet_ms));
		if (received.size() != seen) {
			seen = received.size();
			quiet_from = now_ms();
		} else if (now_ms() - quiet_from >= quiet_ms) {
			return;
		}
	}
}

bool wait_for(const std::string &text, size_t from, long long deadline)
{
	while (received.find(text, from) == std::string::npos)
		if (!read_until(deadline) && (now_ms() >= deadline || line_closed))
			return false;
	return true;
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t start = 0, end;
	while ((end = text.find('\n', start)) != std::string::npos) {
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	if (start < text.size())
		lines.push_back(text.substr(start));
	return lines;
}

bool has_line(const std::string &text, const std::string &wanted)
{
	for (const std::string &line : lines_of(text))
		if (line == wanted)
			return true;
	return false;
}
