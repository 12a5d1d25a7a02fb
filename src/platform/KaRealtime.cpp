/*
 * Gives the calling thread a FIFO priority, locks the process's memory and asks the kernel for
 * zero wake-up latency. kaRealtimeSetup() tries all three even when one fails, and prints what is
 * missing only the first time. The latency request lasts while latencyFd_G stays open, until
 * kaRealtimeRelease(). With a clock other than the host's, setup changes nothing and answers 1.
 */
#include "platform/KaRealtime.h"

#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/KaClock.h"

#if defined(__SANITIZE_ADDRESS__)
#define KA_CAN_LOCK_MEMORY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KA_CAN_LOCK_MEMORY 0
#endif
#endif
#ifndef KA_CAN_LOCK_MEMORY
#define KA_CAN_LOCK_MEMORY 1
#endif

namespace {
int latencyFd_G = -1;
bool told_G = false;

// MCL_FUTURE also covers pages mapped later, such as the stacks of new threads.
int lockMemory() { return KA_CAN_LOCK_MEMORY && mlockall(MCL_CURRENT | MCL_FUTURE) == 0; }

int takePriority(int priority) {
  struct sched_param param = {};
  param.sched_priority = priority;
  return sched_setscheduler(0, SCHED_FIFO, &param) == 0;
}

int holdZeroLatency() {
  // A repeated setup keeps the request already held instead of opening another.
  if (latencyFd_G >= 0) return 1;
  int fd = open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int32_t zero = 0;
  if (write(fd, &zero, sizeof zero) != (ssize_t)sizeof zero) {
    close(fd);
    return 0;
  }
  latencyFd_G = fd;
  return 1;
}
}  // namespace

int kaRealtimeSetup(int priority) {
  if (kaClock() != kaHostClock()) return 1;
  std::string missing;
  if (!lockMemory()) missing += "locked memory";
  if (!takePriority(priority)) {
    if (!missing.empty()) missing += ", ";
    missing += "FIFO priority " + std::to_string(priority);
  }
  if (!holdZeroLatency()) {
    if (!missing.empty()) missing += ", ";
    missing += "zero latency on /dev/cpu_dma_latency";
  }
  if (missing.empty()) return 1;
  if (!told_G) {
    told_G = true;
    printf("kaRealtimeSetup(): running without %s\n", missing.c_str());
    fflush(stdout);
  }
  return 0;
}

void kaRealtimeRelease() {
  if (latencyFd_G < 0) return;
  close(latencyFd_G);
  latencyFd_G = -1;
}

int kaStartHelperThread(pthread_t* thread, void* (*body)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, KA_SMALL_STACK_BYTES);
  // Without explicit scheduling the new thread would inherit its creator's FIFO policy and ignore
  // the one set below.
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
  struct sched_param param = {};
  pthread_attr_setschedparam(&attr, &param);
  const int made = pthread_create(thread, &attr, body, arg) == 0;
  pthread_attr_destroy(&attr);
  return made;
}
