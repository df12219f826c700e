// SPDX-License-Identifier: MIT
// serial_console: runs commands on a board and sends it files over its
// serial console, with nothing of ours on the board: a POSIX shell,
// base64, and cksum or md5sum are enough.
//
//	serial_console LINE run COMMAND        exits with COMMAND's status
//	serial_console LINE put LOCAL REMOTE...  each REMOTE gets its LOCAL's bytes
//	serial_console LINE get REMOTE         REMOTE's bytes on standard output
//	serial_console LINE leave              the line left as a session found it
//
// LINE is a tty, DEVICE[@BAUD] (115200 if not given), or a console on a TCP
// socket, socket://HOST:PORT.  TARGET_LOGIN (default root) and
// TARGET_PASSWORD are given to a login prompt, if the line shows one;
// TARGET_LOGIN_PROMPT and TARGET_PASSWORD_PROMPT (extended regular
// expressions, default "ogin: *$" and "assword: *$") say what the prompts
// look like, matched against the line's last line (or the start of a line
// that the kernel's messages followed).  TARGET_TIMEOUT
// (seconds, default 600) limits the wait for the board (one still
// booting) and each command.
//
// The line is woken with Ctrl-C, which ends a half-typed line or a running
// command and which a getty takes for nothing, and a newline, which brings
// a fresh prompt.  At a login prompt it logs in as a person would, the
// name at the login prompt and the password at the password prompt, and
// nothing else: a getty takes any line for a name.  Nothing is typed
// until the board has answered the last line (a loaded board may take
// seconds for its password prompt, its shell), and a refusal is the login
// prompt shown again, not a line with "login: " in it.  Past that a shell
// is found by what it does, not by its prompt: a command that prints a
// marker.  Each marker is printed by printf from two words, so the
// command's own echo never matches it.  Echo is turned off; a file goes in
// chunks of base64 lines that base64 on the board reads from the tty
// itself; lines that the kernel prints in the middle are left out of files
// by their checksums, and a marker they break is asked for again.  XON and
// XOFF, which a board's tty with IXOFF sends, are left out of what the
// board says, and a tty line honours them; NULs (a BREAK, a framing
// error) are left out too.  What is sent waits for a line that takes
// nothing until TARGET_TIMEOUT (a stop signal, 2 s), and a status is
// only the digits an end marker's line ends with.  SERIAL_TRANSCRIPT (a file)
// gets what went each way, with the time.  At the end, even at SIGINT
// or SIGTERM, the line is left as it was found: a login of its own is
// logged out (and the login prompt awaited), a shell it found gets its
// terminal settings back.  With SERIAL_SESSION (a file of the host's) the
// commands of one session share one login: the first notes in the file
// how it found the line, and leave, last, leaves it so.  Its own failures have statuses of their own,
// above any that the commands run here give:
//	250 usage, 251 the line cannot be opened or was lost,
//	252 no shell answers on the line, 253 the board lacks a tool.

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <netdb.h>
#include <poll.h>
#include <regex.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr int usage_status = 250;
constexpr int lost_status = 251;
constexpr int no_answer_status = 252;
constexpr int missing_tool_status = 253;

// A chunk of a file goes to base64 on the board as lines of the tty's
// own (canonical) input, not through the shell's line editor, which
// takes a board's CPU far longer per byte.  Its base64 text stays well
// within what the kernel holds for a reader that has not yet read it (a
// line discipline's 4 KB and the driver's 64 KB), so that nothing is lost
// on a line without flow control; a chunk that is lost or broken anyway
// is sent again.
constexpr size_t chunk_bytes = 16384;
constexpr size_t base64_line_bytes = 57;
constexpr int chunk_tries = 5;
constexpr char xoff = '\023';
constexpr char xon = '\021';
// A board that has said nothing for this long is told to be waited for.
constexpr int silence_told_ms = 5000;
// Once a stop signal has come, what is still to be sent (the Ctrl-C for
// what was run, the logout) waits at most this long for the line to take
// it.
constexpr int stopping_write_ms = 2000;
// A login or password prompt is at most this long: a line that the
// kernel's messages followed is looked at for one so far and no further.
constexpr size_t prompt_bytes = 256;

int line_fd = -1;
std::string received;
bool heard_anything = false;
std::string nonce;
int command_count = 0;

