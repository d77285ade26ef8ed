// The rich-text dialog over the real editor surface, offscreen: the toolbar's layout, plain text
// made paragraphs, applying and closing (with the close question through the dialog recorder),
// the link prompt with its address check, the heading and quote toggles, and the combo boxes
// (their items reach the document, and nothing happens while a document loads).
#include <gtest/gtest.h>

#include "common/kivModal.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMap>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <functional>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Toolbar.h"
#include "controls/uERPDialog.h"
#include "controls/uERPTextDialog.h"
#include "core/uERPSprache.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include "richedit/kivRichEditor.HtmlSurface.h"
#include "richedit/richedit_test_util.h"

namespace {

using kivRichEditor::TKivHtmlEditorSurface;

// One recorded box. Art is the kind the tests filter by: "frage", "eingabe" or "info".
struct TTextDialogBox {
  QString Art, Titel, Text;
};

// Every box is recorded; the close question and the input box are answered by the test.
class TextDialog : public ::testing::Test {
protected:
  // The text measurer and the viewer lifetime come first, before a test builds a dialog. The three
  // hooks capture this fixture, so they must be cleared again before it is destroyed.
  void SetUp() override
  {
    kivHtml::InstallHtmlQtTextMeasurer();
    FViewer = std::make_unique<kivHtml::THtmlViewerLifetime>();
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      FBoxen.push_back({AArt, ATitel, AText});
    };
    // FJa is read when the question comes, not when the hook is installed, so a test can change
    // the answer between two dialogs.
    ERPFrageAntwort = [this](const QString &, const QString &) { return FJa; };
    ERPEingabeAntwort = [this](const QString &, const QString &, QString &AWert) {
      // Keep the value the dialog offers before it is overwritten; the link test compares it.
      // Returning false stands for a cancelled box and leaves AWert as it was.
      FVorgabe = AWert;
      if (!FEingabeOk)
        return false;
      AWert = FEingabe;
      return true;
    };
  }
  void TearDown() override
  {
    // The dialogs are locals of the test bodies and are gone by now, so the hooks can be cleared
    // and the viewer lifetime ended after them.
    ERPDialogProtokoll = nullptr;
    ERPFrageAntwort = nullptr;
    ERPEingabeAntwort = nullptr;
    FinalizeERPSprache(); // back to German, also after a failed language test
    FViewer.reset();
  }

  // Shows the dialog without a modal loop, so the test can go on working with it and owns it
  // through the returned pointer. Processing the events once lets the pending show and layout work
  // run before positions are read or clicks sent. Tests of the return value go through
  // ERPTextBearbeiten instead.
  std::unique_ptr<TERPTextDialog> Zeigen(const QString &AHtml)
  {
    auto d = std::make_unique<TERPTextDialog>(QStringLiteral("Notiz"), AHtml);
    d->show();
    QCoreApplication::processEvents();
    return d;
  }
  // Selects the given text by looking up its source range in the current document model. The
  // lookup is made anew on each call, so it also fits after a command has changed the HTML. A
  // failed ASSERT leaves just this helper; the calling test runs on with the failure recorded.
  static void Markieren(TERPTextDialog &D, const QString &AText)
  {
    ASSERT_TRUE(D.Editor()->SetSelectionSourceRange(kivRichEditTest::RangeOf(*D.Editor()->DocumentModel(), AText)));
  }
  // Finds the button by its object name and sends a real mouse click, so the wiring of the button
  // is tested along with the command. The null check keeps a misspelt name from crashing the
  // click.
  static void Klick(TERPTextDialog &D, const char *AName)
  {
    QToolButton *k = D.Knopf(QString::fromLatin1(AName));
    ASSERT_NE(k, nullptr) << AName;
    QTest::mouseClick(k, Qt::LeftButton);
  }
  // Counts the boxes of one kind, so that an input box and the refusal following it can be checked
  // separately.
  int Anzahl(const QString &AArt) const
  {
    int n = 0;
    for (const TTextDialogBox &b : FBoxen)
      n += b.Art == AArt ? 1 : 0;
    return n;
  }

  std::unique_ptr<kivHtml::THtmlViewerLifetime> FViewer;
  std::vector<TTextDialogBox> FBoxen;
  // The defaults say yes to the question and accept the input box; tests that need something else
  // set it before the dialog asks.
  bool FJa = true;
  bool FEingabeOk = true;
  QString FEingabe;
  // What the dialog put into the input box before the answer replaced it.
  QString FVorgabe;
};

