// The owner-drawn mail list against its speed targets, each beside a QListView over a
// QStandardItemModel showing the same rows:
//  - SetEintraege plus BuildRows of 10,000 and 40,000 entries with 150-character previews,
//    conversations off and on (budget 30 ms at 10,000; the 40,000/10,000 ratio at most 5);
//  - peak resident growth of 10,000 entries with a painted frame (at most 100 MB), 40,000
//    printed; each measured in a process of its own ("speicher N");
//  - a full repaint of a 1,000 x 900 list with emoji subjects (budget 8 ms);
//  - CleanPreview of 1 and 2 MB of nested "<" and of 10^5 and 2 x 10^5 entities (linear).
// Wall and processor time are printed; the best of several rounds counts.
// Run with QT_QPA_PLATFORM=offscreen; pin with taskset -c N on a busy machine.
#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QStandardItemModel>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "mail/kivERP.MailListe.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

using Uhr = std::chrono::steady_clock;

double Ms(Uhr::time_point A, Uhr::time_point B) { return std::chrono::duration<double, std::milli>(B - A).count(); }

double CpuMs()
{
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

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

struct Zeit {
  double Wand = 1e300;
  double Cpu = 1e300;
};

// Best of ARounds: wall and processor time of one call.
Zeit Beste(int ARounds, const std::function<void()> &AVor, const std::function<void()> &AMess)
{
  Zeit z;
  for (int r = 0; r < ARounds; ++r) {
    AVor();
    const double c0 = CpuMs();
    const auto t0 = Uhr::now();
    AMess();
    const auto t1 = Uhr::now();
    const double c1 = CpuMs();
    z.Wand = std::min(z.Wand, Ms(t0, t1));
    z.Cpu = std::min(z.Cpu, c1 - c0);
  }
  return z;
}

// A preview as the server sends it: HTML remnants and entities, different for every message.
QString Vorschau(int I, int ALaenge)
{
  QString v = QStringLiteral("Guten Tag Herr M&uuml;ller %1,&nbsp;<br>anbei die <b>Unterlagen</b> zum Angebot &amp; "
                             "die Preisliste. ").arg(I);
  while (v.size() < ALaenge)
    v += QStringLiteral("Bitte pr&uuml;fen Sie die Positionen %1 bis Freitag und melden Sie sich bei Fragen. ").arg(I % 97);
  return v.left(ALaenge);
}

TKivERPMailListeEintraege Eintraege(int N, int AVorschau)
{
  const TDateTime heute = EncodeDateTime(2026, 12, 16, 10, 0, 0, 0);
  static const char *const kEmoji[] = {"\xF0\x9F\x9A\x80", "\xF0\x9F\x8E\x89", "\xE2\x9C\x85", "\xF0\x9F\x93\x8E"};
  TKivERPMailListeEintraege e;
  e.reserve(size_t(N));
  for (int i = 0; i < N; ++i) {
    TKivERPMailListeEintrag x;
    x.Id = QStringLiteral("id-%1").arg(i);
    x.FromName = QStringLiteral("Absender %1").arg(i % 997);
    x.FromAddress = QStringLiteral("a%1@example.org").arg(i % 997);
    x.Subject = QStringLiteral("Betreff %1 ").arg(i) + QString::fromUtf8(kEmoji[i % 4]) + QStringLiteral(" Angebot");
    x.Preview = Vorschau(i, AVorschau);
    x.ReceivedUtc = heute - i * (70.0 / N);
    x.SizeBytes = 1000 + (i * 7919) % 3000000;
    x.IsRead = i % 3 != 0;
    x.HasAttachments = i % 5 == 0;
    x.Priority = i % 11 == 0 ? 1 : 0;
    x.ConversationId = QStringLiteral("conv-%1").arg(i / 3);
    x.PartnerZeigen = i % 4 == 0;
    x.PartnerName = i % 8 == 0 ? QStringLiteral("Partner %1").arg(i) : QString();
    e.push_back(std::move(x));
  }
  return e;
}

TKivERPMailListeUhr FesteUhr()
{
  TKivERPMailListeUhr u;
  u.JetztLokal = [] { return EncodeDateTime(2026, 12, 16, 10, 0, 0, 0); };
  u.UtcNachLokal = [](TDateTime A) { return UtcToLocal(A); };
  return u;
}

// The peer: the same rows as items of a standard model under a list view.
double PeerFuellen(const TKivERPMailListeEintraege &AE)
{
  QListView v;
  v.resize(1000, 900);
  QStandardItemModel m;
  const auto t0 = Uhr::now();
  m.setRowCount(0);
  for (const auto &x : AE) {
    auto *it = new QStandardItem(x.FromName + QStringLiteral("\n") + x.Subject + QStringLiteral("\n") + x.Preview);
    it->setData(x.Id, Qt::UserRole);
    m.appendRow(it);
  }
  v.setModel(&m);
  v.doItemsLayout();
  const auto t1 = Uhr::now();
  return Ms(t0, t1);
}

// Previews of 150 characters here (the start of a body as the list shows it); the memory
// figures use 500.
void Bauen(int N, bool AGespraeche, double &A10k)
{
  const auto e = Eintraege(N, 150);
  std::unique_ptr<TKivERPMailListe> l;
  const Zeit z = Beste(
      5,
      [&] {
        l = std::make_unique<TKivERPMailListe>();
        l->SetClock(FesteUhr());
        l->resize(1000, 900);
        l->SetShowConversations(AGespraeche);
        if (AGespraeche)
          l->ExpandAllConversations();
      },
      [&] {
        l->SetEintraege(e, true);
        l->Rows();
      });
  double peer = 1e300;
  for (int r = 0; r < 3; ++r)
    peer = std::min(peer, PeerFuellen(e));
  std::printf("SetEintraege+BuildRows %6d entries, conversations %-3s: %8.2f ms wall, %8.2f ms cpu "
              "(budget 30 ms at 10,000); QListView peer %8.2f ms, ratio %.2f; peak RSS %.0f MB\n",
              N, AGespraeche ? "on" : "off", z.Wand, z.Cpu, peer, z.Wand / peer, ProcMb("VmHWM"));
  if (N == 10000)
    A10k = z.Wand;
  else if (A10k > 0)
    std::printf("  40,000/10,000 ratio %.2f (at most 5)\n", z.Wand / A10k);
  // Rows alone (the entries are in): a rebuild after a view change.
  const Zeit rows = Beste(
      5,
      [&] {
        l->SetViewMode(l->ViewMode() == TKivERPMailListeAnsicht::mlaEinzeilig ? TKivERPMailListeAnsicht::mlaVorschau
                                                                               : TKivERPMailListeAnsicht::mlaEinzeilig);
      },
      [&] { l->Rows(); });
  std::printf("  BuildRows alone %d entries: %.2f ms wall, %.2f ms cpu\n", N, rows.Wand, rows.Cpu);
}

// Where the time of the display texts goes, per 10,000 entries.
void Teile()
{
  const auto e = Eintraege(10000, 150);
  const auto uhr = FesteUhr();
  const auto &fs = FormatSettings();
  QString sink;
  const Zeit vorschau = Beste(3, [] {}, [&] {
    for (const auto &x : e)
      sink = TKivERPMailListe::CleanPreview(x.Preview);
  });
  const Zeit lokal = Beste(3, [] {}, [&] {
    double d = 0;
    for (const auto &x : e)
      d += uhr.UtcNachLokal(x.ReceivedUtc);
    sink = QString::number(d);
  });
  const Zeit datum = Beste(3, [] {}, [&] {
    for (const auto &x : e)
      sink = TKivERPMailListe::FormatListDateLokal(x.ReceivedUtc, 46372, fs);
  });
  const Zeit groesse = Beste(3, [] {}, [&] {
    for (const auto &x : e)
      sink = TKivERPMailListe::FormatListSize(x.SizeBytes, fs);
  });
  std::printf("display texts of 10,000 entries: previews %.2f ms, UTC to local (the clock itself) %.2f ms, date texts %.2f ms, sizes %.2f "
              "ms (cpu)\n",
              vorschau.Cpu, lokal.Cpu, datum.Cpu, groesse.Cpu);
}

void Malen()
{
  TKivERPMailListe l;
  l.SetClock(FesteUhr());
  l.resize(1000, 900);
  l.SetEintraege(Eintraege(2000, 150), true);
  l.SelectSingle(3);
  QImage img(1000, 900, QImage::Format_ARGB32_Premultiplied);
  l.render(&img);  // warm caches: fonts, emoji runs, avatars
  const Zeit z = Beste(9, [] {}, [&] { l.render(&img); });
  // The peer paints the same 2,000 rows as list items.
  QListView v;
  v.resize(1000, 900);
  QStandardItemModel m;
  const auto e = Eintraege(2000, 150);
  for (const auto &x : e)
    m.appendRow(new QStandardItem(x.FromName + QStringLiteral("  ") + x.Subject));
  v.setModel(&m);
  QImage pimg(1000, 900, QImage::Format_ARGB32_Premultiplied);
  v.render(&pimg);
  const Zeit p = Beste(9, [] {}, [&] { v.render(&pimg); });
  std::printf("full repaint 1000 x 900, emoji subjects: %.2f ms wall, %.2f ms cpu (budget 8 ms); QListView peer %.2f "
              "ms, ratio %.2f\n",
              z.Wand, z.Cpu, p.Wand, z.Wand / p.Wand);
}

void Vorschau()
{
  auto mess = [](const QString &AText) {
    QString r;
    const Zeit z = Beste(3, [] {}, [&] { r = TKivERPMailListe::CleanPreview(AText); });
    return z.Cpu;
  };
  const QString lt1 = QString(1 << 20, u'<');
  const QString lt2 = QString(2 << 20, u'<');
  QString ent1, ent2;
  for (int i = 0; i < 100000; ++i)
    ent1 += QStringLiteral("&amp;amp;");
  ent2 = ent1 + ent1;
  const double a = mess(lt1), b = mess(lt2), c = mess(ent1), d = mess(ent2);
  std::printf("CleanPreview: 1 MB of '<' %.2f ms cpu, 2 MB %.2f ms (ratio %.2f); 10^5 entities %.2f ms, 2x10^5 %.2f ms "
              "(ratio %.2f)\n",
              a, b, b / a, c, d, d / c);
}

int Speicher(int N)
{
  const double vor = ProcMb("VmRSS");
  const double hwmVor = ProcMb("VmHWM");
  {
    TKivERPMailListe l;
    l.SetClock(FesteUhr());
    l.resize(1000, 900);
    l.SetEintraege(Eintraege(N, 500), true);
    QImage img(1000, 900, QImage::Format_ARGB32_Premultiplied);
    l.render(&img);
    std::printf("memory %d entries with a painted frame: peak resident growth %.1f MB (from %.1f MB, peak before "
                "%.1f MB)%s\n",
                N, ProcMb("VmHWM") - vor, vor, hwmVor, N == 10000 ? " (at most 100 MB)" : "");
  }
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  if (argc > 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String("speicher"))
    return Speicher(QString::fromLocal8Bit(argv[2]).toInt());
  for (int n : {10000, 40000}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("speicher"), QString::number(n)});
    p.waitForFinished(-1);
  }
  Teile();
  double zehn = 0;
  for (bool g : {false, true}) {
    zehn = 0;
    Bauen(10000, g, zehn);
    Bauen(40000, g, zehn);
  }
  Malen();
  Vorschau();
  return 0;
}
