// The text field's HTML preview in the real viewer (shown only for HTML values, never fetching
// remote pictures: an image server on loopback counts requests), its rights, and the linear text
// routines over 10 MB values built to make a quadratic scan hang.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QtTest/QTest>

#include <functional>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Memo.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/uERPTextDialog.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/resources/kivResourceTestServer.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include <nlohmann/json.hpp>

namespace {

const QString kTfCrLf = QStringLiteral("\r\n");

void TextfeldWarten(int AMs)
{
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < AMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

class TextfeldVorschau : public ::testing::Test {
protected:
  void SetUp() override
  {
    kivHtml::InstallHtmlQtTextMeasurer();
    FAlt = kivHtml::SharedBrowserResourceLoader().Settings();
    kivHtml::THtmlBrowserLoaderSettings s = FAlt;
    // The server is on loopback; with private hosts refused the test below would pass for the
    // wrong reason.
    s.AllowPrivateHosts = true;
    kivHtml::SharedBrowserResourceLoader().SetSettings(s);
    kivHtml::SharedBrowserResourceLoader().ClearCache();
    FViewer = std::make_unique<kivHtml::THtmlViewerLifetime>();
    QImage bild(16, 16, QImage::Format_ARGB32);
    bild.fill(qRgb(255, 0, 0));
    QByteArray png;
    QBuffer puffer(&png);
    puffer.open(QIODevice::WriteOnly);
    bild.save(&puffer, "PNG");
    FServer.Static("/zaehler.png", png.toStdString());
  }
  void TearDown() override
  {
    FViewer.reset();
    kivHtml::SharedBrowserResourceLoader().SetSettings(FAlt);
    kivHtml::SharedBrowserResourceLoader().ClearCache();
    ERPRechtPruefer = nullptr;
  }
  QString Newsletter() const
  {
    return QStringLiteral("<p>Angebot</p><img src=\"%1\" width=\"16\" height=\"16\"><p>Ende</p>")
        .arg(FServer.Url("/zaehler.png"));
  }

  kivResourceTest::TResourceServer FServer;
  kivHtml::THtmlBrowserLoaderSettings FAlt;
  std::unique_ptr<kivHtml::THtmlViewerLifetime> FViewer;
};

TEST_F(TextfeldVorschau, ViewerNurFuerHtml)
{
  TKivERPTextfeld f;
  f.resize(400, 90);
  f.show();
  ASSERT_NE(f.Viewer(), nullptr);
  EXPECT_FALSE(f.Viewer()->isVisible());
  EXPECT_TRUE(f.Memo()->isVisible());

  struct Schritt {
    const char *Name;
    std::function<void()> Aktion;
    bool Viewer;
  } schritte[] = {
      {"HTML", [&] { f.SetWert(QStringLiteral("<p>Hallo <b>Welt</b></p>")); }, true},
      {"Klartext", [&] { f.SetWert(QStringLiteral("Hallo\r\nWelt")); }, false},
      {"Klartext mit Zeichen", [&] { f.SetWert(QStringLiteral("a < b & c > d")); }, false},
      {"wieder HTML", [&] { f.SetWert(QStringLiteral("<div>x</div>")); }, true},
      {"Vorschau aus", [&] { f.SetHtmlVorschau(false); }, false},
      {"Vorschau an", [&] { f.SetHtmlVorschau(true); }, true},
      {"leer", [&] { f.SetWert(QString()); }, false},
  };
  for (const Schritt &s : schritte) {
    SCOPED_TRACE(s.Name);
    s.Aktion();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.Viewer()->isVisible(), s.Viewer);
    EXPECT_EQ(f.Memo()->isVisible(), !s.Viewer);
    EXPECT_EQ(f.HtmlModus(), s.Viewer);
    if (s.Viewer) {
      // The viewer shows the preview (in the wrapper's font) and its text.
      EXPECT_TRUE(f.Viewer()->Html().contains(u"font-family:Segoe UI,Arial,sans-serif;font-size:10pt"));
      EXPECT_EQ(f.Viewer()->DocumentText().simplified(), TKivERPTextfeld::AlsText(f.Wert()).simplified());
    } else {
      EXPECT_TRUE(f.VorschauHtml().isEmpty());
    }
    // The memo always carries the plain text.
    QString memo = f.Memo()->toPlainText();
    memo.replace(QLatin1Char('\n'), kTfCrLf);
    EXPECT_EQ(memo, TKivERPTextfeld::AlsText(f.Wert()));
  }
  // The preview is read-only.
  f.SetWert(QStringLiteral("<p>fest</p>"));
  EXPECT_FALSE(f.Viewer()->Editable());
}

// A record text pasted from a newsletter must not call its pictures when the mask shows it; the
// same document in a viewer that allows remote images does (so the count can tell).
TEST_F(TextfeldVorschau, KeineEntferntenBilder)
{
  TKivERPTextfeld f;
  f.resize(400, 200);
  f.show();
  f.SetWert(Newsletter());
  ASSERT_TRUE(f.Viewer()->isVisible());
  EXPECT_FALSE(f.Viewer()->AllowRemoteImages());
  (void)f.Viewer()->BuildSceneDumpJson();
  TextfeldWarten(800);
  EXPECT_EQ(FServer.Total(), 0);

  kivHtml::THtmlViewer gegenprobe;
  gegenprobe.resize(400, 200);
  gegenprobe.SetAllowRemoteImages(true);
  gegenprobe.show();
  gegenprobe.LoadHtml(f.VorschauHtml());
  gegenprobe.LoadRemoteImages();
  QElapsedTimer t;
  t.start();
  while (FServer.Count("/zaehler.png") == 0 && t.elapsed() < 8000)
    TextfeldWarten(20);
  EXPECT_GE(FServer.Count("/zaehler.png"), 1);
}

TEST(Textfeld, Rechte)
{
  struct Fall {
    const char *Name;
    QString Recht;
    TKivERPRechteModus Modus;
    bool Gewaehrt;
    bool Sichtbar, Aktiv;
  } faelle[] = {
      {"verweigert, verbergen", QStringLiteral("kunden:bearbeiten"), TKivERPRechteModus::rmVerbergen, false, false, true},
      {"verweigert, deaktivieren", QStringLiteral("kunden:bearbeiten"), TKivERPRechteModus::rmDeaktivieren, false, true,
       false},
      {"gewährt", QStringLiteral("kunden:bearbeiten"), TKivERPRechteModus::rmVerbergen, true, true, true},
      {"kein Recht nötig", QString(), TKivERPRechteModus::rmVerbergen, false, true, true},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Name);
    QStringList gefragt;
    ERPRechtPruefer = [&](const QString &ARecht) {
      gefragt << ARecht;
      return f.Gewaehrt;
    };
    QWidget eltern;
    auto *t = new TKivERPTextfeld(&eltern);
    eltern.show();
    t->SetERPRecht(f.Recht);
    t->SetERPRechteModus(f.Modus);
    IKivERPControl *c = t;
    EXPECT_EQ(c->ERPGetRecht(), f.Recht);
    c->ERPAnwenden();
    EXPECT_EQ(t->isVisible(), f.Sichtbar);
    EXPECT_EQ(t->isEnabled(), f.Aktiv);
    if (!f.Recht.isEmpty())
      EXPECT_TRUE(gefragt.contains(f.Recht));
    ERPRechtPruefer = nullptr;
  }
  // The default mode hides.
  EXPECT_EQ(TKivERPTextfeld().ERPRechteModus(), TKivERPRechteModus::rmVerbergen);
}