// Plain text is escaped and split into paragraphs. In "a\r\n\r\nx < y" the empty middle line
// becomes a paragraph with &nbsp;, which keeps it visible, and the < becomes &lt;. Input of
// nothing but white space is different: it gives a single empty paragraph, however many lines it
// has. A trailing line break counts as the start of one more line, so "x\r\n" gives two
// paragraphs.
TEST(TextDialogAbsaetze, TextAlsHtmlAbsaetze)
{
  struct Fall {
    QString Ein, Aus;
  } faelle[] = {
      {QStringLiteral("a\r\n\r\nx < y"), QStringLiteral("<p>a</p><p>&nbsp;</p><p>x &lt; y</p>")},
      {QString(), QStringLiteral("<p></p>")},
      {QStringLiteral(" \r\n\t "), QStringLiteral("<p></p>")},
      // Already HTML: any of the markers, in any case, leaves the text as it is.
      {QStringLiteral("eins<br>zwei & drei"), QStringLiteral("eins<br>zwei & drei")},
      {QStringLiteral("<DIV>x</DIV>"), QStringLiteral("<DIV>x</DIV>")},
      {QStringLiteral("x <pre>y</pre>"), QStringLiteral("x <pre>y</pre>")},
      {QStringLiteral("<Table><tr><td>1"), QStringLiteral("<Table><tr><td>1")},
      // Other tags are text; every line is one paragraph, CR LF, CR and LF alike.
      {QStringLiteral("<b>fett</b> & mehr > weniger"), QStringLiteral("<p>&lt;b&gt;fett&lt;/b&gt; &amp; mehr &gt; weniger</p>")},
      {QStringLiteral("a\rb\nc"), QStringLiteral("<p>a</p><p>b</p><p>c</p>")},
      {QStringLiteral("x\r\n"), QStringLiteral("<p>x</p><p>&nbsp;</p>")},
      {QStringLiteral("  eingerückt\r\n   \r\nEnde"), QStringLiteral("<p>  eingerückt</p><p>&nbsp;</p><p>Ende</p>")},
      {QStringLiteral("&amp;"), QStringLiteral("<p>&amp;amp;</p>")},
      {QStringLiteral("a < p"), QStringLiteral("<p>a &lt; p</p>")},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(TextAlsHtmlAbsaetze(f.Ein), f.Aus) << f.Ein.toStdString();
}

// Checks the geometry from the outside in: dialog size, toolbar, bands, the controls in each band,
// then the combo boxes, the editor below and the initial focus.
TEST_F(TextDialog, AufbauDerLeiste)
{
  auto d = Zeigen(QStringLiteral("<p>Hallo</p>"));
  EXPECT_EQ(d->windowTitle(), u"Text bearbeiten: Notiz");
  const QRectF bereich = DialogArbeitsbereich(d.get());
  // The dialog is 120 px smaller than the work area in both directions, capped at 1100 x 760. A
  // work area of 1000 x 800 gives 880 x 680. Smaller areas than the condition names are left out
  // of the size check.
  if (bereich.width() > 520 && bereich.height() > 420) {
    EXPECT_EQ(d->width(), int(std::lround(std::min<qreal>(1100, bereich.width() - 120))));
    EXPECT_EQ(d->height(), int(std::lround(std::min<qreal>(760, bereich.height() - 120))));
  }
  // Three bands of 36 px each, without a gap: they start at 0, 36 and 72.
  EXPECT_EQ(d->Leiste()->height(), 108);
  EXPECT_EQ(d->Leiste()->y(), 0);
  const std::vector<TKivERPToolbar *> baender = d->Leiste()->Baender();
  ASSERT_EQ(baender.size(), 3u);
  // 17 is the length of the longest row. The shorter rows are filled up with null pointers, which
  // end the inner loop below.
  const char *const namen[3][17] = {
      {"btnUebernehmen", "btnSchliessen", "btnRueckgaengig", "btnWiederholen", "btnAusschneiden", "btnKopieren",
       "btnEinfuegen", "btnAllesMarkieren", "btnFormatEntfernen"},
      {"cbSchriftart", "cbGroesse", "btnFett", "btnKursiv", "btnUnterstrichen", "btnDurchgestrichen", "btnTiefgestellt",
       "btnHochgestellt", "cbFarbe"},
      {"btnLinksbuendig", "btnZentriert", "btnRechtsbuendig", "btnBlocksatz", "btnAufzaehlung", "btnNummerierung",
       "btnEinzugVerkleinern", "btnEinzugVergroessern", "cbZeilenabstand", "btnZeilenabstandEnger",
       "btnZeilenabstandWeiter", "btnUeberschrift1", "btnUeberschrift2", "btnZitat", "btnTrennlinie", "btnTabelle",
       "btnLink"},
  };
  for (int z = 0; z < 3; ++z) {
    SCOPED_TRACE(z);
    TKivERPToolbar *band = baender[size_t(z)];
    EXPECT_EQ(band->height(), 36);
    EXPECT_EQ(band->Zeile(), z);
    EXPECT_EQ(band->y(), 36 * z);
    // Left to right in the listed order, all inside the band.
    int x = -1;
    for (const char *name : namen[z]) {
      if (name == nullptr)
        break;
      // The search starts at the band, not at the toolbar, so a control placed in the wrong row is
      // not found and fails here.
      auto *w = band->findChild<QWidget *>(QString::fromLatin1(name));
      ASSERT_NE(w, nullptr) << name;
      // Starting from -1, each control must lie further right than the one before, which also
      // rules out two controls at the same position.
      EXPECT_GT(w->x(), x) << name;
      x = w->x();
      // Wholly inside its band (a band too narrow would cut it off).
      EXPECT_LE(w->geometry().right(), band->width()) << name;
      // Without a focus policy a click on the toolbar does not take the keyboard focus away from
      // the editor.
      EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << name;
      if (auto *k = qobject_cast<QToolButton *>(w))
        EXPECT_FALSE(k->toolTip().isEmpty()) << name;
    }
  }
  // Hints in the interface language.
  EXPECT_EQ(d->Knopf(QStringLiteral("btnFett"))->toolTip(), u"Fett (Strg+B)");
  EXPECT_EQ(d->Knopf(QStringLiteral("btnTabelle"))->toolTip(), u"Tabelle (3 x 3) einfügen");
  EXPECT_EQ(d->Abstand()->toolTip(), u"Zeilenabstand");
  EXPECT_EQ(d->Farbe()->toolTip(), u"Textfarbe");

  struct Box {
    QComboBox *C;
    int Breite;
    QStringList Eintraege;
  } boxen[] = {{d->Schrift(), 170, TERPTextDialog::SchriftEintraege()},
               {d->Groesse(), 64, TERPTextDialog::GroessenEintraege()},
               {d->Abstand(), 64, TERPTextDialog::AbstandEintraege()}};
  for (const Box &b : boxen) {
    SCOPED_TRACE(b.C->objectName().toStdString());
    EXPECT_EQ(b.C->width(), b.Breite);
    EXPECT_EQ(b.C->height(), 26);
    // No entry is chosen at first. That matters for the first entry: going from -1 to 0 is a
    // change and reaches the document, while a box already standing at 0 would report nothing.
    EXPECT_EQ(b.C->currentIndex(), -1);
    QStringList items;
    for (int i = 0; i < b.C->count(); ++i)
      items << b.C->itemText(i);
    // The entries are compared as a whole list, so their order counts too.
    EXPECT_EQ(items, b.Eintraege);
  }
  EXPECT_EQ(TERPTextDialog::SchriftEintraege().size(), 10);
  EXPECT_EQ(TERPTextDialog::GroessenEintraege().size(), 12);
  EXPECT_EQ(TERPTextDialog::AbstandEintraege(), (QStringList{"1,0", "1,15", "1,5", "2,0", "2,5"}));
  // The colour box starts with the palette's text colour, then the fixed colours.
  EXPECT_EQ(d->Farbe()->width(), 70);
  // The one extra entry is the palette's text colour at index 0; the entries of the fixed list
  // follow from index 1.
  EXPECT_EQ(d->Farbe()->count(), 1 + TERPTextDialog::FarbEintraege().size());
  EXPECT_EQ(d->Farbe()->currentIndex(), 0);
  EXPECT_EQ(d->Farbe()->itemData(0).toUInt(), ERPThemePalette().Text);

  // The editor below the toolbar inside the padding (16, 8, 16, 16).
  TKivHtmlEditorSurface *e = d->Editor();
  // The editor's corner is mapped into dialog coordinates, so the check holds however deeply the
  // editor is nested.
  const QRect r(e->mapTo(d.get(), QPoint(0, 0)), e->size());
  EXPECT_EQ(r.left(), 16);
  EXPECT_EQ(r.top(), 108 + 8);
  // QRect::right() is the last pixel inside the rectangle, hence the extra 1. At a width of 1100
  // the last editor column is 1083, and 1100 - 1083 - 1 leaves 16.
  EXPECT_EQ(d->width() - r.right() - 1, 16);
  EXPECT_EQ(d->height() - r.bottom() - 1, 16);

  // The focus timer: 300 ms once after showing, then the editor takes the keys.
  ASSERT_NE(d->FokusTimer(), nullptr);
  EXPECT_EQ(d->FokusTimer()->interval(), 300);
  EXPECT_TRUE(d->FokusTimer()->isSingleShot());
  // Waiting for the timer to stop, with a limit well above its 300 ms, avoids a fixed sleep and
  // still ends if the timer never fires.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !d->FokusTimer()->isActive(); }, 2000));
  QWidget *fokus = QApplication::focusWidget();
  // The focus may sit on a child of the editor surface, so both the surface and its descendants
  // count.
  EXPECT_TRUE(fokus != nullptr && (fokus == e || e->isAncestorOf(fokus)));

  // A picture of the dialog for a look by eye.
  const QString ordner = QString::fromUtf8(KIV_CONTROLS_ARTEFACTS_DIR);
  ASSERT_TRUE(QDir().mkpath(ordner));
  EXPECT_TRUE(d->grab().toImage().save(ordner + QStringLiteral("/textdialog.png")));
}

// Open and close without an edit: no question and False, also when loading changed the HTML.
TEST_F(TextDialog, SchliessenOhneAenderungFragtNicht)
{
  // Each case pairs a way of closing with HTML that loading rewrites. If the dialog compared its
  // HTML with the caller's text instead of with the loaded state, these cases would ask the
  // question although nobody edited anything.
  struct Fall {
    const char *Name;
    QString Html;
    std::function<void(TERPTextDialog *)> Schliessen;
  } faelle[] = {
      {"Knopf, Office-HTML", QStringLiteral("<p class=MsoNormal>Hallo<o:p></o:p></p>"),
       [](TERPTextDialog *d) { QTest::mouseClick(d->Knopf(QStringLiteral("btnSchliessen")), Qt::LeftButton); }},
      {"Esc, Klartext", QStringLiteral("Zeile 1\r\nZeile 2"), [](TERPTextDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }},
      {"Fensterknopf, Klartext", QStringLiteral("x & y"), [](TERPTextDialog *d) { d->close(); }},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Name);
    // The fixture lives for the whole loop, so boxes of the previous case must go before they are
    // counted.
    FBoxen.clear();
    QString text = f.Html;
    QString geladen;
    // The callback has to be registered before ERPTextBearbeiten, because that call returns after
    // the dialog has closed. The callback then acts on the open dialog.
    kivTest::WennModal<TERPTextDialog>([&](TERPTextDialog *d) {
      geladen = d->Html();
      f.Schliessen(d);
      // If the tested way of closing had no effect, the dialog is ended here, so the test fails
      // instead of waiting in the modal loop.
      if (d->isVisible())
        d->done(-1);
    });
    EXPECT_FALSE(ERPTextBearbeiten(QStringLiteral("Notiz"), text));
    EXPECT_NE(geladen, f.Html) << "the fixture must be one that loading rewrites";
    // The caller's text must be the original, not the rewritten form the editor held.
    EXPECT_EQ(text, f.Html);
    EXPECT_EQ(Anzahl(QStringLiteral("frage")), 0);
  }
}

