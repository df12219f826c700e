// SPDX-License-Identifier: MIT
// A command on the board's shell, framed by markers that bring its output
// and exit status back.  Each marker is printed by printf from two words,
// so the command's own echo never matches it; a kernel line that breaks a
// marker makes it asked for again.
#pragma once

#include <stdio.h>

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
// Runs COMMAND on the board: its output (standard output and error) and
// status.  With INPUT, COMMAND reads INPUT from the terminal.  With
// STREAM, the output goes there as it comes too: each line once its
// newline has come, the rest at the end, or at a stop or a failure
// (write_streamed_output).
result run_framed(const std::string &command, const std::string *input = nullptr,
		  FILE *stream = nullptr);
// What has come of the streamed command's output and is not yet
// written, written; a line not yet ended too.
void write_streamed_output();
