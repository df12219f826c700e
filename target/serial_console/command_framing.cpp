// SPDX-License-Identifier: MIT
#include "command_framing.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "serial_console.h"
#include "serial_line.h"

namespace {

enum class status_text { whole, partial, broken };

// The command whose output goes to a stream as it comes: its markers,
// where in received its output starts (npos until its begin marker has
// come), and how far it has been written.
struct streamed_command {
	FILE *to = nullptr;
	std::string begin;
	std::string end;
	size_t from = 0;
	size_t start = std::string::npos;
	size_t written = 0;
} streamed;

// The output from WRITTEN up to UNTIL, to the stream, at once.
void write_output(size_t until)
{
	if (until <= streamed.written)
		return;
	fwrite(received.data() + streamed.written, 1, until - streamed.written, streamed.to);
	fflush(streamed.to);
	streamed.written = until;
}

// How far the output can be written: up to the end marker, or else the
// last newline; with ALL, a line not yet ended too, but for what may be
// the end marker's start.
size_t output_end(bool all)
{
	// A marker before what was written would have ended it there.
	size_t end = received.find(streamed.end, streamed.written);
	if (end != std::string::npos)
		return end;
	if (!all) {
		size_t newline = received.rfind('\n');
		return newline == std::string::npos ? 0 : newline + 1;
	}
	size_t until = received.size();
	for (size_t kept = std::min(streamed.end.size() - 1, until - streamed.start); kept > 0; kept--)
		if (received.compare(until - kept, kept, streamed.end, 0, kept) == 0)
			return until - kept;
	return until;
}

// What has come of the output since it was last written; with ALL, as
// write_streamed_output.  Until the begin marker comes (a kernel line may
// break it), nothing, or with ALL everything since the command was sent.
void stream_output(bool all)
{
	if (!streamed.to)
		return;
	if (streamed.start == std::string::npos) {
		size_t begin = received.find(streamed.begin, streamed.from);
		if (begin == std::string::npos && !all)
			return;
		streamed.start = begin == std::string::npos ? streamed.from :
							   begin + streamed.begin.size();
		streamed.written = streamed.start;
	}
	write_output(output_end(all));
}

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

} // namespace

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

std::string next_id()
{
	static const std::string nonce =
		std::to_string(getpid()) + "x" + std::to_string(now_ms() % 100000) + "x";
	static int command_count = 0;
	return nonce + std::to_string(++command_count);
}

void write_streamed_output()
{
	stream_output(true);
}

// Runs COMMAND; its output and status come back between two markers.
// With no INPUT it has no terminal input.  With INPUT, COMMAND reads the
// terminal: it prints a TAKE marker first, and INPUT follows it, ended
// with the tty's end of file; where the marker does not come (a kernel
// message broke it, say), Ctrl-C stops what may be reading and the
// output has no answer.  When the line falls quiet the end marker is
// asked for again (typed ahead, it runs after the command), in case a
// kernel message broke the first one; with INPUT a Ctrl-C and a newline
// go first (serial_login.cpp's interrupt_line has why), since what is still reading would
// take the request for input.
result run_framed(const std::string &command, const std::string *input, FILE *stream)
{
	std::string id = next_id();
	std::string begin = marker("BEGIN", id) + "\n";
	std::string end = marker("END", id);
	std::string ask_end = "printf '=%s=%s=%s=\\n' END " + id + " \"$adder_status\"\n";
	size_t from = received.size();
	std::string body = input ? marker_command("TAKE", id) + "; " + command + "\n)" :
				   command + "\n) </dev/null";
	send_text(marker_command("BEGIN", id) + "; ( " + body + " 2>&1; adder_status=$?; " + ask_end);
	long long deadline = now_ms() + timeout_ms();
	if (stream)
		streamed = { stream, begin, end, from, std::string::npos, 0 };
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
		// Past what has been searched, but for what may be the start
		// of a marker still coming: a long output is searched once.
		if (found == std::string::npos && received.size() >= end.size())
			scanned = std::max(scanned, received.size() - end.size() + 1);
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
		bool read = read_until(quiet_until);
		stream_output(false);
		if (!read) {
			if (now_ms() >= deadline)
				fail(no_answer_status, "no answer within the time limit to: %s",
				     command.c_str());
			send_text(input && first_end == std::string::npos ? "\003\n" + ask_end : ask_end);
		}
	}
	size_t start = received.find(begin, from);
	start = start == std::string::npos ? from : start + begin.size();
	r.output = start <= first_end ? received.substr(start, first_end - start) : "";
	stream_output(true);
	streamed = {};
	received.erase(0, status_end);
	return r;
}
