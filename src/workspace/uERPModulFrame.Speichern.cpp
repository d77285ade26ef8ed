// The module frame: whether the shown record may be saved or a record deleted, saving it
// (mandatory fields, the mask events, optimistic concurrency on row_version) and deleting
// (question, lock, concurrency).
#include "workspace/uERPModulFrame.h"

#include <QDateTime>

#include "connection/uERPConnection.Anmeldung.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPSprache.h"
#include "mask/uERPDetailFrame.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

bool GleichSpeichern(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

} // namespace

bool TFrameERPModul::KannSpeichern() const
{
  return ImDetail() && FVomServer && !FNurLesen && SatzInIndex(FCurrentIndex) && FDirty &&
         ERPDarf(FDef.Id, QStringLiteral("bearbeiten"));
}

bool TFrameERPModul::PflichtfelderGueltig()
{
  if (!ImDetail())
    return true;
  // Typed text a column cannot take is refused before anything is stored, and stays in its field.
  const QString fehler = FDetail->EingabeFehler();
  if (!fehler.isEmpty()) {
    StatusSetzen(FDef.Caption + QStringLiteral("  |  ") + fehler);
    ERPInfoDialog(FDef.Caption, fehler);
    return false;
  }
  if (FDetail->PflichtfelderGueltig())
    return true;
  StatusSetzen(ERPTextFmt(QStringLiteral("%s  |  Bitte Pflichtfelder ausfüllen"), {FDef.Caption}));
  return false;
}

bool TFrameERPModul::SpeichernErlaubtVomSkript(const QString &AEreignis)
{
  const QString vorher = StatusText();
  if (SkriptEreignis(AEreignis))
    return true;
  // A script that refuses without a reason must not leave the user guessing why nothing
  // happened.
  if (StatusText() == vorher)
    StatusSetzen(ERPTextFmt(QStringLiteral("%s  |  Speichern vom Maskenskript abgebrochen"), {FDef.Caption}));
  return false;
}

int32_t TFrameERPModul::GespeicherteVersion(int AIndex, bool &AKonflikt)
{
  AKonflikt = false;
  const int32_t version = AIndex < FRowVersions.size() ? FRowVersions[AIndex] : 0;
  if (version > 0)
    return version;
  // Version 0 tells the server "write without testing". That is right only for a table without
  // row versions; a cached 0 on a versioned row means the version is not known here, and such
  // a save could overwrite someone else's change unseen.
  TERPDatensatz satz;
  if (!FQuelle->Einzeln(FIds[AIndex], satz) || satz.RowVersion != 0)
    AKonflikt = true;
  return 0;
}

void TFrameERPModul::SpeichernAktuell()
{
  if (!KannSpeichern() || !PflichtfelderGueltig() || !SpeichernErlaubtVomSkript(QStringLiteral("OnValidate")) ||
      !SpeichernErlaubtVomSkript(QStringLiteral("BeforeSave")))
    return;
  // The events may have run long enough for the lock to go (the lost-lock message) or may have
  // left the mask; the input is saved only while the record is still open and editable.
  if (!KannSpeichern())
    return;

  const int idx = FCurrentIndex;
  const QString id = FIds[idx];
  bool gespeichert = false;
  try {
    bool konflikt = false;
    const int32_t version = GespeicherteVersion(idx, konflikt);
    if (!konflikt)
      gespeichert = FQuelle->Speichern(id, version, FDetail->CollectValues());
  } catch (const Exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Speichern fehlgeschlagen")), E);
    return;
  }

  if (!gespeichert) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")),
                  ERPText(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert. Die Liste wird neu geladen.")));
    // The edited values are given up: leaving the mask must not ask to save them again.
    FDirty = false;
    ZeigeListe();
    if (ImDetail()) {
      // A script kept the mask open; the stale values still must not stay savable.
      SperreFreigeben();
      MaskeVerlassenOhneSatz();
    }
    ListeNeuLaden();
    return;
  }

  // 3.1-3.4
  if (idx < FRowVersions.size() && FRowVersions[idx] > 0)
    ++FRowVersions[idx];
  FCurrentValues = FDetail->CollectValues();
  // What the server filled in (the number it drew) comes with its answer: no reload needed.
  const QHash<QString, QString> vergeben = FQuelle->Vergeben();
  for (auto it = vergeben.cbegin(); it != vergeben.cend(); ++it)
    for (int i = 0; i < FDef.Columns.size() && i < FCurrentValues.size(); ++i)
      if (FDef.Columns[i].Key.compare(it.key(), Qt::CaseInsensitive) == 0)
        FCurrentValues[i] = it.value();
  if (idx < int(FRows.size()))
    FRows[idx] = FCurrentValues;
  if (FSearch)
    FSearch->ZeileAktualisieren(idx, FCurrentValues);
  if (idx < FInfos.size() && !FInfos[idx].isEmpty()) {
    FInfos[idx] = ERPAenderungsInfo(QString(), QString(), FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), Now()),
                                    ERPAnmeldename);
    if (FSearch)
      FSearch->SetZeilenInfos(FInfos);
    DetailFussAktualisieren();
  }
  FDirty = false;

  // 3.5: the provisional record is an ordinary record now, with what the server filled in.
  if (!FEntwurfId.isEmpty() && GleichSpeichern(id, FEntwurfId)) {
    FEntwurfId.clear();
    NummernHinweis();
  }
  if (!vergeben.isEmpty()) {
    FDetail->ShowRecord(FDef.Columns, FCurrentValues);
    DetailFussAktualisieren();
  }
  FDirty = false;

  // 3.6
  AnsichtGeaendert();
  StatusSetzen(ERPTextFmt(QStringLiteral("%s  |  Gespeichert"), {FDef.Caption}));
  SkriptEreignis(QStringLiteral("AfterSave"));
}

