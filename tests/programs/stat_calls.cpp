// SPDX-License-Identifier: MIT
// stat_calls: every stat and access system call this architecture has,
// made directly (not through the C library, which picks one of them), on
// /dev/adder and on a descriptor of it.  Each result is read with the
// kernel's own structure for that call.
//
//	stat_calls [present|denied|absent]
//
// present (the default): the node is crw-rw-rw-, may be read and written
// but not executed.  denied: crw-------, and neither read nor written.
// absent: every call fails with ENOENT.  Prints "stat_calls: ok", or what
// was wrong, and exits 1 then.

// The kernel's structures; the C library's <sys/stat.h> and <fcntl.h>
// would clash with them.
#include <asm/fcntl.h>
#include <asm/stat.h>
#include <linux/fcntl.h>
#include <linux/stat.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "adder.h"

namespace {

const char node[] = ADDER_DEVICE_PATH;
int failures;
enum { present, denied, absent } expected = present;

void report(const char *call, const char *what, long value)
{
	printf("stat_calls: %s: %s %ld\n", call, what, value);
	failures++;
}

unsigned long long major_of(unsigned long long device)
{
	return (device >> 8) & 0xfff;
}

unsigned long long minor_of(unsigned long long device)
{
	return (device & 0xff) | ((device >> 12) & 0xfff00);
}

// What every structure says of the node, in one form.
struct node_fields {
	unsigned long long mode, rdev_major, rdev_minor, dev_major, dev_minor;
	unsigned long long ino, nlink, uid, gid, size, mtime;
};

// The first statx answer; every other structure must say the same, field
// by field, so that a field read or written at a wrong offset shows.
node_fields reference;
bool have_reference;

// The structures' field types differ from one architecture to the next.
template <typename Field> unsigned long long value(Field field)
{
	return static_cast<unsigned long long>(field);
}

template <typename Kernel> node_fields fields_of(const Kernel &s)
{
	return { value(s.st_mode), major_of(s.st_rdev), minor_of(s.st_rdev),
		 major_of(s.st_dev), minor_of(s.st_dev), value(s.st_ino),
		 value(s.st_nlink), value(s.st_uid), value(s.st_gid),
		 value(s.st_size), value(s.st_mtime) };
}

node_fields fields_of(const struct statx &s)
{
	return { s.stx_mode, s.stx_rdev_major, s.stx_rdev_minor,
		 s.stx_dev_major, s.stx_dev_minor, s.stx_ino, s.stx_nlink,
		 s.stx_uid, s.stx_gid, s.stx_size, value(s.stx_mtime.tv_sec) };
}

void compare(const char *call, const char *field, unsigned long long got,
	     unsigned long long want)
{
	if (got != want)
		report(call, field, static_cast<long>(got));
}

void expect_node(const char *call, long result, const node_fields &got)
{
	unsigned long long permissions = expected == denied ? 0600 : 0666;

	if (expected == absent) {
		if (result != -1 || errno != ENOENT)
			report(call, "found a node: result", result);
		return;
	}
	if (result != 0) {
		report(call, "failed with errno", errno);
		return;
	}
	compare(call, "type", got.mode & S_IFMT, S_IFCHR);
	compare(call, "permissions", got.mode & 0777, permissions);
	compare(call, "device major", got.rdev_major, ADDER_MAJOR);
	compare(call, "device minor", got.rdev_minor, ADDER_MINOR);
	compare(call, "links", got.nlink, 1);
	compare(call, "owner", got.uid, 0);
	compare(call, "group", got.gid, 0);
	compare(call, "size", got.size, 0);
	if (!have_reference) {
		reference = got;
		have_reference = true;
		return;
	}
	compare(call, "file system major", got.dev_major, reference.dev_major);
	compare(call, "file system minor", got.dev_minor, reference.dev_minor);
	compare(call, "inode", got.ino, reference.ino);
	compare(call, "modification time", got.mtime, reference.mtime);
}

// The classic structure: stat, lstat, fstat and newfstatat.
template <typename Call> void check_stat(const char *call, Call make)
{
	struct stat status = {};
	long result = make(&status);
	expect_node(call, result, fields_of(status));
}

#ifdef STAT64_HAS_BROKEN_ST_INO
template <typename Call> void check_stat64(const char *call, Call make)
{
	struct stat64 status = {};
	long result = make(&status);
	expect_node(call, result, fields_of(status));
	if (result == 0 && status.__st_ino != static_cast<unsigned long>(status.st_ino))
		report(call, "inode copies differ", static_cast<long>(status.__st_ino));
}
#endif

void check_statx(const char *call, int dirfd, const char *path, int flags)
{
	struct statx status = {};
	long result = syscall(SYS_statx, dirfd, path, flags, STATX_BASIC_STATS,
			      &status);
	expect_node(call, result, fields_of(status));
}

void expect_error(const char *call, long result, int want)
{
	if (result != -1 || errno != want)
		report(call, "gave errno", result == -1 ? errno : 0);
}

// Reading and writing as the node allows them; executing never.
void check_access(const char *call, long readable, long executable)
{
	int want = expected == absent ? ENOENT : EACCES;

	if (expected == present && readable != 0)
		report(call, "refused reading and writing: errno", errno);
	if (expected != present && (readable != -1 || errno != want))
		report(call, "reading and writing: result", readable);
	if (executable != -1 || errno != want)
		report(call, "executing: result", executable);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc > 1 && strcmp(argv[1], "denied") == 0)
		expected = denied;
	else if (argc > 1 && strcmp(argv[1], "absent") == 0)
		expected = absent;

