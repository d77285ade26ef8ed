#pragma once
// Document printing without a window: the standard report of a table, document type and language
// loaded from the report store with its data sources registered, and a document or report written
// as the plain report PDF. The reader is passed in, so the client and the stand-in server share it.
// While a definition loads, the ERP store is the report model's store; afterwards the store that
// was set before is back (the designer window may have set its own).
#include "reporting/core/uERPBerichtDaten.h"

#include "report/model/kivReport.Core.Data.h"

#include <QString>

#include <memory>
#include <vector>

namespace kivReport {
class TkrReport;
}

using TERPDatenquellen = std::vector<kivReport::IkrDataSourcePtr>;

// True with AReport set (the caller owns it); false with AReport empty and AGrund saying why.
bool BerichtLaden(const IERPBerichtDatenPtr &ADaten, const QString &AModul, const QString &ABelegart,
                  const QString &ASprache, const TERPDatenquellen &ADatenquellen,
                  std::unique_ptr<kivReport::TkrReport> &AReport, QString &AGrund);
// The same for one document of "belege": its own language and its sources "Beleg", "Positionen"
// and "Steuern"; a document that is not found still gets its empty line item and tax sources.
bool BelegBerichtLaden(const IERPBerichtDatenPtr &ADaten, const QString &ABelegId, const QString &ABelegart,
                       std::unique_ptr<kivReport::TkrReport> &AReport, QString &AGrund);

// Renders the loaded report and writes it atomically as the plain report PDF. AMeldung gets
// each render warning followed by CR LF, and on failure "PDF fehlgeschlagen: …".
bool BerichtPdfSchreiben(kivReport::TkrReport &AReport, const QString &ADatei, QString &AMeldung);
bool BelegAlsPdf(const IERPBerichtDatenPtr &ADaten, const QString &ABelegId, const QString &ABelegart,
                 const QString &ADatei, QString &AMeldung);
bool BerichtAlsPdf(const IERPBerichtDatenPtr &ADaten, const QString &AModul, const QString &ABelegart,
                   const QString &ASprache, const QString &ADatei, const TERPDatenquellen &ADatenquellen,
                   QString &AMeldung);
