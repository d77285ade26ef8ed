/*
 * Finds the standard report for a table or document, prepares it with its data and writes it as a
 * PDF. BerichtLaden and BelegBerichtLaden go through the same steps: search, load the definition,
 * set the language's formats, register the sources. They differ in origin: the first gets sources
 * and language from its caller, the second from the document. The PDF routines render only after a
 * successful load, and an unreadable definition or a failed PDF comes back as false with a text
 * for the user.
 */
#include "reporting/core/uERPBelegDruck.h"

#include "reporting/core/uERPBerichtQuellen.h"
#include "reporting/core/uERPBerichte.h"

#include "core/uERPSprache.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exception.h"
#include "report/model/kivReport.Core.Model.h"
#include "report/model/kivReport.Core.Storage.h"
#include "report/output/kivReport.Rendering.Fonts.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/output/kivReport.Rendering.Pdf.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <exception>

using namespace kivReport;

namespace {

// The platform's own exceptions carry their text as a message; for others what() is read in the
// local 8-bit encoding.
QString BelegDruckMeldung(const std::exception &AFehler) {
  if (const auto *E = dynamic_cast<const Exception *>(&AFehler))
    return E->Message();
  return QString::fromLocal8Bit(AFehler.what());
}

// The report model's store for the length of one load; the store set before comes back after.
struct TBelegDruckAblageWache {
  // Initialised before the constructor's body runs, so it holds the old store when the body
  // replaces it.
  IkrReportStorePtr Vorher = KrReportStore;
  explicit TBelegDruckAblageWache(IkrReportStorePtr AAblage) { KrReportStore = std::move(AAblage); }
  // Runs when the load throws as well, so a failed load cannot leave the temporary store in place.
  ~TBelegDruckAblageWache() { KrReportStore = Vorher; }
  // A copy would put the old store back a second time, possibly over one set in between.
  TBelegDruckAblageWache(const TBelegDruckAblageWache &) = delete;
  TBelegDruckAblageWache &operator=(const TBelegDruckAblageWache &) = delete;
};

// ABelegartText chooses which name the user sees: the document type or the table.
QString BelegDruckKeinBericht(const QString &ABelegart, const QString &AModul, bool ABelegartText) {
  if (ABelegartText)
    return ERPTextFmt(QStringLiteral("Für die Belegart \"%s\" ist kein Bericht hinterlegt. Unter Reporting > Berichte "
                                     "lässt sich einer anlegen und als Standard kennzeichnen."),
                      {ABelegart});
  return ERPTextFmt(QStringLiteral("Für \"%s\" ist kein Bericht hinterlegt. Unter Reporting > Berichte lässt sich "
                                   "einer anlegen und als Standard kennzeichnen."),
                    {AModul});
}

bool BelegDruckDefinitionLaden(const IERPBerichtDatenPtr &ADaten, const TERPBericht &ABericht,
                               std::unique_ptr<TkrReport> &AReport, QString &AGrund) {
  try {
    // LoadFromStore gets only a key and relies on the process-wide store, so the guard has to stay
    // in scope until the load has returned.
    TBelegDruckAblageWache Wache(BerichtAblage(ADaten));
    AReport = TkrReportStorage::LoadFromStore(ABericht.Schluessel, nullptr);
    return true;
  } catch (const std::exception &E) {
    // Keeps the rule that false comes with an empty AReport.
    AReport.reset();
    AGrund = ERPTextFmt(QStringLiteral("Der Bericht \"%s\" ist nicht lesbar: %s"),
                        {ABericht.Schluessel, BelegDruckMeldung(E)});
    return false;
  }
}

// Numbers and dates of a report in the language it is printed in ("1,234.56" in English).
void BelegDruckFormatSetzen(TkrReport &AReport, const QString &ASprache) {
  // The settings belong to this one report, so printing in English does not change the formats of
  // others.
  AReport.FormatSettings = std::make_shared<const TFormatSettings>(KrFormatSettingsForLanguage(ASprache));
}

} // namespace

