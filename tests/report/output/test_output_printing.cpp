// The print plan, the settings a report definition keeps, tray lookup and the backend registry.
#include "report/output/kivReport.Printing.h"

#include "report/model/kivReport.Core.Model.h"

#include "OutputTestHelpers.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace kivReport;

namespace {

// Faces as text: page numbers 1-based, "b" for blank, each with its tray letter and a "|" in
// front of every face that starts a sheet (except the first).
QString PlanText(const std::vector<TkrPlannedPage> &APlan) {
  QStringList parts;
  for (size_t i = 0; i < APlan.size(); ++i) {
    const TkrPlannedPage &p = APlan[i];
    // Only the first letter of a tray survives, so trays must differ there to be told apart. A
    // face without a tray shows as "-".
    QString face = (i > 0 && p.FirstOfSheet) ? QStringLiteral("|") : QString();
    face += p.PageIndex < 0 ? QStringLiteral("b") : QString::number(p.PageIndex + 1);
    face += p.Source.isEmpty() ? QStringLiteral("-") : p.Source.left(1);
    parts << face;
  }
  return parts.join(QLatin1Char(' '));
}

// Starts from the defaults, so the page range stays open unless a test sets it. The trays "F" and
// "O" give each face a distinct letter in the plan text.
TkrPrintSettings PlanSettings(int ACopies, bool ACollate, TkrDuplex ADuplex, const QString &AFirst = QStringLiteral("F"),
                              const QString &AOther = QStringLiteral("O")) {
  TkrPrintSettings s = TkrPrintSettings::Default();
  s.Copies = ACopies;
  s.Collate = ACollate;
  s.Duplex = ADuplex;
  s.SourceFirst = AFirst;
  s.SourceOther = AOther;
  return s;
}

} // namespace

TEST(ReportPrintPlan, FacesTraysAndSheetsFollowTheSettings) {
  struct Case {
    const char *Name;
    int Pages;
    TkrPrintSettings Settings;
    const char *Expected;
  };
  // Page 2 takes the first tray although it is not page 1 of the report: the tray follows the
  // position in the printed range. With four pages, 2 to 9 is cut to 2 to 4, giving "2F |3O |4O".
  TkrPrintSettings range = PlanSettings(1, true, TkrDuplex::dxNone);
  range.FromPage = 2;
  range.ToPage = 9;
  // Both faces of a sheet share one tray, so page 2 on the back of page 1 is "2F". Collated, five
  // duplex pages need a blank before copy 2 starts on a fresh sheet, but none after the final page
  // 5. Uncollated, each copy of a page has a sheet of its own, and there even the last sheet lists
  // its blank back.
  const Case cases[] = {
      {"5 pages x 2 collated long-edge duplex", 5, PlanSettings(2, true, TkrDuplex::dxLongEdge),
       "1F 2F |3O 4O |5O bO |1F 2F |3O 4O |5O"},
      {"3 pages x 2 uncollated simplex", 3, PlanSettings(2, false, TkrDuplex::dxNone), "1F |1F |2O |2O |3O |3O"},
      {"2 pages x 3 uncollated duplex", 2, PlanSettings(3, false, TkrDuplex::dxShortEdge),
       "1F bF |1F bF |1F bF |2O bO |2O bO |2O bO"},
      {"copies 0 prints one copy", 2, PlanSettings(0, true, TkrDuplex::dxNone), "1F |2O"},
      {"one copy ignores Collate", 3, PlanSettings(1, false, TkrDuplex::dxNone), "1F |2O |3O"},
      {"empty SourceOther takes SourceFirst", 3, PlanSettings(2, true, TkrDuplex::dxNone, QStringLiteral("F"), QString()),
       "1F |2F |3F |1F |2F |3F"},
      {"empty trays", 2, PlanSettings(1, true, TkrDuplex::dxNone, QString(), QString()), "1- |2-"},
      {"range beyond the end is cut", 4, range, "2F |3O |4O"},
      {"even page count needs no blank", 4, PlanSettings(2, true, TkrDuplex::dxLongEdge), "1F 2F |3O 4O |1F 2F |3O 4O"},
  };
  for (const Case &c : cases) {
    std::vector<TkrPlannedPage> plan;
    KrPlanPrintPages(c.Pages, c.Settings, plan);
    EXPECT_EQ(PlanText(plan), QString::fromUtf8(c.Expected)) << c.Name;
  }
}