	// Descriptor checks need an open device: the one case without.
	int fd = -1;
	if (expected == present) {
		fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, node, O_RDWR));
		if (fd < 0) {
			printf("stat_calls: open failed with errno %d\n", errno);
			return 1;
		}
	}

	check_statx("statx", AT_FDCWD, node, 0);
#ifdef SYS_stat
	check_stat("stat", [](struct stat *s) { return syscall(SYS_stat, node, s); });
	check_stat("lstat", [](struct stat *s) { return syscall(SYS_lstat, node, s); });
#endif
	if (fd >= 0)
		check_stat("fstat", [fd](struct stat *s) { return syscall(SYS_fstat, fd, s); });
#ifdef SYS_newfstatat
	check_stat("newfstatat", [](struct stat *s) {
		return syscall(SYS_newfstatat, AT_FDCWD, node, s, 0);
	});
	if (fd >= 0)
		check_stat("newfstatat AT_EMPTY_PATH", [fd](struct stat *s) {
			return syscall(SYS_newfstatat, fd, "", s, AT_EMPTY_PATH);
		});
#endif
#ifdef STAT64_HAS_BROKEN_ST_INO
	check_stat64("stat64", [](struct stat64 *s) { return syscall(SYS_stat64, node, s); });
	check_stat64("lstat64", [](struct stat64 *s) { return syscall(SYS_lstat64, node, s); });
	if (fd >= 0)
		check_stat64("fstat64", [fd](struct stat64 *s) { return syscall(SYS_fstat64, fd, s); });
	check_stat64("fstatat64", [](struct stat64 *s) {
		return syscall(SYS_fstatat64, AT_FDCWD, node, s, 0);
	});
	if (fd >= 0)
		check_stat64("fstatat64 AT_EMPTY_PATH", [fd](struct stat64 *s) {
			return syscall(SYS_fstatat64, fd, "", s, AT_EMPTY_PATH);
		});
#endif
	if (fd >= 0)
		check_statx("statx AT_EMPTY_PATH", fd, "", AT_EMPTY_PATH);

	struct statx ignored;
	expect_error("statx of the node as a directory",
		     syscall(SYS_statx, AT_FDCWD, ADDER_DEVICE_PATH "/", 0,
			     STATX_BASIC_STATS, &ignored),
		     expected == absent ? ENOENT : ENOTDIR);

#ifdef SYS_access
	check_access("access", syscall(SYS_access, node, R_OK | W_OK),
		     syscall(SYS_access, node, X_OK));
#endif
	expect_error("faccessat with a mode that is none",
		     syscall(SYS_faccessat, AT_FDCWD, node, 8), EINVAL);
	check_access("faccessat",
		     syscall(SYS_faccessat, AT_FDCWD, node, R_OK | W_OK),
		     syscall(SYS_faccessat, AT_FDCWD, node, X_OK));
#ifdef SYS_faccessat2
	check_access("faccessat2",
		     syscall(SYS_faccessat2, AT_FDCWD, node, R_OK | W_OK, 0),
		     syscall(SYS_faccessat2, AT_FDCWD, node, X_OK, 0));
#endif
	if (fd >= 0)
		close(fd);

	if (failures == 0)
		printf("stat_calls: ok\n");
	return failures == 0 ? 0 : 1;
}
