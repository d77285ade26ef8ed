#pragma once
// The clock and the page-fault count of the hand-run benches that time rounds themselves.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

// Milliseconds of the wall clock, or with KIV_BENCH_CLOCK=cpu of the thread's processor time (on
// a pinned core that other processes share, that leaves out the slices they take; page faults and
// cache misses still count).
inline double BenchNowMs()
{
  static const bool cpu = [] {
    const char *v = std::getenv("KIV_BENCH_CLOCK");
    return v && std::strcmp(v, "cpu") == 0;
  }();
  if (cpu) {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Minor page faults of the process so far.
inline long BenchMinorFaults()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}