bool BerichtLaden(const IERPBerichtDatenPtr &ADaten, const QString &AModul, const QString &ABelegart,
                  const QString &ASprache, const TERPDatenquellen &ADatenquellen, std::unique_ptr<TkrReport> &AReport,
                  QString &AGrund) {
  // Both results are cleared first, so a reason or report from an earlier call cannot be taken for
  // this one's.
  AGrund.clear();
  AReport.reset();
  TERPBericht Bericht;
  if (!StandardBerichtSuchen(*ADaten, AModul, ABelegart, Bericht, ASprache)) {
    // Without a document type the message names the table instead.
    AGrund = BelegDruckKeinBericht(ABelegart, AModul, !ABelegart.isEmpty());
    return false;
  }
  if (!BelegDruckDefinitionLaden(ADaten, Bericht, AReport, AGrund))
    return false;
  BelegDruckFormatSetzen(*AReport, ASprache);
  // The caller may leave gaps in the list; null sources are skipped.
  for (const IkrDataSourcePtr &Q : ADatenquellen)
    if (Q)
      AReport->RegisterDataSource(Q);
  return true;
}

bool BelegBerichtLaden(const IERPBerichtDatenPtr &ADaten, const QString &ABelegId, const QString &ABelegart,
                       std::unique_ptr<TkrReport> &AReport, QString &AGrund) {
  AGrund.clear();
  AReport.reset();
  IkrDataSourcePtr Beleg, Positionen, Steuern;
  QString Sprache;
  // Comes before the search because it also yields the document's language, which selects the
  // report and later its number and date formats.
  BelegQuellenLaden(*ADaten, ABelegId, Beleg, Positionen, Sprache, Steuern);
  TERPBericht Bericht;
  if (!StandardBerichtSuchen(*ADaten, QStringLiteral("belege"), ABelegart, Bericht, Sprache)) {
    AGrund = BelegDruckKeinBericht(ABelegart, QStringLiteral("belege"), true);
    return false;
  }
  if (!BelegDruckDefinitionLaden(ADaten, Bericht, AReport, AGrund))
    return false;
  BelegDruckFormatSetzen(*AReport, Sprache);
  for (const IkrDataSourcePtr &Q : {Beleg, Positionen, Steuern})
    if (Q)
      AReport->RegisterDataSource(Q);
  return true;
}

// Appends to AMeldung without clearing it, which the callers do beforehand. Text after a true
// result is therefore not an error: it holds the renderer's warnings.
bool BerichtPdfSchreiben(TkrReport &AReport, const QString &ADatei, QString &AMeldung) {
  try {
    // Done before rendering, which already measures text.
    KrRegisterReportFonts(&AReport);
    const std::unique_ptr<TkrRenderedReport> Seiten = TkrRenderEngine::Render(&AReport, Now(), KrSharedTextMeasurer());
    // Each warning ends its own line, so warnings "A" and "B" followed by a failure give three
    // lines, the failure last.
    for (const QString &W : Seiten->Warnings())
      AMeldung += W + QStringLiteral("\r\n");
    // Written atomically: a failure leaves the old file and no half-written PDF.
    KrWriteReportPdfFile(*Seiten, ADatei);
    return true;
  } catch (const std::exception &E) {
    AMeldung += ERPTextFmt(QStringLiteral("PDF fehlgeschlagen: %s"), {BelegDruckMeldung(E)});
    return false;
  }
}

bool BelegAlsPdf(const IERPBerichtDatenPtr &ADaten, const QString &ABelegId, const QString &ABelegart,
                 const QString &ADatei, QString &AMeldung) {
  AMeldung.clear();
  std::unique_ptr<TkrReport> Report;
  // The load's reason goes straight into AMeldung, so the caller finds load and PDF errors in one
  // place.
  if (!BelegBerichtLaden(ADaten, ABelegId, ABelegart, Report, AMeldung))
    return false;
  return BerichtPdfSchreiben(*Report, ADatei, AMeldung);
}

bool BerichtAlsPdf(const IERPBerichtDatenPtr &ADaten, const QString &AModul, const QString &ABelegart,
                   const QString &ASprache, const QString &ADatei, const TERPDatenquellen &ADatenquellen,
                   QString &AMeldung) {
  AMeldung.clear();
  std::unique_ptr<TkrReport> Report;
  if (!BerichtLaden(ADaten, AModul, ABelegart, ASprache, ADatenquellen, Report, AMeldung))
    return false;
  // The load succeeded, so AMeldung is empty here and will hold only what rendering and writing
  // report.
  return BerichtPdfSchreiben(*Report, ADatei, AMeldung);
}