TEST_F(TextDialog, StrgSUebernimmt)
{
  // Starts from plain text, so applying also shows that the caller gets HTML back.
  QString text = QStringLiteral("Hallo Welt");
  QString erwartet;
  kivTest::WennModal<TERPTextDialog>([&](TERPTextDialog *d) {
    Markieren(*d, QStringLiteral("Welt"));
    ASSERT_TRUE(d->Editor()->ReplaceSelectionText(QStringLiteral("Leute")));
    // Taken before the key is sent, so it is the edited state that the caller's string must match
    // afterwards.
    erwartet = d->Html();
    // The key goes to whatever holds the focus in the dialog (the editor's canvas).
    QWidget *ziel = QApplication::focusWidget() && QApplication::focusWidget()->window() == d
                        ? QApplication::focusWidget()
                        : static_cast<QWidget *>(d);
    // The dialog must react although the key arrives at an inner widget. The dialog itself is the
    // target just when the focus is not inside it.
    QTest::keyClick(ziel, Qt::Key_S, Qt::ControlModifier);
    if (d->isVisible())
      d->done(-1);
  });
  EXPECT_TRUE(ERPTextBearbeiten(QStringLiteral("Notiz"), text));
  EXPECT_EQ(text, erwartet);
  EXPECT_TRUE(text.contains(u"Hallo Leute"));
  EXPECT_EQ(Anzahl(QStringLiteral("frage")), 0);
}

