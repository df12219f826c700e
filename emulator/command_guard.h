// SPDX-License-Identifier: MIT
// The command's guard: a small process between the emulator and the
// command, which outlives the emulator.  The command and everything it
// starts stay the guard's descendants (it is their subreaper), so that
// the guard can find them all: if the emulator dies, it ends every one of
// them, since their calls would no longer be answered; it passes SIGTERM
// and SIGHUP on to the command, and once the command has ended to every
// process it left.  It exits as the command did, once nothing is left.
// It holds a copy of the seccomp listener, so that no call fails for want
// of one before it has ended them.
#pragma once

#include <signal.h>

// Runs the guard in a process just forked from the emulator, and returns
// only if it cannot, with errno set.  emulator_alive is a pipe's read end
// whose write end only the emulator holds; the command's process sends
// the seccomp listener over listener_socket too.  start(context) becomes
// the command in a child, with the signal mask command_mask.  Signals
// SIGTERM, SIGHUP, SIGINT and SIGQUIT must be blocked on entry.
void guard_command(int emulator_alive, int listener_socket,
		   const sigset_t &command_mask, void (*start)(void *context),
		   void *context);