TEST(ReportPrintPlan, CopyNumbersCountEachRun) {
  std::vector<TkrPlannedPage> plan;
  KrPlanPrintPages(3, PlanSettings(2, true, TkrDuplex::dxLongEdge), plan);
  QStringList copies;
  for (const TkrPlannedPage &p : plan)
    copies << QString::number(p.Copy);
  // Three duplex pages make four faces in copy 1, because the blank back counts towards the copy
  // it closes. Copy 2 ends on page 3 and has three.
  EXPECT_EQ(copies.join(QLatin1Char(' ')), QStringLiteral("1 1 1 1 2 2 2"));
  // The plan still holds seven faces here; exactly four afterwards shows that a call replaces the
  // old content instead of appending. Uncollated, the copy number starts again at 1 for each page.
  KrPlanPrintPages(2, PlanSettings(2, false, TkrDuplex::dxNone), plan);
  copies.clear();
  for (const TkrPlannedPage &p : plan)
    copies << QString::number(p.Copy);
  EXPECT_EQ(copies.join(QLatin1Char(' ')), QStringLiteral("1 2 1 2"));
}

TEST(ReportPrintPlan, BadInputFailsWithTheMessagesAndPlansNothing) {
  struct Case {
    int Pages;
    int From, To, Copies;
    const char *Message;
  };
  // An upper limit of 0 stands for an open end, yet the message repeats the 0 as entered. The last
  // row leaves both limits at 0, which passes as a range, so the copy limit is what fails.
  const Case cases[] = {
      {3, 5, 0, 1, "Seitenbereich 5–0 ist leer."},
      {3, 3, 2, 1, "Seitenbereich 3–2 ist leer."},
      {0, 0, 0, 1, "Keine Seiten zum Drucken."},
      {3, 0, 0, 1000, "Höchstens 999 Kopien."},
  };
  for (const Case &c : cases) {
    TkrPrintSettings s = TkrPrintSettings::Default();
    s.FromPage = c.From;
    s.ToPage = c.To;
    s.Copies = c.Copies;
    const TkrPrintSettings before = s;
    // Starts with two entries, so an empty plan after the exception proves that the old content is
    // dropped on failure too.
    std::vector<TkrPlannedPage> plan(2);
    try {
      KrPlanPrintPages(c.Pages, s, plan);
      ADD_FAILURE() << "no error for " << c.Message;
    } catch (const EkrPrintError &e) {
      EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
    }
    EXPECT_TRUE(plan.empty()) << c.Message;
    EXPECT_EQ(s.Copies, before.Copies);
  }
  std::vector<TkrPlannedPage> plan;
  TkrPrintSettings s = TkrPrintSettings::Default();
  // 999 is the highest count still accepted; one simplex page then gives one face per copy.
  s.Copies = 999;
  KrPlanPrintPages(1, s, plan);
  EXPECT_EQ(plan.size(), 999u);
}