// Values built so that a scan that searches ahead from every position, or repeats a replacement
// until nothing is left, would take hours at 10 MB; each must come back whole and right.
TEST(Textfeld, ZehnMegabyteLinear)
{
  constexpr qsizetype kN = 10 * 1024 * 1024;
  // Thousands of bare "&" inside HTML: no ";" anywhere.
  {
    const QString wert = QStringLiteral("<p>") + QString(kN, QLatin1Char('&')) + QStringLiteral("</p>");
    const QString text = TKivERPTextfeld::AlsText(wert);
    ASSERT_EQ(text.size(), kN);
    EXPECT_EQ(text.count(QLatin1Char('&')), kN);
  }
  // "&" every few characters with a far-away ";".
  {
    QString wert = QStringLiteral("<div>");
    wert.reserve(kN + 16);
    while (wert.size() < kN)
      wert += QStringLiteral("&ab ");
    wert += QStringLiteral("&amp;</div>");
    const QString text = TKivERPTextfeld::AlsText(wert);
    EXPECT_TRUE(text.endsWith(u"&ab &"));
    EXPECT_EQ(text.size(), wert.size() - 5 - 10);
  }
  // A long run of line breaks shrinks to one empty line.
  {
    QString wert = QStringLiteral("<p>a</p>");
    wert.reserve(kN + 16);
    while (wert.size() < kN)
      wert += QStringLiteral("<br>");
    wert += QStringLiteral("b");
    EXPECT_EQ(TKivERPTextfeld::AlsText(wert), QStringLiteral("a") + kTfCrLf + kTfCrLf + QStringLiteral("b"));
  }
  // One "<" without ">": the rest is one unclosed tag.
  {
    const QString wert = QStringLiteral("<p>x</p><") + QString(kN, QLatin1Char('a'));
    EXPECT_EQ(TKivERPTextfeld::AlsText(wert), QStringLiteral("x"));
  }
  // IstHtml and TextAlsHtmlAbsaetze over 10 MB of "<" that never form a marker, and of lines.
  {
    QString spitz;
    spitz.reserve(kN);
    while (spitz.size() < kN)
      spitz += QStringLiteral("<q<t<");
    EXPECT_FALSE(TKivERPTextfeld::IstHtml(spitz));
    const QString absaetze = TextAlsHtmlAbsaetze(spitz);
    EXPECT_TRUE(absaetze.startsWith(u"<p>&lt;q&lt;t&lt;"));
    EXPECT_EQ(absaetze.count(u"&lt;"), spitz.count(QLatin1Char('<')));
    EXPECT_TRUE(TKivERPTextfeld::IstHtml(spitz + QStringLiteral("<STRONG>")));
  }
  {
    QString zeilen;
    zeilen.reserve(kN);
    while (zeilen.size() < kN)
      zeilen += QStringLiteral("Zeile\r\n\r\n");
    const QString absaetze = TextAlsHtmlAbsaetze(zeilen);
    const qsizetype n = zeilen.count(u"Zeile");
    EXPECT_EQ(absaetze.count(u"<p>Zeile</p>"), n);
    EXPECT_EQ(absaetze.count(u"<p>&nbsp;</p>"), n + 1);
  }
}

TEST(Textfeld, IstHtmlMarken)
{
  struct Fall {
    const char *Wert;
    bool Html;
  } faelle[] = {
      {"<p>x</p>", true},      {"<PRE>x</PRE>", true}, {"x<Br/>y", true},        {"<b>fett</b>", true},
      {"<B class=x>", false},  {"<i>k</i>", true},     {"<img src=x>", false},   {"a < b > c", false},
      {"<SPAN>", true},        {"<", false},           {"<strongly>", true},     {"< p>", false},
      {"text <ol", true},      {"<tab", false},        {"<table", true},         {"", false},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(TKivERPTextfeld::IstHtml(QString::fromUtf8(f.Wert)), f.Html) << f.Wert;
}

} // namespace
