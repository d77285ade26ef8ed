/*
 * Maps the rows of the "berichte" module to report records and back, finds the report that fits a
 * module, document type and language best, and serves as the store that reads and writes report
 * definitions by key. Lookups read the module's rows afresh, so no copy of them is kept here. The
 * only shared state is the set of record locks held: WriteReport takes a lock before it saves, and
 * the lock stays until BerichtSperrenFreigeben is called.
 */
#include "reporting/core/uERPBerichte.h"

#include "core/uERPSprache.h"
#include "platform/rtl/SysUtils.h"
#include "report/model/kivReport.Core.Types.h"

namespace {

const QString kBerichteModul = QStringLiteral("berichte");

QString BerichteZelle(const QStringList &AZellen, int AIndex) {
  return AIndex < AZellen.size() ? AZellen[AIndex] : QString();
}

// The cell is compared untrimmed but without regard to case; an empty or unknown text means no.
bool BerichteStandardWert(const QString &ACell) {
  for (const char *yes : {"1", "true", "ja", "j"})
    if (SameText(ACell, QLatin1String(yes)))
      return true;
  return false;
}

} // namespace

// The indexes are the column order of the module. WriteReport lists its cells in the same order,
// so a change to the columns has to be made in both places. Missing cells at the end of a row
// become empty texts.
TERPBericht BerichtAusZeile(const TERPBerichtZeile &AZeile) {
  TERPBericht B;
  B.Id = AZeile.Id;
  B.RowVersion = AZeile.RowVersion;
  const QStringList &Z = AZeile.Zellen;
  B.Schluessel = BerichteZelle(Z, 0);
  B.Bezeichnung = BerichteZelle(Z, 1);
  B.Art = BerichteZelle(Z, 2);
  B.BasisId = BerichteZelle(Z, 3);
  B.Modul = BerichteZelle(Z, 4);
  B.Belegart = BerichteZelle(Z, 5);
  B.Sprache = BerichteZelle(Z, 6);
  B.Standard = BerichteStandardWert(BerichteZelle(Z, 7));
  B.Papier = BerichteZelle(Z, 8);
  B.Status = BerichteZelle(Z, 9);
  B.Inhalt = BerichteZelle(Z, 10);
  return B;
}

void BerichteLesen(IERPBerichtDaten &ADaten, QVector<TERPBericht> &ABerichte) {
  ABerichte.clear();
  if (!ADaten.Vorhanden(kBerichteModul))
    return;
  for (const TERPBerichtZeile &Z : ADaten.Zeilen(kBerichteModul))
    ABerichte.append(BerichtAusZeile(Z));
}

// Reduces a language code to "en" or "de": "E", "en-US" and "GB" give "en", while everything else,
// an empty code included, gives "de".
QString BerichtSprache(const QString &ACode) {
  const QString C = Trim(ACode).toLower();
  if (C == QLatin1String("e") || C.startsWith(QLatin1String("en")) || C == QLatin1String("gb") ||
      C == QLatin1String("us"))
    return QStringLiteral("en");
  return QStringLiteral("de");
}

// Each flag switches one condition on; the module must match in every case and reports of kind
// "basis" are excluded. AWunschSprache has to be a result of BerichtSprache already, since the
// report's own code is reduced before the comparison.
bool BerichtPasst(const TERPBericht &ABericht, bool ABelegart, bool ASprache, bool AStandard, const QString &AModul,
                  const QString &AWunschBelegart, const QString &AWunschSprache) {
  if (!SameText(ABericht.Modul, AModul) || SameText(ABericht.Art, QStringLiteral("basis")))
    return false;
  if (ABelegart && !SameText(ABericht.Belegart, AWunschBelegart))
    return false;
  if (ASprache && BerichtSprache(ABericht.Sprache) != AWunschSprache)
    return false;
  return !AStandard || ABericht.Standard;
}

bool StandardBerichtSuchen(IERPBerichtDaten &ADaten, const QString &AModul, const QString &ABelegart,
                           TERPBericht &ABericht, const QString &ASprache) {
  ABericht = TERPBericht();
  const QString Sprache = BerichtSprache(ASprache);
  QVector<TERPBericht> Rows;
  BerichteLesen(ADaten, Rows);
  struct TPass {
    bool Art, Sprache, Standard;
    QString Lang;
  };
  // The passes go from strict to loose. For an English document: its type in English as standard,
  // its type in English, its type in German as standard, its type as standard in any language, any
  // standard of the module, any report of the module. For German the third pass would repeat the
  // first and is left out.
  QVector<TPass> Passes{{true, true, true, Sprache}, {true, true, false, Sprache}};
  if (Sprache != QLatin1String("de"))
    Passes.append({true, true, true, QStringLiteral("de")});
  Passes.append({true, false, true, Sprache});
  Passes.append({false, false, true, Sprache});
  Passes.append({false, false, false, Sprache});
  // The passes form the outer loop, so a closer match further down the list beats a looser one at
  // the top. Within one pass the first row wins.
  for (const TPass &P : Passes)
    for (const TERPBericht &R : Rows)
      if (BerichtPasst(R, P.Art, P.Sprache, P.Standard, AModul, ABelegart, P.Lang)) {
        ABericht = R;
        return true;
      }
  return false;
}

