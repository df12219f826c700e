// SPDX-License-Identifier: MIT
#include "supervisor.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "abi.h"
#include "call_receiver.h"
#include "open_devices.h"
#include "process_memory.h"

namespace {

struct supervisor_state {
	int listener;
	const device_settings *settings;
	node_status node;
	open_devices devices;
	// Held by whichever thread uses devices or the log; see serve_call().
	pthread_mutex_t model_lock = PTHREAD_MUTEX_INITIALIZER;
};

// One held call: who made it, on which architecture, with which
// arguments.  Arguments keep the width the caller's architecture gives
// them: a 32-bit process's are zero-extended, so an int is the low half.
struct held_call {
	const seccomp_notif *request;
	const served_abi *abi;
	std::string name;
	pid_t pid;

	uint64_t arg(int i) const { return request->data.args[i]; }
	int int_arg(int i) const { return static_cast<int>(arg(i)); }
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

void log_release(const open_device &device, void *context)
{
	log_line(*static_cast<supervisor_state *>(context), "close fd=%d",
		 device.fd);
}

// The call may have been abandoned (the process killed) while its memory
// was being read; an answer then must not be acted on.
bool still_waiting(const supervisor_state &state, const held_call &call)
{
	return seccomp_notify_id_valid(state.listener, call.request->id) == 0;
}

void respond(const supervisor_state &state, const held_call &call,
	     int error, bool run_as_usual)
{
	seccomp_notif_resp response = {};

	response.id = call.request->id;
	response.error = -error;
	if (run_as_usual)
		response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
	// The process may have gone meanwhile; nothing is then left to answer.
	ioctl(state.listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
}

void let_run(const supervisor_state &state, const held_call &call)
{
	respond(state, call, 0, true);
}

// Where a call that names a file lands.
enum call_target {
	target_elsewhere,
	target_node,
	target_not_directory,
	target_missing,
};

// A process whose memory the kernel keeps from the emulator (one that made
// itself non-dumpable, or with Yama's ptrace_scope 1 one that is no longer
// a descendant) cannot be served: its calls run as if there were no
// device.  Said once, so that it is not taken for a missing node.
void warn_unreadable(pid_t pid)
{
	static bool warned;

	if (warned)
		return;
	warned = true;
	fprintf(stderr, "adder_emulator: may not read the memory of process %d (%s); "
			"its calls run as if there were no device\n",
		pid, strerror(EPERM));
}

call_target path_target(const supervisor_state &state, const held_call &call,
			int dirfd, uint64_t path_address)
{
	std::string path, absolute;

	if (!read_process_string(call.pid, path_address, PATH_MAX, &path)) {
		if (errno == EPERM)
			warn_unreadable(call.pid);
		return target_elsewhere;
	}
	if (!process_path(call.pid, dirfd, path, &absolute))
		return target_elsewhere;
	path_kind kind = classify_path(absolute);
	if (kind == path_elsewhere)
		return target_elsewhere;
	if (state.settings->node == node_absent)
		return target_missing;
	return kind == path_to_node ? target_node : target_not_directory;
}

call_target descriptor_target(supervisor_state *state, const held_call &call,
			      int fd)
{
	return open_devices_find(&state->devices, call.pid, fd) ? target_node
								: target_elsewhere;
}

// A *at call: by dirfd and path, or by dirfd alone with AT_EMPTY_PATH
// and an empty (or, for statx, absent) path.
call_target at_target(supervisor_state *state, const held_call &call,
		      int dirfd, uint64_t path_address, uint64_t flags)
{
	if (flags & AT_EMPTY_PATH) {
		char first = 1;
		if (path_address == 0 ||
		    (read_process_memory(call.pid, path_address, &first, 1) &&
		     first == '\0'))
			return descriptor_target(state, call, dirfd);
	}
	return path_target(*state, call, dirfd, path_address);
}

struct open_request {
	int dirfd;
	uint64_t path_address;
	uint64_t flags;
};

bool decode_open(const held_call &call, open_request *open)
{
	if (call.name == "open") {
		*open = { AT_FDCWD, call.arg(0), static_cast<uint32_t>(call.arg(1)) };
		return true;
	}
	if (call.name == "openat") {
		*open = { call.int_arg(0), call.arg(1),
			  static_cast<uint32_t>(call.arg(2)) };
		return true;
	}
	open_how how = {};
	*open = { call.int_arg(0), call.arg(1), 0 };
	if (call.arg(3) < sizeof(how.flags) ||
	    !read_process_memory(call.pid, call.arg(2), &how, sizeof(how.flags)))
		return false;
	open->flags = how.flags;
	return true;
}

// errno for an open of the node, 0 if it opens.  The flag values are the
// same on every architecture one machine serves.
int open_error(const supervisor_state &state, call_target target,
	       uint64_t flags)
{
	if (target == target_missing)
		return ENOENT;
	// Creating "/dev/adder/" asks for a directory to be made.
	if (target == target_not_directory && (flags & O_CREAT))
		return EISDIR;
	if (target == target_not_directory || (flags & O_DIRECTORY))
		return ENOTDIR;
	if ((flags & O_CREAT) && (flags & O_EXCL))
		return EEXIST;
	if (state.settings->node == node_denied)
		return EACCES;
	return 0;
}

// Installs a new device descriptor in the process as the result of its
// open call.  Returns the descriptor number or a negative errno.
int hand_over_device(supervisor_state *state, const held_call &call,
		     uint64_t open_flags)
{
	ino_t key;
	int instance = open_devices_add(&state->devices, &key);
	if (instance < 0)
		return -errno;

	seccomp_notif_addfd addfd = {};
	addfd.id = call.request->id;
	addfd.flags = SECCOMP_ADDFD_FLAG_SEND;
	addfd.srcfd = static_cast<uint32_t>(instance);
	addfd.newfd_flags = (open_flags & O_CLOEXEC) ? O_CLOEXEC : 0;
	int fd = ioctl(state->listener, SECCOMP_IOCTL_NOTIF_ADDFD, &addfd);
	int error = errno;
	close(instance);
	if (fd < 0) {
		open_devices_forget(&state->devices, key);
		return -error;
	}
	open_devices_handed_over(&state->devices, key, fd);
	return fd;
}

// Opens of any other path run as usual.  (The path is checked before the
// call goes on, so a process could swap it meanwhile: this plays a device
// for a test, it is no security boundary.)
void handle_open(supervisor_state *state, const held_call &call)
{
	open_request open;
	call_target target = target_elsewhere;

	if (decode_open(call, &open))
		target = path_target(*state, call, open.dirfd, open.path_address);
	if (target == target_elsewhere || !still_waiting(*state, call)) {
		let_run(*state, call);
		return;
	}

	uint32_t flags = static_cast<uint32_t>(open.flags);
	int error = open_error(*state, target, open.flags);
	int fd = error ? -error : hand_over_device(state, call, open.flags);
	if (fd < 0) {
		log_line(*state, "open flags=0x%x error=%s", flags,
			 errno_name(-fd));
		respond(*state, call, -fd, false);
		return;
	}
	log_line(*state, "open flags=0x%x fd=%d", flags, fd);
}

void handle_ioctl(supervisor_state *state, const held_call &call)
{
	int fd = call.int_arg(0);
	open_device *device = open_devices_find(&state->devices, call.pid, fd);

	if (!device) {
		let_run(*state, call);
		return;
	}

	uint32_t code = static_cast<uint32_t>(call.arg(1));
	pid_t pid = call.pid;
	adder_outcome outcome =
		adder_ioctl(&device->operands, code, call.arg(2),
			    state->settings->faults, process_caller_memory(&pid));
	if (!still_waiting(*state, call))
		return;

	if (outcome.error != 0)
		log_line(*state, "ioctl fd=%d code=0x%08x error=%s", fd, code,
			 errno_name(outcome.error));
	else
		log_line(*state, "ioctl fd=%d code=0x%08x %s=%d", fd, code,
			 outcome.request == request_sum ? "stored" : "read",
			 outcome.value);
	respond(*state, call, outcome.error, false);
}

enum stat_structure { structure_stat, structure_stat64, structure_statx };

struct stat_request {
	call_target target;
	stat_structure structure;
	uint64_t buffer;
};

bool decode_stat(supervisor_state *state, const held_call &call,
		 stat_request *stat)
{
	const std::string &name = call.name;
	bool large = name.find("64") != std::string::npos;

	stat->structure = large ? structure_stat64 : structure_stat;
	if (name == "stat" || name == "lstat" || name == "stat64" ||
	    name == "lstat64") {
		stat->target = path_target(*state, call, AT_FDCWD, call.arg(0));
		stat->buffer = call.arg(1);
	} else if (name == "fstat" || name == "fstat64") {
		stat->target = descriptor_target(state, call, call.int_arg(0));
		stat->buffer = call.arg(1);
	} else if (name == "newfstatat" || name == "fstatat64") {
		stat->target = at_target(state, call, call.int_arg(0),
					 call.arg(1), call.arg(3));
		stat->buffer = call.arg(2);
	} else {
		stat->structure = structure_statx;
		stat->target = at_target(state, call, call.int_arg(0),
					 call.arg(1), call.arg(2));
		stat->buffer = call.arg(4);
	}
	return stat->structure != structure_stat64 || call.abi->stat64.size > 0;
}

void handle_stat(supervisor_state *state, const held_call &call)
{
	stat_request stat;

	if (!decode_stat(state, call, &stat) ||
	    stat.target == target_elsewhere || !still_waiting(*state, call)) {
		let_run(*state, call);
		return;
	}
	if (stat.target != target_node) {
		respond(*state, call,
			stat.target == target_missing ? ENOENT : ENOTDIR, false);
		return;
	}

	std::vector<unsigned char> buffer;
	if (stat.structure == structure_statx) {
		buffer.resize(statx_size());
		fill_statx(state->node, buffer.data());
	} else {
		const stat_layout &layout = stat.structure == structure_stat
						    ? call.abi->stat
						    : call.abi->stat64;
		buffer.resize(static_cast<size_t>(layout.size));
		fill_stat(layout, state->node, buffer.data());
	}
	bool written = write_process_memory(call.pid, stat.buffer,
					    buffer.data(), buffer.size());
	respond(*state, call, written ? 0 : EFAULT, false);
}

void handle_access(supervisor_state *state, const held_call &call)
{
	call_target target;
	int mode;

	if (call.name == "access") {
		target = path_target(*state, call, AT_FDCWD, call.arg(0));
		mode = call.int_arg(1);
	} else {
		uint64_t flags = call.name == "faccessat2" ? call.arg(3) : 0;
		target = at_target(state, call, call.int_arg(0), call.arg(1),
				   flags);
		mode = call.int_arg(2);
	}
	if (target == target_elsewhere || !still_waiting(*state, call)) {
		let_run(*state, call);
		return;
	}
	// The kernel checks the mode before it looks up the path.
	int error = (mode & ~(R_OK | W_OK | X_OK))    ? EINVAL
		    : target == target_missing	      ? ENOENT
		    : target == target_not_directory ? ENOTDIR
						      : node_access_error(state->settings->node, mode);
	respond(*state, call, error, false);
}

void handle_request(supervisor_state *state, const seccomp_notif &request)
{
	const char *name = seccomp_syscall_resolve_num_arch(request.data.arch,
							    request.data.nr);
	held_call call = { &request, served_abi_for(request.data.arch),
			   name ? name : "", static_cast<pid_t>(request.pid) };

	free(const_cast<char *>(name));
	if (!call.abi)
		let_run(*state, call);
	else if (call.name == "ioctl")
		handle_ioctl(state, call);
	else if (call.name.compare(0, 4, "open") == 0)
		handle_open(state, call);
	else if (call.name.find("access") != std::string::npos)
		handle_access(state, call);
	else
		handle_stat(state, call);
}

int wait_status(pid_t child)
{
	int status;

	while (waitpid(child, &status, 0) < 0)
		if (errno != EINTR)
			return -1;
	return status;
}

// Closes the other thread may not have seen yet go first: the log shows
// them before the calls that follow them, and a process that opens and
// closes fast does not run the emulator out of descriptors.  With no open
// device there is nothing to look for, and an ordinary call pays nothing.
void sweep_closes(supervisor_state *state)
{
	if (!state->devices.devices.empty())
		open_devices_sweep(&state->devices, log_release, state);
}

void sweep_closes_locked(supervisor_state *state)
{
	pthread_mutex_lock(&state->model_lock);
	sweep_closes(state);
	pthread_mutex_unlock(&state->model_lock);
}

// Where the two threads meet.  The receiving thread takes the held calls
// and serves each whole with model_lock held; this one waits for the
// rest (closes of device descriptors, the command's end, signals, the
// listener's hang-up) and sweeps closes with model_lock held.  So the
// open devices and the log have one owner at a time, and each answer is
// given before the other thread can act: nothing taken is left
// unanswered.  The listener is closed only once the receiving thread has
// ended.
void serve_call(const seccomp_notif &request, void *context)
{
	auto *state = static_cast<supervisor_state *>(context);

	pthread_mutex_lock(&state->model_lock);
	sweep_closes(state);
	handle_request(state, request);
	pthread_mutex_unlock(&state->model_lock);
}

} // namespace

int supervise(int listener, pid_t child, const device_settings &settings)
{
	supervisor_state state = { listener, &settings,
				   make_node_status(settings.node), {} };
	call_receiver receiver;
	int child_exit = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
	bool child_running = true, failed = false;
	int child_status = 0;

	receiver.listener = listener;
	receiver.serve = serve_call;
	receiver.context = &state;
	if (!open_devices_init(&state.devices) ||
	    !call_receiver_start(&receiver)) {
		fprintf(stderr, "adder_emulator: cannot set up the device: %s\n",
			strerror(errno));
		failed = true;
	}
	bool receiving = !failed;

	// The device is served until every process under the filter has
	// gone, those the command left running included: the listener hangs
	// up then.  The command itself is reaped as soon as it ends, for its
	// status and so that it does not hold the filter as a zombie.
	while (!failed) {
		pollfd watched[3] = { { listener, 0, 0 },
				      { state.devices.hangups, POLLIN, 0 },
				      { child_exit, POLLIN, 0 } };
		bool watch_child = child_running && child_exit >= 0;
		timespec every_100ms = { 0, 100 * 1000 * 1000 };
		if (ppoll(watched, watch_child ? 3 : 2,
			  child_running && !watch_child ? &every_100ms : nullptr,
			  &receiver.wait_mask) < 0) {
			if (errno == EINTR) {
				failed = receiver.failed;
				continue;
			}
			fprintf(stderr, "adder_emulator: cannot wait for system calls: %s\n",
				strerror(errno));
			failed = true;
			break;
		}
		if (watched[1].revents & POLLIN)
			sweep_closes_locked(&state);
		if (child_running && (watch_child ? (watched[2].revents & POLLIN) != 0
						  : waitpid(child, &child_status, WNOHANG) == child)) {
			if (watch_child)
				child_status = wait_status(child);
			child_running = false;
			continue;
		}
		if (watched[0].revents & (POLLHUP | POLLERR))
			break;
	}

	if (receiving)
		call_receiver_stop(&receiver);
	// Without a listener every held call fails at once, so nothing is
	// left waiting for an answer that cannot come.
	close(listener);
	if (child_running)
		child_status = wait_status(child);
	if (!failed)
		sweep_closes(&state);
	return failed ? -1 : child_status;
}
