#ifndef KA_REALTIME_H
#define KA_REALTIME_H

#include <pthread.h>

// Real-time set-up of a servo program on Linux, made once before its loop.
//
// kaRealtimeSetup() locks the process's memory (current and future pages),
// gives the calling thread the FIFO real-time policy at `priority` (1..99),
// and holds a zero-latency request on /dev/cpu_dma_latency, which keeps the
// CPUs out of deep idle states, until kaRealtimeRelease() or the end of the
// process. Each is done when the process is allowed to; what could not be
// done is said once per process on standard output and the program carries
// on without it.
//
// Returns 1 when all three are in force, 0 otherwise. On simulated time
// (a clock other than the host clock in use) it does nothing and returns 1;
// memory is not locked in builds with the address sanitizer, whose shadow
// memory cannot be locked.
const int KA_REALTIME_PRIORITY = 80;

int kaRealtimeSetup(int priority = KA_REALTIME_PRIORITY);

// Drops the latency request; memory stays locked and the priority stays.
void kaRealtimeRelease();

// The stack of a servo program's helper threads (the texts writer, the stall
// watchdog) and of its signal handlers: small, since locked memory is spent
// on every page of it.
const unsigned long KA_SMALL_STACK_BYTES = 128 * 1024;

// Starts one of those helper threads: an ordinary (SCHED_OTHER) thread with
// a stack of KA_SMALL_STACK_BYTES, whatever the policy of the thread that
// starts it, so that it never takes the servo thread's real-time priority.
// 1 when it runs (*thread is then its handle), 0 otherwise.
int kaStartHelperThread(pthread_t* thread, void* (*body)(void*), void* arg);

#endif
