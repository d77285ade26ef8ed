// The mail view composite, the part of showing a mail that happens on the UI thread:
//  - a prepared 200 KB newsletter with 10 inline pictures (files under a trusted folder, as the
//    binding writes them) from ShowMessage to the painted view with its pictures, uncached
//    (fresh pictures each round) and cached (the same mail again): budget 400 / 100 ms for the
//    whole road, of which this is the view's share;
//  - a page of 50 mails from SetItems to painted rows (budget 100 ms);
//  - peak resident growth, each in a process of its own: a shown 1 MB newsletter (prepared on
//    this thread, shown, painted; at most 200 MB) and a 10,000-mail folder in the view's list
//    (at most 100 MB).
// Wall time and the best of several rounds count. Run with QT_QPA_PLATFORM=offscreen; pin with
// taskset -c N on a busy machine.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "../common/kivBenchNewsletter.h"
#include "controls/kivERP.MailView.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/viewer/uHtmlViewer.h"

namespace {

double MailViewProcMb(const char *AFeld)
{
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string key = std::string(AFeld) + ":";
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0)
      return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}

bool MailViewBenchWarten(const std::function<bool()> &AFertig, int AMs = 20000)
{
  QElapsedTimer t;
  t.start();
  while (!AFertig()) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return true;
}

void MailViewMalen(TKivERPMailView &AView, QImage &ABild)
{
  QPainter p(&ABild);
  AView.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
}

QRgb MailViewBildFarbe(int ABild, int ARunde) { return QColor::fromHsv((ABild * 36 + ARunde * 7) % 360, 160, 200).rgb(); }

// Paints the view and looks for the first inline picture's colour in the viewer: the mail is
// painted with its pictures once it is there.
bool MailViewBildGemalt(TKivERPMailView &AView, QImage &ABild, QRgb AFarbe)
{
  ABild.fill(Qt::white);
  MailViewMalen(AView, ABild);
  const QRect r(AView.Viewer()->mapTo(&AView, QPoint(0, 0)), AView.Viewer()->size());
  int n = 0;
  for (int y = r.top(); y < r.bottom(); y += 4)
    for (int x = r.left(); x < r.right(); x += 4)
      if ((ABild.pixel(x, y) | 0xFF000000u) == (AFarbe | 0xFF000000u) && ++n > 50)
        return true;
  return false;
}

TKivERPMailKopf MailViewBenchKopf(const QString &AId)
{
  TKivERPMailKopf k;
  k.Id = AId;
  k.Betreff = QStringLiteral("Herbstaktion");
  k.Von = QStringLiteral("Shop Newsletter");
  k.VonAdresse = QStringLiteral("news@shop.example.com");
  k.An = QStringLiteral("einkauf@muster.example");
  k.Datum = QStringLiteral("16.12.2026 09:14");
  k.PartnerChip = true;
  k.PartnerNummer = QStringLiteral("L-100");
  k.PartnerName = QStringLiteral("Shop Example GmbH");
  return k;
}

// A newsletter of about AUnits code units with ABilder inline pictures written into AOrdner.
QString MailViewNewsletter(const QString &AOrdner, qsizetype AUnits, int ABilder, int ARunde)
{
  QString html = KivBenchNewsletter(QString(KIV_MAILVIEW_NEWSLETTER_DIR), AUnits);
  QString bilder;
  for (int i = 0; i < ABilder; ++i) {
    QImage img(300, 120, QImage::Format_RGB32);
    img.fill(MailViewBildFarbe(i, ARunde));
    const QString pfad = AOrdner + QStringLiteral("/r%1-bild%2.png").arg(ARunde).arg(i);
    img.save(pfad, "PNG");
    bilder += QStringLiteral("<img src=\"%1\" width=\"300\" height=\"120\"> ").arg(QUrl::fromLocalFile(pfad).toString());
  }
  const qsizetype body = html.indexOf(QLatin1String("<body"));
  const qsizetype auf = body < 0 ? 0 : html.indexOf(u'>', body) + 1;
  html.insert(auf, QStringLiteral("<div>") + bilder + QStringLiteral("</div>"));
  return html;
}

TKivERPMailItems MailViewBenchItems(int AAnzahl)
{
  TKivERPMailItems items;
  items.reserve(size_t(AAnzahl));
  for (int i = 0; i < AAnzahl; ++i) {
    TKivERPMailItem it;
    it.Id = QStringLiteral("m%1").arg(i);
    it.Von = QStringLiteral("Absender %1").arg(i % 97);
    it.VonAdresse = QStringLiteral("absender%1@example.com").arg(i % 97);
    it.Betreff = QStringLiteral("Betreff der Nachricht Nummer %1 mit etwas Text").arg(i);
    it.Vorschau = QString(150, QLatin1Char('v'));
    it.EmpfangenUtc = 46000 + i / 40.0;
    it.Ungelesen = i % 5 == 0;
    it.GroesseBytes = 1000 + i;
    items.push_back(it);
  }
  return items;
}

