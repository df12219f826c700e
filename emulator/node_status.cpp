// SPDX-License-Identifier: MIT
#include "node_status.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <seccomp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "adder.h"
#include "process_memory.h"

const char *const node_status_calls[] = {
	"stat", "lstat", "fstat", "newfstatat",
	"stat64", "lstat64", "fstat64", "fstatat64", "statx",
	"access", "faccessat", "faccessat2",
};
const size_t node_status_call_count =
	sizeof(node_status_calls) / sizeof(node_status_calls[0]);

namespace {

struct field_place {
	int offset;
	int size; // 0: the structure has no such field
};

// The order of stat_layout.c's tables.
struct stat_layout {
	int size; // 0: the architecture has no such structure
	field_place dev, ino, mode, nlink, uid, gid, rdev, size_in_bytes,
		blksize, blocks, atime, mtime, ctime, old_ino;
};

struct abi_layouts {
	uint32_t seccomp_arch;
	stat_layout stat;   // struct stat of stat, lstat, fstat, newfstatat
	stat_layout stat64; // struct stat64 of stat64, ..., fstatat64
};

// Generated at build time from the kernel's headers by each served
// architecture's compiler (stat_layout.c, stat_layout.awk).
#if defined(__x86_64__)
#include "stat_layout_x86_64.h"
#include "stat_layout_i386.h"

const abi_layouts layouts[] = {
	{ SCMP_ARCH_X86_64, STAT_LAYOUT_X86_64, {} },
	{ SCMP_ARCH_X86, STAT_LAYOUT_I386, STAT64_LAYOUT_I386 },
};
#elif defined(__aarch64__)
#include "stat_layout_aarch64.h"
#include "stat_layout_arm.h"

const abi_layouts layouts[] = {
	{ SCMP_ARCH_AARCH64, STAT_LAYOUT_AARCH64, {} },
	{ SCMP_ARCH_ARM, STAT_LAYOUT_ARM, STAT64_LAYOUT_ARM },
};
#else
#error "the emulator serves x86_64 and aarch64 machines"
#endif

const abi_layouts *layouts_for(uint32_t seccomp_arch)
{
	for (const abi_layouts &abi : layouts)
		if (abi.seccomp_arch == seccomp_arch)
			return &abi;
	return nullptr;
}

// What every look at the node sees.
struct node_attributes {
	uint64_t device_major, device_minor; // /dev's file system
	uint64_t inode;
	uint32_t mode;
	int64_t time;
};

node_attributes describe_node(device_node node, const node_directory &directory)
{
	node_attributes attributes = {};

	attributes.device_major = major(directory.device);
	attributes.device_minor = minor(directory.device);
	// An inode number no other file in /dev is likely to have.
	attributes.inode = static_cast<uint64_t>(ADDER_MAJOR) << 16 | ADDER_MINOR;
	attributes.mode = S_IFCHR | (node == node_denied ? 0600 : 0666);
	attributes.time = static_cast<int64_t>(::time(nullptr));
	return attributes;
}

// The kernel's encoding of a device number in struct stat and stat64.
uint64_t encode_device(uint64_t major, uint64_t minor)
{
	return (minor & 0xff) | (major << 8) | ((minor & ~0xffULL) << 12);
}

// Little-endian, as every architecture served is.
void put(unsigned char *buffer, field_place place, uint64_t value)
{
	for (int i = 0; i < place.size; i++)
		buffer[place.offset + i] =
			static_cast<unsigned char>(value >> (8 * i));
}

std::vector<unsigned char> node_as_stat(const stat_layout &layout,
					const node_attributes &node)
{
	std::vector<unsigned char> buffer(static_cast<size_t>(layout.size));
	unsigned char *bytes = buffer.data();

	put(bytes, layout.dev, encode_device(node.device_major, node.device_minor));
	put(bytes, layout.ino, node.inode);
	put(bytes, layout.old_ino, node.inode);
	put(bytes, layout.mode, node.mode);
	put(bytes, layout.nlink, 1);
	put(bytes, layout.rdev, encode_device(ADDER_MAJOR, ADDER_MINOR));
	put(bytes, layout.blksize, 4096);
	put(bytes, layout.atime, static_cast<uint64_t>(node.time));
	put(bytes, layout.mtime, static_cast<uint64_t>(node.time));
	put(bytes, layout.ctime, static_cast<uint64_t>(node.time));
	return buffer;
}

// struct statx is the same on every architecture.
std::vector<unsigned char> node_as_statx(const node_attributes &node)
{
	struct statx result = {};

	result.stx_mask = STATX_BASIC_STATS;
	result.stx_blksize = 4096;
	result.stx_nlink = 1;
	result.stx_mode = static_cast<uint16_t>(node.mode);
	result.stx_ino = node.inode;
	result.stx_atime.tv_sec = node.time;
	result.stx_mtime.tv_sec = node.time;
	result.stx_ctime.tv_sec = node.time;
	result.stx_rdev_major = ADDER_MAJOR;
	result.stx_rdev_minor = ADDER_MINOR;
	result.stx_dev_major = static_cast<uint32_t>(node.device_major);
	result.stx_dev_minor = static_cast<uint32_t>(node.device_minor);
	const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&result);
	return std::vector<unsigned char>(bytes, bytes + sizeof(result));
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

enum stat_structure { structure_stat, structure_stat64, structure_statx };

struct stat_request {
	call_target target;
	int error; // for target_unknown
	stat_structure structure;
	uint64_t buffer;
};

void decode_stat(supervisor_state *state, const held_call &call,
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
	stat->error = errno;
}

void handle_stat(supervisor_state *state, const held_call &call,
		 const abi_layouts *abi, const node_attributes &node)
{
	stat_request stat;

	decode_stat(state, call, &stat);
	const stat_layout &layout = stat.structure == structure_stat64
					    ? abi->stat64 : abi->stat;
	// A stat64 call on an architecture without one is the kernel's to
	// refuse.
	if (stat.target == target_elsewhere || layout.size == 0 ||
	    !still_waiting(*state, call)) {
		let_run(*state, call);
		return;
	}
	if (stat.target == target_unknown) {
		respond(*state, call, stat.error);
		return;
	}
	if (stat.target != target_node) {
		respond(*state, call,
			stat.target == target_missing ? ENOENT : ENOTDIR);
		return;
	}

	std::vector<unsigned char> buffer = stat.structure == structure_statx
						    ? node_as_statx(node)
						    : node_as_stat(layout, node);
	bool written = write_process_memory(call.pid, stat.buffer,
					    buffer.data(), buffer.size());
	respond(*state, call, written ? 0 : EFAULT);
}

// errno for access(2) with mode on the node, 0 if allowed.  The kernel
// checks the mode before it looks up the path.
int access_error(device_node node, call_target target, int mode)
{
	if (mode & ~(R_OK | W_OK | X_OK))
		return EINVAL;
	if (target == target_missing || node == node_absent)
		return ENOENT;
	if (target == target_not_directory)
		return ENOTDIR;
	// crw-rw-rw-: nobody may execute it, not even root.
	if (mode & X_OK)
		return EACCES;
	if (node == node_denied && (mode & (R_OK | W_OK)))
		return EACCES;
	return 0;
}

void handle_access(supervisor_state *state, const held_call &call,
		   device_node node)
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
	int error = errno;
	if (target == target_elsewhere || !still_waiting(*state, call)) {
		let_run(*state, call);
		return;
	}
	respond(*state, call, target == target_unknown ? error
						   : access_error(node, target, mode));
}

} // namespace

void handle_node_status(supervisor_state *state, const held_call &call,
			device_node node, const node_directory &directory)
{
	// One node for the emulator's whole run: every look, by path or by
	// descriptor, sees the same times.
	static const node_attributes attributes = describe_node(node, directory);
	const abi_layouts *abi = layouts_for(call.request->data.arch);

	if (!abi)
		let_run(*state, call);
	else if (call.name.find("access") != std::string::npos)
		handle_access(state, call, node);
	else
		handle_stat(state, call, abi, attributes);
}
