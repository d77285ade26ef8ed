// The sections of kiv_bench_html_scene: each source file registers its sections with a static
// TSceneBenchSection; the main runs all of them, or only those whose name is given on the
// command line. Times are the thread's processor time (best of three), one core.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace kivSceneBench {

// A section prints its figures and returns false when a result was wrong or a budget missed.
using TSceneBenchRun = std::function<bool()>;

struct TSceneBenchSection {
  TSceneBenchSection(const char *AName, TSceneBenchRun ARun);
};

std::vector<std::pair<std::string, TSceneBenchRun>> &SceneBenchSections();

inline double SceneBenchThreadMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Best of three runs in ms; -1 when a run reports a wrong result.
double SceneBenchBestMs(const std::function<bool()> &ARun);

// Prints "name: value ms (budget b ms)" and answers whether the budget holds (b <= 0: no budget).
bool SceneBenchReport(const char *AName, double AMs, double ABudgetMs);

// A field of /proc/self/status in KiB ("VmHWM:", "VmRSS:"), -1 when absent.
long SceneBenchStatusKb(const char *AField);
// Lets the peak resident set start again from the current one.
void SceneBenchResetPeak();

}  // namespace kivSceneBench
