// SPDX-License-Identifier: MIT
// A system call held by the filter, and what the supervisor offers the
// code that answers one: where a path or descriptor lands, and the answer.
#pragma once

#include <cstdint>
#include <string>

#include <linux/seccomp.h>
#include <sys/types.h>

struct supervisor_state;

// Who made the call, and with which arguments.
// Arguments keep the width the caller's architecture gives them: a
// 32-bit process's are zero-extended, so an int is the low half.
struct held_call {
	const seccomp_notif *request;
	std::string name;
	pid_t pid;

	uint64_t arg(int i) const { return request->data.args[i]; }
	int int_arg(int i) const { return static_cast<int>(arg(i)); }
};

// Where a call that names a file lands.
enum call_target {
	target_elsewhere,
	target_node,
	target_not_directory,
	target_missing,
	// The emulator could not tell: its own descriptors or memory ran
	// out (errno says which).  The call fails so, rather than run: it
	// would reach whatever else is at that path.
	target_unknown,
};

// The path at path_address, as the process would walk it from dirfd
// with openat2's resolve flags (0 for every other call); errno set when
// target_unknown.
call_target path_target(const supervisor_state &state, const held_call &call,
			int dirfd, uint64_t path_address, uint64_t resolve = 0);
// The process's descriptor fd; errno set when target_unknown.
call_target descriptor_target(supervisor_state *state, const held_call &call,
			      int fd);

// False once the call has been abandoned (the process killed): an answer
// then must not be acted on.
bool still_waiting(const supervisor_state &state, const held_call &call);
// The call fails with error, or returns 0 when error is 0.
void respond(const supervisor_state &state, const held_call &call, int error);
// The call runs in the kernel as if it had never been held.
void let_run(const supervisor_state &state, const held_call &call);
