// The print dialog over the fake backend: how stored settings show (a table of cases), trays kept
// by id and carried over by name, printers without duplex, colour or readable details, the range
// check, and the completion that runs once whichever way the dialog closes.
#include "PreviewFakeBackend.h"
#include "PreviewTestHelpers.h"

#include "report/output/kivReport.Printing.Cups.h"
#include "report/preview/kivReport.Preview.PrintDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace kivReport;
using namespace kivPreviewTest;

namespace {

// Records what the dialog reports. Calls is a counter and not a flag, so a completion that runs
// twice is noticed as well as one that never runs.
struct TDone {
  int Calls = 0;
  bool Accepted = false;
  bool Store = false;
  TkrPrintSettings Settings;
  // The returned handler captures this, so the TDone object has to outlive the dialog that holds
  // the handler.
  TkrPrintDone Handler() {
    return [this](bool AAccepted, const TkrPrintSettings &ASettings, bool AStore) {
      ++Calls;
      Accepted = AAccepted;
      Settings = ASettings;
      Store = AStore;
    };
  }
};

// Collects the item texts in their order, so a whole box can be compared with one list.
QStringList PdtItems(QComboBox *ABox) {
  QStringList items;
  for (int i = 0; i < ABox->count(); ++i)
    items << ABox->itemText(i);
  return items;
}

} // namespace