int Speicher(const QString &AWas)
{
  kivHtml::THtmlViewerLifetime viewerLeben;
  QTemporaryDir ordner;
  kivHtml::SharedBrowserResourceLoader().RegisterTrustedLocalRoot(QDir(ordner.path()).canonicalPath());
  TKivERPMailView v;
  v.resize(1600, 1000);
  v.show();
  QImage bild(v.size(), QImage::Format_ARGB32_Premultiplied);
  MailViewMalen(v, bild);
  QCoreApplication::processEvents();
  const double vorher = MailViewProcMb("VmRSS");
  if (AWas == QLatin1String("newsletter")) {
    const QString html = MailViewNewsletter(QDir(ordner.path()).canonicalPath(), 1 << 20, 10, 0);
    const kivHtml::THtmlPreparedDocument doc = kivHtml::PrepareHtmlDocumentForWidth(html, float(v.ViewerBreite()));
    v.ShowMessage(MailViewBenchKopf(QStringLiteral("m1")), {}, doc, true);
    if (!MailViewBenchWarten([&] { return MailViewBildGemalt(v, bild, MailViewBildFarbe(0, 0)); }))
      std::printf("newsletter: pictures not painted within 20 s\n");
  } else {
    v.SetItems(MailViewBenchItems(10000), false);
  }
  MailViewMalen(v, bild);
  QCoreApplication::processEvents();
  const double spitze = MailViewProcMb("VmHWM");
  std::printf("%s: peak resident growth %.1f MB (resident before %.1f MB, peak %.1f MB)\n", qPrintable(AWas),
              spitze - vorher, vorher, spitze);
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 3 && args[1] == QLatin1String("speicher"))
    return Speicher(args[2]);
  const int runden = std::max(3, qEnvironmentVariableIntValue("KIV_BENCH_ROUNDS"));
  kivHtml::THtmlViewerLifetime viewerLeben;

  QTemporaryDir ordner;
  const QString pfad = QDir(ordner.path()).canonicalPath();
  kivHtml::SharedBrowserResourceLoader().RegisterTrustedLocalRoot(pfad);
  TKivERPMailView v;
  v.resize(1600, 1000);
  v.show();
  QImage bild(v.size(), QImage::Format_ARGB32_Premultiplied);
  MailViewMalen(v, bild);

  // A 200 KB newsletter with 10 fresh pictures: show and paint until the pictures are in.
  double ungecached = 1e9, gecached = 1e9, vorbereiten = 1e9;
  for (int r = 0; r < runden; ++r) {
    const QString html = MailViewNewsletter(pfad, 100 * 1024, 10, r + 1);  // 200 KB of UTF-16
    QElapsedTimer t;
    t.start();
    const kivHtml::THtmlPreparedDocument doc = kivHtml::PrepareHtmlDocumentForWidth(html, float(v.ViewerBreite()));
    vorbereiten = std::min(vorbereiten, t.nsecsElapsed() / 1e6);
    t.restart();
    v.ShowMessage(MailViewBenchKopf(QStringLiteral("n%1").arg(r)), {}, doc, true);
    if (!MailViewBenchWarten([&] { return MailViewBildGemalt(v, bild, MailViewBildFarbe(0, r + 1)); }))
      std::printf("round %d: pictures not painted within 20 s\n", r);
    ungecached = std::min(ungecached, t.nsecsElapsed() / 1e6);
    // The same mail again: prepared document and pictures cached.
    v.ShowLoading(QString());
    t.restart();
    const kivHtml::THtmlPreparedDocument nochmal = kivHtml::PrepareHtmlDocumentForWidth(html, float(v.ViewerBreite()));
    v.ShowMessage(MailViewBenchKopf(QStringLiteral("n%1").arg(r)), {}, nochmal, true);
    MailViewBenchWarten([&] { return MailViewBildGemalt(v, bild, MailViewBildFarbe(0, r + 1)); });
    gecached = std::min(gecached, t.nsecsElapsed() / 1e6);
  }
  std::printf("newsletter 200 KB, 10 inline pictures: prepare %.1f ms (on the binding's pool thread), "
              "show to painted with its pictures %.1f ms; again (cached) prepare+show+paint %.1f ms "
              "(painted checked by rendering the view, one render is part of each figure)\n",
              vorbereiten, ungecached, gecached);

  // A page of 50 mails to painted rows.
  const TKivERPMailItems seite = MailViewBenchItems(50);
  double liste = 1e9;
  for (int r = 0; r < runden * 3; ++r) {
    v.Clear();
    MailViewMalen(v, bild);
    QElapsedTimer t;
    t.start();
    v.SetItems(seite, true);
    MailViewMalen(v, bild);
    liste = std::min(liste, t.nsecsElapsed() / 1e6);
  }
  std::printf("page of 50 to painted rows: %.2f ms (budget 100 ms)\n", liste);
  std::printf("peak resident so far %.1f MB\n", MailViewProcMb("VmHWM"));

  for (const char *was : {"newsletter", "liste"}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("speicher"), QString::fromLatin1(was)});
    p.waitForFinished(120000);
  }
  return 0;
}
