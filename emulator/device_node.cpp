// SPDX-License-Identifier: MIT
#include "device_node.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "adder.h"

bool find_node_name(const std::string &path, size_t *name, size_t *after)
{
	const std::string node_name = strrchr(ADDER_DEVICE_PATH, '/') + 1;

	for (size_t start = *after; start < path.size();) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		if (path.compare(start, end - start, node_name) == 0) {
			*name = start;
			*after = end;
			return true;
		}
		start = end + 1;
	}
	*after = path.size();
	return false;
}

bool is_node_directory(const node_status &status, int directory)
{
	struct stat found;

	return fstat(directory, &found) == 0 &&
	       found.st_dev == status.directory_device &&
	       found.st_ino == status.directory_inode;
}

// The kernel's encoding of a device number in struct stat and stat64.
static uint64_t encode_device(uint64_t major, uint64_t minor)
{
	return (minor & 0xff) | (major << 8) | ((minor & ~0xffULL) << 12);
}

node_status make_node_status(device_node node)
{
	struct stat dev_directory = {};
	node_status status = {};

	// The node lives in /dev's file system, as a driver's node would.
	if (stat("/dev", &dev_directory) == 0) {
		status.device_major = major(dev_directory.st_dev);
		status.device_minor = minor(dev_directory.st_dev);
		status.directory_device = dev_directory.st_dev;
		status.directory_inode = dev_directory.st_ino;
	}
	// An inode number no other file in /dev is likely to have.
	status.inode = static_cast<uint64_t>(ADDER_MAJOR) << 16 | ADDER_MINOR;
	status.mode = S_IFCHR | (node == node_denied ? 0600 : 0666);
	status.time = static_cast<int64_t>(::time(nullptr));
	return status;
}

// Little-endian, as every architecture served is.
static void put(unsigned char *buffer, field_place place, uint64_t value)
{
	for (int i = 0; i < place.size; i++)
		buffer[place.offset + i] =
			static_cast<unsigned char>(value >> (8 * i));
}

void fill_stat(const stat_layout &layout, const node_status &status,
	       unsigned char *buffer)
{
	memset(buffer, 0, static_cast<size_t>(layout.size));
	put(buffer, layout.dev,
	    encode_device(status.device_major, status.device_minor));
	put(buffer, layout.ino, status.inode);
	put(buffer, layout.old_ino, status.inode);
	put(buffer, layout.mode, status.mode);
	put(buffer, layout.nlink, 1);
	put(buffer, layout.rdev, encode_device(ADDER_MAJOR, ADDER_MINOR));
	put(buffer, layout.blksize, 4096);
	put(buffer, layout.atime, static_cast<uint64_t>(status.time));
	put(buffer, layout.mtime, static_cast<uint64_t>(status.time));
	put(buffer, layout.ctime, static_cast<uint64_t>(status.time));
}

size_t statx_size()
{
	return sizeof(struct statx);
}

void fill_statx(const node_status &status, unsigned char *buffer)
{
	struct statx result = {};

	result.stx_mask = STATX_BASIC_STATS;
	result.stx_blksize = 4096;
	result.stx_nlink = 1;
	result.stx_mode = static_cast<uint16_t>(status.mode);
	result.stx_ino = status.inode;
	result.stx_atime.tv_sec = status.time;
	result.stx_mtime.tv_sec = status.time;
	result.stx_ctime.tv_sec = status.time;
	result.stx_rdev_major = ADDER_MAJOR;
	result.stx_rdev_minor = ADDER_MINOR;
	result.stx_dev_major = static_cast<uint32_t>(status.device_major);
	result.stx_dev_minor = static_cast<uint32_t>(status.device_minor);
	memcpy(buffer, &result, sizeof(result));
}

int node_access_error(device_node node, int mode)
{
	if (mode & ~(R_OK | W_OK | X_OK))
		return EINVAL;
	if (node == node_absent)
		return ENOENT;
	// crw-rw-rw-: nobody may execute it, not even root.
	if (mode & X_OK)
		return EACCES;
	if (node == node_denied && (mode & (R_OK | W_OK)))
		return EACCES;
	return 0;
}
