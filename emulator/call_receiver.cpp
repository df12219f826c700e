// SPDX-License-Identifier: MIT
#include "call_receiver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>

#include "sync_wake_up.h"

namespace {

// Interrupts a receive, or the owner's wait.  Ignored by default, so that
// one sent from elsewhere changes nothing: a receive it interrupts is made
// again, and the answers it would interrupt are made again or made with it
// blocked.
constexpr int wake_signal = SIGURG;

void on_wake(int) {}

// The kernel ends a receive and the owner's ppoll with EINTR whatever the
// handler's flags; SA_RESTART makes every other call it comes in (a write
// of the log to a full pipe) go on.
void take_wake_signal()
{
	struct sigaction action = {};

	action.sa_handler = on_wake;
	action.sa_flags = SA_RESTART;
	sigaction(wake_signal, &action, nullptr);
}

// Asks the kernel to wake the receiving threads on the caller's CPU, or
// to stop; false where it cannot (before Linux 6.6).
bool wake_on_caller_cpu(int listener, bool on)
{
	unsigned long flags = on ? SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP : 0;

	return listener_request(listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS,
				reinterpret_cast<void *>(flags)) == 0;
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

// Whether another call is held that no thread has taken.  The kernel
// answers under the listener's lock, which every held call takes too:
// asked only around calls that take the emulator a while.
bool calls_waiting(int listener)
{
	pollfd watched = { listener, POLLIN, 0 };

	return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN);
}

// Whether the call this thread serves takes a while (it said so).
thread_local bool serving_slowly;

void *receive_calls(void *context);

// Of every so many calls taken, how many came from another caller than
// the one before; beyond the limit, calls come from several at once.
constexpr unsigned int calls_judged = 64;
constexpr unsigned int most_changes_of_one_caller = 8;

// The kernel's wake-up on the caller's CPU serves one caller best: the
// thread that takes its call runs where it waits, and the answer switches
// straight back.  With several callers at once it would move each of them
// to the CPU of the thread that answers it, onto a few CPUs: then the
// kernel is left to wake threads where it sees fit.
void note_caller(call_receiver *receiver, int caller)
{
	if (!receiver->can_wake_on_caller_cpu)
		return;
	if (receiver->last_caller.exchange(caller) != caller)
		receiver->callers_changed++;
	if (++receiver->calls_counted % calls_judged != 0)
		return;
	bool one_caller = receiver->callers_changed.exchange(0) <=
			  most_changes_of_one_caller;
	bool was = !one_caller;
	if (receiver->waking_on_caller_cpu.compare_exchange_strong(was, one_caller))
		wake_on_caller_cpu(receiver->listener, one_caller);
}

// Sends a parked thread, or else a new one, to the receive, counted as
// receiving from now.
void hand_on(call_receiver *receiver)
{
	pthread_mutex_lock(&receiver->threads_lock);
	if (receiver->parked > receiver->wake_ups) {
		receiver->receiving++;
		receiver->wake_ups++;
		pthread_cond_signal(&receiver->unparked);
	} else if (!receiver->stopping && receiver->started < receiver->most) {
		receiver->receiving++;
		if (pthread_create(&receiver->threads[receiver->started], nullptr,
				   receive_calls, receiver) == 0)
			receiver->started++;
		else // the threads there are serve on
			receiver->receiving--;
	}
	pthread_mutex_unlock(&receiver->threads_lock);
}

// Waits until hand_on() sends this thread to the receive; false once the
// receiver is stopping.
bool park(call_receiver *receiver)
{
	pthread_mutex_lock(&receiver->threads_lock);
	receiver->parked++;
	while (receiver->wake_ups == 0 && !receiver->stopping)
		pthread_cond_wait(&receiver->unparked, &receiver->threads_lock);
	receiver->parked--;
	bool woken = receiver->wake_ups > 0;
	if (woken)
		receiver->wake_ups--;
	pthread_mutex_unlock(&receiver->threads_lock);
	return woken;
}

// Each thread starts counted as receiving.  Only a thread that is not
// counted parks, and then only while another is: so one is always in
// the receive or bound for it, and a call never waits for a thread.
void *receive_calls(void *context)
{
	auto *receiver = static_cast<call_receiver *>(context);
	sigset_t only_wake;
	seccomp_notif request;

	// The owner takes every other signal.
	sigfillset(&only_wake);
	sigdelset(&only_wake, wake_signal);
	pthread_sigmask(SIG_SETMASK, &only_wake, nullptr);
	while (receive(receiver, &request)) {
		note_caller(receiver, static_cast<int>(request.pid));
		receiver->receiving--;
		serving_slowly = false;
		receiver->serve(request, receiver->context);
		int none = 0;
		if (receiver->receiving.compare_exchange_strong(none, 1))
			continue;
		if (serving_slowly && calls_waiting(receiver->listener))
			receiver->receiving++;
		else if (!park(receiver))
			return nullptr;
	}
	receiver->receiving--;
	return nullptr;
}

} // namespace

