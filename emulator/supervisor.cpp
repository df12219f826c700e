// SPDX-License-Identifier: MIT
#include "supervisor.h"

#include <atomic>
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
#include "node_status.h"
#include "open_devices.h"
#include "process_memory.h"

struct supervisor_state {
	int listener;
	const device_settings *settings;
	node_directory directory;
	call_receiver *receiver;
	open_devices devices;
	// Held by whichever thread uses the tables of devices or the log;
	// see serve_call().  Recursive: with --log a call is served whole
	// with it held, and the code that serves it takes it again.
	pthread_mutex_t model_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

namespace {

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

// A process whose memory the kernel keeps from the emulator (one that made
// itself non-dumpable, or with Yama's ptrace_scope 1 one that is no longer
// a descendant) cannot be served: its calls run as if there were no
// device.  Said once, so that it is not taken for a missing node.
void warn_unreadable(pid_t pid)
{
	static std::atomic<bool> warned{ false };

	if (warned.exchange(true))
		return;
	fprintf(stderr, "adder_emulator: may not read the memory of process %d (%s); "
			"its calls run as if there were no device\n",
		pid, strerror(EPERM));
}

void lock_model(supervisor_state *state)
{
	pthread_mutex_lock(&state->model_lock);
}

void unlock_model(supervisor_state *state)
{
	pthread_mutex_unlock(&state->model_lock);
}

// The closes the watch has seen, with model_lock held.  Nobody waits on
// the watch: a close wakes no thread of the emulator, it only leaves news
// to be read here, before an open is added (so that the tables do not
// grow), before each call with --log (so that a close is logged before
// the calls that follow it) and at the end.
void sweep_closes(supervisor_state *state)
{
	lock_model(state);
	open_devices_sweep(&state->devices, log_release, state);
	unlock_model(state);
}

// Whether an answer is worth a line in the log: only one given to a
// call still waiting, since a process killed meanwhile saw none.  The
// kernel itself drops an answer to a call no longer waiting, so without
// a log nothing needs to ask.
bool worth_logging(const supervisor_state &state, const held_call &call)
{
	return state.settings->log && still_waiting(state, call);
}

} // namespace

bool still_waiting(const supervisor_state &state, const held_call &call)
{
	uint64_t id = call.request->id;

	return listener_request(state.listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
}

static void send_response(const supervisor_state &state,
			  const held_call &call, int error, bool run_as_usual)
{
	seccomp_notif_resp response = {};

	response.id = call.request->id;
	response.error = -error;
	if (run_as_usual)
		response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
	// The process may have gone meanwhile (ENOENT): nothing is then left
	// to answer.
	listener_request(state.listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
}

void respond(const supervisor_state &state, const held_call &call, int error)
{
	send_response(state, call, error, false);
}

void let_run(const supervisor_state &state, const held_call &call)
{
	send_response(state, call, 0, true);
}

// Whether a failure is the emulator's own, not one the kernel would give
// the process for its path or descriptor.
static bool own_failure(int error)
{
	return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// The kernel walks a path component by component, so only a component
// that bears the node's name can reach it, and only if the directory
// before it is /dev, however that directory is spelt: it is resolved in
// the process's own root and working directory.  Any other path is left
// to the kernel at once.  A directory that cannot be resolved fails the
// kernel's walk too, before the node: the kernel then answers, unless it
// was the emulator that ran out of descriptors or memory.
call_target path_target(const supervisor_state &state, const held_call &call,
			int dirfd, uint64_t path_address, uint64_t resolve)
{
	std::string path;
	size_t name = 0, after = 0;

	if (!read_process_string(call.pid, path_address, PATH_MAX, &path)) {
		if (errno == EPERM)
			warn_unreadable(call.pid);
		return own_failure(errno) ? target_unknown : target_elsewhere;
	}
	while (find_node_name(path, &name, &after)) {
		int directory = open_process_directory(call.pid, dirfd,
						       path.substr(0, name), resolve);
		if (directory < 0)
			return own_failure(errno) ? target_unknown : target_elsewhere;
		bool in_dev = is_node_directory(state.directory, directory);
		close(directory);
		if (!in_dev)
			continue;
		if (state.settings->node == node_absent)
			return target_missing;
		// Anything after the node, even a lone slash, asks for it to
		// be a directory.
		return after == path.size() ? target_node : target_not_directory;
	}
	return target_elsewhere;
}

call_target descriptor_target(supervisor_state *state, const held_call &call,
			      int fd)
{
	bool names_node;
	ino_t key = open_devices_key(&state->devices, call.pid, fd);

	if (key == 0 && own_failure(errno))
		return target_unknown;
	lock_model(state);
	open_devices_find(&state->devices, key, &names_node);
	unlock_model(state);
	return names_node ? target_node : target_elsewhere;
}

namespace {

struct open_request {
	int dirfd;
	uint64_t path_address;
	uint64_t flags;
	uint64_t resolve;
};

// openat2 checks the open_how it is given (its size, a tail beyond the
// fields this kernel knows, unknown or clashing flags, a mode without
// O_CREAT) before it looks at the path, so a call it refuses there is
// refused whatever the path.  The kernel itself is asked, with the
// caller's open_how and an empty path, which fails with ENOENT only once
// those checks are passed.  False when they are not: the kernel answers.
bool decode_open_how(const held_call &call, open_request *open)
{
	const uint64_t page_size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
	uint64_t size = call.arg(3);
	open_how how;

	// The struct's first version is the one these headers know.
	if (size < sizeof(how) || size > page_size)
		return false;
	std::vector<char> given(size);
	if (!read_process_memory(call.pid, call.arg(2), given.data(), size))
		return false;
	long fd = syscall(SYS_openat2, AT_FDCWD, "", given.data(), size);
	if (fd >= 0)
		close(static_cast<int>(fd));
	if (fd >= 0 || errno != ENOENT)
		return false;
	memcpy(&how, given.data(), sizeof(how));
	*open = { call.int_arg(0), call.arg(1), how.flags, how.resolve };
	return true;
}

bool decode_open(const held_call &call, open_request *open)
{
	if (call.name == "open") {
		*open = { AT_FDCWD, call.arg(0), static_cast<uint32_t>(call.arg(1)), 0 };
		return true;
	}
	if (call.name == "openat") {
		*open = { call.int_arg(0), call.arg(1),
			  static_cast<uint32_t>(call.arg(2)), 0 };
		return true;
	}
	return decode_open_how(call, open);
}

// errno for an open of the node, 0 if it opens.  The flag values are the
// same on every architecture one machine serves.
int open_error(const supervisor_state &state, call_target target,
	       uint64_t flags)
{
	if (target == target_missing)
		return ENOENT;
	// An O_PATH open takes no other flag but these, and needs no
	// permission on the node.
	if (flags & O_PATH)
		flags &= O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
	// Creating "/dev/adder/" asks for a directory to be made.
	if (target == target_not_directory && (flags & O_CREAT))
		return EISDIR;
	if (target == target_not_directory || (flags & O_DIRECTORY))
		return ENOTDIR;
	if ((flags & O_CREAT) && (flags & O_EXCL))
		return EEXIST;
	if (state.settings->node == node_denied && !(flags & O_PATH))
		return EACCES;
	// A character device cannot be opened for direct I/O.
	if (flags & O_DIRECT)
		return EINVAL;
	return 0;
}

// A descriptor for an open of the node, recorded as an open unless it is
// for O_PATH, which opens no device.  -1 with errno set.
int new_instance(supervisor_state *state, uint64_t open_flags, ino_t *key)
{
	if (open_flags & O_PATH)
		return open_devices_path(&state->devices);
	int instance = open_devices_make(open_flags, key);
	if (instance < 0)
		return -1;
	lock_model(state);
	sweep_closes(state);
	bool added = open_devices_add(&state->devices, instance, *key);
	unlock_model(state);
	if (!added) {
		int error = errno;
		close(instance);
		errno = error;
		return -1;
	}
	return instance;
}

// Installs a new device descriptor in the process as the result of its
// open call.  Returns the descriptor number or a negative errno.
int hand_over_device(supervisor_state *state, const held_call &call,
		     uint64_t open_flags)
{
	ino_t key = 0;
	bool path_only = open_flags & O_PATH;
	int instance = new_instance(state, open_flags, &key);
	if (instance < 0)
		return -errno;

	seccomp_notif_addfd addfd = {};
	addfd.id = call.request->id;
	addfd.flags = SECCOMP_ADDFD_FLAG_SEND;
	addfd.srcfd = static_cast<uint32_t>(instance);
	addfd.newfd_flags = (open_flags & O_CLOEXEC) ? O_CLOEXEC : 0;
	int fd = call_receiver_add_descriptor(state->receiver, &addfd);
	int error = errno;
	close(instance);
	if (path_only)
		return fd < 0 ? -error : fd;
	lock_model(state);
	if (fd < 0)
		open_devices_forget(&state->devices, key);
	else
		open_devices_handed_over(&state->devices, key, fd);
	unlock_model(state);
	return fd < 0 ? -error : fd;
}

// Opens of any other path run as usual.  (The path is checked before the
// call goes on, so a process could swap it meanwhile: this plays a device
// for a test, it is no security boundary.)
void handle_open(supervisor_state *state, const held_call &call)
{
	open_request open;
	call_target target = target_elsewhere;

	if (decode_open(call, &open))
		target = path_target(*state, call, open.dirfd, open.path_address,
				     open.resolve);
	if (target == target_elsewhere) {
		let_run(*state, call);
		return;
	}
	if (target == target_unknown) {
		respond(*state, call, errno);
		return;
	}

	call_receiver_hand_on(state->receiver);
	uint32_t flags = static_cast<uint32_t>(open.flags);
	int error = open_error(*state, target, open.flags);
	int fd = error ? -error : hand_over_device(state, call, open.flags);
	// The kernel refuses to hand a descriptor to a call that has gone.
	if (fd == -ENOENT && !error)
		return;
	if (fd < 0) {
		if (worth_logging(*state, call))
			log_line(*state, "open flags=0x%x error=%s", flags,
				 errno_name(-fd));
		respond(*state, call, -fd);
		return;
	}
	log_line(*state, "open flags=0x%x fd=%d", flags, fd);
}

void log_request(const supervisor_state &state, int fd, uint32_t code,
		 const adder_outcome &outcome)
{
	if (outcome.error != 0)
		log_line(state, "ioctl fd=%d code=0x%08x error=%s", fd, code,
			 errno_name(outcome.error));
	else
		log_line(state, "ioctl fd=%d code=0x%08x %s=%d", fd, code,
			 outcome.request == request_sum ? "stored" : "read",
			 outcome.value);
}

// The caller's memory, read and written by its number.  The number is the
// caller's only while the call waits: a caller killed meanwhile frees it
// (an exec from another of its threads hands it to a new image at once).
// So a value read is taken only if the call still waits after the read,
// and a sum is written only if it still waits before the write, which is
// as near as a write by number can come: no call writes by pidfd, and
// /proc/PID/mem would write through a read-only mapping too.
struct caller_of_call {
	const supervisor_state *state;
	const held_call *call;
};

bool read_from_caller(void *context, uint64_t address, int32_t *value)
{
	auto *caller = static_cast<caller_of_call *>(context);

	return read_process_memory(caller->call->pid, address, value, sizeof(*value)) &&
	       still_waiting(*caller->state, *caller->call);
}

bool write_to_caller(void *context, uint64_t address, int32_t value)
{
	auto *caller = static_cast<caller_of_call *>(context);

	return still_waiting(*caller->state, *caller->call) &&
	       write_process_memory(caller->call->pid, address, &value, sizeof(value));
}

void handle_ioctl(supervisor_state *state, const held_call &call)
{
	int fd = call.int_arg(0);
	bool names_node;

	// Only the device's requests and a few others are held.
	call_receiver_hand_on(state->receiver);
	ino_t key = open_devices_key(&state->devices, call.pid, fd);
	if (key == 0 && own_failure(errno)) {
		respond(*state, call, errno);
		return;
	}

	// Threads of one process may make requests on one open at once:
	// each request sees the operands whole.
	lock_model(state);
	open_device *device = open_devices_find(&state->devices, key,
						&names_node);
	if (!device) {
		unlock_model(state);
		// What an O_PATH open gave opens nothing.
		if (names_node)
			respond(*state, call, EBADF);
		else
			let_run(*state, call);
		return;
	}

	uint32_t code = static_cast<uint32_t>(call.arg(1));
	caller_of_call caller = { state, &call };
	adder_outcome outcome =
		adder_ioctl(&device->operands, code, call.arg(2), state->settings->faults,
			    caller_memory{ read_from_caller, write_to_caller, &caller });
	unlock_model(state);

	if (worth_logging(*state, call))
		log_request(*state, fd, code, outcome);
	respond(*state, call, outcome.error);
}

// A ring's operations run in the kernel without a system call of their
// own, so no filter sees them: an open of the node through one would find
// none.  So rings are refused as a kernel without them refuses them, the
// answer programs fall back to plain calls on; said once.
void refuse_ring(const supervisor_state &state, const held_call &call)
{
	static std::atomic<bool> said{ false };

	if (!said.exchange(true))
		fprintf(stderr, "adder_emulator: io_uring refused (io_uring_setup fails "
				"with ENOSYS), since /dev/adder would be missing in a "
				"ring; --io-uring lets rings through\n");
	respond(state, call, ENOSYS);
}

void handle_request(supervisor_state *state, const seccomp_notif &request)
{
	const char *name = seccomp_syscall_resolve_num_arch(request.data.arch,
							    request.data.nr);
	held_call call = { &request, name ? name : "",
			   static_cast<pid_t>(request.pid) };

	free(const_cast<char *>(name));
	if (!served_abi_for(request.data.arch))
		let_run(*state, call);
	else if (call.name == "ioctl")
		handle_ioctl(state, call);
	else if (call.name == "io_uring_setup")
		refuse_ring(*state, call);
	else if (call.name.compare(0, 4, "open") == 0)
		handle_open(state, call);
	else // held only with --node-status
		handle_node_status(state, call, state->settings->node,
				   state->directory);
}

int wait_status(pid_t child)
{
	int status;

	while (waitpid(child, &status, 0) < 0)
		if (errno != EINTR)
			return -1;
	return status;
}



// Where the threads meet.  The receiving threads take the held calls and
// serve them side by side, each holding model_lock only while it uses the
// tables of devices; this one waits for the rest (the command's end,
// signals, the listener's hang-up).  With --log there is one receiving
// thread, which sweeps the closes not yet seen and serves each call whole
// with model_lock held: the log then reads in the order of the calls, a
// close before the calls that follow it, and each line before the answer
// lets the process go on.  The listener is closed only once the receiving
// threads have ended.
void serve_call(const seccomp_notif &request, void *context)
{
	auto *state = static_cast<supervisor_state *>(context);

	if (!state->settings->log) {
		handle_request(state, request);
		return;
	}
	lock_model(state);
	if (!state->devices.devices.empty())
		sweep_closes(state);
	handle_request(state, request);
	unlock_model(state);
}

} // namespace

int supervise(int listener, pid_t child, const device_settings &settings)
{
	call_receiver receiver;
	supervisor_state state = { listener, &settings, find_node_directory(),
				   &receiver, {} };
	int child_exit = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
	bool child_running = true, failed = false;
	int child_status = 0;

	receiver.listener = listener;
	receiver.serve = serve_call;
	receiver.context = &state;
	receiver.most = settings.log ? 1 : receivers_worth_having();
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
		pollfd watched[2] = { { listener, 0, 0 },
				      { child_exit, POLLIN, 0 } };
		bool watch_child = child_running && child_exit >= 0;
		timespec every_100ms = { 0, 100 * 1000 * 1000 };
		if (ppoll(watched, watch_child ? 2 : 1,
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
		if (child_running && (watch_child ? (watched[1].revents & POLLIN) != 0
						  : waitpid(child, &child_status, WNOHANG) == child)) {
			if (watch_child)
				child_status = wait_status(child);
			child_running = false;
			continue;
		}
		// Only the hang-up ends serving.  The kernel's poll of the
		// listener reports an error, and nothing else, when a signal
		// comes while it waits for the listener's lock.
		if (watched[0].revents & POLLHUP)
			break;
	}

	if (receiving)
		call_receiver_stop(&receiver);
	// The emulator's end ends the command too (its guard sees to that),
	// so that nothing is left waiting for an answer that cannot come.
	close(listener);
	if (child_running && !failed)
		child_status = wait_status(child);
	if (!failed)
		sweep_closes(&state);
	return failed ? -1 : child_status;
}
