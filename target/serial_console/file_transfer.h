// SPDX-License-Identifier: MIT
// Files to and from the board, with nothing of ours there: base64, and
// cksum or md5sum.  A file goes in chunks of 16 KB, each a command
// (base64 -d >PART && cksum <PART) that reads the chunk's base64 lines from
// the tty itself, sent again until its checksum comes back right; lines
// that the kernel prints in the middle are left out by the checksums.
#pragma once

#include <string>

// Whether the board has what files need; fails if not.
void need_tools();
// REMOTE gets LOCAL's bytes.
void put(const char *local, const std::string &remote);
// REMOTE's bytes on standard output; the status of the board's command.
int get(const std::string &remote);
