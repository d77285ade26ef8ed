/*
 * Generates the CSV data of an invoice run and a report definition that reads it, the two tied
 * together by name alone. RiRegisterData turns generated text into the sources Zeilen, Hinweise
 * and Kunden, and the bands and objects of RiBuildInvoiceReport name those sources and their
 * column headings in expressions, so a renamed column has to change on both sides. Equal counts
 * and an equal seed give equal text. A caller builds the report first, registers the data on it
 * and then renders it; TRiMeasurer keeps the text heights independent of installed fonts.
 */
#pragma once
// The invoice run the road test and the layout benchmark share: its data generator (lines of
// orders with their notes, customers) and the report built in code (saved as invoice.krp).
// No test framework here, so the benchmark can include it too.
#include "report/model/kivReport.Core.Data.h"
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace riInvoice {

using namespace kivReport;

// Every character 2 mm wide, every line 5 mm high.
class TRiMeasurer : public TkrTextMeasurer {
public:
  // Lengths are micrometres. Text breaks purely by character count, rounded up to whole lines: 8
  // characters need 16000, so in a box 15000 wide they take (16000 + 14999) / 15000 = 2 lines,
  // height 10000.
  TkrLength MeasureHeight(const TkrDrawItem &AItem) override
  {
    // A zero or negative width would break the division below.
    const TkrLength w = std::max<TkrLength>(1, AItem.Width);
    TkrLength lines = 0;
    // Splitting an empty text still gives one empty part, and the minimum of one line per part
    // makes it 5000 high, not 0.
    for (const QString &line : AItem.Text.split(QLatin1Char('\n')))
      lines += std::max<TkrLength>(1, (TkrLength(line.size()) * 2000 + w - 1) / w);
    return lines * 5000;
  }
};

// A small deterministic generator, the same on every platform.
struct TRiRandom {
  // Unsigned 64-bit, so the multiplication wraps in a defined way and gives the same sequence
  // everywhere.
  uint64_t State;
  // Runs the seed through one step of the same recurrence, so seed 0 does not start from state 0.
  explicit TRiRandom(uint64_t ASeed) : State(ASeed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  uint32_t Next()
  {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the upper 31 bits, because the low bits of such a generator repeat after short
    // periods.
    return uint32_t(State >> 33);
  }
  // Gives 0 to AMax - 1. AMax must be positive: 0 would be a division by zero.
  int Below(int AMax) { return int(Next() % uint32_t(AMax)); }
};

// Both RiLinesCsv and RiCustomersCsv read this list, which keeps the customer names in the two
// sources identical.
inline const QStringList &RiCustomers()
{
  static const QStringList names{"Meyer & Söhne GmbH", "Schulz KG", "Becker Bau", "Wagner Elektro", "Hoffmann AG"};
  return names;
}

// Lines "Auftrag;Kunde;Pos;Artikel;Gruppe;Quartal;Menge;Preis;Betrag": AOrders orders of
// ALines lines each, ordered by order and position; amounts are decimals with two places.
inline QString RiLinesCsv(int AOrders, int ALines, uint64_t ASeed)
{
  TRiRandom rng(ASeed);
  // The draw below uses Below(4), so the number of groups has to match it.
  static const char *const groups[] = {"Schrauben", "Kabel", "Werkzeug", "Farbe"};
  QString csv = QStringLiteral("Auftrag;Kunde;Pos;Artikel;Gruppe;Quartal;Menge;Preis;Betrag\n");
  // Counts on across orders instead of restarting, which makes Pos a unique key for the whole run;
  // the notes are linked by it.
  int pos = 0;
  for (int o = 0; o < AOrders; ++o) {
    // Customer and quarter are drawn once per order, so the lines of one order agree in both.
    const QString customer = RiCustomers()[rng.Below(RiCustomers().size())];
    const int quarter = 1 + rng.Below(4);
    for (int l = 0; l < ALines; ++l) {
      ++pos;
      const int qty = 1 + rng.Below(20);
      const int cents = 50 + rng.Below(20000);
      // Computed in whole cents to avoid rounding: 3 pieces at 1205 cents give 3615, written as
      // 12,05 and 36,15.
      const int64_t amount = int64_t(qty) * cents;
      // Each arg call fills the lowest marker still open, so the calls follow the column order.
      // The draws for article and group are part of the random sequence: adding, removing or
      // moving one changes the data after it.
      csv += QStringLiteral("%1;%2;%3;A-%4;%5;Q%6;%7;%8,%9;%10,%11\n")
                 .arg(10000 + o)
                 .arg(customer)
                 .arg(pos)
                 .arg(rng.Below(900) + 100)
                 .arg(QLatin1String(groups[rng.Below(4)]))
                 .arg(quarter)
                 .arg(qty)
                 .arg(cents / 100)
                 .arg(cents % 100, 2, 10, QLatin1Char('0'))
                 .arg(amount / 100)
                 .arg(int(amount % 100), 2, 10, QLatin1Char('0'));
    }
  }
  return csv;
}

// Notes to a few line positions: the sub-details of the detail lines.
inline QString RiNotesCsv(int ACount, int ALastPos, uint64_t ASeed)
{
  // The shifted seed gives the notes a sequence of their own, so a change in the draws for the
  // lines leaves them as they are.
  TRiRandom rng(ASeed + 7);
  QString csv = QStringLiteral("Pos;Text\n");
  for (int i = 0; i < ACount; ++i)
    csv += QStringLiteral("%1;Hinweis %2 zur Lieferung\n").arg(1 + rng.Below(std::max(1, ALastPos))).arg(i + 1);
  return csv;
}

// The limits rise by 2500 from 5000 to 15000 for the five customers, so the table's total row
// should come to 50000.
inline QString RiCustomersCsv()
{
  QString csv = QStringLiteral("Name;Limit\n");
  int limit = 5000;
  for (const QString &c : RiCustomers()) {
    csv += QStringLiteral("%1;%2\n").arg(c).arg(limit);
    limit += 2500;
  }
  return csv;
}

// ANotes is the total for the run, not a count per line. The last position passed on is AOrders *
// ALines: 2 orders of 3 lines give notes to positions 1 to 6, where one position may get several
// and another none.
inline void RiRegisterData(TkrReport *AReport, int AOrders, int ALines, int ANotes, uint64_t ASeed)
{
  AReport->RegisterDataSource(TkrCsvDataSource::FromText(QStringLiteral("Zeilen"), RiLinesCsv(AOrders, ALines, ASeed)));
  AReport->RegisterDataSource(
      TkrCsvDataSource::FromText(QStringLiteral("Hinweise"), RiNotesCsv(ANotes, AOrders * ALines, ASeed)));
  AReport->RegisterDataSource(TkrCsvDataSource::FromText(QStringLiteral("Kunden"), RiCustomersCsv()));
}

// Takes millimetres and returns the new object, so that callers can chain further settings; the
// title replaces the font size of 8 this way.
inline TkrTextObject *RiText(TkrBand *ABand, const QString &AName, double ALeftMm, double ATopMm, double AWidthMm,
                             double AHeightMm, const QString &AText)
{
  auto *t = ABand->AddObject<TkrTextObject>(AName);
  t->SetBounds(KrMmToLength(ALeftMm), KrMmToLength(ATopMm), KrMmToLength(AWidthMm), KrMmToLength(AHeightMm));
  t->Text = AText;
  t->FontSize = 8;
  return t;
}

// The invoice run: title, page header with the carry-over, a group per order, the lines with
// their notes, page footer with the page sum, and a summary with grand totals, a customer
// table, a cross-tab, a chart and the terms as a subreport; a watermark behind.
inline std::unique_ptr<TkrReport> RiBuildInvoiceReport(bool AWithObjects = true)
{
  InitializeKivReportModel();
  auto r = std::make_unique<TkrReport>();
  r->SetTitle(QStringLiteral("Rechnungslauf"));
  TkrPage *page = r->AddPage(QStringLiteral("rechnungen"));
  page->WatermarkText = QStringLiteral("KOPIE");
  page->WatermarkFontSize = 60;

  TkrBand *title = page->AddBand(TkrBandKind::bkReportTitle, KrMmToLength(12), QStringLiteral("titel"));
  RiText(title, QStringLiteral("ueberschrift"), 0, 0, 180, 8, QStringLiteral("[Title] vom [Date]"))->FontSize = 14;

  TkrBand *head = page->AddBand(TkrBandKind::bkPageHeader, KrMmToLength(8), QStringLiteral("kopf"));
  // The same SUM expression stands in the page header, group footer, page footer and summary. The
  // band it sits in decides what it covers.
  RiText(head, QStringLiteral("uebertrag"), 0, 0, 120, 5, QStringLiteral("Übertrag: [SUM(Zeilen.Betrag)]"));
  RiText(head, QStringLiteral("seite"), 140, 0, 40, 5, QStringLiteral("Seite [Page]"))->Align = TkrHAlign::haRight;

  TkrBand *order = page->AddBand(TkrBandKind::bkGroupHeader, KrMmToLength(8), QStringLiteral("auftragskopf"));
  // A new group starts when this value changes, which relies on the rows arriving ordered by order
  // number.
  order->Condition = QStringLiteral("Zeilen.Auftrag");
  RiText(order, QStringLiteral("auftrag"), 0, 2, 180, 5, QStringLiteral("Auftrag [Zeilen.Auftrag] – [Zeilen.Kunde]"))->Bold =
      true;

  TkrBand *line = page->AddBand(TkrBandKind::bkMasterData, KrMmToLength(5), QStringLiteral("posten"));
  line->DataSource = QStringLiteral("Zeilen");
  RiText(line, QStringLiteral("pos"), 0, 0, 15, 5, QStringLiteral("[Zeilen.Pos]"));
  RiText(line, QStringLiteral("artikel"), 15, 0, 60, 5, QStringLiteral("[Zeilen.Artikel] [Zeilen.Gruppe]"));
  RiText(line, QStringLiteral("menge"), 80, 0, 20, 5, QStringLiteral("[Zeilen.Menge]"))->Align = TkrHAlign::haRight;
  auto *amount = RiText(line, QStringLiteral("betrag"), 140, 0, 40, 5, QStringLiteral("[Zeilen.Betrag]"));
  amount->Align = TkrHAlign::haRight;
  amount->DisplayFormat = QStringLiteral("#,##0.00");

  TkrBand *note = page->AddBand(TkrBandKind::bkDetailData, KrMmToLength(5), QStringLiteral("hinweis"));
  note->DataSource = QStringLiteral("Hinweise");
  // Refers to the band by its name, the string given to AddBand above.
  note->ParentBand = QStringLiteral("posten");
  // Ties notes to the current line. Since Pos is unique over the run, a note appears under one
  // line only.
  note->Filter = QStringLiteral("Hinweise.Pos = Zeilen.Pos");
  RiText(note, QStringLiteral("hinweistext"), 15, 0, 120, 5, QStringLiteral("→ [Hinweise.Text]"))->Italic = true;

  TkrBand *orderFoot = page->AddBand(TkrBandKind::bkGroupFooter, KrMmToLength(8), QStringLiteral("auftragsfuss"));
  auto *sum = RiText(orderFoot, QStringLiteral("auftragssumme"), 100, 0, 80, 5,
                     QStringLiteral("Summe Auftrag: [SUM(Zeilen.Betrag)]"));
  sum->Align = TkrHAlign::haRight;
  sum->Bold = true;

  TkrBand *foot = page->AddBand(TkrBandKind::bkPageFooter, KrMmToLength(8), QStringLiteral("fuss"));
  RiText(foot, QStringLiteral("seitensumme"), 0, 2, 120, 5, QStringLiteral("Seitensumme: [SUM(Zeilen.Betrag)]"));

  TkrBand *summary = page->AddBand(TkrBandKind::bkReportSummary, KrMmToLength(10), QStringLiteral("abschluss"));
  RiText(summary, QStringLiteral("gesamt"), 0, 0, 180, 5,
         QStringLiteral("Gesamt: [SUM(Zeilen.Betrag)] aus [COUNT()] Posten"))->Bold = true;
  // Without the objects the report reads only Zeilen and Hinweise, and the second page is not
  // created either.
  if (AWithObjects) {
    TkrBand *objects = page->AddBand(TkrBandKind::bkReportSummary, KrMmToLength(45), QStringLiteral("auswertung"));
    auto *table = objects->AddObject<TkrTableObject>(QStringLiteral("kunden"));
    table->SetBounds(0, 0, KrMmToLength(90), KrMmToLength(15));
    table->SetColCount(2);
    table->SetRowCount(3);
    // The widths add up to the 90 mm of the bounds, as the three row heights add up to its 15 mm.
    table->ColWidths = {60000, 30000};
    table->RowHeights = {5000, 5000, 5000};
    table->SetCell(0, 0, KrNewTableCell(QStringLiteral("Kunde")));
    table->SetCell(0, 1, KrNewTableCell(QStringLiteral("Limit")));
    table->SetCell(1, 0, KrNewTableCell(QStringLiteral("[Kunden.Name]")));
    table->SetCell(1, 1, KrNewTableCell(QStringLiteral("[Kunden.Limit]")));
    table->SetCell(2, 0, KrNewTableCell(QStringLiteral("Summe")));
    table->SetCell(2, 1, KrNewTableCell(QStringLiteral("[SUM(Kunden.Limit)]")));
    table->DataSource = QStringLiteral("Kunden");
    // Means the middle row with the Kunden fields, which SetCell addresses as row 1; the rows
    // around it are heading and total.
    table->DataRow = 2;
    table->Sort = QStringLiteral("Kunden.Name");
    auto *cross = objects->AddObject<TkrCrossTabObject>(QStringLiteral("kreuz"));
    cross->SetBounds(0, KrMmToLength(20), KrMmToLength(180), KrMmToLength(20));
    cross->DataSource = QStringLiteral("Zeilen");
    // As customer and quarter are fixed per order, the lines of one order add to a single cell.
    cross->RowExpr = QStringLiteral("Zeilen.Kunde");
    cross->ColumnExpr = QStringLiteral("Zeilen.Quartal");
    cross->ValueExpr = QStringLiteral("Zeilen.Betrag");
    cross->CellWidth = KrMmToLength(25);
    cross->Corner = QStringLiteral("Kunde / Quartal");
    // Objects in one band push those below by the largest growth only, so the terms get a band.
    TkrBand *termsBand = page->AddBand(TkrBandKind::bkReportSummary, KrMmToLength(10), QStringLiteral("bedingungsband"));
    auto *sub = termsBand->AddObject<TkrSubreportObject>(QStringLiteral("bedingungen"));
    sub->SetBounds(0, KrMmToLength(2), KrMmToLength(180), KrMmToLength(10));
    // Must equal the name of the page added further down; the link is by name, so the page may
    // follow later.
    sub->PageName = QStringLiteral("zahlungsbedingungen");
    TkrBand *charts = page->AddBand(TkrBandKind::bkReportSummary, KrMmToLength(70), QStringLiteral("grafik"));
    auto *chart = charts->AddObject<TkrChartObject>(QStringLiteral("umsatz"));
    chart->SetBounds(0, 0, KrMmToLength(180), KrMmToLength(65));
    chart->DataSource = QStringLiteral("Zeilen");
    chart->CategoryExpr = QStringLiteral("Zeilen.Gruppe");
    chart->SetSeriesExpr(0, QStringLiteral("Zeilen.Betrag"));
    chart->SetSeriesName(0, QStringLiteral("Umsatz"));
    chart->Title = QStringLiteral("Umsatz nach Gruppe");
    chart->ShowValues = true;

    TkrPage *terms = r->AddPage(QStringLiteral("zahlungsbedingungen"));
    terms->Subreport = true;
    TkrBand *tb = terms->AddBand(TkrBandKind::bkReportTitle, KrMmToLength(10), QStringLiteral("bedingungstext"));
    RiText(tb, QStringLiteral("zahlbar"), 0, 0, 180, 5, QStringLiteral("Zahlbar binnen 14 Tagen ohne Abzug."));
  }
  return r;
}

} // namespace riInvoice