// Esc after an edit asks; "Übernehmen" applies, "Verwerfen" discards.
TEST_F(TextDialog, EscNachAenderungFragt)
{
  // Both answers run through the same edit. The return value follows the answer, and the text is
  // either the edited HTML or exactly the start text.
  for (const bool ja : {true, false}) {
    SCOPED_TRACE(ja);
    FBoxen.clear();
    FJa = ja;
    const QString start = QStringLiteral("<p>Hallo Welt</p>");
    QString text = start;
    QString geaendert;
    kivTest::WennModal<TERPTextDialog>([&](TERPTextDialog *d) {
      Markieren(*d, QStringLiteral("Welt"));
      EXPECT_TRUE(d->Editor()->ToggleSelectionInlineFormat(kivHtml::heifBold));
      // The HTML after the edit is the expected result for the "yes" answer.
      geaendert = d->Html();
      QTest::keyClick(d, Qt::Key_Escape);
      if (d->isVisible())
        d->done(-1);
    });
    EXPECT_EQ(ERPTextBearbeiten(QStringLiteral("Notiz"), text), ja);
    // Exactly one box: a second question on the way out would fail here, and the indexing below
    // needs the entry.
    ASSERT_EQ(FBoxen.size(), 1u);
    EXPECT_EQ(FBoxen[0].Art, u"frage");
    EXPECT_EQ(FBoxen[0].Titel, u"Schließen");
    EXPECT_EQ(FBoxen[0].Text, u"Der Text wurde geändert. Übernehmen?");
    EXPECT_EQ(text, ja ? geaendert : start);
    // Bold may be written as a style, as strong or as b; the test fixes the effect, not the
    // spelling.
    if (ja)
      EXPECT_TRUE(text.contains(u"font-weight:bold\">Welt<") || text.contains(u"<strong>Welt</strong>") ||
                  text.contains(u"<b>Welt</b>"))
          << text.toStdString();
  }
}

