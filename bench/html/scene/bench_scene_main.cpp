// kiv_bench_html_scene: runs every registered section (or those named on the command line) on
// one core with the Qt text measurer installed; exit code 1 when a section fails.
#include "bench_scene.h"

#include <fstream>
#include <string>

#include <QGuiApplication>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "html/text/kivHtml.TextMeasureQt.h"

namespace kivSceneBench {

// The list is created on first use, so section objects in other source files can register during
// static initialisation, whatever order those files are initialised in.
std::vector<std::pair<std::string, TSceneBenchRun>> &SceneBenchSections() {
  static std::vector<std::pair<std::string, TSceneBenchRun>> sections;
  return sections;
}

TSceneBenchSection::TSceneBenchSection(const char *AName, TSceneBenchRun ARun) {
  SceneBenchSections().emplace_back(AName, std::move(ARun));
}

// The first run that answers false ends the measurement with -1, which SceneBenchReport takes as a
// wrong result. Times of 12, 10 and 11 ms give 10.
double SceneBenchBestMs(const std::function<bool()> &ARun) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const double start = SceneBenchThreadMs();
    if (!ARun()) return -1;
    const double ms = SceneBenchThreadMs() - start;
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

// A budget of 0 means no limit: the time is printed and the answer is true. A time equal to its
// budget still passes.
bool SceneBenchReport(const char *AName, double AMs, double ABudgetMs) {
  if (AMs < 0) {
    std::printf("%-60s WRONG RESULT\n", AName);
    return false;
  }
  const bool ok = ABudgetMs <= 0 || AMs <= ABudgetMs;
  if (ABudgetMs > 0)
    std::printf("%-60s %9.2f ms (budget %.0f ms)%s\n", AName, AMs, ABudgetMs, ok ? "" : "  OVER BUDGET");
  else
    std::printf("%-60s %9.2f ms\n", AName, AMs);
  return ok;
}

// AField must include the colon, as in "VmRSS:". The number parser skips the blanks after it and
// stops before the unit; -1 means no line starts with the field.
long SceneBenchStatusKb(const char *AField)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string field(AField);
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0)
      return std::stol(line.substr(field.size()));
  return -1;
}

// Writing 5 makes Linux reset VmHWM to the current resident size. The temporary stream closes at
// the end of the statement, so the write is done before the caller's next reading.
void SceneBenchResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace kivSceneBench

int main(int argc, char **argv) {
  // Must be set before the application object is constructed, which is when Qt loads its platform
  // plugin; offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  kivHtml::InstallHtmlQtTextMeasurer();
  auto &sections = kivSceneBench::SceneBenchSections();
  // Registration order across source files is not fixed, so sorting by name gives a stable order
  // of running.
  std::sort(sections.begin(), sections.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
  bool ok = true;
  int ran = 0;
  for (const auto &[name, run] : sections) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc && !wanted; ++i) wanted = name == argv[i];
    if (!wanted) continue;
    ++ran;
    std::printf("== %s\n", name.c_str());
    // A failing section only marks the result; the ones after it still run.
    if (!run()) ok = false;
  }
  if (ran == 0) {
    std::printf("no section ran; sections:");
    for (const auto &s : sections) std::printf(" %s", s.first.c_str());
    std::printf("\n");
    return 1;
  }
  return ok ? 0 : 1;
}
