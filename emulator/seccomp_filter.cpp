#include "seccomp_filter.h"

#include <cerrno>
#include <cstring>

#include <seccomp.h>
#include <sys/prctl.h>

// The system calls that can open, use or close the device node.
static const char *const watched_calls[] = {
	"open", "openat", "openat2", "ioctl", "close",
};

static bool fail(std::string *error, const char *what, int code)
{
	*error = std::string(what) + ": " + strerror(code < 0 ? -code : code);
	return false;
}

static bool add_rules(scmp_filter_ctx filter, std::string *error)
{
	// A 32-bit x86 program on an x86_64 host makes the same calls under
	// other numbers; the filter covers both.  A process of any other
	// architecture is killed rather than left unwatched.
	if (seccomp_arch_native() == SCMP_ARCH_X86_64) {
		int rc = seccomp_arch_add(filter, SCMP_ARCH_X86);
		if (rc != 0 && rc != -EEXIST)
			return fail(error, "cannot add the x86 architecture", rc);
	}

	for (const char *name : watched_calls) {
		int number = seccomp_syscall_resolve_name(name);
		if (number == __NR_SCMP_ERROR)
			continue;
		int rc = seccomp_rule_add(filter, SCMP_ACT_NOTIFY, number, 0);
		if (rc != 0)
			return fail(error, "cannot watch a system call", rc);
	}
	return true;
}

int install_device_filter(std::string *error)
{
	if (seccomp_api_get() < 5) {
		*error = "seccomp user notification is not available "
			 "(it needs Linux 5.9 or later)";
		return -1;
	}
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
	if (seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH,
			     SCMP_ACT_KILL_PROCESS) != 0) {
		*error = "cannot set the action for foreign architectures";
		seccomp_release(filter);
		return -1;
	}

	int listener = -1;
	int rc;
	if (add_rules(filter, error)) {
		rc = seccomp_load(filter);
		if (rc != 0)
			fail(error, "cannot load the seccomp filter", rc);
		else if ((listener = seccomp_notify_fd(filter)) < 0)
			fail(error, "no seccomp listener", listener);
	}
	seccomp_release(filter);
	return listener < 0 ? -1 : listener;
}
