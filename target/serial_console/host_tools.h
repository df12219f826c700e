// SPDX-License-Identifier: MIT
// Checksums and base64 as the board computes them: by the host's own
// cksum, md5sum and base64, whose output is the board's to the byte.
#pragma once

#include <string>

// The line that TOOL (cksum or md5sum) prints for DATA on its input.
std::string checksum_line(const char *tool, const std::string &data);
// DATA as base64 lines of 76 characters, short enough for any tty's line
// buffer.
std::string base64_lines(const std::string &data);
// Whether LINE could be base64 text, not a kernel line, say.
bool is_base64_line(const std::string &line);
// TEXT's bytes, or false if TEXT is no base64.
bool base64_decoded(const std::string &text, std::string *data);