// One set for the whole process, created on first use. It does not record which reader took a
// lock.
QSet<QString> &BerichtGesperrteIds() {
  static QSet<QString> Ids;
  return Ids;
}

// An id already in the set is not locked again, so repeated saves ask only once. If locking is not
// possible (result 2), the save goes ahead without a lock and relies on the row version check in
// WriteReport.
void BerichtSperren(IERPBerichtDaten &ADaten, const QString &AId, const QString &ASchluessel) {
  if (AId.isEmpty() || BerichtGesperrteIds().contains(AId))
    return;
  QString Inhaber;
  const int R = ADaten.Sperren(kBerichteModul, AId, ERPTextFmt(QStringLiteral("Bericht \"%s\""), {ASchluessel}), Inhaber);
  if (R == 0)
    BerichtGesperrteIds().insert(AId);
  else if (R == 1)
    throw kivReport::EkrError(ERPTextFmt(
        QStringLiteral("Der Bericht \"%s\" wird gerade von %s bearbeitet - Speichern ist nicht möglich."),
        {ASchluessel, Inhaber}));
}

void BerichtSperrenFreigeben(IERPBerichtDaten &ADaten) {
  // The loop runs over a copy, so it does not depend on the set staying unchanged while rows are
  // unlocked.
  const QSet<QString> Ids = BerichtGesperrteIds();
  for (const QString &Id : Ids)
    ADaten.Entsperren(kBerichteModul, Id);
  BerichtGesperrteIds().clear();
}

bool TERPBerichtAblage::ReadReport(const QString &AName, QString &AJson) {
  AJson.clear();
  QVector<TERPBericht> Rows;
  BerichteLesen(*FDaten, Rows);
  for (const TERPBericht &R : Rows)
    if (SameText(R.Schluessel, AName)) {
      AJson = R.Inhalt;
      // The search ends at the first row with this key, even if its content is blank; the report
      // then counts as not found.
      break;
    }
  return !Trim(AJson).isEmpty();
}

void TERPBerichtAblage::WriteReport(const QString &AName, const QString &AJson) {
  if (!FDaten->Vorhanden(kBerichteModul))
    return;
  QVector<TERPBericht> Rows;
  BerichteLesen(*FDaten, Rows);
  for (const TERPBericht &R : Rows)
    if (SameText(R.Schluessel, AName)) {
      // Throws if someone else holds the record, before anything is written.
      BerichtSperren(*FDaten, R.Id, R.Schluessel);
      // Saving takes the complete row, so the other columns are passed back as read and only the
      // content is new. The standard flag is normalised on the way: a "ja" is written as "1".
      const QStringList Zellen{R.Schluessel, R.Bezeichnung, R.Art, R.BasisId, R.Modul, R.Belegart, R.Sprache,
                               R.Standard ? QStringLiteral("1") : QStringLiteral("0"), R.Papier, R.Status, AJson};
      // A stale row version leaves the row as it was: say so rather than report a save.
      if (!FDaten->Speichern(kBerichteModul, R.Id, R.RowVersion, Zellen))
        throw kivReport::EkrError(ERPTextFmt(
            QStringLiteral("Der Bericht \"%s\" wurde inzwischen anderweitig geändert und ist nicht gespeichert."),
            {R.Schluessel}));
      return;
    }
  // A new report uses its key as title too and belongs to no module, so StandardBerichtSuchen does
  // not pick it for a named module until one is assigned.
  const QStringList Zellen{AName, AName, QStringLiteral("bericht"), QString(), QString(), QString(), QString(),
                           QStringLiteral("0"), QStringLiteral("A4 hoch"), QStringLiteral("freigegeben"), AJson};
  QString NeueId;
  if (!FDaten->Anlegen(kBerichteModul, Zellen, NeueId))
    throw kivReport::EkrError(
        ERPTextFmt(QStringLiteral("Der Bericht \"%s\" konnte nicht angelegt werden."), {AName}));
}

QStringList TERPBerichtAblage::ReportNames() {
  QStringList Names;
  QVector<TERPBericht> Rows;
  BerichteLesen(*FDaten, Rows);
  for (const TERPBericht &R : Rows)
    if (!Trim(R.Schluessel).isEmpty())
      Names.append(R.Schluessel);
  return Names;
}

kivReport::IkrReportStorePtr BerichtAblage(IERPBerichtDatenPtr ADaten) {
  return std::make_shared<TERPBerichtAblage>(std::move(ADaten));
}