TEST_F(TextDialog, Link)
{
  const QString verlinkt = QStringLiteral("<p>Hallo <a href=\"https://kiv.example/\">Welt</a> da</p>");
  const QString schlicht = QStringLiteral("<p>Hallo Welt da</p>");
  // In the first case the answer is filled in although no box is expected: if the dialog did ask,
  // the new address would show up as a link.
  struct Fall {
    const char *Name;
    QString Html;
    bool Ok;
    QString Antwort;
    int Eingaben;       // input boxes asked
    bool Hinweis;       // the refusal box
    QString HrefDanach; // empty: no link on the word
  } faelle[] = {
      {"Link wird entfernt", verlinkt, true, QStringLiteral("https://anders.example/"), 0, false, QString()},
      {"https:// unverändert", schlicht, true, QStringLiteral("https://"), 1, false, QString()},
      {"https:// mit Leerzeichen", schlicht, true, QStringLiteral("  https://  "), 1, false, QString()},
      {"leer", schlicht, true, QStringLiteral("   "), 1, false, QString()},
      {"abgebrochen", schlicht, false, QStringLiteral("https://kiv.example/"), 1, false, QString()},
      {"https gesetzt, getrimmt", schlicht, true, QStringLiteral("  https://kiv.example/a?b=1&c=2  "), 1, false,
       QStringLiteral("https://kiv.example/a?b=1&c=2")},
      {"http", schlicht, true, QStringLiteral("http://kiv.example/"), 1, false, QStringLiteral("http://kiv.example/")},
      {"mailto, grosse Buchstaben", schlicht, true, QStringLiteral("MAILTO:info@kiv.example"), 1, false,
       QStringLiteral("MAILTO:info@kiv.example")},
      {"javascript", schlicht, true, QStringLiteral("javascript:alert(1)"), 1, true, QString()},
      {"javascript mit Leerzeichen", schlicht, true, QStringLiteral(" JavaScript:alert(1)"), 1, true, QString()},
      {"data", schlicht, true, QStringLiteral("data:text/html,<script>alert(1)</script>"), 1, true, QString()},
      {"file", schlicht, true, QStringLiteral("file:///etc/passwd"), 1, true, QString()},
      {"ohne Schema", schlicht, true, QStringLiteral("kiv.example"), 1, true, QString()},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Name);
    FBoxen.clear();
    FVorgabe.clear();
    FEingabeOk = f.Ok;
    FEingabe = f.Antwort;
    auto d = Zeigen(f.Html);
    // The HTML after loading, not the HTML passed in, is what an unchanged document has to equal.
    const QString vorher = d->Html();
    Markieren(*d, QStringLiteral("Welt"));
    Klick(*d, "btnLink");
    EXPECT_EQ(Anzahl(QStringLiteral("eingabe")), f.Eingaben);
    // The input box comes before a possible refusal, so it is entry 0 and the refusal is the last
    // one.
    if (f.Eingaben > 0) {
      EXPECT_EQ(FVorgabe, u"https://");
      EXPECT_EQ(FBoxen[0].Titel, u"Link");
      EXPECT_EQ(FBoxen[0].Text, u"Adresse (URL):");
    }
    EXPECT_EQ(Anzahl(QStringLiteral("info")), f.Hinweis ? 1 : 0);
    if (f.Hinweis)
      EXPECT_EQ(FBoxen.back().Text, u"Nur Adressen mit http, https oder mailto sind möglich.");
    // Selecting the word again makes the query independent of where the command left the
    // selection.
    Markieren(*d, QStringLiteral("Welt"));
    // A fresh object per case, so no address of the previous case can be left in it.
    kivRichEditor::TKivHtmlLinkProperties link;
    d->Editor()->QuerySelectionLink(link);
    EXPECT_EQ(link.Href, f.HrefDanach);
    // Nothing set means nothing changed; a removed link leaves the plain text.
    if (f.HrefDanach.isEmpty() && f.Eingaben > 0)
      EXPECT_EQ(d->Html(), vorher);
    // No input box means the link was removed, so no href may remain anywhere in the document.
    if (f.Eingaben == 0)
      EXPECT_FALSE(d->Html().contains(u"href"));
  }
}

