// SPDX-License-Identifier: MIT
#include "descriptor_passing.h"

#include <cstring>

#include <sys/socket.h>

// One byte of data carrying one descriptor over a Unix socket.
namespace {

// The header points into the struct's own byte and control buffer, so a message is prepared where
// it stays; a copy would still point at the original.
struct descriptor_message {
	char byte = 0;
	iovec data;
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
	msghdr header = {};
};

void prepare_message(descriptor_message *message)
{
	message->data = { &message->byte, 1 };
	message->header.msg_iov = &message->data;
	message->header.msg_iovlen = 1;
	message->header.msg_control = message->control;
	message->header.msg_controllen = sizeof(message->control);
}

} // namespace

bool send_descriptor(int socket, int fd)
{
	descriptor_message message;

	prepare_message(&message);
	cmsghdr *header = CMSG_FIRSTHDR(&message.header);
	header->cmsg_level = SOL_SOCKET;
	header->cmsg_type = SCM_RIGHTS;
	header->cmsg_len = CMSG_LEN(sizeof(int));
	// Copied bytewise, since CMSG_DATA is not promised to be aligned for an int.
	memcpy(CMSG_DATA(header), &fd, sizeof(int));
	return sendmsg(socket, &message.header, 0) == 1;
}

int receive_descriptor(int socket)
{
	descriptor_message message;

	prepare_message(&message);
	// The data byte must arrive too: 0 means end of stream, -1 an error. The flag sets
	// close-on-exec as the descriptor is installed, leaving no gap for another thread's exec.
	if (recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC) != 1)
		return -1;
	cmsghdr *header = CMSG_FIRSTHDR(&message.header);
	if (!header || header->cmsg_type != SCM_RIGHTS)
		return -1;
	int fd;
	memcpy(&fd, CMSG_DATA(header), sizeof(int));
	return fd;
}
