// SPDX-License-Identifier: MIT
// The serial line: a tty, DEVICE[@BAUD], or a console on a TCP socket,
// socket://HOST:PORT; what is sent to the board and what it says.
//
// XON and XOFF, which a board's tty with IXOFF sends, are left out of
// what the board says, and a tty line honours them; so are CR and NUL (a
// BREAK, a framing error).  What is sent waits for a line that takes
// nothing until TARGET_TIMEOUT, and once a stop signal has come 2 s at
// most.  SERIAL_TRANSCRIPT (a file) gets what went each way, with the
// time.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// What the board has said and its reader has not yet taken.
extern std::string received;
extern bool heard_anything;
// Nothing more goes either way: the board's end closed the line at a
// logout, or the line took nothing while it was being left.
extern bool line_closed;
// The line is being left: a close at the board's end is no failure, and
// a stop signal is no longer acted on.
extern bool leaving;

void open_line(const std::string &line);
bool line_open();
void open_transcript(const char *path);
void send_text(const std::string &text);
// Reads what has come by DEADLINE; false once it has passed.
bool read_until(long long deadline);
// Waits for the line to fall quiet for QUIET_MS, at most MAX_MS.
void settle(int quiet_ms, int max_ms);
// Whether TEXT comes since FROM, by DEADLINE.
bool wait_for(const std::string &text, size_t from, long long deadline);

std::vector<std::string> lines_of(const std::string &text);
bool has_line(const std::string &text, const std::string &wanted);