// "Überschrift 1", "Überschrift 2" and "Zitat" set their style and, on a second click, the
// normal paragraph again.
TEST_F(TextDialog, UeberschriftUndZitatSchalten)
{
  // Each case is checked in two ways: through the style the editor reports and through the element
  // written to the HTML.
  struct Fall {
    const char *Knopf;
    kivHtml::THtmlEditorParagraphStyle Stil;
    const char *Element;
  } faelle[] = {
      {"btnUeberschrift1", kivHtml::hepsHeading1, "<h1"},
      {"btnUeberschrift2", kivHtml::hepsHeading2, "<h2"},
      {"btnZitat", kivHtml::hepsQuote, "<blockquote"},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Knopf);
    // The second paragraph stays unselected; a fresh dialog per case keeps the styles from adding
    // up.
    auto d = Zeigen(QStringLiteral("<p>Erster Absatz</p><p>Zweiter</p>"));
    Markieren(*d, QStringLiteral("Absatz"));
    Klick(*d, f.Knopf);
    // Starts as normal, so the expected heading or quote can come from the query alone.
    kivHtml::THtmlEditorParagraphStyle stil = kivHtml::hepsNormal;
    Markieren(*d, QStringLiteral("Absatz"));
    ASSERT_TRUE(d->Editor()->QuerySelectionParagraphStyle(stil));
    EXPECT_EQ(stil, f.Stil);
    EXPECT_TRUE(d->Html().contains(QLatin1String(f.Element))) << d->Html().toStdString();
    EXPECT_TRUE(d->IstGeaendert());
    // The second click acts on the selection the editor has at this point and must find the style
    // set in order to take it back.
    Klick(*d, f.Knopf);
    Markieren(*d, QStringLiteral("Absatz"));
    // The variable still holds the heading or quote style, so it becomes normal just if the query
    // really writes it.
    ASSERT_TRUE(d->Editor()->QuerySelectionParagraphStyle(stil));
    EXPECT_EQ(stil, kivHtml::hepsNormal);
    EXPECT_FALSE(d->Html().contains(QLatin1String(f.Element))) << d->Html().toStdString();
    EXPECT_TRUE(d->Html().contains(u"<p>Erster Absatz</p>")) << d->Html().toStdString();
  }
}

// The combo items reach the document: size 11 is 15 px, 12 is 16 px, "1,15" the factor 1.15,
// the family and the colour as chosen.
TEST_F(TextDialog, AuswahlenFormatieren)
{
  const QString schlicht = QStringLiteral("<p>Hallo Welt</p>");
  const QString gross = QStringLiteral("<p>Hallo <span style=\"font-size:20px\">Welt</span></p>");
  // Box picks the combo box from the dialog, so one table serves size, spacing and font. Points
  // become pixels by 96/72: 8 points are 10.67 and become 11 px, 11 points are 14.67 and become 15
  // px, 12 points are 16 px.
  struct Fall {
    const char *Name;
    QString Html;
    std::function<QComboBox *(TERPTextDialog &)> Box;
    QString Eintrag;
    QString ImHtml;
  } faelle[] = {
      {"Größe 11", schlicht, [](TERPTextDialog &d) { return d.Groesse(); }, QStringLiteral("11"),
       QStringLiteral("font-size:15px")},
      // 12 points are the 16 px the text has already: a larger text shows the step.
      {"Größe 12", gross, [](TERPTextDialog &d) { return d.Groesse(); }, QStringLiteral("12"),
       QStringLiteral("font-size:16px")},
      {"Größe 8", schlicht, [](TERPTextDialog &d) { return d.Groesse(); }, QStringLiteral("8"),
       QStringLiteral("font-size:11px")},
      {"Abstand 1,15", schlicht, [](TERPTextDialog &d) { return d.Abstand(); }, QStringLiteral("1,15"),
       QStringLiteral("line-height:1.15")},
      {"Schrift Georgia", schlicht, [](TERPTextDialog &d) { return d.Schrift(); }, QStringLiteral("Georgia"),
       QStringLiteral("font-family:&quot;Georgia&quot;")},
      {"Schrift Segoe UI (erster Eintrag)", schlicht, [](TERPTextDialog &d) { return d.Schrift(); },
       QStringLiteral("Segoe UI"), QStringLiteral("font-family:&quot;Segoe UI&quot;")},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Name);
    auto d = Zeigen(f.Html);
    Markieren(*d, QStringLiteral("Welt"));
    QComboBox *c = f.Box(*d);
    // If the entry is missing, findText gives -1, the box stays without a choice and the check on
    // the HTML fails.
    c->setCurrentIndex(c->findText(f.Eintrag));
    QString html = d->Html();
    // Spaces are taken out of both sides, so "font-size: 15px" and "font-size:15px" compare alike.
    html.remove(QLatin1Char(' '));
    EXPECT_TRUE(html.contains(QString(f.ImHtml).remove(QLatin1Char(' ')))) << d->Html().toStdString();
  }
  // The colour: red from the fixed list.
  auto d = Zeigen(QStringLiteral("<p>Hallo Welt</p>"));
  Markieren(*d, QStringLiteral("Welt"));
  // The entries carry their colour as an unsigned ARGB value; this is opaque red. The type has to
  // match the stored one for the search to compare like with like.
  const int rot = d->Farbe()->findData(QVariant::fromValue<uint>(0xFFFF0000u));
  // Above 0 excludes both "not found", which is -1, and index 0, the palette's text colour.
  ASSERT_GT(rot, 0);
  d->Farbe()->setCurrentIndex(rot);
  EXPECT_TRUE(d->Html().contains(u"#FF0000", Qt::CaseInsensitive)) << d->Html().toStdString();
}

