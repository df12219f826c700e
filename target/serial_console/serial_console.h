// SPDX-License-Identifier: MIT
// What every part of serial_console shares: its own exit statuses, above
// any that a command run on the board gives, its failure, its stop at a
// signal, and the time.
#pragma once

#include <signal.h>

constexpr int usage_status = 250;
constexpr int lost_status = 251;
constexpr int no_answer_status = 252;
constexpr int missing_tool_status = 253;

// The signal that asked it to stop (SIGINT, SIGTERM, SIGHUP), or 0.
extern volatile sig_atomic_t stop_signal;

// Says FORMAT (with DETAIL), leaves the line as it was found unless it
// is lost or was never used, and exits with STATUS.
[[noreturn]] void fail(int status, const char *format, const char *detail = "");
// Leaves the line as it was found and exits as the stop signal asks.
[[noreturn]] void stopped();

long long now_ms();
// TARGET_TIMEOUT (seconds, default 600), in milliseconds.
long timeout_ms();
