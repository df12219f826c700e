// SPDX-License-Identifier: MIT
#include "seccomp_filter.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "abi.h"
#include "adder.h"
#include "node_status.h"
#include "outer_supervisor.h"

namespace {

// Every call that can open the node, under each architecture's names; a
// name an architecture lacks is left out there.  close is not among them:
// a held close could be interrupted, and callers never retry one.
const char *const open_calls[] = {
	"open", "openat", "openat2",
};
const size_t open_call_count = sizeof(open_calls) / sizeof(open_calls[0]);

// The adder's own requests, and those that the kernel answers for the
// regular memory file a device descriptor is underneath but refuses with
// ENOTTY on a character device; both kinds the supervisor answers on a
// device descriptor.  The 32-bit forms of the flag requests too.  Not
// FIONREAD nor the cloning requests: pipes, sockets and cp use those
// often, and a held call may be given up with EINTR before it is taken.
const unsigned int watched_requests[] = {
	ADDER_FIRST_VALUE, ADDER_SECOND_VALUE, ADDER_SUM,
	FIBMAP, FIGETBSZ, FIOQSIZE,
	FS_IOC_GETFLAGS, FS_IOC_SETFLAGS, FS_IOC32_GETFLAGS, FS_IOC32_SETFLAGS,
	FS_IOC_FSGETXATTR, FS_IOC_FSSETXATTR,
};

bool fail(std::string *error, const char *what, int code)
{
	*error = std::string(what) + ": " + strerror(code < 0 ? -code : code);
	return false;
}

bool watch_calls(scmp_filter_ctx filter, const char *const *names,
		 size_t count, std::string *error)
{
	for (size_t i = 0; i < count; i++) {
		int number = seccomp_syscall_resolve_name(names[i]);
		if (number == __NR_SCMP_ERROR)
			continue;
		int rc = seccomp_rule_add(filter, SCMP_ACT_NOTIFY, number, 0);
		if (rc != 0)
			return fail(error, "cannot watch a system call", rc);
	}
	return true;
}

bool add_rules(scmp_filter_ctx filter, bool node_status, bool let_rings,
	       std::string *error)
{
	// A process of an architecture not served is killed rather than
	// left unwatched.
	for (size_t i = 0; i < served_abi_count; i++) {
		int rc = seccomp_arch_add(filter, served_abis[i].seccomp_arch);
		if (rc != 0 && rc != -EEXIST)
			return fail(error, "cannot add an architecture", rc);
	}

	const char *const ring_calls[] = { "io_uring_setup" };
	if (!watch_calls(filter, open_calls, open_call_count, error) ||
	    (node_status && !watch_calls(filter, node_status_calls,
					 node_status_call_count, error)) ||
	    (!let_rings && !watch_calls(filter, ring_calls, 1, error)))
		return false;
	// Only these request codes stop; the kernel takes the code as 32
	// bits.
	for (unsigned int code : watched_requests) {
		int rc = seccomp_rule_add(filter, SCMP_ACT_NOTIFY,
					  SCMP_SYS(ioctl), 1,
					  SCMP_A1(SCMP_CMP_MASKED_EQ,
						  0xffffffffU, code));
		if (rc != 0)
			return fail(error, "cannot watch the adder's requests", rc);
	}
	return true;
}

// libseccomp builds the program; the kernel is given it directly, since
// libseccomp cannot ask for the flag below.
bool export_program(scmp_filter_ctx filter, std::vector<sock_filter> *program,
		    std::string *error)
{
	int memory = memfd_create("adder-filter", MFD_CLOEXEC);
	if (memory < 0)
		return fail(error, "cannot export the seccomp filter", errno);
	int rc = seccomp_export_bpf(filter, memory);
	off_t size = lseek(memory, 0, SEEK_CUR);
	if (rc == 0 && size > 0 && size % sizeof(sock_filter) == 0) {
		program->resize(static_cast<size_t>(size) / sizeof(sock_filter));
		if (pread(memory, program->data(), static_cast<size_t>(size), 0) != size)
			rc = -EIO;
	} else if (rc == 0) {
		rc = -EIO;
	}
	close(memory);
	return rc == 0 || fail(error, "cannot export the seccomp filter", rc);
}

// Once the supervisor has taken a call, only a fatal signal may end the
// wait: an answer it has already acted on is never lost to a signal
// handler, and an open it answers never leaves a descriptor behind.
int load_program(std::vector<sock_filter> &program, std::string *error)
{
	sock_fprog fprog = {};
	fprog.len = static_cast<unsigned short>(program.size());
	fprog.filter = program.data();

	long listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
				SECCOMP_FILTER_FLAG_NEW_LISTENER |
					SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV,
				&fprog);
	if (listener >= 0)
		return static_cast<int>(listener);
	if (errno == EINVAL) {
		*error = "this kernel is too old: the emulator needs Linux 5.19 "
			 "or later";
	} else if (errno == EBUSY && under_device_emulator()) {
		*error = "already running under a device emulator; run the "
			 "command without a second one";
	} else if (errno == EBUSY) {
		*error = "another seccomp supervisor (a sandbox's or container's) "
			 "already holds the listener for this process, and the "
			 "kernel allows one for a process and all it starts; run "
			 "the emulator outside it";
	} else {
		fail(error, "cannot load the seccomp filter", errno);
	}
	return -1;
}

} // namespace

int install_device_filter(bool node_status, bool let_rings, std::string *error)
{
	// Lets an unprivileged user install a filter.
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
		fail(error, "cannot set no_new_privs", errno);
		return -1;
	}

	scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
	if (!filter) {
		*error = "cannot create a seccomp filter";
		return -1;
	}
	std::vector<sock_filter> program;
	bool built = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH,
				      SCMP_ACT_KILL_PROCESS) == 0 ||
		     fail(error, "cannot set the action for foreign architectures", EINVAL);
	built = built && add_rules(filter, node_status, let_rings, error) &&
		export_program(filter, &program, error);
	seccomp_release(filter);
	return built ? load_program(program, error) : -1;
}