// While a document loads, choosing in the combo boxes does nothing.
TEST_F(TextDialog, AuswahlenTunNichtsWaehrendDesLadens)
{
  const QString html = QStringLiteral("<p>Hallo Welt</p>");
  auto d = Zeigen(html);
  // The editor's own form of the document, for comparison after the second load.
  const QString normal = d->Html();
  int aufrufe = 0;
  // Set after the dialog was shown, so the counter sees just the explicit load below.
  d->OnWaehrendLaden = [&](TERPTextDialog *AD) {
    ++aufrufe;
    EXPECT_TRUE(AD->Laden());
    // With everything selected the choices would have text to format; without a selection the test
    // could pass for the wrong reason.
    AD->Editor()->SelectAll();
    AD->Schrift()->setCurrentIndex(6);
    AD->Groesse()->setCurrentIndex(11);
    AD->Abstand()->setCurrentIndex(4);
    AD->Farbe()->setCurrentIndex(4);
  };
  d->DokumentLaden(html);
  EXPECT_EQ(aufrufe, 1);
  // The loading state must be over again, or the boxes would stay without effect for good.
  EXPECT_FALSE(d->Laden());
  EXPECT_EQ(d->Html(), normal);
  // Unchanged HTML is not enough: the choices must leave neither a changed mark nor an undo step
  // behind.
  EXPECT_FALSE(d->IstGeaendert());
  EXPECT_FALSE(d->Editor()->CanUndo());
  // The same choices after loading do change the text (the check above can fail).
  d->Editor()->SelectAll();
  // Index 10 instead of the 11 used while loading, since a combo box reports no change for an
  // index it already has.
  d->Groesse()->setCurrentIndex(10);
  EXPECT_NE(d->Html(), normal);
}

} // namespace

namespace {

// Each button of the toolbar reaches its editor command: the word "Welt" is selected, the button
// clicked, and the HTML must show the promised change (and the text must count as changed).
TEST_F(TextDialog, KnoepfeWirken)
{
  // Start has a default, so a row gives its own HTML just where the button needs something to
  // undo. The indent goes down by 24 px, from 48 to 24, and the line spacing by 0.1, from 2 to
  // 1.9. The semicolon in "line-height:2;" ties the match to the value 2 itself.
  struct Fall {
    const char *Knopf;
    QStringList ImHtml;    // all of these appear (spaces ignored)
    QStringList NichtMehr; // none of these remains
    QString Start = QStringLiteral("<p>Hallo Welt</p><p>Zweiter</p>");
  } faelle[] = {
      {"btnFett", {QStringLiteral("font-weight:bold")}, {}},
      {"btnKursiv", {QStringLiteral("font-style:italic")}, {}},
      {"btnUnterstrichen", {QStringLiteral("underline")}, {}},
      {"btnDurchgestrichen", {QStringLiteral("line-through")}, {}},
      {"btnTiefgestellt", {QStringLiteral("<sub>Welt</sub>")}, {}},
      {"btnHochgestellt", {QStringLiteral("<sup>Welt</sup>")}, {}},
      {"btnZentriert", {QStringLiteral("text-align:center")}, {}},
      {"btnRechtsbuendig", {QStringLiteral("text-align:right")}, {}},
      {"btnBlocksatz", {QStringLiteral("text-align:justify")}, {}},
      {"btnLinksbuendig", {QStringLiteral("text-align:left")}, {QStringLiteral("center")},
       QStringLiteral("<p style=\"text-align:center\">Hallo Welt</p>")},
      {"btnAufzaehlung", {QStringLiteral("<ul"), QStringLiteral("<li")}, {}},
      {"btnNummerierung", {QStringLiteral("<ol"), QStringLiteral("<li")}, {}},
      {"btnEinzugVergroessern", {QStringLiteral("24px")}, {}},
      {"btnEinzugVerkleinern", {QStringLiteral("24px")}, {QStringLiteral("48px")},
       QStringLiteral("<p style=\"margin-left:48px\">Hallo Welt</p>")},
      {"btnZeilenabstandWeiter", {QStringLiteral("line-height")}, {}},
      {"btnZeilenabstandEnger", {QStringLiteral("line-height:1.9")}, {QStringLiteral("line-height:2;")},
       QStringLiteral("<p style=\"line-height:2\">Hallo Welt</p>")},
      {"btnTrennlinie", {QStringLiteral("<hr")}, {}},
      {"btnTabelle", {QStringLiteral("<table")}, {}},
      // The bold element stays; a span inside it sets every format back.
      {"btnFormatEntfernen", {QStringLiteral("font-weight:normal")}, {QStringLiteral("bold")},
       QStringLiteral("<p>Hallo <b>Welt</b></p>")},
      {"btnAusschneiden", {QStringLiteral("Hallo")}, {QStringLiteral("Welt")}},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Knopf);
    // A new dialog per button, so the changed mark and the HTML belong to this one click.
    auto d = Zeigen(f.Start);
    Markieren(*d, QStringLiteral("Welt"));
    Klick(*d, f.Knopf);
    QString html = d->Html();
    html.remove(QLatin1Char(' '));
    // The strings are taken by value because remove() changes them in place; the table stays as it
    // is, and the failure message shows the text without spaces.
    for (QString s : f.ImHtml)
      EXPECT_TRUE(html.contains(s.remove(QLatin1Char(' ')), Qt::CaseInsensitive)) << s.toStdString() << " in " << d->Html().toStdString();
    for (QString s : f.NichtMehr)
      EXPECT_FALSE(html.contains(s.remove(QLatin1Char(' ')), Qt::CaseInsensitive)) << s.toStdString() << " in " << d->Html().toStdString();
    // A button that changed the HTML without setting this mark would let the dialog close without
    // the question.
    EXPECT_TRUE(d->IstGeaendert());
    // The view compares the characters; comparing two char pointers would compare addresses. The
    // table is 3 x 3, which makes 9 cells.
    if (QByteArrayView(f.Knopf) == "btnTabelle")
      EXPECT_EQ(d->Html().count(QStringLiteral("<td")), 9);
  }
}

