// A scripted run of the real rich-text dialog, offscreen: every format is chosen through the
// dialog's own toolbar (its buttons clicked, its combo boxes opened and an item taken with the
// keys, the link prompt answered through the dialog recorder), the text applied with Ctrl+S, and
// the HTML the dialog hands back is read by headless Chromium: the browser must see the meaning
// the buttons promised, and nothing of one format may leak onto another word.
#include <gtest/gtest.h>

#include "common/kivModal.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QToolButton>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <vector>

#include "controls/uERPDialog.h"
#include "controls/uERPTextDialog.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include "richedit/kivRichEditor.HtmlSurface.h"
#include "richedit/richedit_test_util.h"

namespace {

QString TextDialogPeerNodeDir()
{
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_CONTROLS_NODE_DIR),
                             QString::fromUtf8(KIV_CONTROLS_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/puppeteer-core/package.json"))
      return dir + "/tools";
  return {};
}

const char *const TextDialogPeerBrowser = "/usr/bin/chromium-headless-shell";

// What Chromium reads from the page (tests/controls/textdialog_peer.mjs).
QJsonObject TextDialogPeerLesen(const QString &AHtml, QString &AFehler)
{
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_CONTROLS_PEER_SCRIPT), TextDialogPeerNodeDir(),
                                      QString::fromLatin1(TextDialogPeerBrowser)});
  if (!node.waitForStarted()) {
    AFehler = QStringLiteral("node does not start");
    return {};
  }
  node.write(AHtml.toUtf8());
  node.closeWriteChannel();
  if (!node.waitForFinished(120000) || node.exitCode() != 0) {
    AFehler = QString::fromUtf8(node.readAllStandardError());
    return {};
  }
  return QJsonDocument::fromJson(node.readAllStandardOutput().trimmed()).object();
}

class TextDialogPeer : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (TextDialogPeerNodeDir().isEmpty() || !QFile::exists(QString::fromLatin1(TextDialogPeerBrowser)))
      GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
    kivHtml::InstallHtmlQtTextMeasurer();
    FViewer = std::make_unique<kivHtml::THtmlViewerLifetime>();
    ERPDialogProtokoll = [this](const QString &AArt, const QString &, const QString &AText) { FBoxen << AArt + u':' + AText; };
    ERPFrageAntwort = [](const QString &, const QString &) { return false; };
    ERPEingabeAntwort = [this](const QString &, const QString &, QString &AWert) {
      FVorgabe = AWert;
      AWert = QStringLiteral("https://kiv.example/hilfe?a=1&b=2");
      return true;
    };
  }
  void TearDown() override
  {
    ERPDialogProtokoll = nullptr;
    ERPFrageAntwort = nullptr;
    ERPEingabeAntwort = nullptr;
    FViewer.reset();
  }

  // The word selected as a user's drag would select it.
  static void Markieren(TERPTextDialog &D, const QString &AWort)
  {
    ASSERT_TRUE(D.Editor()->SetSelectionSourceRange(kivRichEditTest::RangeOf(*D.Editor()->DocumentModel(), AWort))) << AWort.toStdString();
  }
  // The caret right after the word.
  static void Dahinter(TERPTextDialog &D, const QString &AWort)
  {
    ASSERT_TRUE(D.Editor()->SetSelectionSourceRange(
        kivRichEditTest::CaretAt(*D.Editor()->DocumentModel(), AWort, int(AWort.size()))))
        << AWort.toStdString();
  }
  static void Klick(TERPTextDialog &D, const char *AName)
  {
    QToolButton *k = D.Knopf(QString::fromLatin1(AName));
    ASSERT_NE(k, nullptr) << AName;
    ASSERT_TRUE(k->isVisible() && k->isEnabled()) << AName;
    QTest::mouseClick(k, Qt::LeftButton);
  }
  // A click opens the box's list; the item is chosen with the arrow keys' result and Enter.
  static void Waehlen(QComboBox *ABox, int AIndex)
  {
    ASSERT_NE(ABox, nullptr);
    ASSERT_GE(AIndex, 0);
    QTest::mouseClick(ABox, Qt::LeftButton, {}, ABox->rect().center());
    QAbstractItemView *liste = ABox->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return liste->isVisible(); }, 5000)) << ABox->objectName().toStdString();
    liste->setCurrentIndex(ABox->model()->index(AIndex, 0));
    QTest::keyClick(liste, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !liste->isVisible(); }, 5000));
    ASSERT_EQ(ABox->currentIndex(), AIndex) << ABox->objectName().toStdString();
  }

  std::unique_ptr<kivHtml::THtmlViewerLifetime> FViewer;
  QStringList FBoxen;
  QString FVorgabe;
};

