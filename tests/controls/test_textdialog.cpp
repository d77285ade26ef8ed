// The modal text dialog: the text is edited exactly as stored (HTML stays HTML, line endings and
// no-break spaces survive), and only an applied change comes back. Modal runs are driven by a
// timer that acts on the active modal window.
#include <gtest/gtest.h>

#include "common/kivModal.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <memory>

#include "controls/uERPDialog.h"
#include "controls/uERPTextDialog.h"

namespace {

void WennModal(std::function<void(TERPTextDialog *)> AAktion) { kivTest::WennModal<TERPTextDialog>(std::move(AAktion)); }

TEST(TextDialog, AufbauUndTextUnveraendert)
{
  const QString html = QStringLiteral("<p>Erste&nbsp;Zeile</p>\r\n<p>zweite\u00A0<b>fett</b></p>");
  TERPTextDialog d(QStringLiteral("Bemerkung"), html);
  EXPECT_EQ(d.windowTitle(), u"Text bearbeiten: Bemerkung");
  EXPECT_EQ(d.Html(), html);
  EXPECT_FALSE(d.Geaendert());
  EXPECT_FALSE(d.Uebernommen());
  EXPECT_EQ(d.KnopfUebernehmen()->text(), u"Übernehmen");
  EXPECT_EQ(d.KnopfAbbrechen()->text(), u"Abbrechen");
  EXPECT_TRUE(d.KnopfAbbrechen()->Cancel());
  // The markup is shown as written, not rendered.
  EXPECT_TRUE(d.Editor()->toPlainText().startsWith(u"<p>Erste&nbsp;Zeile</p>"_qs));
}

TEST(TextDialog, NurEineUebernommeneAenderungKommtZurueck)
{
  struct Fall {
    const char *Name;
    std::function<void(TERPTextDialog *)> Aktion;
    bool Erwartet;
    QString Ergebnis;
  };
  const QString start = QStringLiteral("<p>a</p>\r\n<p>b\u00A0c</p>");
  const Fall faelle[] = {
      {"übernommen mit Änderung",
       [](TERPTextDialog *d) {
         d->Editor()->moveCursor(QTextCursor::End);
         QTest::keyClicks(d->Editor(), QStringLiteral("<i>x</i>"));
         QTest::mouseClick(d->KnopfUebernehmen(), Qt::LeftButton);
       },
       true, QStringLiteral("<p>a</p>\r\n<p>b\u00A0c</p><i>x</i>")},
      {"neue Zeile behält CR LF",
       [](TERPTextDialog *d) {
         d->Editor()->moveCursor(QTextCursor::End);
         QTest::keyClick(d->Editor(), Qt::Key_Return);
         QTest::keyClicks(d->Editor(), QStringLiteral("z"));
         // The shortcut belongs to the dialog's window: it fires only once that window is active.
         d->activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(d));
         QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier);
       },
       true, QStringLiteral("<p>a</p>\r\n<p>b\u00A0c</p>\r\nz")},
      {"übernommen ohne Änderung", [](TERPTextDialog *d) { QTest::mouseClick(d->KnopfUebernehmen(), Qt::LeftButton); }, false,
       start},
      {"geändert und abgebrochen",
       [](TERPTextDialog *d) {
         QTest::keyClicks(d->Editor(), QStringLiteral("weg"));
         QTest::mouseClick(d->KnopfAbbrechen(), Qt::LeftButton);
       },
       false, start},
      {"geändert und Escape",
       [](TERPTextDialog *d) {
         QTest::keyClicks(d->Editor(), QStringLiteral("weg"));
         QTest::keyClick(d, Qt::Key_Escape);
       },
       false, start},
      {"zurückgeändert und übernommen",
       [](TERPTextDialog *d) {
         d->Editor()->moveCursor(QTextCursor::End);
         QTest::keyClicks(d->Editor(), QStringLiteral("q"));
         QTest::keyClick(d->Editor(), Qt::Key_Backspace);
         QTest::mouseClick(d->KnopfUebernehmen(), Qt::LeftButton);
       },
       false, start},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Name);
    QString text = start;
    bool gezeigt = false;
    WennModal([&](TERPTextDialog *d) {
      gezeigt = true;
      f.Aktion(d);
      if (d->isVisible())
        d->done(-1); // a case that failed to close the dialog must not hang the suite
    });
    EXPECT_EQ(ERPTextBearbeiten(QStringLiteral("Notiz"), text), f.Erwartet);
    EXPECT_TRUE(gezeigt);
    EXPECT_EQ(text, f.Ergebnis);
  }
}

} // namespace
