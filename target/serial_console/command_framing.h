// SPDX-License-Identifier: MIT
// A command on the board's shell, framed by markers that bring its output
// and exit status back.  Each marker is printed by printf from two words,
// so the command's own echo never matches it; a kernel line that breaks a
// marker makes it asked for again.
#pragma once

#include <string>

struct result {
	int status;
	std::string output;
};

// A fresh id for a marker: this process's, never used before.
std::string next_id();
// The marker's text: =WORD=ID=.
std::string marker(const char *word, const std::string &id);
// The shell text that prints it.
std::string marker_command(const char *word, const std::string &id);
result run_framed(const std::string &command, const std::string *input = nullptr);
