#include "supervisor.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_memory.h"

namespace {

const char device_path[] = "/dev/adder";

// One open of the device.  The supervisor holds the read end of a pipe for
// each and hands the process a copy: the pipe's inode tells this open from
// every other file, whatever descriptor number the process keeps it under
// and however it duplicates it.  A driver with no read or write method fails
// those calls, and so does this stand-in.
struct open_device {
	int supervisor_fd;
	file_identity identity;
	adder_operands operands;
};

struct supervisor_state {
	int listener;
	const device_settings *settings;
	std::vector<open_device> devices;
};

const char *errno_name(int code)
{
	const char *name = strerrorname_np(code);
	return name ? name : "unknown error";
}

void log_line(const supervisor_state &state, const char *format, ...)
	__attribute__((format(printf, 2, 3)));

void log_line(const supervisor_state &state, const char *format, ...)
{
	FILE *log = state.settings->log;
	if (!log)
		return;
	va_list arguments;
	va_start(arguments, format);
	vfprintf(log, format, arguments);
	va_end(arguments);
	fputc('\n', log);
	fflush(log);
}

// The request may have been abandoned (the process killed) while its
// memory was being read; an answer then must not be sent.
bool still_waiting(const supervisor_state &state, const seccomp_notif &request)
{
	return seccomp_notify_id_valid(state.listener, request.id) == 0;
}

void respond(const supervisor_state &state, const seccomp_notif &request,
	     int64_t value, int error, bool run_as_usual)
{
	seccomp_notif_resp response = {};

	response.id = request.id;
	response.val = value;
	response.error = -error;
	if (run_as_usual)
		response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
	// The process may have gone meanwhile; nothing is then left to answer.
	ioctl(state.listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
}

void let_run(const supervisor_state &state, const seccomp_notif &request)
{
	respond(state, request, 0, 0, true);
}

open_device *device_behind(supervisor_state *state, pid_t pid, int fd)
{
	file_identity identity;

	if (!process_descriptor_identity(pid, fd, &identity))
		return nullptr;
	for (open_device &device : state->devices)
		if (device.identity.device == identity.device &&
		    device.identity.inode == identity.inode)
			return &device;
	return nullptr;
}

// Installs a new device descriptor in the process as the result of its
// open call.  Returns the descriptor number or a negative errno.
int hand_over_device(supervisor_state *state, const seccomp_notif &request,
		     uint64_t open_flags)
{
	int ends[2];
	if (pipe2(ends, O_CLOEXEC) != 0)
		return -errno;
	close(ends[1]);

	open_device device = { ends[0], {}, {} };
	if (!process_descriptor_identity(getpid(), ends[0], &device.identity)) {
		close(ends[0]);
		return -EIO;
	}

	seccomp_notif_addfd addfd = {};
	addfd.id = request.id;
	addfd.flags = SECCOMP_ADDFD_FLAG_SEND;
	addfd.srcfd = static_cast<uint32_t>(ends[0]);
	addfd.newfd_flags = (open_flags & O_CLOEXEC) ? O_CLOEXEC : 0;
	int fd = ioctl(state->listener, SECCOMP_IOCTL_NOTIF_ADDFD, &addfd);
	if (fd < 0) {
		int error = errno;
		close(ends[0]);
		return -error;
	}
	state->devices.push_back(device);
	return fd;
}

struct open_call {
	int dirfd;
	uint64_t path_address;
	uint64_t flags;
};

bool decode_open(pid_t pid, const std::string &call_name,
		 const seccomp_notif &request, open_call *call)
{
	const __u64 *args = request.data.args;

	if (call_name == "open") {
		*call = { AT_FDCWD, args[0], args[1] };
		return true;
	}
	if (call_name == "openat") {
		*call = { static_cast<int>(args[0]), args[1], args[2] };
		return true;
	}
	if (call_name == "openat2") {
		open_how how = {};
		*call = { static_cast<int>(args[0]), args[1], 0 };
		if (args[3] < sizeof(how.flags) ||
		    !read_process_memory(pid, args[2], &how, sizeof(how.flags)))
			return false;
		call->flags = how.flags;
		return true;
	}
	return false;
}

// Opens of any other path run as usual.  (The path is checked before the
// call goes on, so a process could swap it meanwhile: this plays a device
// for a test, it is no security boundary.)
void handle_open(supervisor_state *state, const std::string &call_name,
		 const seccomp_notif &request)
{
	pid_t pid = static_cast<pid_t>(request.pid);
	open_call call;
	std::string path, absolute;

	if (!decode_open(pid, call_name, request, &call) ||
	    !read_process_string(pid, call.path_address, PATH_MAX, &path) ||
	    !process_absolute_path(pid, call.dirfd, path, &absolute) ||
	    absolute != device_path || !still_waiting(*state, request)) {
		let_run(*state, request);
		return;
	}

	uint32_t flags = static_cast<uint32_t>(call.flags);
	int error = 0;
	if (state->settings->node == node_absent)
		error = ENOENT;
	else if (state->settings->node == node_denied)
		error = EACCES;
	if (error != 0) {
		log_line(*state, "open flags=0x%x error=%s", flags,
			 errno_name(error));
		respond(*state, request, 0, error, false);
		return;
	}

	int fd = hand_over_device(state, request, call.flags);
	if (fd < 0) {
		log_line(*state, "open flags=0x%x error=%s", flags,
			 errno_name(-fd));
		respond(*state, request, 0, -fd, false);
		return;
	}
	log_line(*state, "open flags=0x%x fd=%d", flags, fd);
}

void handle_ioctl(supervisor_state *state, const seccomp_notif &request)
{
	pid_t pid = static_cast<pid_t>(request.pid);
	int fd = static_cast<int>(request.data.args[0]);
	open_device *device = device_behind(state, pid, fd);

	if (!device) {
		let_run(*state, request);
		return;
	}

	// The kernel takes the request code as a 32-bit number.
	uint32_t code = static_cast<uint32_t>(request.data.args[1]);
	adder_outcome outcome =
		adder_ioctl(&device->operands, code, request.data.args[2],
			    state->settings->faults, process_caller_memory(&pid));
	if (!still_waiting(*state, request))
		return;

	if (outcome.error != 0)
		log_line(*state, "ioctl fd=%d code=0x%08x error=%s", fd, code,
			 errno_name(outcome.error));
	else
		log_line(*state, "ioctl fd=%d code=0x%08x %s=%d", fd, code,
			 outcome.request == request_sum ? "stored" : "read",
			 outcome.value);
	respond(*state, request, 0, outcome.error, false);
}

void handle_close(supervisor_state *state, const seccomp_notif &request)
{
	int fd = static_cast<int>(request.data.args[0]);

	if (device_behind(state, static_cast<pid_t>(request.pid), fd))
		log_line(*state, "close fd=%d", fd);
	let_run(*state, request);
}

void handle_request(supervisor_state *state, const seccomp_notif &request)
{
	const char *name = seccomp_syscall_resolve_num_arch(request.data.arch,
							    request.data.nr);
	std::string call = name ? name : "";

	free(const_cast<char *>(name));
	if (call == "ioctl")
		handle_ioctl(state, request);
	else if (call == "close")
		handle_close(state, request);
	else
		handle_open(state, call, request);
}

int wait_status(pid_t child)
{
	int status;

	while (waitpid(child, &status, 0) < 0)
		if (errno != EINTR)
			return W_EXITCODE(125, 0);
	return status;
}

} // namespace

int supervise(int listener, pid_t child, const device_settings &settings)
{
	supervisor_state state = { listener, &settings, {} };
	int child_exit = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
	seccomp_notif *request = nullptr;
	seccomp_notif_resp *unused_response = nullptr;

	if (seccomp_notify_alloc(&request, &unused_response) != 0)
		return W_EXITCODE(125, 0);

	for (;;) {
		pollfd watched[2] = { { listener, POLLIN, 0 },
				      { child_exit, POLLIN, 0 } };
		if (poll(watched, child_exit < 0 ? 1 : 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		if (watched[0].revents & POLLIN) {
			memset(request, 0, sizeof(*request));
			if (seccomp_notify_receive(listener, request) == 0)
				handle_request(&state, *request);
			continue;
		}
		// Without a pidfd, the listener hangs up once the last
		// supervised process is gone.
		if ((watched[0].revents & (POLLHUP | POLLERR)) ||
		    (watched[1].revents & POLLIN))
			break;
	}

	seccomp_notify_free(request, unused_response);
	for (const open_device &device : state.devices)
		close(device.supervisor_fd);
	return wait_status(child);
}
