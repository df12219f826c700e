// SPDX-License-Identifier: MIT
#include "call_receiver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/ioctl.h>

#include "sync_wake_up.h"

namespace {

// Interrupts a receive, or the owner's wait.  Ignored by default, so that
// one sent from elsewhere changes nothing.
constexpr int wake_signal = SIGURG;

void on_wake(int) {}

// Without SA_RESTART, so that it ends a receive or a wait with EINTR.
void take_wake_signal()
{
	struct sigaction action = {};

	action.sa_handler = on_wake;
	sigaction(wake_signal, &action, nullptr);
}

bool hung_up(int listener)
{
	pollfd watched = { listener, 0, 0 };

	return poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP);
}

// The kernel fails the receive with ENOENT when the call it woke the
// thread for was given up before it was taken, and from Linux 6.6 also
// once no process is left under the filter; an older kernel leaves the
// receive waiting then, until the owner stops it.
bool receive(call_receiver *receiver, seccomp_notif *request)
{
	while (!receiver->stopping) {
		// The kernel wants the buffer zeroed.
		memset(request, 0, sizeof(*request));
		if (ioctl(receiver->listener, SECCOMP_IOCTL_NOTIF_RECV, request) == 0)
			return true;
		if (errno == EINTR || (errno == ENOENT && !hung_up(receiver->listener)))
			continue;
		if (errno != ENOENT) {
			fprintf(stderr, "adder_emulator: cannot receive system calls: %s\n",
				strerror(errno));
			receiver->failed = true;
			pthread_kill(receiver->owner, wake_signal);
		}
		break;
	}
	return false;
}

void *receive_calls(void *context)
{
	auto *receiver = static_cast<call_receiver *>(context);
	sigset_t only_wake;
	seccomp_notif request;

	// The owner takes every other signal.
	sigfillset(&only_wake);
	sigdelset(&only_wake, wake_signal);
	pthread_sigmask(SIG_SETMASK, &only_wake, nullptr);
	while (receive(receiver, &request))
		receiver->serve(request, receiver->context);
	return nullptr;
}

} // namespace

bool call_receiver_start(call_receiver *receiver)
{
	sigset_t wake;

	ioctl(receiver->listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS,
	      SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP);
	take_wake_signal();
	sigemptyset(&wake);
	sigaddset(&wake, wake_signal);
	pthread_sigmask(SIG_BLOCK, &wake, &receiver->wait_mask);
	sigdelset(&receiver->wait_mask, wake_signal);
	receiver->owner = pthread_self();
	int error = pthread_create(&receiver->thread, nullptr, receive_calls,
				   receiver);
	errno = error;
	return error == 0;
}

void call_receiver_stop(call_receiver *receiver)
{
	receiver->stopping = true;
	// The signal can come just before the thread enters the receive,
	// which then waits on: sent again until the thread has ended.
	for (;;) {
		timespec deadline;

		pthread_kill(receiver->thread, wake_signal);
		clock_gettime(CLOCK_REALTIME, &deadline);
		deadline.tv_nsec += 10 * 1000 * 1000;
		if (deadline.tv_nsec >= 1000 * 1000 * 1000) {
			deadline.tv_sec++;
			deadline.tv_nsec -= 1000 * 1000 * 1000;
		}
		if (pthread_timedjoin_np(receiver->thread, nullptr, &deadline) !=
		    ETIMEDOUT)
			return;
	}
}
