// The document report path for a 500-position invoice: BelegQuellenLaden, Render and
// KrRenderedReportToPdf (Standard and Archive), the archive conversion beside Ghostscript making
// PDF/A-3 of the same plain PDF, and StandardBerichtSuchen over 200 rows of 200 KB content.
// Prints one line per step (median of the runs); run by hand, never part of ctest.
#include "BerichteTestDaten.h"

#include "reporting/core/uERPBerichte.h"

#include "core/uERPModules.h"
#include "report/export/kivReport.PdfExport.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/output/kivReport.Rendering.Pdf.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kivReport;

namespace {

// Times each call of AStep on its own and takes the element at index size / 2 after sorting: 9
// runs give index 4, the true middle; an even count would give the upper of the two middle values.
// ARuns must be at least 1. Whatever AStep writes through its captures stays after the last run,
// and main relies on that.
double BbMedianMs(int ARuns, const std::function<void()> &AStep) {
  std::vector<double> T;
  for (int I = 0; I < ARuns; ++I) {
    QElapsedTimer E;
    E.start();
    AStep();
    T.push_back(double(E.nsecsElapsed()) / 1e6);
  }
  std::sort(T.begin(), T.end());
  return T[T.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  QGuiApplication App(argc, argv);
  ERPModuleRegistrieren();
  InitializeKivReportModel();
  QFile Krp((QString::fromUtf8(KIV_BERICHTE_DATA) + QStringLiteral("/beleg_R_de.krp")));
  if (!Krp.open(QIODevice::ReadOnly))
    return 1;
  const QString Layout = QString::fromUtf8(Krp.readAll());

  TBerichteTestDaten D;
  D.Tabellen["belege"] = {{"b1", 1, BerichteTestZeile("belege", {{"net", "50000"}, {"tax", "8750"}, {"name", "Kunde"}})}};
  // Positions come in pairs: I = 1 gives pos_text "1", I = 2 gives "1.1", I = 3 gives "2", I = 4
  // gives "2.1". Every third line has 7 percent tax, so 166 lines carry 7 and 334 carry 19.
  for (int I = 1; I <= 500; ++I)
    D.Tabellen["belegpositionen"].append(
        {QString::number(I), 1,
         BerichteTestZeile("belegpositionen", {{"document_id", "b1"}, {"line_type", "A"},
                                               {"tax_percent", I % 3 ? "19" : "7"}, {"total_price", "100,00"},
                                               {"pos_text", QString::number((I + 1) / 2) + (I % 2 ? "" : ".1")},
                                               {"pos_number", QString::number(I * 10)}, {"description", "Artikel"}})});
  IkrDataSourcePtr Beleg, Pos, Steuern;
  QString Sprache;
  std::printf("BelegQuellenLaden (500 Positionen): %.2f ms\n",
              BbMedianMs(9, [&] { BelegQuellenLaden(D, "b1", Beleg, Pos, Sprache, Steuern); }));

  // Declared outside the timed step because the pages of its last run feed the page count and
  // every PDF measurement below.
  std::unique_ptr<TkrRenderedReport> Rendered;
  std::printf("Render: %.2f ms\n", BbMedianMs(5, [&] {
                // Parsing the layout and loading the sources count towards the Render time, since
                // each run starts from a new report.
                auto Report = TkrReportStorage::LoadFromText(Layout, nullptr);
                BelegQuellenLaden(D, "b1", Beleg, Pos, Sprache, Steuern);
                for (const auto &Q : {Beleg, Pos, Steuern})
                  Report->RegisterDataSource(Q);
                Rendered = TkrRenderEngine::Render(Report.get(), 46000.0, KrSharedTextMeasurer());
              }));
  std::printf("Seiten: %d\n", Rendered->Count());
  std::printf("KrRenderedReportToPdf Standard: %.2f ms\n",
              BbMedianMs(5, [&] { KrRenderedReportToPdf(*Rendered, TkrPdfExportOptions::Standard(), nullptr); }));
  // Timed separately so that the ratio below can subtract it: with Archiv 50 ms, Plain 20 ms and
  // Gs 60 ms, the conversion counts 30 ms and the ratio is 0.50.
  const double Plain = BbMedianMs(5, [&] { KrReportPdfBytes(*Rendered); });
  const double Archiv = BbMedianMs(5, [&] { KrRenderedReportToPdf(*Rendered, TkrPdfExportOptions::Archive(), nullptr); });
  std::printf("KrRenderedReportToPdf Archive: %.2f ms (davon Grafik-PDF %.2f ms)\n", Archiv, Plain);

  QTemporaryDir Dir;
  const QString In = Dir.filePath("plain.pdf");
  QFile F(In);
  F.open(QIODevice::WriteOnly);
  F.write(KrReportPdfBytes(*Rendered));
  // Closing flushes the buffered bytes, which must be on disk before the other process reads the
  // file.
  F.close();
  // execute blocks until the process ends, so its start-up is part of each run.
  const double Gs = BbMedianMs(3, [&] {
    QProcess::execute("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-dPDFA=3", "-dPDFACompatibilityPolicy=1",
                             "-sColorConversionStrategy=RGB", "-sDEVICE=pdfwrite", "-o", Dir.filePath("gs.pdf"), In});
  });
  std::printf("Ghostscript PDF/A-3 derselben Datei: %.2f ms; Verhältnis Archive-Umwandlung / gs: %.2f (Ziel <= 1)\n", Gs,
              (Archiv - Plain) / Gs);

  TBerichteTestDaten Viele;
  // QString shares its buffer between copies, so the 200 rows refer to one text until a copy is
  // modified.
  const QString Inhalt(200 * 1024, QLatin1Char('x'));
  // The first ten rows pair each of the five letters with each language once and carry "1" in the
  // eighth cell; I = 7 gives "L", "en", "1".
  for (int I = 0; I < 200; ++I)
    Viele.Tabellen["berichte"].append({QString::number(I), 1,
                                       {QStringLiteral("b%1").arg(I, 3, 10, QLatin1Char('0')), "", "bericht", "", "belege",
                                        QString(QLatin1Char("AFLRG"[I % 5])), I % 2 ? "en" : "de", I < 10 ? "1" : "0",
                                        "A4 hoch", "freigegeben", Inhalt}});
  TERPBericht B;
  // No row contains "X" or "fr", so neither value finds an exact match in the table.
  std::printf("StandardBerichtSuchen (200 Zeilen zu 200 KB): %.2f ms (Ziel <= 150 ms)\n",
              BbMedianMs(9, [&] { StandardBerichtSuchen(Viele, "belege", "X", B, "fr"); }));
  return 0;
}