TEST(ReportPrintSettings, DefaultsLoadAndStoreThroughTheReport) {
  const TkrPrintSettings d = TkrPrintSettings::Default();
  EXPECT_EQ(d.Copies, 1);
  EXPECT_TRUE(d.Collate);
  EXPECT_EQ(d.Duplex, TkrDuplex::dxNone);
  EXPECT_FALSE(d.Monochrome);
  EXPECT_EQ(d.Dpi, 0);

  TkrPrintSettings s;
  s.Copies = 7;
  // Without a report the settings are reset to the defaults rather than left alone, so the 7 must
  // turn into 1.
  KrPrintSettingsFromReport(nullptr, s);
  EXPECT_EQ(s.Copies, 1);

  TkrReport report;
  report.SetTitle(QStringLiteral("Rechnung"));
  report.PrinterName = QStringLiteral("Buero");
  report.PaperSourceFirst = QStringLiteral("manual");
  report.PaperSourceOther = QStringLiteral("main");
  // The duplex word is matched in any case, and a stored copy count of 0 is read as 1.
  report.PrintDuplex = QStringLiteral("LONGEDGE");
  report.PrintCopies = 0;
  KrPrintSettingsFromReport(&report, s);
  EXPECT_EQ(s.PrinterName, QStringLiteral("Buero"));
  EXPECT_EQ(s.SourceFirst, QStringLiteral("manual"));
  EXPECT_EQ(s.SourceOther, QStringLiteral("main"));
  EXPECT_EQ(s.Duplex, TkrDuplex::dxLongEdge);
  EXPECT_EQ(s.Copies, 1);
  EXPECT_EQ(s.JobName, QStringLiteral("Rechnung"));
  // An unknown word means simplex. The settings still hold long edge from the load before, so the
  // value has to be overwritten, not just skipped.
  report.PrintDuplex = QStringLiteral("beidseitig");
  report.PrintCopies = 3;
  KrPrintSettingsFromReport(&report, s);
  EXPECT_EQ(s.Duplex, TkrDuplex::dxNone);
  EXPECT_EQ(s.Copies, 3);

  int changes = 0;
  report.OnChange = [&](QObject *) { ++changes; };
  s.Duplex = TkrDuplex::dxShortEdge;
  // Copy counts below 1 are raised on the way into the report as well, so -4 is stored as 1.
  s.Copies = -4;
  s.PrinterName = QStringLiteral("Lager");
  s.SourceFirst = QStringLiteral("tray-1");
  s.SourceOther.clear();
  KrPrintSettingsToReport(report, s);
  EXPECT_EQ(report.PrintDuplex, QStringLiteral("shortEdge"));
  EXPECT_EQ(report.PrintCopies, 1);
  EXPECT_EQ(report.PrinterName, QStringLiteral("Lager"));
  EXPECT_EQ(report.PaperSourceFirst, QStringLiteral("tray-1"));
  EXPECT_TRUE(report.PaperSourceOther.isEmpty());
  // Leaves open whether the report signals once for the whole store or once per property; it must
  // signal at least once.
  EXPECT_GE(changes, 1);
}

TEST(ReportPrintSettings, TraysAreFoundByIdOrNameInAnyCase) {
  TkrPrinterInfo info;
  info.Sources = {{QStringLiteral("main"), QStringLiteral("Hauptfach")}, {QStringLiteral("manual"), QStringLiteral("Einzelblatt")}};
  EXPECT_EQ(info.FindSource(QStringLiteral("MANUAL")), 1);
  EXPECT_EQ(info.FindSource(QStringLiteral("hauptFACH")), 0);
  EXPECT_EQ(info.FindSource(QStringLiteral("Fach 3")), -1);
  // Filled beforehand so that a failed lookup has to clear the id, not merely leave it untouched.
  QString id = QStringLiteral("stale");
  KrPrinterSourceId(info, QStringLiteral("einzelblatt"), id);
  EXPECT_EQ(id, QStringLiteral("manual"));
  KrPrinterSourceId(info, QStringLiteral("unknown"), id);
  EXPECT_TRUE(id.isEmpty());
  KrPrinterSourceId(info, QString(), id);
  EXPECT_TRUE(id.isEmpty());
}

namespace {
// Keeps only the latest job, as title and copies such as "Liste/2". It offers no printers, since
// the test below needs nothing but the Print call.
class TkrRecordingBackend : public IkrPrintBackend {
public:
  QString Name() override { return QStringLiteral("Test"); }
  std::vector<TkrPrinterInfo> Printers() override { return {}; }
  QString DefaultPrinter() override { return QString(); }
  TkrPrinterInfo PrinterInfo(const QString &) override { return {}; }
  void Print(const TkrRenderedReport &AReport, const TkrPrintSettings &ASettings) override {
    Printed = AReport.Title() + QLatin1Char('/') + QString::number(ASettings.Copies);
  }
  QString Printed;
};

// The backend is global to the test program. It is saved on construction, so the guard must be
// declared before the first KrSetPrintBackend, and the destructor puts it back even when a test
// leaves early.
struct TkrBackendRestore {
  std::shared_ptr<IkrPrintBackend> Saved = KrPrintBackend();
  ~TkrBackendRestore() { KrSetPrintBackend(Saved); }
};
} // namespace

