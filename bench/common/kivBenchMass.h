#pragma once
// Peak memory, round count and processor time shared by the hand-run html benches.
#include <QtGlobal>
#include <ctime>
#include <sys/resource.h>

// Peak resident size of the process so far, in MB.
inline double PeakMb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

// Rounds per case: KIV_BENCH_ROUNDS when set, else 3.
inline int Rounds()
{
  const int r = qEnvironmentVariableIntValue("KIV_BENCH_ROUNDS");
  return r > 0 ? r : 3;
}

// Processor time of the calling thread in milliseconds.
inline double ThreadCpuMs()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}
