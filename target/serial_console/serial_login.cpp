// SPDX-License-Identifier: MIT
#include "serial_login.h"

#include <regex.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "command_framing.h"
#include "serial_console.h"
#include "serial_line.h"

bool logged_in = false;
bool found_shell = false;
bool left_to_session = false;

namespace {

// A board that has said nothing for this long is told to be waited for.
constexpr int silence_told_ms = 5000;
// A login or password prompt is at most this long: a line that the
// kernel's messages followed is looked at for one so far and no further.
constexpr size_t prompt_bytes = 256;

regex_t login_prompt;
regex_t password_prompt;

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

// What came since FROM.
std::string since(size_t from)
{
	return received.substr(std::min(from, received.size()));
}

// TEXT's last line: what follows its last newline.
std::string last_line(const std::string &text)
{
	size_t newline = text.rfind('\n');
	return newline == std::string::npos ? text : text.substr(newline + 1);
}

bool blank(const std::string &text)
{
	return text.find_first_not_of(" \t") == std::string::npos;
}

// What came since FROM shows PROMPT: the last line is the prompt; or,
// where the kernel printed its lines after the prompt (on the prompt's own
// line, too: the kernel knows nothing of the line's column), the last
// line is empty and one of these lines begins with the prompt.  The
// prompt's text, or "" if it is not there.
std::string prompt_shown(const regex_t *prompt, size_t from)
{
	std::string text = since(from);
	std::string last = last_line(text);
	if (!blank(last))
		return matches(prompt, last) ? last : "";
	std::vector<std::string> lines = lines_of(text.substr(0, text.size() - last.size()));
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
	std::string text = since(from);
	std::string last = last_line(text);
	if (!blank(last) && matches(&login_prompt, last))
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
	return !blank(last_line(since(from)));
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
	if (shows(&login_prompt, from) || !last_line_shown(from) || has_line(since(from), "logout"))
		return false;
	return shell_answers(5000);
}

} // namespace

void compile_prompts()
{
	compile_prompt(&login_prompt, "TARGET_LOGIN_PROMPT", "ogin: *$");
	compile_prompt(&password_prompt, "TARGET_PASSWORD_PROMPT", "assword: *$");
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

// The line as it was found: a login of ours logged out (the login
// prompt's return awaited: the next to come finds a getty, not a line
// being reset; a shell that still answers is told to exit again), a
// shell's terminal settings given back.
void leave_line()
{
	if (leaving || !line_open() || line_closed)
		return;
	leaving = true;
	// A session's commands but its last leave it to the last; one cut
	// short stops what it ran.
	if (left_to_session) {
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