// Undo and redo through the toolbar, and a cut word pasted back.
TEST_F(TextDialog, VerlaufUndZwischenablage)
{
  auto d = Zeigen(QStringLiteral("<p>Hallo Welt</p>"));
  // Taken after loading, so the comparison below sees the effect of the button and not the
  // rewriting by the editor.
  const QString start = d->Html();
  Markieren(*d, QStringLiteral("Welt"));
  Klick(*d, "btnFett");
  const QString fett = d->Html();
  // Without a real change the undo and redo checks below would prove nothing.
  ASSERT_NE(fett, start);
  Klick(*d, "btnRueckgaengig");
  EXPECT_FALSE(d->Html().contains(u"bold"));
  // One undo empties the history: the format is a single step, and loading the document added
  // none.
  EXPECT_FALSE(d->Editor()->CanUndo());
  Klick(*d, "btnWiederholen");
  // Redo has to give exactly the same HTML, not just bold text again.
  EXPECT_EQ(d->Html(), fett);

  // A second dialog, so the clipboard part starts from a plain document.
  auto e = Zeigen(QStringLiteral("<p>Hallo Welt</p>"));
  Markieren(*e, QStringLiteral("Hallo"));
  Klick(*e, "btnAusschneiden");
  EXPECT_FALSE(e->Html().contains(u"Hallo"));
  // Offset 4 puts the caret behind the last letter of "Welt", so the cut word lands directly after
  // it as "WeltHallo".
  ASSERT_TRUE(e->Editor()->SetSelectionSourceRange(kivRichEditTest::CaretAt(*e->Editor()->DocumentModel(), QStringLiteral("Welt"), 4)));
  Klick(*e, "btnEinfuegen");
  EXPECT_TRUE(e->Html().contains(u"WeltHallo")) << e->Html().toStdString();
}

} // namespace

namespace {

// In English every hint and the caption come from the catalogue: none stays German.
TEST_F(TextDialog, HinweiseInDerSpracheDerOberflaeche)
{
  // Collects the hints by object name, plus two combo boxes and the window title. Tool buttons
  // without a name are left out, as they could not be matched between the two languages.
  const auto hinweise = [](TERPTextDialog &D) {
    QMap<QString, QString> r;
    for (QToolButton *k : D.Leiste()->findChildren<QToolButton *>())
      if (!k->objectName().isEmpty())
        r.insert(k->objectName(), k->toolTip());
    r.insert(QStringLiteral("cbFarbe"), D.Farbe()->toolTip());
    r.insert(QStringLiteral("cbZeilenabstand"), D.Abstand()->toolTip());
    r.insert(QStringLiteral("Titel"), D.windowTitle());
    return r;
  };
  QMap<QString, QString> deutsch;
  {
    // The block ends the German dialog before the language changes, so no open dialog spans the
    // switch.
    auto d = Zeigen(QStringLiteral("<p>x</p>"));
    deutsch = hinweise(*d);
  }
  // The language state is dropped first and then built anew from the command line argument.
  FinalizeERPSprache();
  ERPSpracheInitialisieren({"--sprache=en"});
  // If the switch failed, the comparison below would report every hint, so the test stops here
  // instead.
  ASSERT_EQ(ERPAktuelleSprache(), "en");
  QMap<QString, QString> englisch;
  {
    auto d = Zeigen(QStringLiteral("<p>x</p>"));
    englisch = hinweise(*d);
  }
  // Back to German before the checks, since a failed ASSERT leaves the test at once.
  FinalizeERPSprache();
  // 9 buttons in the first band, 6 in the second and 16 in the third make 31; the two combo boxes
  // and the title are the other 3. A new button with a name changes this number.
  ASSERT_EQ(deutsch.size(), 31 + 3);
  // The same keys on both sides are needed for the loop: operator[] on a missing key would quietly
  // insert an empty hint.
  ASSERT_EQ(englisch.keys(), deutsch.keys());
  for (auto it = deutsch.cbegin(); it != deutsch.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_FALSE(englisch[it.key()].isEmpty());
    // An untranslated hint would come out the same in both languages and is caught here by its
    // name.
    EXPECT_NE(englisch[it.key()], it.value());
  }
  EXPECT_EQ(englisch[QStringLiteral("btnFett")], u"Bold (Ctrl+B)");
  EXPECT_EQ(englisch[QStringLiteral("Titel")], u"Edit text: Notiz");
}

} // namespace