void call_receiver_hand_on(call_receiver *receiver)
{
	serving_slowly = true;
	if (receiver->most > 1 && !receiver->waking_on_caller_cpu &&
	    receiver->receiving == 0 && calls_waiting(receiver->listener))
		hand_on(receiver);
}

int receivers_worth_having()
{
	cpu_set_t cpus;

	if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0)
		return 1;
	int count = CPU_COUNT(&cpus);
	return count < 1 ? 1 : count > most_receivers ? most_receivers : count;
}

int listener_request(int listener, unsigned long request, void *argument)
{
	int result;

	do
		result = ioctl(listener, request, argument);
	while (result < 0 && errno == EINTR);
	return result;
}

// Once the kernel has promised the call its descriptor, it waits for the
// process to take it in a way that a signal interrupts, and then takes the
// descriptor back: the call would return 0.  So the wake-up signal waits
// meanwhile.
int call_receiver_add_descriptor(call_receiver *receiver,
				 seccomp_notif_addfd *addfd)
{
	sigset_t wake, previous;

	sigemptyset(&wake);
	sigaddset(&wake, wake_signal);
	pthread_sigmask(SIG_BLOCK, &wake, &previous);
	int fd = listener_request(receiver->listener, SECCOMP_IOCTL_NOTIF_ADDFD, addfd);
	int error = errno;
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
	errno = error;
	return fd;
}

bool call_receiver_start(call_receiver *receiver)
{
	sigset_t wake;

	receiver->can_wake_on_caller_cpu = wake_on_caller_cpu(receiver->listener, true);
	receiver->waking_on_caller_cpu = receiver->can_wake_on_caller_cpu;
	take_wake_signal();
	sigemptyset(&wake);
	sigaddset(&wake, wake_signal);
	pthread_sigmask(SIG_BLOCK, &wake, &receiver->wait_mask);
	sigdelset(&receiver->wait_mask, wake_signal);
	receiver->owner = pthread_self();
	receiver->receiving = 1;
	// The first thread may serve calls, and start others, at once.
	pthread_mutex_lock(&receiver->threads_lock);
	int error = pthread_create(&receiver->threads[0], nullptr, receive_calls,
				   receiver);
	receiver->started = error == 0 ? 1 : 0;
	pthread_mutex_unlock(&receiver->threads_lock);
	errno = error;
	return error == 0;
}

// The signal can come just before the thread enters the receive, which
// then waits on: sent again until the thread has ended.
static void stop_thread(pthread_t thread)
{
	for (;;) {
		timespec deadline;

		pthread_kill(thread, wake_signal);
		clock_gettime(CLOCK_REALTIME, &deadline);
		deadline.tv_nsec += 10 * 1000 * 1000;
		if (deadline.tv_nsec >= 1000 * 1000 * 1000) {
			deadline.tv_sec++;
			deadline.tv_nsec -= 1000 * 1000 * 1000;
		}
		if (pthread_timedjoin_np(thread, nullptr, &deadline) != ETIMEDOUT)
			return;
	}
}

void call_receiver_stop(call_receiver *receiver)
{
	// Once stopping is seen under the lock no thread is started, and
	// every parked one leaves: those counted here are all there are.
	pthread_mutex_lock(&receiver->threads_lock);
	receiver->stopping = true;
	pthread_cond_broadcast(&receiver->unparked);
	int started = receiver->started;
	pthread_mutex_unlock(&receiver->threads_lock);
	for (int i = 0; i < started; i++)
		stop_thread(receiver->threads[i]);
}
