#pragma once
// The ERP report store: the rows of the server table "berichte", the choice of the standard
// report of a table, document type and language, and the report model's store over the table.
// Nothing is cached: every call reads the table again, so another user's change is seen at once.
#include "reporting/core/uERPBerichtDaten.h"

#include "report/model/kivReport.Core.Storage.h"

#include <QSet>
#include <QString>
#include <QVector>

#include <cstdint>

struct TERPBericht {
  QString Id;
  int32_t RowVersion = 0;
  QString Schluessel, Bezeichnung, Art, BasisId, Modul, Belegart, Sprache;
  bool Standard = false;
  QString Papier, Status, Inhalt;
};

// Cells 0..10 of a row in column order; a missing cell is empty.
TERPBericht BerichtAusZeile(const TERPBerichtZeile &AZeile);
void BerichteLesen(IERPBerichtDaten &ADaten, QVector<TERPBericht> &ABerichte);
// "en" for "e", "en…", "gb" and "us" (trimmed, any case); everything else "de".
QString BerichtSprache(const QString &ACode);
bool BerichtPasst(const TERPBericht &ABericht, bool ABelegart, bool ASprache, bool AStandard, const QString &AModul,
                  const QString &AWunschBelegart, const QString &AWunschSprache);
bool StandardBerichtSuchen(IERPBerichtDaten &ADaten, const QString &AModul, const QString &ABelegart,
                           TERPBericht &ABericht, const QString &ASprache);

// The ids of the report rows whose edit lock this process took (process-wide, UI thread only).
QSet<QString> &BerichtGesperrteIds();
// Raises EkrError with the holder's description when another holder has the lock; without a
// lock service the write goes on unlocked.
void BerichtSperren(IERPBerichtDaten &ADaten, const QString &AId, const QString &ASchluessel);
void BerichtSperrenFreigeben(IERPBerichtDaten &ADaten);

class TERPBerichtAblage : public kivReport::IkrReportStore {
public:
  explicit TERPBerichtAblage(IERPBerichtDatenPtr ADaten) : FDaten(std::move(ADaten)) {}
  bool ReadReport(const QString &AName, QString &AJson) override;
  // Raises EkrError when the row changed meanwhile or the insert was refused; nothing is lost
  // silently.
  void WriteReport(const QString &AName, const QString &AJson) override;
  QStringList ReportNames() override;

private:
  IERPBerichtDatenPtr FDaten;
};

kivReport::IkrReportStorePtr BerichtAblage(IERPBerichtDatenPtr ADaten);