TEST_F(TextDialogPeer, ChromiumSiehtWasDieLeisteVersprach)
{
  // One paragraph per format, named after it, and an untouched one whose look is the page's default.
  const QStringList woerter = {"Schlicht", "Fett",  "Kursiv", "Unter",  "Durch", "Rot",  "Groesse", "Georgia", "Mitte",
                               "Punkt",    "Nummer", "Einzug", "Titel", "Zitat", "Tief", "Hoch",    "Verweis", "Linie",
                               "Tabelle"};
  QString html = QStringLiteral("<html><body>");
  for (const QString &w : woerter)
    html += QStringLiteral("<p>") + w + QStringLiteral("</p>");
  html += QStringLiteral("</body></html>");

  QString zwischendurch;
  bool lief = false;
  kivTest::WennModal<TERPTextDialog>([&](TERPTextDialog *d) {
    lief = true;
    // A run that stops on a failed step still closes the dialog, so the test ends.
    struct Zu {
      TERPTextDialog *D;
      ~Zu()
      {
        if (D->isVisible())
          D->done(-1);
      }
    } zu{d};
    const auto knopf = [&](const char *AWort, const char *AKnopf) {
      Markieren(*d, QString::fromLatin1(AWort));
      Klick(*d, AKnopf);
    };
    knopf("Fett", "btnFett");
    knopf("Kursiv", "btnKursiv");
    knopf("Unter", "btnUnterstrichen");
    knopf("Durch", "btnDurchgestrichen");
    Markieren(*d, QStringLiteral("Rot"));
    Waehlen(d->Farbe(), d->Farbe()->findData(QVariant::fromValue<uint>(0xFFFF0000u)));
    Markieren(*d, QStringLiteral("Groesse"));
    Waehlen(d->Groesse(), d->Groesse()->findText(QStringLiteral("11")));
    Markieren(*d, QStringLiteral("Georgia"));
    Waehlen(d->Schrift(), d->Schrift()->findText(QStringLiteral("Georgia")));
    knopf("Mitte", "btnZentriert");
    knopf("Punkt", "btnAufzaehlung");
    knopf("Nummer", "btnNummerierung");
    knopf("Einzug", "btnEinzugVergroessern");
    knopf("Titel", "btnUeberschrift1");
    knopf("Zitat", "btnZitat");
    knopf("Tief", "btnTiefgestellt");
    knopf("Hoch", "btnHochgestellt");
    knopf("Verweis", "btnLink");
    Dahinter(*d, QStringLiteral("Linie"));
    Klick(*d, "btnTrennlinie");
    Dahinter(*d, QStringLiteral("Tabelle"));
    Klick(*d, "btnTabelle");
    zwischendurch = d->Html();
    // Applied with the key, sent to whatever holds the focus in the dialog (the editor's canvas).
    QWidget *ziel = QApplication::focusWidget() && QApplication::focusWidget()->window() == d ? QApplication::focusWidget()
                                                                                             : static_cast<QWidget *>(d);
    QTest::keyClick(ziel, Qt::Key_S, Qt::ControlModifier);
  });
  QString text = html;
  ASSERT_TRUE(ERPTextBearbeiten(QStringLiteral("Notiz"), text));
  ASSERT_TRUE(lief);
  EXPECT_EQ(text, zwischendurch);
  // The link prompt asked once with its default; no other box showed (no refusal, no question).
  EXPECT_EQ(FBoxen, QStringList{QStringLiteral("eingabe:Adresse (URL):")});
  EXPECT_EQ(FVorgabe, u"https://");
  // The stored text is the export: no editor marker travels with it.
  EXPECT_FALSE(text.contains(u"data-kiv-editor-")) << text.toStdString();

  QString fehler;
  const QJsonObject gelesen = TextDialogPeerLesen(text, fehler);
  ASSERT_FALSE(gelesen.isEmpty()) << fehler.toStdString();
  SCOPED_TRACE(text.toStdString());
  const QJsonObject w = gelesen.value(u"words").toObject();
  const auto stil = [&](const char *AWort, const char *AEigenschaft) {
    return w.value(QLatin1String(AWort)).toObject().value(QLatin1String(AEigenschaft)).toString();
  };
  for (const QString &wort : woerter)
    EXPECT_TRUE(w.contains(wort)) << wort.toStdString() << " is gone";

  // The character formats: each word shows its own format and otherwise the page's default look
  // (read from the untouched word), so a format that spread to a neighbour fails here.
  struct Erwartet {
    const char *Wort;
    QMap<QString, QString> Anders; // the properties that differ from the untouched word
    QStringList Frei = {};         // properties the element itself changes (heading, sub, link)
  } erwartet[] = {
      {"Fett", {{"fontWeight", "700"}}},
      {"Kursiv", {{"fontStyle", "italic"}}},
      {"Unter", {{"decorations", "underline"}}},
      {"Durch", {{"decorations", "line-through"}}},
      {"Rot", {{"color", "rgb(255, 0, 0)"}}},
      {"Groesse", {{"fontSize", "15px"}}},
      {"Georgia", {{"fontFamily", "Georgia"}}},
      {"Mitte", {}},
      {"Punkt", {}},
      {"Nummer", {}},
      {"Einzug", {}},
      {"Titel", {}, {"fontWeight", "fontSize"}},
      {"Zitat", {}},
      {"Tief", {{"verticalAlign", "sub"}}, {"fontSize"}},
      {"Hoch", {{"verticalAlign", "super"}}, {"fontSize"}},
      {"Verweis", {}, {"color", "decorations"}},
      {"Linie", {}},
      {"Tabelle", {}},
  };
  const QStringList eigenschaften = {"fontWeight", "fontStyle", "decorations", "color", "fontSize", "fontFamily", "verticalAlign"};
  for (const Erwartet &e : erwartet) {
    SCOPED_TRACE(e.Wort);
    for (const QString &p : eigenschaften) {
      if (e.Frei.contains(p))
        continue;
      QString ist = stil(e.Wort, p.toLatin1().constData());
      QString soll = e.Anders.value(p, stil("Schlicht", p.toLatin1().constData()));
      if (p == u"fontFamily") {
        // A browser keeps the quotes a CSS text wrote around a family name.
        ist.remove(u'"');
        soll.remove(u'"');
      }
      EXPECT_EQ(ist.toStdString(), soll.toStdString()) << p.toStdString();
    }
  }
  EXPECT_EQ(stil("Schlicht", "fontWeight"), u"400");
  EXPECT_EQ(stil("Schlicht", "decorations"), u"");

  // The paragraph formats.
  EXPECT_EQ(stil("Mitte", "textAlign"), u"center");
  EXPECT_NE(stil("Schlicht", "textAlign"), u"center");
  EXPECT_EQ(stil("Einzug", "blockMarginLeft"), u"24px");
  EXPECT_EQ(stil("Schlicht", "blockMarginLeft"), u"0px");
  EXPECT_TRUE(stil("Punkt", "ancestors").startsWith(u"li>ul")) << stil("Punkt", "ancestors").toStdString();
  EXPECT_TRUE(stil("Nummer", "ancestors").startsWith(u"li>ol")) << stil("Nummer", "ancestors").toStdString();
  EXPECT_EQ(stil("Titel", "element"), u"h1");
  EXPECT_EQ(stil("Titel", "fontWeight"), u"700");
  EXPECT_TRUE(stil("Zitat", "ancestors").contains(u"blockquote")) << stil("Zitat", "ancestors").toStdString();
  EXPECT_EQ(stil("Tief", "element"), u"sub");
  EXPECT_EQ(stil("Hoch", "element"), u"sup");
  EXPECT_TRUE(stil("Verweis", "ancestors").split(u'>').contains(u"a")) << stil("Verweis", "ancestors").toStdString();

  // The elements, each once: one list of each kind, one heading, quote, rule and a 3 x 3 table.
  const QJsonObject n = gelesen.value(u"counts").toObject();
  for (const char *element : {"ul", "ol", "h1", "blockquote", "sub", "sup", "hr", "table", "a"})
    EXPECT_EQ(n.value(QLatin1String(element)).toInt(), 1) << element;
  EXPECT_EQ(gelesen.value(u"tables").toArray(), QJsonArray{9});
  const QJsonArray links = gelesen.value(u"links").toArray();
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(links[0].toObject().value(u"href").toString(), u"https://kiv.example/hilfe?a=1&b=2");
  EXPECT_EQ(links[0].toObject().value(u"text").toString(), u"Verweis");
  // The page loads nothing from outside.
  EXPECT_EQ(gelesen.value(u"requests").toArray().size(), 0);
}

} // namespace
