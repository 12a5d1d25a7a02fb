/*
 * Reads the clock as seconds in a double and blocks for a given time, both through kaClock(). The
 * sleeping methods split their argument into seconds and nanoseconds for sleepFor and return 1 or
 * 0, while the readings print a message and return 0 on failure.
 */
#include "utility/KaUtility.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

#include "platform/KaClock.h"

namespace {

int sleepFor(long seconds, long nanoseconds) {
  // Both parts are tested because -500 ms splits into 0 s and a negative remainder.
  if (seconds < 0 || nanoseconds < 0) {
    errno = EINVAL;
    return 0;
  }
  struct timespec duration;
  duration.tv_sec = seconds;
  duration.tv_nsec = nanoseconds;
  return kaClock()->sleep(&duration) == 0 ? 1 : 0;
}

}  // namespace

double KaUtility::resolution(double period) {
  long nanoseconds = static_cast<long>(period * 1000000000.0);
  // The result is not checked here; the caller gets whatever period the clock reports below.
  kaClock()->setPeriod(nanoseconds);
  struct timespec res;
  if (kaClock()->getResolution(&res) != 0) {
    printf("resolution(): Unable to get clock resolution\n");
    return 0;
  }
  return res.tv_sec + res.tv_nsec / 1000000000.0;
}

double KaUtility::time() {
  struct timespec now;
  if (kaClock()->getTime(&now) != 0) {
    printf("time(): Unable to get clock time\n");
    return 0;
  }
  return static_cast<unsigned long>(now.tv_sec) + now.tv_nsec / 1000000000.0;
}

double KaUtility::elapsed() {
  struct timespec now;
  if (kaClock()->getElapsed(&now) != 0) {
    printf("elapsed(): Unable to get clock time\n");
    return 0;
  }
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1000000000.0;
}

int KaUtility::miliBlock(long milliseconds) {
  // 2500 ms gives 2 s and 500000000 ns.
  return sleepFor(milliseconds / 1000, (milliseconds % 1000) * 1000000L);
}

int KaUtility::microBlock(long microseconds) {
  return sleepFor(microseconds / 1000000, (microseconds % 1000000) * 1000L);
}

int KaUtility::nanoBlock(long nanoseconds) {
  return sleepFor(nanoseconds / 1000000000L, nanoseconds % 1000000000L);
}
