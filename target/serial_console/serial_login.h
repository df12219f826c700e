// SPDX-License-Identifier: MIT
// The shell on the line, found as a person would find it: woken with
// Ctrl-C (which ends a half-typed line or a running command, and which a
// getty takes for nothing) and a newline (a fresh prompt); at a login
// prompt logged in with TARGET_LOGIN (default root) and TARGET_PASSWORD,
// the name at the login prompt and the password at the password prompt,
// nothing else, since a getty takes any line for a name.  Nothing is
// typed until the board has answered the last line, and a refusal is the
// login prompt shown again.  TARGET_LOGIN_PROMPT and
// TARGET_PASSWORD_PROMPT (extended regular expressions, default "ogin:
// *$" and "assword: *$") say what the prompts look like, matched against
// the line's last line, or the start of a line that the kernel's messages
// followed.  Past the login a shell is found by what it does: a command
// that keeps its terminal settings, turns echo off and prints a marker.
// At the end the line is left as it was found: a login of its own logged
// out (and the login prompt awaited), a shell it found given its terminal
// settings back.
#pragma once

// How the line was found, to leave it so: logged in here, or a shell
// whose terminal settings the first probe kept (in the shell's
// adder_stty).
extern bool logged_in;
extern bool found_shell;
// A later command of the session leaves the line; this one, stopped,
// only stops what it ran.
extern bool left_to_session;

void compile_prompts();
void find_shell();
void leave_line();
