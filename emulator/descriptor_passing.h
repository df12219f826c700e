// SPDX-License-Identifier: MIT
// One descriptor passed over a Unix socket: the seccomp listener, from the
// command's process to the emulator and its guard.
#pragma once

// False with errno set if it could not be sent.
bool send_descriptor(int socket, int fd);

// The descriptor received (close-on-exec), or -1 when none came.
int receive_descriptor(int socket);