int TFrameERPModul::LoeschIndex() const
{
  int idx = -1;
  if (ImDetail())
    idx = FCurrentIndex;
  else if (FSearch)
    idx = FSearch->SelectedDataIndex();
  if (idx < 0 || idx >= FIds.size() || idx >= FRowVersions.size())
    return -1;
  return idx;
}

bool TFrameERPModul::KannLoeschen() const
{
  const int idx = LoeschIndex();
  if (!FVomServer || idx < 0 || !ERPDarf(FDef.Id, QStringLiteral("loeschen")) || ERPIstSondermodul(FDef.Id))
    return false;
  if (ImDetail() && FNurLesen)
    return false;
  if (Belegliste() && idx < int(FRows.size()) && !BelegSperrStatus(FRows[idx]).isEmpty())
    return false;
  return true;
}

void TFrameERPModul::LoeschenAktuell()
{
  if (!KannLoeschen())
    return;
  const int idx = LoeschIndex();
  const bool imDetail = ImDetail();
  if (!ERPFrageDialog(ERPText(QStringLiteral("Löschen")), ERPText(QStringLiteral("Datensatz wirklich löschen?")),
                      ERPText(QStringLiteral("Löschen")), ERPText(QStringLiteral("Abbrechen"))))
    return;

  const QString id = FIds[idx];
  bool gesperrt = false;
  if (!imDetail) {
    const QString titel = SperrTitel(idx);
    TERPSperrInhaber inhaber;
    const int antwort = ERPSperren(FDef.Id, id, titel, false, inhaber);
    if (antwort == 1) {
      ERPInfoDialog(ERPText(QStringLiteral("Löschen")),
                    ERPTextFmt(QStringLiteral("\"%s\" wird gerade von %s bearbeitet und kann nicht gelöscht werden."),
                               {titel, inhaber.Beschreibung()}));
      return;
    }
    gesperrt = antwort == 0;
  }

  bool geloescht = false;
  try {
    geloescht = FQuelle->Loeschen(id, FRowVersions[idx]);
  } catch (const Exception &E) {
    if (gesperrt)
      ERPEntsperren(FDef.Id, id);
    ERPFehlerZeigen(ERPText(QStringLiteral("Löschen fehlgeschlagen")), E);
    return;
  }
  if (geloescht) {
    if (!FEntwurfId.isEmpty() && GleichSpeichern(id, FEntwurfId)) {
      FEntwurfId.clear();
      FDirty = false;
    }
  } else {
    ERPInfoDialog(ERPText(QStringLiteral("Löschen")),
                  ERPText(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert. Bitte Liste aktualisieren.")));
  }
  if (gesperrt)
    ERPEntsperren(FDef.Id, id);
  if (imDetail) {
    // The mask's values belong to a record that is gone or stale: they are not kept for saving.
    FDirty = false;
    ZeigeListe();
    if (ImDetail()) {
      SperreFreigeben();
      MaskeVerlassenOhneSatz();
    }
  }
  ListeNeuLaden();
  AnsichtGeaendert();
}