TEST(PreviewPrintDialog, StoredSettingsShowAsTheEdgeCasesSay) {
  TBackendGuard backend;
  // The first numbers are the stored settings and the page count of the report, the Shown values
  // are what the controls must display, and Range tells whether the page range is selected.
  struct Case {
    const char *Name;
    int Copies, From, To, PageCount;
    int ShownCopies, ShownFrom, ShownTo;
    bool Range;
  };
  // A page number of 0 means "not set". From 3 with no end page in a report of 4 shows 3 to 4 and
  // selects the range; an end page of 9 is cut to 4.
  const Case cases[] = {
      {"copies 0 show 1", 0, 0, 0, 4, 1, 1, 4, false},
      {"copies 5 show 5", 5, 0, 0, 4, 5, 1, 4, false},
      {"to page 9 of 4 shows 4", 1, 2, 9, 4, 1, 2, 4, true},
      {"only a from page selects the range", 1, 3, 0, 4, 1, 3, 4, true},
      {"no pages count as one", 1, 0, 0, 0, 1, 1, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TkrPrintSettings s;
    s.Copies = c.Copies;
    s.FromPage = c.From;
    s.ToPage = c.To;
    TkrPrintDialogForm d;
    // This dialog lives on the stack; with the attribute left on, closing it would delete an
    // object that was never allocated with new.
    d.setAttribute(Qt::WA_DeleteOnClose, false);
    d.Setup(backend.Fake, s, c.PageCount);
    EXPECT_EQ(d.sbCopies->value(), c.ShownCopies);
    EXPECT_EQ(d.sbFrom->value(), c.ShownFrom);
    EXPECT_EQ(d.sbTo->value(), c.ShownTo);
    EXPECT_EQ(d.rbPages->isChecked(), c.Range);
    EXPECT_EQ(d.rbAll->isChecked(), !c.Range);
    // The two page fields can be edited only while the range is selected.
    EXPECT_EQ(d.sbFrom->isEnabled(), c.Range);
    EXPECT_EQ(d.sbTo->isEnabled(), c.Range);
    // The spin box cuts a value above its maximum, so 1000 copies become 999.
    d.sbCopies->setValue(1000);
    EXPECT_EQ(d.sbCopies->value(), 999);
    // With all pages selected the result carries 0 and 0, not the displayed 1 and 4, so the
    // settings do not freeze the page count of this report.
    const TkrPrintSettings out = d.Settings();
    EXPECT_EQ(out.FromPage, c.Range ? c.ShownFrom : 0);
    EXPECT_EQ(out.ToPage, c.Range ? c.ShownTo : 0);
  }
}

TEST(PreviewPrintDialog, PrinterListTraysAndTheirValues) {
  TBackendGuard backend;
  TkrPrintSettings s;
  s.SourceFirst = QStringLiteral("UNTEN"); // a tray name in any case
  // Neither tray of the first printer has this name, which exercises the entry for a stored tray
  // that the printer lacks.
  s.SourceOther = QStringLiteral("Fach 7");
  s.Duplex = TkrDuplex::dxLongEdge;
  s.Monochrome = true;
  // Job name, output file and resolution have to pass through the dialog unchanged; they are
  // compared again in the result below.
  s.JobName = QStringLiteral("Rechnung");
  s.OutputFile = QStringLiteral("/tmp/x.pdf");
  s.Dpi = 300;
  TkrPrintDialogForm d;
  d.setAttribute(Qt::WA_DeleteOnClose, false);
  d.Setup(backend.Fake, s, 3);
  EXPECT_EQ(PdtItems(d.cbPrinter), (QStringList{QStringLiteral("Laser (Standard)"), QStringLiteral("Etiketten"), QStringLiteral("Defekt")}));
  EXPECT_EQ(d.cbPrinter->currentIndex(), 0) << "no printer stored: the default";
  // The count covers real trays only: the box lists three items, but the automatic entry is not
  // one of them.
  EXPECT_EQ(d.lblInfo->text(), QStringLiteral("Testspooler · 2 Papierfächer"));
  EXPECT_EQ(PdtItems(d.cbSourceFirst),
            (QStringList{QStringLiteral("Automatisch (Druckereinstellung)"), QStringLiteral("Oben"), QStringLiteral("Unten")}));
  // The stored UNTEN matches the tray regardless of case and is shown in the printer's own
  // spelling.
  EXPECT_EQ(d.cbSourceFirst->currentText(), QStringLiteral("Unten"));
  EXPECT_EQ(d.cbSourceOther->currentText(), QStringLiteral("Fach 7 (bei diesem Drucker nicht vorhanden)"));
  EXPECT_TRUE(d.cbDuplex->isEnabled());
  EXPECT_EQ(d.cbDuplex->currentText(), QStringLiteral("Beidseitig, lange Kante"));
  EXPECT_TRUE(d.chkMonochrome->isEnabled());
  TkrPrintSettings out = d.Settings();
  // The "(Standard)" mark is display text only; the result carries the bare printer name.
  EXPECT_EQ(out.PrinterName, QStringLiteral("Laser"));
  EXPECT_EQ(out.SourceFirst, QStringLiteral("lower")) << "the tray's id goes to the backend";
  EXPECT_EQ(out.SourceOther, QStringLiteral("Fach 7")) << "a stored tray the printer lacks is printed as stored";
  EXPECT_EQ(out.Duplex, TkrDuplex::dxLongEdge);
  EXPECT_TRUE(out.Monochrome);
  EXPECT_EQ(out.JobName, QStringLiteral("Rechnung"));
  EXPECT_EQ(out.OutputFile, QStringLiteral("/tmp/x.pdf"));
  EXPECT_EQ(out.Dpi, 300);

  // The argument true addresses the tray for the first page. A match by name, in any case, selects
  // the tray and returns true.
  EXPECT_TRUE(d.SelectSource(true, QStringLiteral("oben")));
  EXPECT_EQ(d.Settings().SourceFirst, QStringLiteral("upper"));
  // An unknown name returns false and leaves the selection as it was.
  EXPECT_FALSE(d.SelectSource(true, QStringLiteral("Keller")));
  EXPECT_EQ(d.cbSourceFirst->currentText(), QStringLiteral("Oben"));
  // Sets the lower tray again so that the printer change below has a choice to carry over.
  d.SelectSource(true, QStringLiteral("Unten"));

  // A printer without duplex and colour: both disabled, the result dxNone and colour.
  d.cbPrinter->setCurrentIndex(1);
  // The info line uses the same plural for one tray as for several.
  EXPECT_EQ(d.lblInfo->text(), QStringLiteral("Testspooler · 1 Papierfächer"));
  EXPECT_FALSE(d.cbDuplex->isEnabled());
  EXPECT_FALSE(d.chkMonochrome->isEnabled());
  // Disabled controls do not leak their old state into the result, although the dialog remembers
  // it for the way back.
  out = d.Settings();
  EXPECT_EQ(out.Duplex, TkrDuplex::dxNone);
  EXPECT_FALSE(out.Monochrome);
  // "Unten" carried over by name: the same tray under this printer's id.
  EXPECT_EQ(d.cbSourceFirst->currentText(), QStringLiteral("Unten"));
  // The same tray name has different ids on the two printers: lower on the first, tray-2 here.
  // Keeping the old id would name a tray that this printer does not have.
  EXPECT_EQ(out.SourceFirst, QStringLiteral("tray-2"));
  EXPECT_EQ(d.cbSourceOther->currentText(), QStringLiteral("Fach 7 (bei diesem Drucker nicht vorhanden)"));

  // Back on the first printer the duplex and greyscale choices made there return.
  d.cbPrinter->setCurrentIndex(0);
  EXPECT_EQ(d.Settings().Duplex, TkrDuplex::dxLongEdge);
  EXPECT_TRUE(d.Settings().Monochrome);
  EXPECT_EQ(d.Settings().SourceFirst, QStringLiteral("lower"));

  // Details that cannot be read: the message, only the first tray items and the stored ones.
  d.cbPrinter->setCurrentIndex(2);
  EXPECT_EQ(d.lblInfo->text(), QStringLiteral("Drucker \"Defekt\" ist nicht erreichbar: Zeitüberschreitung"));
  // Without a tray list the last choice can only be shown by name. It appears as Unten, the name
  // taken over from the first printer, not as UNTEN from the stored settings.
  EXPECT_EQ(PdtItems(d.cbSourceFirst), (QStringList{QStringLiteral("Automatisch (Druckereinstellung)"),
                                                     QStringLiteral("Unten (bei diesem Drucker nicht vorhanden)")}));
  EXPECT_FALSE(d.cbDuplex->isEnabled());
  EXPECT_FALSE(d.chkMonochrome->isEnabled());
  // Unreadable details do not block printing; the printer can still be tried, unlike the case of
  // an empty printer list.
  EXPECT_TRUE(d.btnOk->isEnabled());
}

TEST(PreviewPrintDialog, AStoredPrinterIsFoundIgnoringCaseAndNoPrintersDisablePrinting) {
  TBackendGuard backend;
  TkrPrintSettings s;
  // Stored in lower case on purpose: the lookup ignores case and the box shows the backend's
  // spelling.
  s.PrinterName = QStringLiteral("etiketten");
  {
    TkrPrintDialogForm d;
    d.setAttribute(Qt::WA_DeleteOnClose, false);
    d.Setup(backend.Fake, s, 1);
    EXPECT_EQ(d.cbPrinter->currentText(), QStringLiteral("Etiketten"));
  }
  // The flag is set before the second dialog is built, because Setup is where a dialog gets its
  // printers.
  backend.Fake->NoPrinters = true;
  TkrPrintDialogForm d;
  d.setAttribute(Qt::WA_DeleteOnClose, false);
  d.Setup(backend.Fake, s, 1);
  EXPECT_EQ(d.cbPrinter->count(), 0);
  EXPECT_EQ(d.lblInfo->text(), QStringLiteral("Kein Drucker gefunden."));
  EXPECT_FALSE(d.btnOk->isEnabled());
  // The stored name is not passed on when no printer is listed: the result is empty even though
  // the settings still say etiketten.
  EXPECT_TRUE(d.Settings().PrinterName.isEmpty());
}

TEST(PreviewPrintDialog, ExecuteNeedsABackendAndTheCompletionRunsOnceWithTheOutcome) {
  {
    TBackendGuard none(false);
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type. The
    // failure line is reached only if Execute returns normally.
    try {
      TkrPrintDialogForm::Execute(TkrPrintSettings(), 2, nullptr);
      ADD_FAILURE() << "opened without a backend";
    } catch (const EkrPrintError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Drucken wird auf dieser Plattform nicht unterstützt."));
    }
  }
  TBackendGuard backend;
  // The range check keeps the dialog open.
  TDone done;
  // Execute returns at once with an open, non-modal dialog; the outcome arrives later through the
  // handler.
  QPointer<TkrPrintDialogForm> d = TkrPrintDialogForm::Execute(TkrPrintSettings(), 5, done.Handler());
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(d->isModal());
  EXPECT_EQ(d->width(), 480);
  d->rbPages->setChecked(true);
  d->sbFrom->setValue(3);
  // From 3 to 2 is an empty range. OK then shows the message in the info line and neither closes
  // the dialog nor calls the handler.
  d->sbTo->setValue(2);
  d->btnOk->click();
  EXPECT_EQ(d->lblInfo->text(), QStringLiteral("Seitenbereich: \"von\" ist größer als \"bis\"."));
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(done.Calls, 0);
  // The same dialog is used on: with 3 to 4 the check passes, the handler runs once and the dialog
  // closes.
  d->sbTo->setValue(4);
  d->chkStoreDefaults->setChecked(true);
  d->btnOk->click();
  EXPECT_EQ(done.Calls, 1);
  EXPECT_TRUE(done.Accepted);
  EXPECT_TRUE(done.Store);
  EXPECT_EQ(done.Settings.FromPage, 3);
  EXPECT_EQ(done.Settings.ToPage, 4);
  EXPECT_EQ(done.Settings.PrinterName, QStringLiteral("Laser"));
  // The deletion after closing is deferred, so it has to be delivered here before the pointer can
  // turn null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(d) << "the dialog frees itself on close";

  // Cancel, Escape and the window's frame each report "not accepted", once.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    // A fresh record per round, so each way of closing is counted from 0.
    TDone c;
    QPointer<TkrPrintDialogForm> e = TkrPrintDialogForm::Execute(TkrPrintSettings(), 1, c.Handler());
    if (way == 0)
      e->btnCancel->click();
    else if (way == 1)
      e->reject();
    else
      e->close();
    // Closes a second time if the object still exists. The handler has already run, so this must
    // not raise the count to 2.
    if (e)
      e->close();
    EXPECT_EQ(c.Calls, 1);
    EXPECT_FALSE(c.Accepted);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(e);
  }
}

