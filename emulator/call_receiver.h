// SPDX-License-Identifier: MIT
// Takes the held calls off the listener on a thread of its own, which
// waits for them in the kernel's receive itself: the kernel gives a held
// call up to a signal only until it has been taken, so the sooner it is
// taken the fewer are lost, and a thread already waiting there is the
// quickest to wake.  The thread that starts it waits for everything else.
#pragma once

#include <atomic>

#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>

struct call_receiver {
	int listener;
	// Called on the receiving thread for each call taken.
	void (*serve)(const seccomp_notif &request, void *context);
	void *context;

	pthread_t thread, owner;
	// For the owner's waits: its own mask with the wake-up signal let in,
	// which it blocks at all other times.
	sigset_t wait_mask;
	std::atomic<bool> stopping{ false };
	// Set, and the owner woken, when receiving failed (having said why).
	std::atomic<bool> failed{ false };
};

// Starts the thread on receiver's listener, serve and context; false with
// errno set if it could not.  Where the kernel can (Linux 6.6), it wakes
// the thread on the CPU of the process that made the call.
bool call_receiver_start(call_receiver *receiver);

// Ends the thread, once it has answered the call it may be serving.
void call_receiver_stop(call_receiver *receiver);
