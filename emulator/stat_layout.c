/* SPDX-License-Identifier: MIT */
/*
 * Where each field of the kernel's stat structures lies, for one
 * architecture: compiled to assembly only, by that architecture's compiler,
 * and read by stat_layout.awk.  The kernel's own headers are the authority;
 * no offset is written by hand.
 *
 * Each table is: the structure's size, then offset and size of st_dev,
 * st_ino, st_mode, st_nlink, st_uid, st_gid, st_rdev, st_size, st_blksize,
 * st_blocks, st_atime, st_mtime, st_ctime and the 32-bit inode copy that
 * stat64 carries as well (0, 0 where there is none), in that order: the
 * order of struct stat_layout in node_status.cpp.
 */
#include <stddef.h>
#include <asm/stat.h>

#define PLACE(type, field) \
	offsetof(struct type, field), sizeof(((struct type *)0)->field)
#define PLACES(type) \
	sizeof(struct type), PLACE(type, st_dev), PLACE(type, st_ino), \
	PLACE(type, st_mode), PLACE(type, st_nlink), PLACE(type, st_uid), \
	PLACE(type, st_gid), PLACE(type, st_rdev), PLACE(type, st_size), \
	PLACE(type, st_blksize), PLACE(type, st_blocks), \
	PLACE(type, st_atime), PLACE(type, st_mtime), PLACE(type, st_ctime)

const int stat_layout[] = { PLACES(stat), 0, 0 };

#ifdef STAT64_HAS_BROKEN_ST_INO
const int stat64_layout[] = { PLACES(stat64), PLACE(stat64, __st_ino) };
#endif