TEST(PreviewPrintDialog, TheClassWidePaletteColoursEveryNewDialog) {
  TBackendGuard backend;
  // The palette is shared by the whole class; without this copy, later tests in the same process
  // would get dark dialogs.
  const kivDockManager::TkivDockPalette before = TkrPrintDialogForm::CurrentPalette();
  kivDockManager::TkivDockPalette dark = kivDockManager::TkivDockPalette::Dark();
  // Set before the dialog is constructed, since the palette is meant for dialogs created
  // afterwards.
  TkrPrintDialogForm::SetPalette(dark);
  {
    TkrPrintDialogForm d;
    d.setAttribute(Qt::WA_DeleteOnClose, false);
    d.Setup(backend.Fake, TkrPrintSettings(), 2);
    d.show();
    // grab() draws the widget into an image, so the colour is checked as painted and not as
    // stored. The point 4,4 lies inside the header strip.
    const QImage shot = d.grab().toImage();
    // The header strip in the palette's header colour.
    EXPECT_EQ(shot.pixelColor(4, 4).rgb(), QColor::fromRgba(dark.Header).rgb());
    shot.save(PvtArtefactsDir() + QStringLiteral("/print-dialog-dark.png"));
  }
  // Puts the shared palette back, then a new dialog proves that it is used again and that the dark
  // one left no trace.
  TkrPrintDialogForm::SetPalette(before);
  TkrPrintDialogForm d;
  d.setAttribute(Qt::WA_DeleteOnClose, false);
  d.Setup(backend.Fake, TkrPrintSettings(), 2);
  d.show();
  const QImage shot = d.grab().toImage();
  // rgb() reports the colour as opaque on both sides, so an alpha value in the palette entry does
  // not affect the comparison.
  EXPECT_EQ(shot.pixelColor(4, 4).rgb(), QColor::fromRgba(before.Header).rgb());
  shot.save(PvtArtefactsDir() + QStringLiteral("/print-dialog.png"));
}

TEST(PreviewPrintDialog, TheCupsBackendWithoutASchedulerListsNoPrinter) {
  TBackendGuard guard(false);
  auto cups = std::make_shared<TkrCupsPrintBackend>();
  // This test talks to the real CUPS interface. On a machine with printers the expected empty list
  // cannot occur, so the test is skipped.
  if (!cups->Printers().empty())
    GTEST_SKIP() << "a CUPS scheduler with printers runs here";
  // Execute takes no backend argument and uses the one installed globally, so the CUPS backend has
  // to be set first.
  KrSetPrintBackend(cups);
  TDone done;
  QPointer<TkrPrintDialogForm> d = TkrPrintDialogForm::Execute(TkrPrintSettings(), 1, done.Handler());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->lblInfo->text(), QStringLiteral("Kein Drucker gefunden."));
  EXPECT_FALSE(d->btnOk->isEnabled());
  // OK is disabled, so closing the window is the way out; it still has to report "not accepted"
  // exactly once.
  d->close();
  EXPECT_EQ(done.Calls, 1);
  EXPECT_FALSE(done.Accepted);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