TEST(ReportPrintSettings, PrintingGoesThroughTheRegisteredBackend) {
  TkrBackendRestore restore;
  TkrRenderedReport report(QStringLiteral("Liste"));
  report.AddPage(210000, 297000);
  KrSetPrintBackend(nullptr);
  try {
    KrPrintReport(report, TkrPrintSettings::Default());
    ADD_FAILURE() << "printed without a backend";
  } catch (const EkrPrintError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Drucken wird auf dieser Plattform nicht unterstützt."));
  }
  auto backend = std::make_shared<TkrRecordingBackend>();
  KrSetPrintBackend(backend);
  TkrPrintSettings s = TkrPrintSettings::Default();
  s.Copies = 2;
  KrPrintReport(report, s);
  EXPECT_EQ(backend->Printed, QStringLiteral("Liste/2"));
}

TEST(ReportPrintSettings, JobNamesHoldNoLineBreaks) {
  // Carriage return and line feed each become one space, which is why the expected name has two in
  // a row.
  TkrRenderedReport report(QStringLiteral("Rechnung\r\nX-Header: 1"));
  TkrPrintSettings s = TkrPrintSettings::Default();
  EXPECT_EQ(KrPrintJobName(report, s), QStringLiteral("Rechnung  X-Header: 1"));
  s.JobName = QStringLiteral("Mahnlauf");
  EXPECT_EQ(KrPrintJobName(report, s), QStringLiteral("Mahnlauf"));
  // Braces are needed: with round brackets this would declare a function instead of an object.
  // With neither job name nor title, the name falls back to "kivReport".
  TkrRenderedReport untitled{QString()};
  EXPECT_EQ(KrPrintJobName(untitled, TkrPrintSettings::Default()), QStringLiteral("kivReport"));
}

TEST(ReportPrintSettings, FacesReportCopiesPagesAndSizesBlanksLikeTheirSheet) {
  TkrRenderedReport report(QStringLiteral("Faces"));
  report.AddPage(210000, 297000)->Add(OtTextItem(QStringLiteral("eins"), 10, 50000, 8000));
  report.AddPage(297000, 210000)->Add(OtTextItem(QStringLiteral("zwei"), 10, 50000, 8000));
  report.AddPage(210000, 297000)->Add(OtTextItem(QStringLiteral("drei"), 10, 50000, 8000));
  std::vector<TkrPlannedPage> plan;
  TkrPrintSettings s = TkrPrintSettings::Default();
  s.FromPage = 2;
  s.Copies = 2;
  s.Duplex = TkrDuplex::dxLongEdge;
  s.Collate = false;
  KrPlanPrintPages(report.Count(), s, plan);
  // Pages 2 and 3, two copies each, every copy with a blank back: 2 b 2 b 3 b 3 b. Index 4 is
  // therefore the first "drei" and index 5 its portrait blank. A wrong size stops the test before
  // the indexed access below.
  ASSERT_EQ(plan.size(), 8u);
  const auto faces = KrPlannedFacesReport(report, plan, 0, plan.size());
  ASSERT_EQ(faces->Count(), 8);
  EXPECT_EQ(faces->GetPage(0)->Width(), 297000);
  EXPECT_EQ(faces->GetPage(0)->Items().at(0).Text, QStringLiteral("zwei"));
  EXPECT_EQ(faces->GetPage(1)->Width(), 297000); // the blank back of a landscape sheet
  EXPECT_TRUE(faces->GetPage(1)->Items().empty());
  EXPECT_EQ(faces->GetPage(4)->Items().at(0).Text, QStringLiteral("drei"));
  EXPECT_EQ(faces->GetPage(5)->Height(), 297000);
  // Starts at face 6 and asks for far more than the plan holds; the request is cut to the two
  // faces left, 6 and 7.
  const auto tail = KrPlannedFacesReport(report, plan, 6, 100);
  EXPECT_EQ(tail->Count(), 2);
}
