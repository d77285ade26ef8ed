// kiv_bench_html_form_submission: the multipart body of a form with 10 MB of files (budget
// 20 ms, peak resident growth at most twice the body), a catastrophic input pattern against a
// fresh value (budget 10 ms), and repeated snapshots of 100 controls with patterns (budget 1 ms
// per round of all 100). Run by hand; never part of ctest.
#include "../common/kivBenchMass.h"
#include "html/script/uHtmlViewerFormState.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace kivHtml;

namespace {

double Ms(const std::function<void()> &AWork)
{
  const auto t0 = std::chrono::steady_clock::now();
  AWork();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Current resident size in MB (not the high-water mark).
double ResidentMb()
{
  QFile f("/proc/self/statm");
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

} // namespace

int main()
{
  std::printf("kiv_bench_html_form_submission, %d rounds, best round shown\n", Rounds());

  // 10 files of 1 MB each beside text fields; the file bytes exist before the body is built.
  QList<THtmlViewerFormEntry> entries;
  for (int i = 0; i < 50; ++i)
    AddFormEntry(entries, QString("field%1").arg(i), QString("value %1\nsecond line").arg(i));
  for (int i = 0; i < 10; ++i) {
    QByteArray data(1024 * 1024, '\0');
    for (int k = 0; k < data.size(); ++k)
      data[k] = char((k * 131 + i) & 0xFF);
    AddFormFileEntry(entries, "upload", {QString("file%1.bin").arg(i), "application/octet-stream", data});
  }
  // Growth: the high-water mark after the builds less the resident size before them.
  const double before = ResidentMb();
  double best = 1e9;
  qsizetype bodySize = 0;
  for (int r = 0; r < Rounds(); ++r) {
    QString type;
    QByteArray body;
    best = std::min(best, Ms([&] { EncodeMultipartForm(entries, type, body); }));
    bodySize = body.size();
  }
  const double bodyMb = double(bodySize) / (1024.0 * 1024.0);
  const double growthSinceStart = std::max(0.0, PeakMb() - before);
  std::printf("%-44s %8.3f ms  body %.2f MB  peak growth %.2f MB (%.2f x body)  peak %.1f MB  %s\n",
              "multipart body, 10 MB of files", best, bodyMb, growthSinceStart, growthSinceStart / bodyMb, PeakMb(),
              (best <= 20.0 && growthSinceStart <= 2 * bodyMb) ? "ok" : "OVER BUDGET");

  // A catastrophic pattern on values it has not seen: the limits end each match early.
  double worst = 0;
  for (int r = 0; r < Rounds(); ++r) {
    const QString value = QString(40 + r, u'a') + u'!';
    worst = std::max(worst, Ms([&] { MatchesInputPattern(value, QStringLiteral("(a+)+$")); }));
  }
  std::printf("%-44s %8.3f ms  (worst round)  peak %.1f MB  %s\n", "pattern (a+)+$ against 40 a and !", worst,
              PeakMb(), worst <= 10.0 ? "ok" : "OVER BUDGET");

  // 100 patterned text fields, each asked for its snapshot as one paint does.
  QString html = "<form>";
  for (int i = 0; i < 100; ++i)
    html += QString("<input name=f%1 pattern='[a-z]+[0-9]*[a-z]*-%1' value='abcdefghij0123456789abcdefghij-%2'>")
                .arg(i)
                .arg(i % 3 == 0 ? i : i + 1);
  html += "</form>";
  THtmlViewerFormState state;
  state.LoadHtml(html);
  std::vector<uint64_t> ids;
  THtmlViewerFormControlSnapshot s;
  for (bool ok = state.TryGetFirstControl({}, s); ok; ok = state.TryGetAdjacentControl(s.NodeId, false, s)) {
    if (!ids.empty() && ids.front() == s.NodeId)
      break;
    ids.push_back(s.NodeId);
  }
  // The same text gives the same node ids: a second state answers its first snapshots unmemoised.
  THtmlViewerFormState fresh;
  fresh.LoadHtml(html);
  int invalid = 0;
  const double first = Ms([&] {
    for (uint64_t id : ids)
      if (fresh.TryGetControl(id, s) && !s.Valid)
        ++invalid;
  });
  double repeated = 1e9;
  for (int r = 0; r < Rounds(); ++r)
    repeated = std::min(repeated, Ms([&] {
                          for (uint64_t id : ids)
                            state.TryGetControl(id, s);
                        }));
  std::printf("%-44s %8.3f ms  first %.3f ms  %zu controls, %d invalid  peak %.1f MB  %s\n",
              "snapshots of 100 patterned controls", repeated, first, ids.size(), invalid, PeakMb(),
              repeated <= 1.0 ? "ok" : "OVER BUDGET");
  return 0;
}
