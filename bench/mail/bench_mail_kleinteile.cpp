// The small mail controls against their speed targets:
//  - one million MailThemeAccentColor calls with the kept theme word (target under 1 µs a call)
//    against reading the theme file on every call, ratio printed;
//  - painting an attachment strip of 500 chips (target under 5 ms);
//  - filling the mailbox tree with 50 mailboxes and their folders (target under 20 ms);
//  - filling the mail list component with 2,000 rows in 40 pages of 50 (time printed, peak
//    resident growth at most 100 MB).
// Run with QT_QPA_PLATFORM=offscreen; pin with taskset -c N on a busy machine.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <QMouseEvent>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <string>

#include "controls/uMailAttachmentStrip.h"
#include "mail/uMailList.h"
#include "mail/uMailTheme.h"
#include "mail/uMailTree.h"

namespace {

using Uhr = std::chrono::steady_clock;

double CpuMs()
{
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double Ms(Uhr::time_point A, Uhr::time_point B)
{
  return std::chrono::duration<double, std::milli>(B - A).count();
}

// Resident and peak resident set in MB from /proc/self/status.
double ProcMb(const char *AFeld)
{
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string key = std::string(AFeld) + ":";
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0)
      return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}

void Theme(const QString &ADir)
{
  qputenv("APPDATA", ADir.toUtf8());
  QDir().mkpath(QFileInfo(MailThemeFilePath()).path());
  QFile f(MailThemeFilePath());
  f.open(QIODevice::WriteOnly);
  f.write("dark\n");
  f.close();
  MailThemeResetCache();

  constexpr int kCached = 1000000;
  QRgb sum = 0;
  const auto t0 = Uhr::now();
  for (int i = 0; i < kCached; ++i)
    sum += MailThemeAccentColor();
  const auto t1 = Uhr::now();
  // Reading the file on every call, as each colour call did before.
  constexpr int kUncached = 20000;
  const QString path = MailThemeFilePath();
  for (int i = 0; i < kUncached; ++i)
    sum += MailThemeNameFromFile(path) == QLatin1String("dark") ? 0xFF4DA3FFu : 0xFF1A66CCu;
  const auto t2 = Uhr::now();
  const double kept = Ms(t0, t1) * 1e6 / kCached;
  const double read = Ms(t1, t2) * 1e6 / kUncached;
  std::printf("theme: kept %.1f ns a call (%d calls, target < 1000 ns), read per call %.1f ns (%d calls), ratio %.1f "
              "[%u]\n",
              kept, kCached, read, kUncached, read / kept, unsigned(sum & 1));
}

void Strip()
{
  TMailAttachmentStrip s;
  TMailAttachmentStripItems items;
  const char *namen[] = {"Rechnung-2026-%1.pdf", "Angebot %1.docx", "Liste %1.xlsx", "Archiv-%1.zip",
                         "Foto_%1.jpeg", "Notiz %1 mit einem recht langen Namen.txt"};
  for (int i = 0; i < 500; ++i)
    items.push_back({QString::number(i), QString::fromLatin1(namen[i % 6]).arg(i), QString(), int64_t(i) * 7919 + 100,
                     false});
  s.SetAttachments(items);
  s.resize(1000, int(s.RequiredHeightForWidth(1000)));
  QImage img(s.size(), QImage::Format_ARGB32_Premultiplied);
  // The strip paints its whole area itself, so the window background is not drawn first.
  const QWidget::RenderFlags flags;
  s.render(&img, QPoint(), QRegion(), flags);  // fonts, glyph caches and the chip texts warm
  double best = 1e9;
  double bestCpu = 1e9;
  for (int round = 0; round < 7; ++round) {
    const double c0 = CpuMs();
    const auto t0 = Uhr::now();
    s.render(&img, QPoint(), QRegion(), flags);
    best = std::min(best, Ms(t0, Uhr::now()));
    bestCpu = std::min(bestCpu, CpuMs() - c0);
  }
  // A hover move: two chips change their fill, the whole strip is shown again.
  double hover = 1e9;
  for (int round = 0; round < 7; ++round) {
    QMouseEvent e(QEvent::MouseMove, QPointF(20 + (round % 2) * 200, 20), s.mapToGlobal(QPointF(20, 20)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &e);
    const double c0 = CpuMs();
    s.render(&img, QPoint(), QRegion(), flags);
    hover = std::min(hover, CpuMs() - c0);
  }
  // The same strip drawn chip by chip as before the kept picture (a translucent surface is
  // never kept), at the same load: the comparison figure.
  s.ApplyPalette(0xFEFFFFFF, s.TextColor(), s.MutedTextColor(), s.LineColor(), s.SelectedColor(), s.HoverColor());
  s.render(&img, QPoint(), QRegion(), flags);
  double direkt = 1e9;
  for (int round = 0; round < 7; ++round) {
    const double c0 = CpuMs();
    s.render(&img, QPoint(), QRegion(), flags);
    direkt = std::min(direkt, CpuMs() - c0);
  }
  // Filling the same picture alone: what any painter pays for this area.
  double fill = 1e9;
  for (int round = 0; round < 7; ++round) {
    const auto t0 = Uhr::now();
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(0xFF, 0xFF, 0xFF));
    p.end();
    fill = std::min(fill, Ms(t0, Uhr::now()));
  }
  std::printf("strip: 500 chips (%d x %d) painted in %.2f ms wall, %.2f ms processor time, best of 7 (target < 5 "
              "ms); after a hover move %.2f ms processor time; drawn chip by chip %.2f ms processor time (ratio %.2f); "
              "filling the area alone %.2f ms\n",
              s.width(), s.height(), best, bestCpu, hover, direkt, direkt / bestCpu, fill);
}

void Tree()
{
  double best = 1e9;
  int nodes = 0;
  for (int round = 0; round < 7; ++round) {
    TMailTree tree;
    tree.resize(280, 800);
    const auto t0 = Uhr::now();
    tree.AddSectionNode(QStringLiteral("Favoriten"), TMailTree::FavoritesNodeTag());
    tree.AddSectionNode(QStringLiteral("Postfächer"), QString());
    for (int m = 0; m < 50; ++m) {
      const QString id = QStringLiteral("box%1").arg(m);
      auto *box = tree.AddMailboxNode(id, id + QStringLiteral("@firma.de"));
      for (int f = 0; f < 12; ++f)
        tree.AddFolderNode(box, id, QStringLiteral("ordner%1").arg(f), QStringLiteral("Ordner %1").arg(f), (m * f) % 37,
                           f == 0);
    }
    tree.expandAll();
    best = std::min(best, Ms(t0, Uhr::now()));
    nodes = tree.topLevelItemCount();
  }
  std::printf("tree: 50 mailboxes with 12 folders each (%d top-level nodes) filled in %.2f ms, best of 7 (target < "
              "20 ms)\n",
              nodes, best);
}

void List()
{
  const double rssBefore = ProcMb("VmRSS");
  const double peakBefore = ProcMb("VmHWM");
  TMailList list;
  list.resize(900, 700);
  list.show();
  QApplication::processEvents();
  const auto t0 = Uhr::now();
  double worstPage = 0;
  int index = 0;
  for (int page = 0; page < 40; ++page) {
    const auto p0 = Uhr::now();
    list.RemoveTrailingLoadMoreItem();
    const QString group = QStringLiteral("tag%1").arg(page / 4);
    if (page % 4 == 0)
      list.AddGroupHeaderItem(group, QStringLiteral("Gruppe %1").arg(page / 4), false);
    for (int i = 0; i < 50; ++i, ++index)
      list.AddMessageItem(index, group, QStringLiteral("Absender %1").arg(index), QStringLiteral("Betreff Nr. %1").arg(index),
                          QStringLiteral("Vorschau der Nachricht %1 mit etwas Text, der zwei Zeilen füllen kann.").arg(index),
                          QStringLiteral("16.12.2026 %1:%2").arg(index % 24).arg(index % 60), QStringLiteral("%1 KB").arg(index % 900),
                          index % 3 == 0, index % 5 == 0);
    list.AddLoadMoreItem(QStringLiteral("Weitere laden ..."));
    QApplication::processEvents();
    worstPage = std::max(worstPage, Ms(p0, Uhr::now()));
  }
  const double total = Ms(t0, Uhr::now());
  const double peakGrowth = ProcMb("VmHWM") - std::max(peakBefore, rssBefore);
  std::printf("list: 2,000 rows in 40 pages of 50 in %.1f ms (slowest page %.1f ms); resident %.1f MB, peak growth "
              "%.1f MB (target <= 100 MB)\n",
              total, worstPage, ProcMb("VmRSS") - rssBefore, std::max(0.0, peakGrowth));
}

} // namespace

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  QTemporaryDir dir;
  Theme(dir.path());
  Strip();
  Tree();
  List();
  return 0;
}
