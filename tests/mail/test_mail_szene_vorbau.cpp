// The message job's last step off the UI thread: the document's background colour remembered for
// the very text the viewer is given, and the scene built into the shared cache at the viewer's
// document width, so that showing the message neither scans the text nor builds the scene there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

#include "controls/kivERP.MailView.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/scene/kivHtml.SceneBackground.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/viewer/uHtmlViewer.h"
#include "mail/uERPMailBindung.Teile.h"
#include "mail/uERPMailBindung.h"
#include "platform/rtl/Exception.h"

using namespace kivHtml;

// Named, as the unity build puts several test files into one translation unit.
namespace szenevorbau {

QString HtmlWurzel()
{
  // The mail tests' folder is known by a file in it; the HTML fixtures lie beside it.
  return QFileInfo(QString::fromUtf8(KIV_MAIL_DATUM_PEER)).dir().absoluteFilePath(QStringLiteral("../html"));
}

QString Lesen(const QString &APfad)
{
  QFile f(APfad);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A copy with data of its own: the memo must not know it, so the colour is worked out afresh.
QString Eigene(const QString &A) { return QString(A.constData(), A.size()); }

bool Warten(const std::function<bool()> &ABis, int AMs = 60000)
{
  QElapsedTimer t;
  t.start();
  while (!ABis()) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

bool SzeneFertig(THtmlViewerViewport *AV)
{
  return AV->LoadingText().isEmpty() && !AV->Items().isEmpty() && !AV->DeferredRefineQueued() &&
         !AV->SceneUsesDeferredContentPlaceholders() && !AV->DeferredExactRefineQueued() && !AV->PendingImageLayoutRefresh() &&
         AV->DocumentLifecyclePhase() == THtmlDocumentLifecyclePhase::hdlpComplete;
}

} // namespace szenevorbau

using namespace szenevorbau;

TEST(MailSzeneVorbau, HintergrundGedaechtnisKenntNurDenselbenText)
{
  const QString rot = QStringLiteral("<body bgcolor=\"#ff0000\"><p>x</p></body>");
  const QString blau = QStringLiteral("<body bgcolor=\"#0000ff\"><p>x</p></body>");
  const QString gemerkt = Eigene(rot);
  EXPECT_EQ(RememberDocumentBodyBackgroundColor(gemerkt), 0xFFFF0000u);

  // A copy shares the data and is found; a copy changed afterwards has data of its own.
  QString kopie = gemerkt;
  EXPECT_EQ(DocumentBodyBackgroundColor(kopie), 0xFFFF0000u);
  kopie.replace(QStringLiteral("ff0000"), QStringLiteral("00ff00"));
  EXPECT_EQ(DocumentBodyBackgroundColor(kopie), 0xFF00FF00u);
  EXPECT_EQ(DocumentBodyBackgroundColor(gemerkt), 0xFFFF0000u);

  // A string over raw data is never remembered: the buffer may hold other text later.
  std::vector<char16_t> puffer(rot.size());
  std::copy(rot.utf16(), rot.utf16() + rot.size(), puffer.begin());
  const QString roh = QString::fromRawData(reinterpret_cast<const QChar *>(puffer.data()), qsizetype(puffer.size()));
  EXPECT_EQ(RememberDocumentBodyBackgroundColor(roh), 0xFFFF0000u);
  std::copy(blau.utf16(), blau.utf16() + blau.size(), puffer.begin());
  EXPECT_EQ(DocumentBodyBackgroundColor(QString::fromRawData(reinterpret_cast<const QChar *>(puffer.data()), qsizetype(puffer.size()))),
            0xFF0000FFu);

  // Pushed out by later texts, the text is scanned again with the same answer.
  std::vector<QString> spaeter;
  for (int i = 0; i <= KHtmlBodyBackgroundMemoEntries; ++i) {
    spaeter.push_back(QStringLiteral("<body style=\"background:#0000%1\">y</body>").arg(i + 16, 2, 16, QLatin1Char('0')));
    EXPECT_EQ(RememberDocumentBodyBackgroundColor(spaeter.back()), 0xFF000000u | uint32_t(i + 16));
  }
  EXPECT_EQ(DocumentBodyBackgroundColor(gemerkt), 0xFFFF0000u);
  for (int i = 0; i <= KHtmlBodyBackgroundMemoEntries; ++i)
    EXPECT_EQ(DocumentBodyBackgroundColor(spaeter[size_t(i)]), 0xFF000000u | uint32_t(i + 16)) << i;
}

// Every HTML fixture, prepared on another thread as the message job does: the colour the viewer
// is given for the prepared text is the one a scan of that text finds.
TEST(MailSzeneVorbau, HintergrundWieDerScanAufAllenFixtures)
{
  QStringList pfade;
  QDirIterator it(HtmlWurzel(), {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    pfade << it.next();
  pfade.sort();
  ASSERT_GE(pfade.size(), 100);
  std::vector<THtmlPreparedDocument> docs(size_t(pfade.size()));
  std::thread pool([&] {
    for (qsizetype i = 0; i < pfade.size(); ++i) {
      docs[size_t(i)] = PrepareHtmlDocumentForWidth(Lesen(pfade[i]), 600);
      MailSzeneVorbauen(docs[size_t(i)], 0);
    }
  });
  pool.join();
  int farbig = 0;
  for (qsizetype i = 0; i < pfade.size(); ++i) {
    const THtmlPreparedDocument &d = docs[size_t(i)];
    const TAlphaColor erwartet = ResolveDocumentBodyBackgroundColor(Eigene(d.PreparedHtml));
    EXPECT_EQ(DocumentBodyBackgroundColor(d.PreparedHtml), erwartet) << pfade[i].toStdString();
    farbig += erwartet != KHtmlNoBackgroundColor ? 1 : 0;
  }
  // The fixtures hold documents with a background of their own, so the comparison sees colours.
  EXPECT_GE(farbig, 5);
}

// The view given a message whose scene was built beforehand shows it at once (no loading text, no
// build on the UI thread) and paints what it paints after building the scene itself.
TEST(MailSzeneVorbau, VorgebauteSzeneWirdGenommenUndMaltGleich)
{
  if (!IsHtmlViewerInitialized())
    InitializeHtmlViewer();
  const QString html = Lesen(HtmlWurzel() + QStringLiteral("/viewer/fixtures/newsletter_viewer.html"));
  ASSERT_GT(html.size(), 4095);  // heavy enough that the viewer builds its scene later on its own
  TKivERPMailView view;
  view.resize(1200, 820);
  view.show();
  std::unique_ptr<IERPMailAnsicht> ansicht = ERPMailAnsichtFuer(&view);
  THtmlViewerViewport *vp = view.Viewer()->Viewport();
  TERPMailKopf kopf;
  kopf.Id = QStringLiteral("m1");
  kopf.Betreff = QStringLiteral("Newsletter");

  QList<float> hoehen;
  auto zeigen = [&](bool AVorbauen) {
    ansicht->ShowLoading(QStringLiteral("..."));
    ClearSharedSceneCaches();
    const float breite = ansicht->ViewerBreite();
    const float szene = ansicht->SzenenBreite();
    THtmlPreparedDocument doc;
    std::thread pool([&] {
      doc = PrepareHtmlDocumentForWidth(html, breite);
      MailSzeneVorbauen(doc, AVorbauen ? szene : 0);
    });
    pool.join();
    ansicht->ShowMessage(kopf, {}, doc, false);
    const bool sofort = szenevorbau::SzeneFertig(vp);
    EXPECT_TRUE(szenevorbau::Warten([&] { return szenevorbau::SzeneFertig(vp); }));
    // The scroll bar follows the document's height through the event queue.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    hoehen << vp->GetDocumentHeight();
    view.repaint();
    return std::make_pair(sofort, view.Viewer()->grab().toImage());
  };
  const auto [selbstSofort, selbst] = zeigen(false);
  const auto [vorSofort, vor] = zeigen(true);
  EXPECT_FALSE(selbstSofort);  // the viewer showed its loading text and built the scene later
  EXPECT_TRUE(vorSofort);
  QDir().mkpath(QString::fromUtf8(KIV_MAIL_ARTEFACTS_DIR));
  selbst.save(QString::fromUtf8(KIV_MAIL_ARTEFACTS_DIR) + QStringLiteral("/szene-selbst.png"));
  EXPECT_EQ(hoehen.value(0), hoehen.value(1));
  ASSERT_EQ(selbst.size(), vor.size());
  vor.save(QString::fromUtf8(KIV_MAIL_ARTEFACTS_DIR) + QStringLiteral("/szene-vorgebaut.png"));
  EXPECT_TRUE(selbst == vor);
}

// The inline pictures are files when the scene is built: they are decoded first, so the scene
// knows their sizes and the view queues no load whose arrival would repaint it on the UI thread.
// A file outside the mail pictures' folder is not read.
TEST(MailSzeneVorbau, InlineBilderSindVorDerSzeneDekodiert)
{
  if (!IsHtmlViewerInitialized())
    InitializeHtmlViewer();
  const QString wurzel = kivMail::MailBilderWurzel();
  const QString ordner = kivMail::MailBilderOrdner(QStringLiteral("szene-vorbau-bilder"));
  ASSERT_FALSE(wurzel.isEmpty());
  ASSERT_FALSE(ordner.isEmpty());
  SharedBrowserResourceLoader().RegisterTrustedLocalRoot(wurzel);
  QTemporaryDir fremd;
  QImage bild(30, 20, QImage::Format_ARGB32);
  bild.fill(Qt::red);
  const QString innen = ordner + QStringLiteral("/a.png"), aussen = fremd.filePath(QStringLiteral("b.png"));
  ASSERT_TRUE(bild.save(innen));
  ASSERT_TRUE(bild.save(aussen));
  const QString urlInnen = QUrl::fromLocalFile(innen).toString(), urlAussen = QUrl::fromLocalFile(aussen).toString();
  const QString html = QStringLiteral("<p>Hallo</p><p><img src=\"%1\" width=\"30\" height=\"20\"> <img src=\"%2\"></p>")
                           .arg(urlInnen, urlAussen);
  THtmlPreparedDocument doc;
  std::thread pool([&] {
    doc = PrepareHtmlDocumentForWidth(html, 600);
    MailSzeneVorbauen(doc, 580);
  });
  pool.join();
  QImage gelesen;
  QSizeF groesse;
  {
    THtmlImageLock sperre;
    ASSERT_TRUE(TryGetDecodedBitmap(sperre, NormalizeImageUrlKey(urlInnen), gelesen));
    EXPECT_FALSE(TryGetDecodedBitmap(sperre, NormalizeImageUrlKey(urlAussen), gelesen));
  }
  ASSERT_TRUE(TryGetImageNaturalSize(NormalizeImageUrlKey(urlInnen), groesse));
  EXPECT_EQ(groesse, QSizeF(30, 20));
  EXPECT_FALSE(TryGetImageNaturalSize(NormalizeImageUrlKey(urlAussen), groesse));
  QFile::remove(innen);
}

// The scene of a large newsletter is built after the message job, with the message lock
// released: a mail selected meanwhile does not wait seconds for the scene of the one before. The
// first job's late step waits for the second job, which needs the lock; held over the step, the
// lock would make it wait its whole time-out. A failing late step ends as a failed job.
TEST(MailSzeneVorbau, SzeneWirdOhneNachrichtenSperreGebaut)
{
  if (!IsHtmlViewerInitialized())
    InitializeHtmlViewer();
  TKivERPMailView view;
  TERPMailBindung bindung(nullptr, &view);
  std::atomic<bool> zweiterLief{false}, ersterSahIhn{false};
  int fertig = 0, fehler = 0;
  bindung.ImHintergrund([] {}, [&] { ++fertig; }, &MailNachrichtSperre(), [&] { ++fehler; },
                        [&] {
                          QElapsedTimer t;
                          t.start();
                          while (!zweiterLief.load() && t.elapsed() < 10000)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                          ersterSahIhn = zweiterLief.load();
                        });
  bindung.ImHintergrund([&] { zweiterLief = true; }, [&] { ++fertig; }, &MailNachrichtSperre(), [&] { ++fehler; });
  ASSERT_TRUE(szenevorbau::Warten([&] { return fertig + fehler == 2; }));
  EXPECT_TRUE(ersterSahIhn.load());
  EXPECT_EQ(fertig, 2);

  bool spaeterGelaufen = false;
  bindung.ImHintergrund([] {}, [&] { ++fertig; }, &MailNachrichtSperre(), [&] { ++fehler; },
                        [] { throw Exception(QStringLiteral("Szene")); });
  bindung.ImHintergrund([] { throw Exception(QStringLiteral("Auftrag")); }, [&] { ++fertig; }, &MailNachrichtSperre(),
                        [&] { ++fehler; }, [&] { spaeterGelaufen = true; });
  ASSERT_TRUE(szenevorbau::Warten([&] { return fertig + fehler == 4; }));
  EXPECT_EQ(fertig, 2);
  EXPECT_EQ(fehler, 2);
  EXPECT_FALSE(spaeterGelaufen);  // skipped after a failed job
}