// How the line was found, to leave it so: logged in by us, or a shell
// whose terminal settings the first probe kept (in the shell's
// adder_stty).  A session keeps it in its file.
bool logged_in = false;
bool found_shell = false;
const char *session = nullptr;
bool leave_operation = false;
volatile sig_atomic_t stop_signal = 0;
bool leaving = false;
// Nothing more goes either way: the board's end closed the line at a
// logout, or the line took nothing while it was being left.
bool line_closed = false;
// SERIAL_TRANSCRIPT: what went each way, with the time, for whoever reads
// why a board's login or logout went wrong.
FILE *transcript = nullptr;
void leave_line();

[[noreturn]] void fail(int status, const char *format, const char *detail = "")
{
	fprintf(stderr, "serial_console: ");
	fprintf(stderr, format, detail);
	fprintf(stderr, "\n");
	if (status != lost_status && status != usage_status)
		leave_line();
	exit(status);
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

int open_line(const std::string &line)
{
	const std::string scheme = "socket://";
	if (line.compare(0, scheme.size(), scheme) == 0)
		return open_socket(line.substr(scheme.size()));
	return open_tty(line);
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

void stopped()
{
	leave_line();
	exit(128 + stop_signal);
}

// What was sent but is still held (a tty's output stopped by XOFF) is
// thrown away, so that closing the line does not wait for it to go.
void give_up_sending()
{
	tcflush(line_fd, TCOFLUSH);
	line_closed = true;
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

std::string marker(const char *word, const std::string &id)
{
	return "=" + std::string(word) + "=" + id + "=";
}

// The shell text that prints a marker: printf joins the words only in
// its output.
std::string marker_command(const char *word, const std::string &id)
{
	return "printf '=%s=%s=\\n' " + std::string(word) + " " + id;
}

bool wait_for(const std::string &text, size_t from, long long deadline)
{
	while (received.find(text, from) == std::string::npos)
		if (!read_until(deadline) && (now_ms() >= deadline || line_closed))
			return false;
	return true;
}

std::string next_id()
{
	return nonce + std::to_string(++command_count);
}

// A shell is there when it runs a command: its terminal settings kept,
// echo off, then a marker.
bool shell_answers(int wait_ms)
{
	std::string id = next_id();
	size_t from = received.size();
	send_text("adder_stty=${adder_stty:-$(stty -g 2>/dev/null)}; stty -echo 2>/dev/null; " +
		  marker_command("READY", id) + "\n");
	if (!wait_for(marker("READY", id), from, now_ms() + wait_ms))
		return false;
	found_shell = true;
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

regex_t login_prompt;
regex_t password_prompt;

void compile_prompt(regex_t *prompt, const char *variable, const char *standard)
{
	const char *pattern = getenv(variable);
	if (!pattern || !*pattern)
		pattern = standard;
	if (regcomp(prompt, pattern, REG_EXTENDED | REG_NOSUB) != 0)
		fail(usage_status, "%s is not an extended regular expression", variable);
}

bool matches(const regex_t *prompt, const std::string &text)
{
	return regexec(prompt, text.c_str(), 0, nullptr, 0) == 0;
}

// What came since FROM shows PROMPT: the last line is the prompt; or,
// where the kernel printed its lines after the prompt (on the prompt's own
// line, too: the kernel knows nothing of the line's column), the last
// line is empty and one of these lines begins with the prompt.  The
// prompt's text, or "" if it is not there.
std::string prompt_shown(const regex_t *prompt, size_t from)
{
	std::vector<std::string> lines;
	size_t start = std::min(from, received.size()), end;
	while ((end = received.find('\n', start)) != std::string::npos) {
		lines.push_back(received.substr(start, end - start));
		start = end + 1;
	}
	std::string last = received.substr(start);
	if (last.find_first_not_of(" \t") != std::string::npos)
		return matches(prompt, last) ? last : "";
	for (auto line = lines.rbegin(); line != lines.rend(); ++line)
		for (size_t length = std::min(line->size(), prompt_bytes); length > 0; length--)
			if (matches(prompt, line->substr(0, length)))
				return line->substr(0, length);
	return "";
}

bool shows(const regex_t *prompt, size_t from)
{
	return !prompt_shown(prompt, from).empty();
}

// Whether the login prompt ASKED (its text as it was shown) came back since
// FROM: the last line is a login prompt, or a line begins with ASKED.  Not
// any line the pattern finds a prompt in: "Last login: ..." is one, and a
// shell's prompt may come seconds after it.
bool login_asked_again(const std::string &asked, size_t from)
{
	std::string text = received.substr(std::min(from, received.size()));
	size_t newline = text.rfind('\n');
	std::string last = newline == std::string::npos ? text : text.substr(newline + 1);
	if (last.find_first_not_of(" \t") != std::string::npos && matches(&login_prompt, last))
		return true;
	std::string start = asked.substr(0, asked.find_last_not_of(" \t") + 1);
	for (const std::string &line : lines_of(text))
		if (!start.empty() && line.compare(0, start.size(), start) == 0)
			return true;
	return false;
}

// Waits until the line shows PROMPT and falls quiet, at most max_ms.
bool wait_for_prompt(const regex_t *prompt, size_t from, int max_ms)
{
	long long end = now_ms() + max_ms;
	do {
		settle(300, static_cast<int>(std::max(1LL, end - now_ms())));
		if (shows(prompt, from))
			return true;
	} while (now_ms() < end && !line_closed);
	return false;
}

// Whether the line's last line since FROM has anything but blanks.
bool last_line_shown(size_t from)
{
	size_t newline = received.rfind('\n');
	size_t start = newline == std::string::npos || newline < from ? from : newline + 1;
	return received.find_first_not_of(" \t", std::min(start, received.size())) !=
	       std::string::npos;
}

// Whether anything but blanks came since FROM.
bool shown_since(size_t from)
{
	return received.find_first_not_of(" \t\n", from) != std::string::npos;
}

std::string login_name()
{
	const char *login = getenv("TARGET_LOGIN");
	return login && *login ? login : "root";
}

// At the login prompt ASKED: the name; at the password prompt, if one
// comes, the password, and then what the board says, by DEADLINE.  The
// login prompt again is a refusal, said at once: trying again would only
// add failed logins to the board's record.
void log_in(const std::string &asked, long long deadline)
{
	const char *password = getenv("TARGET_PASSWORD");
	std::string name = login_name();
	size_t from = received.size();
	send_text(name + "\n");
	// The name's echo ends its line; then the password prompt (or a
	// shell, or the login prompt again), which a loaded board may be
	// seconds late with: what is typed before it would be taken for
	// something else.
	do
		settle(700, static_cast<int>(std::max(1LL, deadline - now_ms())));
	while (!shows(&password_prompt, from) && !shows(&login_prompt, from) &&
	       !last_line_shown(from) && now_ms() < deadline && !line_closed);
	if (shows(&password_prompt, from)) {
		if (!password || !*password) {
			// Leaves the prompt unanswered rather than failing a login.
			send_text("\003");
			fail(no_answer_status, "the board asks for %s's password (TARGET_PASSWORD, or "
			     "ASK_PASSWORD=1, gives it)", name.c_str());
		}
		// What comes first past the password's newline: a shell's
		// prompt or its welcome, or a refusal and the prompt again.
		// Nothing is typed before it comes, however long the board
		// takes (one still booting may take long to open a session).
		from = received.size();
		send_text(std::string(password) + "\n");
		while (!shown_since(from) && read_until(deadline))
			;
		settle(1000, 10000);
	}
	if (login_asked_again(asked, from))
		fail(no_answer_status, "the board refused the login of %s (TARGET_LOGIN and "
		     "TARGET_PASSWORD)", name.c_str());
	logged_in = true;
}

// The shell of a login just made, by DEADLINE.  It may be slow to come (a
// board still booting starts the session's services first) and to read
// what was typed ahead: the probe is sent again each time the line falls
// quiet, but never to the login prompt, should it come back.
void await_shell(const std::string &asked, long long deadline)
{
	size_t from = received.size();
	while (now_ms() < deadline) {
		if (shell_answers(static_cast<int>(std::min(10000LL, deadline - now_ms()))))
			return;
		if (login_asked_again(asked, from)) {
			logged_in = false;
			fail(no_answer_status, "the login prompt came back after the login of %s",
			     login_name().c_str());
		}
	}
	fail(no_answer_status, "no shell answers on the line after the login");
}

void find_shell()
{
	static const char *const closers[] = { "'\n", "\"\n" };
	long long deadline = now_ms() + timeout_ms();
	bool told = false;
	long long started = now_ms();
	size_t from = received.size();
	for (int attempt = 0; now_ms() < deadline; attempt++) {
		if (!shows(&login_prompt, from)) {
			from = received.size();
			send_text("\003");
			settle(200, 2000);
			send_text("\n");
			settle(300, 3000);
			// A shell's prompt comes with the newline's echo; a
			// getty may take its time to print its prompt again.
			if (!shown_since(from))
				settle(1500, 3000);
		}
		std::string asked = prompt_shown(&login_prompt, from);
		if (!asked.empty()) {
			log_in(asked, deadline);
			await_shell(asked, deadline);
			return;
		}
		if (shows(&password_prompt, from)) {
			// A login half done by someone else: given up with Ctrl-C.
			send_text("\003");
			settle(500, 3000);
			continue;
		}
		if (shown_since(from)) {
			if (shell_answers(3000))
				return;
			// A getty that came up meanwhile takes no closer.
			if (shows(&login_prompt, from))
				continue;
			// A quote left open.
			send_text(closers[attempt % 2]);
			settle(300, 2000);
			continue;
		}
		// Nothing yet: a board still booting, or a getty starting again.
		if (!told && now_ms() - started >= silence_told_ms) {
			fprintf(stderr, "serial_console: no answer on the line yet; waiting up to %ld s "
				"(TARGET_TIMEOUT)\n", timeout_ms() / 1000);
			told = true;
		}
		settle(1000, 2000);
	}
	if (!heard_anything)
		fail(no_answer_status, "the board never answered on the line");
	fail(no_answer_status, "no shell answers on the line (a login that "
	     "TARGET_LOGIN and TARGET_PASSWORD do not pass?)");
}

// Ctrl-C, for what may still run, then a newline.  A shell that takes
// the interrupt between two commands acts on it at the next character it
// reads and throws that away with its line (bash made "exit" of "xit"):
// the newline is that character.
void interrupt_line()
{
	send_text("\003");
	settle(300, 2000);
	send_text("\n");
	settle(300, 2000);
}

// Whether a shell still answers after its exit: the line shows no login
// prompt since FROM but a last line of something else (bash's "logout"
// aside), as a shell's prompt after a failed command would be.
bool still_in_shell(size_t from)
{
	std::string text = received.substr(std::min(from, received.size()));
	if (shows(&login_prompt, from) || !last_line_shown(from) || has_line(text, "logout"))
		return false;
	return shell_answers(5000);
}

// The line as it was found: a login of ours logged out (the login
// prompt's return awaited: the next to come finds a getty, not a line
// being reset; a shell that still answers is told to exit again), a
// shell's terminal settings given back.
void leave_line()
{
	if (leaving || line_fd < 0 || line_closed)
		return;
	leaving = true;
	// A session's commands but its last leave it to the last; one cut
	// short stops what it ran.
	if (session && !leave_operation) {
		if (stop_signal)
			send_text("\003");
		return;
	}
	for (int tries = 0; logged_in && tries < 3; tries++) {
		interrupt_line();
		size_t from = received.size();
		send_text("exit\n");
		if (wait_for_prompt(&login_prompt, from, 30000) || line_closed ||
		    !still_in_shell(from))
			return;
	}
	for (int tries = 0; !logged_in && found_shell && tries < 3; tries++) {
		std::string id = next_id();
		interrupt_line();
		size_t from = received.size();
		send_text("stty \"$adder_stty\" 2>/dev/null; unset adder_stty; " +
			  marker_command("LEFT", id) + "\n");
		if (wait_for(marker("LEFT", id), from, now_ms() + 5000))
			return;
	}
}

void stop(int signal)
{
	stop_signal = signal;
}

struct result {
	int status;
	std::string output;
};

enum class status_text { whole, partial, broken };

// The status that an end marker ending at AT carries: digits, "=" and the
// line's end (in *END, where the line ends).  Anything else, as a kernel
// line printed right after the marker, breaks it; it may be cut short yet.
status_text status_after(size_t at, int *status, size_t *end)
{
	size_t digits = std::min(received.find_first_not_of("0123456789", at), received.size());
	size_t shown = std::min(received.size() - digits, static_cast<size_t>(2));
	// A shell's status has three digits at most.
	if (digits - at > 3 || received.compare(digits, shown, "=\n", shown) != 0 ||
	    (shown > 0 && digits == at))
		return status_text::broken;
	if (shown < 2)
		return status_text::partial;
	*status = atoi(received.substr(at, digits - at).c_str());
	*end = digits + 2;
	return status_text::whole;
}

// Runs COMMAND; its output and status come back between two markers.
// With no INPUT it has no terminal input.  With INPUT, COMMAND reads the
// terminal: it prints a TAKE marker first, and INPUT follows it, ended
// with the tty's end of file; where the marker does not come (a kernel
// message broke it, say), Ctrl-C stops what may be reading and the
// output has no answer.  When the line falls quiet the end marker is
// asked for again (typed ahead, it runs after the command), in case a
// kernel message broke the first one; with INPUT a Ctrl-C and a newline
// go first (interrupt_line has why), since what is still reading would
// take the request for input.
result run_framed(const std::string &command, const std::string *input = nullptr)
{
	std::string id = next_id();
	std::string begin = marker("BEGIN", id) + "\n";
	std::string end = marker("END", id);
	std::string ask_end = "printf '=%s=%s=%s=\\n' END " + id + " \"$adder_status\"\n";
	size_t from = received.size();
	if (input)
		send_text(marker_command("BEGIN", id) + "; ( " + marker_command("TAKE", id) + "; " +
			  command + "\n) 2>&1; adder_status=$?; " + ask_end);
	else
		send_text(marker_command("BEGIN", id) + "; ( " + command +
			  "\n) </dev/null 2>&1; adder_status=$?; " + ask_end);
	long long deadline = now_ms() + timeout_ms();
	if (input) {
		bool taking;
		while (!(taking = received.find(marker("TAKE", id), from) != std::string::npos) &&
		       read_until(std::min(deadline, now_ms() + 10000)))
			;
		send_text(taking ? *input + "\004" : "\003\n");
	}
	// The output ends at the first end marker; the status is the first
	// whole one's.  A broken one is asked for again at once: the command
	// has ended.
	size_t first_end = std::string::npos, scanned = from, status_end = 0;
	result r;
	for (;;) {
		size_t found = received.find(end, scanned);
		if (found != std::string::npos) {
			first_end = std::min(first_end, found);
			status_text said = status_after(found + end.size(), &r.status, &status_end);
			if (said == status_text::whole)
				break;
			if (said == status_text::broken) {
				scanned = found + end.size();
				send_text(ask_end);
				continue;
			}
		}
		long long quiet_until = std::min(deadline, now_ms() + 10000);
		if (!read_until(quiet_until)) {
			if (now_ms() >= deadline)
				fail(no_answer_status, "no answer within the time limit to: %s",
				     command.c_str());
			send_text(input && first_end == std::string::npos ? "\003\n" + ask_end : ask_end);
		}
	}
	size_t start = received.find(begin, from);
	start = start == std::string::npos ? from : start + begin.size();
	r.output = start <= first_end ? received.substr(start, first_end - start) : "";
	received.erase(0, status_end);
	return r;
}

// POSIX cksum: CRC-32 over the bytes and then the length, as cksum(1).
uint32_t crc_step(uint32_t crc, unsigned char byte)
{
	crc ^= static_cast<uint32_t>(byte) << 24;
	for (int bit = 0; bit < 8; bit++)
		crc = crc & 0x80000000U ? (crc << 1) ^ 0x04C11DB7U : crc << 1;
	return crc;
}

std::string cksum_line(const std::string &data)
{
	uint32_t crc = 0;
	for (unsigned char c : data)
		crc = crc_step(crc, c);
	for (size_t n = data.size(); n; n >>= 8)
		crc = crc_step(crc, static_cast<unsigned char>(n & 0xff));
	return std::to_string(~crc & 0xffffffffU) + " " + std::to_string(data.size());
}

// MD5 (RFC 1321), for boards whose only checksum tool is md5sum.
uint32_t rotate_left(uint32_t x, int n)
{
	return (x << n) | (x >> (32 - n));
}

void md5_block(uint32_t state[4], const unsigned char *block)
{
	static const int shifts[64] = {
		7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
		5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
		4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
		6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
	};
	uint32_t words[16];
	for (int i = 0; i < 16; i++)
		words[i] = static_cast<uint32_t>(block[i * 4]) |
			   static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
			   static_cast<uint32_t>(block[i * 4 + 2]) << 16 |
			   static_cast<uint32_t>(block[i * 4 + 3]) << 24;
	uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
	for (int i = 0; i < 64; i++) {
		uint32_t f;
		int g;
		if (i < 16) {
			f = (b & c) | (~b & d);
			g = i;
		} else if (i < 32) {
			f = (d & b) | (~d & c);
			g = (5 * i + 1) % 16;
		} else if (i < 48) {
			f = b ^ c ^ d;
			g = (3 * i + 5) % 16;
		} else {
			f = c ^ (b | ~d);
			g = (7 * i) % 16;
		}
		// The sines' constants, as RFC 1321 defines them.
		uint32_t k = static_cast<uint32_t>(
			static_cast<uint64_t>(fabs(sin(i + 1.0)) * 4294967296.0));
		uint32_t next = b + rotate_left(a + f + k + words[g], shifts[i]);
		a = d;
		d = c;
		c = b;
		b = next;
	}
	state[0] += a;
	state[1] += b;
	state[2] += c;
	state[3] += d;
}

std::string md5_line(const std::string &data)
{
	uint32_t state[4] = { 0x67452301U, 0xefcdab89U, 0x98badcfeU, 0x10325476U };
	std::string padded = data + '\x80';
	while (padded.size() % 64 != 56)
		padded += '\0';
	uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
	for (int i = 0; i < 8; i++)
		padded += static_cast<char>((bits >> (8 * i)) & 0xff);
	for (size_t i = 0; i < padded.size(); i += 64)
		md5_block(state, reinterpret_cast<const unsigned char *>(padded.data() + i));
	char hex[33];
	for (int i = 0; i < 16; i++)
		snprintf(hex + 2 * i, 3, "%02x", (state[i / 4] >> (8 * (i % 4))) & 0xff);
	return std::string(hex) + "  -";
}

// The board's checksum tool, chosen once: cksum where there is one.
bool board_has_cksum = true;

std::string checksum_command()
{
	return board_has_cksum ? "cksum" : "md5sum";
}

std::string checksum_line(const std::string &data)
{
	return board_has_cksum ? cksum_line(data) : md5_line(data);
}

const char base64_digits[] =
	"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const std::string &data)
{
	std::string out;
	for (size_t i = 0; i < data.size(); i += 3) {
		uint32_t v = static_cast<unsigned char>(data[i]) << 16;
		if (i + 1 < data.size())
			v |= static_cast<unsigned char>(data[i + 1]) << 8;
		if (i + 2 < data.size())
			v |= static_cast<unsigned char>(data[i + 2]);
		out += base64_digits[(v >> 18) & 63];
		out += base64_digits[(v >> 12) & 63];
		out += i + 1 < data.size() ? base64_digits[(v >> 6) & 63] : '=';
		out += i + 2 < data.size() ? base64_digits[v & 63] : '=';
	}
	return out;
}

bool is_base64_line(const std::string &line)
{
	return !line.empty() && line.size() % 4 == 0 &&
	       line.find_first_not_of(base64_digits + std::string("=")) ==
		       std::string::npos;
}

std::string base64_decode(const std::string &text)
{
	std::string out;
	uint32_t v = 0;
	int bits = 0;
	for (char c : text) {
		const char *digit = strchr(base64_digits, c);
		if (c == '=' || !digit || !c)
			continue;
		v = (v << 6) | static_cast<uint32_t>(digit - base64_digits);
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			out += static_cast<char>((v >> bits) & 0xff);
		}
	}
	return out;
}

// POSIX sh quoting of one word.
std::string quoted(const std::string &word)
{
	std::string out = "'";
	for (char c : word)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

// What files need on the board: base64, and cksum or md5sum.
void need_tools()
{
	result r = run_framed("for tool in base64 cksum md5sum; do "
			      "command -v $tool >/dev/null || echo no-$tool; done");
	std::string output = r.output;
	if (has_line(output, "no-base64"))
		fail(missing_tool_status, "the board has no base64, which the serial transport needs");
	board_has_cksum = !has_line(output, "no-cksum");
	if (!board_has_cksum && has_line(output, "no-md5sum"))
		fail(missing_tool_status, "the board has neither cksum nor md5sum, "
		     "one of which the serial transport needs");
}

bool read_file(const char *path, std::string *data)
{
	FILE *f = fopen(path, "rb");
	if (!f)
		return false;
	char buffer[65536];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
		data->append(buffer, n);
	bool ok = !ferror(f);
	fclose(f);
	return ok;
}

// DATA as base64 lines, each short enough for any tty's line buffer.
std::string base64_lines(const std::string &data)
{
	std::string lines;
	for (size_t i = 0; i < data.size(); i += base64_line_bytes)
		lines += base64_encode(data.substr(i, base64_line_bytes)) + "\n";
	return lines;
}

// PART gets CHUNK, sent until its checksum comes back right.
void put_chunk(const std::string &chunk, const std::string &part, const char *local)
{
	std::string lines = base64_lines(chunk);
	std::string command = "base64 -d >" + part + " && " + checksum_command() + " <" + part;
	int tries = 0;
	while (!has_line(run_framed(command, &lines).output, checksum_line(chunk)))
		if (++tries == chunk_tries)
			fail(lost_status, "a chunk of %s never arrived whole", local);
}

// A file of one chunk is written in place; a larger one chunk by chunk,
// each into a numbered file of its own, joined at the end, and the whole
// checked once more.
void put(const char *local, const std::string &remote)
{
	std::string data;
	if (!read_file(local, &data))
		fail(usage_status, "cannot read %s", local);
	if (data.size() <= chunk_bytes) {
		put_chunk(data, quoted(remote), local);
		return;
	}
	std::string parts = quoted(remote + ".parts");
	if (run_framed("rm -rf " + parts + " && mkdir " + parts).status != 0)
		fail(lost_status, "cannot write beside %s on the board", remote.c_str());
	size_t count = 0;
	for (size_t offset = 0; offset < data.size(); offset += chunk_bytes) {
		char name[16];
		snprintf(name, sizeof(name), "/%06zu", count++);
		put_chunk(data.substr(offset, chunk_bytes), parts + name, local);
	}
	result whole = run_framed("cat " + parts + "/* >" + quoted(remote) +
				  " && rm -r " + parts + " && " + checksum_command() +
				  " <" + quoted(remote));
	if (!has_line(whole.output, checksum_line(data)))
		fail(lost_status, "%s did not arrive whole", local);
}

int get(const std::string &remote)
{
	need_tools();
	for (int tries = 0; tries < chunk_tries; tries++) {
		result r = run_framed("base64 <" + quoted(remote) +
				      " && printf 'sum %s\\n' \"$(" + checksum_command() +
				      " <" + quoted(remote) + ")\"");
		if (r.status != 0)
			return r.status;
		std::string text, sum;
		for (const std::string &line : lines_of(r.output)) {
			if (is_base64_line(line))
				text += line;
			else if (line.compare(0, 4, "sum ") == 0)
				sum = line.substr(4);
		}
		std::string data = base64_decode(text);
		if (sum == checksum_line(data)) {
			fwrite(data.data(), 1, data.size(), stdout);
			return 0;
		}
	}
	fail(lost_status, "%s never came back whole", remote.c_str());
}

// The session's file: "login" (ours, to log out of) or "shell" (one found
// logged in).  False if there is none yet.
bool read_session()
{
	std::string text;
	if (!read_file(session, &text))
		return false;
	logged_in = text.compare(0, 5, "login") == 0;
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
	compile_prompt(&login_prompt, "TARGET_LOGIN_PROMPT", "ogin: *$");
	compile_prompt(&password_prompt, "TARGET_PASSWORD_PROMPT", "assword: *$");
	nonce = std::to_string(getpid()) + "x" + std::to_string(now_ms() % 100000) + "x";
	const char *transcript_path = getenv("SERIAL_TRANSCRIPT");
	if (transcript_path && *transcript_path && !(transcript = fopen(transcript_path, "a")))
		fail(usage_status, "cannot write %s (SERIAL_TRANSCRIPT)", transcript_path);
	session = getenv("SERIAL_SESSION");
	if (session && !*session)
		session = nullptr;
	leave_operation = operation == "leave";
	bool known = session && read_session();
	if (leave_operation && !known)
		return 0;
	line_fd = open_line(argv[1]);
	find_shell();
	if (session)
		write_session();
	int status = 0;
	if (leave_operation) {
		unlink(session);
	} else if (operation == "run") {
		result r = run_framed(argv[3]);
		fwrite(r.output.data(), 1, r.output.size(), stdout);
		status = r.status;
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
