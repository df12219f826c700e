// SPDX-License-Identifier: MIT
// Takes the held calls off the listener on threads of their own, which
// wait for them in the kernel's receive itself: the kernel gives a held
// call up to a signal only until it has been taken, so the sooner it is
// taken the fewer are lost, and a thread already waiting there is the
// quickest to wake.
//
// Several threads serve calls side by side, so that many processes at
// once do not queue behind one call that takes the emulator a while (an
// open of the device, a request); but the kernel wakes every thread
// waiting in its receive for each call, so only one waits there at a
// time.  A thread about to serve such a call, while calls come from
// several callers, hands the waiting on to a second thread (a parked
// one, or a new one up to a limit: the CPUs the emulator may run on);
// once done, it parks if another thread is waiting.  Calls that are
// answered at once (an open of any other file) are not worth a second
// thread: the kernel passes every held call through one lock of the
// listener, which more threads would only contend for.  A single
// process thus keeps one thread busy and none spare.  The thread that
// starts them waits for everything else.
#pragma once

#include <atomic>

#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>

constexpr int most_receivers = 64;

struct call_receiver {
	int listener;
	// Called on a receiving thread for each call taken; calls can be
	// served side by side, by up to most threads.
	void (*serve)(const seccomp_notif &request, void *context);
	void *context;
	int most;

	pthread_t owner;
	// For the owner's waits: its own mask with the wake-up signal let in,
	// which it blocks at all other times.
	sigset_t wait_mask;
	// The threads, and the parked ones' wake-ups.
	pthread_mutex_t threads_lock = PTHREAD_MUTEX_INITIALIZER;
	pthread_cond_t unparked = PTHREAD_COND_INITIALIZER;
	pthread_t threads[most_receivers];
	int started = 0;
	int parked = 0;
	int wake_ups = 0;
	// Threads in the kernel's receive, or bound for it.
	std::atomic<int> receiving{ 0 };
	// Whether the kernel can wake the threads on the caller's CPU, and
	// does now; the callers of the latest calls, to choose.
	bool can_wake_on_caller_cpu = false;
	std::atomic<bool> waking_on_caller_cpu{ false };
	std::atomic<unsigned int> calls_counted{ 0 }, callers_changed{ 0 };
	std::atomic<int> last_caller{ 0 };
	std::atomic<bool> stopping{ false };
	// Set, and the owner woken, when receiving failed (having said why).
	std::atomic<bool> failed{ false };
};

// The CPUs this process may run on, at least 1 and at most
// most_receivers: how many receiving threads are worth having.
int receivers_worth_having();

// Starts the first thread on receiver's listener, serve, context and
// most; false with errno set if it could not.  Where the kernel can
// (Linux 6.6), it wakes the threads on the CPU of the process that made
// the call.
bool call_receiver_start(call_receiver *receiver);

// Called on a receiving thread before it serves a call that takes a
// while: while several callers make calls, sends another thread to the
// receive unless one is there.
void call_receiver_hand_on(call_receiver *receiver);

// ioctl(listener, request, argument), made again while a signal interrupts
// it: the kernel takes the listener's lock for each request in a way that
// any signal interrupts, before it has done anything.  (A stop of the
// emulator, SIGSTOP or a Ctrl-Z, interrupts it whatever is blocked.)
int listener_request(int listener, unsigned long request, void *argument);

// SECCOMP_IOCTL_NOTIF_ADDFD on a receiving thread, which no signal may
// interrupt; the descriptor's number or -1 with errno set.
int call_receiver_add_descriptor(call_receiver *receiver,
				 seccomp_notif_addfd *addfd);

// Ends the threads, once each has answered the call it may be serving.
void call_receiver_stop(call_receiver *receiver);
