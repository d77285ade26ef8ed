// The module frame: switching between list and mask, opening a record (with its lock and the
// read-only states), provisional records for "new" and "copy", the queries of toolbars and
// owners, the mask events and the frame's side of the mask script.
#include "workspace/uERPModulFrame.h"

#include <QLabel>

#include "connection/uERPConnection.Anmeldung.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPSprache.h"
#include "mask/uERPDetailFrame.h"
#include "platform/rtl/Exception.h"

namespace {

// Turns a record id or a selected row into an open mask and leads back to the list. The paths into
// the mask set FCurrentValues and FCurrentIndex and then call ZeigeDetail, which settles the old
// lock, the read-only state and the new lock before it fills the mask. New and copied records are
// first created on the server as provisional ones, remembered in FEntwurfId, and opened like
// ordinary records; leaving one means saving or deleting it. FDirty, FNurLesen, FStatusSperre and
// FSperrId are shared with saving and locking, so their order of change matters. Ids and column
// keys are compared without regard to case.
bool GleichOeffnen(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening

bool TFrameERPModul::OeffneDatensatz(const QString &AId)
{
  // A record that is not among the loaded rows is fetched by DatensatzNachladen, which reports its
  // position through idx. The position is tested again afterwards because FRows and FIds are
  // separate lists and FRows[idx] must exist.
  if (AId.isEmpty())
    return false;
  int idx = IndexVonId(AId);
  if (idx < 0 || idx >= int(FRows.size())) {
    if (!DatensatzNachladen(AId, idx) || idx < 0 || idx >= int(FRows.size()))
      return false;
  }
  FCurrentValues = FRows[idx];
  FCurrentIndex = idx;
  // ZeigeDetail can still fall back to the list when the lock dialog is cancelled, so true means
  // that the row was found, not that the mask is open. EntwurfOeffnen therefore checks the state
  // again itself.
  ZeigeDetail();
  return true;
}

bool TFrameERPModul::DatensatzOeffnen(const QString &AId)
{
  if (AId.isEmpty())
    return false;
  return OeffneDatensatz(AId);
}

bool TFrameERPModul::ErstenDatensatzOeffnen()
{
  // Both lists are tested because the row comes from FRows while its id is later taken from FIds.
  if (FIds.isEmpty() || FRows.empty())
    return false;
  FCurrentValues = FRows[0];
  FCurrentIndex = 0;
  ZeigeDetail();
  return true;
}

void TFrameERPModul::ZeigeDetailAuswahl()
{
  if (!FSearch)
    return;
  // Without a selection the index is negative and the record shown before stays current.
  const int idx = FSearch->SelectedDataIndex();
  if (idx < 0)
    return;
  FCurrentValues = FSearch->SelectedValues();
  FCurrentIndex = idx;
  ZeigeDetail();
}

// The values come with the signal, the position has to be asked from the search frame. Without one
// the index becomes -1, and ZeigeDetail then works with an empty id and takes no lock.
void TFrameERPModul::ZeileAktiviert(QObject *Sender, const QStringList &AValues)
{
  Q_UNUSED(Sender);
  FCurrentValues = AValues;
  FCurrentIndex = FSearch ? FSearch->SelectedDataIndex() : -1;
  ZeigeDetail();
}

// isHidden looks at the widget's own hide flag, so the answer is also right while the surrounding
// window is not shown.
bool TFrameERPModul::ImDetail() const { return layDetail && !layDetail->isHidden(); }

// Goes back to the list without BeforeClose and without the question about a provisional record,
// so nothing can hold it up. It does not release a lock itself: callers have done that before.
void TFrameERPModul::MaskeVerlassenOhneSatz()
{
  // The record that was to be opened was not opened, and the one shown before has been given
  // up (its lock released): neither may stay current, so the list comes back empty-handed.
  FCurrentIndex = -1;
  FCurrentValues.clear();
  FDirty = false;
  FNurLesen = false;
  FStatusSperre.clear();
  SperrLeisteVerbergen();
  if (ImDetail()) {
    layDetail->hide();
    layListe->show();
    ListenSperrenAktualisieren();
  }
  AnsichtGeaendert();
}

void TFrameERPModul::ZeigeDetail()
{
  // Without values or a mask nothing is touched, so the lock and the state of the record shown
  // before remain as they were.
  if (FCurrentValues.isEmpty() || !FDetail)
    return;

  // 1-2: the record, and what the mask held before.
  const QString id = SatzInIndex(FCurrentIndex) ? FIds[FCurrentIndex] : QString();
  // A provisional record shown so far is given up like any unsaved input; left on the server it
  // would be an empty record nobody asked for.
  if (ImDetail() && !FEntwurfId.isEmpty() && !GleichOeffnen(id, FEntwurfId))
    EntwurfVerwerfen();
  // A lock on the same record is kept, so opening it again does not take a second hold. A lock on
  // another record goes before the new one is requested.
  if (!GleichOeffnen(id, FSperrId))
    SperreFreigeben();
  FNurLesen = false;
  FStatusSperre.clear();
  SperrLeisteVerbergen();

  // 3: done documents and documents handed over to accounting.
  if (FVomServer && !id.isEmpty() && Belegliste()) {
    // The status is judged before locking: a done or handed-over document is read-only for
    // everybody, so a lock already held is given back and step 4 is skipped while FStatusSperre is
    // set.
    FStatusSperre = BelegSperrStatus(FCurrentValues);
    if (!FStatusSperre.isEmpty()) {
      SperreFreigeben();
      FNurLesen = true;
      if (FStatusSperre == QLatin1String("uebergeben")) {
        const int fibu = FSpalteFibu;
        // The first ten characters keep the date and drop the time, so a cell "05.03.2024 14:30"
        // would show as "05.03.2024".
        const QString am = fibu >= 0 && fibu < FCurrentValues.size() ? FCurrentValues[fibu].trimmed().left(10) : QString();
        SperrLeisteZeigen(ERPTextFmt(QStringLiteral("Schreibgeschützt: der Beleg wurde am %s an die Buchhaltung übergeben."), {am}),
                          QString());
      } else {
        // The button appears just for users who may edit. SperrKnopfKlick recognises this case by
        // FStatusSperre being "erledigt" and reopens the document instead of asking for a lock.
        SperrLeisteZeigen(ERPText(QStringLiteral("Schreibgeschützt: der Beleg ist erledigt.")),
                          ERPDarf(FDef.Id, QStringLiteral("bearbeiten")) ? ERPText(QStringLiteral("Wieder öffnen")) : QString());
      }
    }
  }

  // 4: the record lock.
  if (FVomServer && !id.isEmpty() && FSperrId.isEmpty() && FStatusSperre.isEmpty()) {
    // With a read-only parent no lock is requested, since holding one would make this record
    // editable on its own.
    if (ERPDetailElternSchreibgeschuetzt) {
      FNurLesen = true;
      SperrLeisteZeigen(
          ERPText(QStringLiteral("Schreibgeschützt: der übergeordnete Datensatz wird gerade von jemand anderem bearbeitet.")),
          QString());
    } else if (ERPDarf(FDef.Id, QStringLiteral("bearbeiten")) || ERPDarf(FDef.Id, QStringLiteral("loeschen"))) {
      // Answer 0 goes on to the mask, 1 opens it read-only with the holder's name, and the rest
      // returns to the list. After 0 the lock is noted in FSperrId if ERPGesperrt confirms it, so
      // that SperreFreigeben does not give back a lock that was not taken.
      const int antwort = ERPSperrenMitDialog(FDef.Id, id, SperrTitel(FCurrentIndex), FSperrInhaber);
      if (antwort == 0) {
        if (ERPGesperrt(FDef.Id, id))
          FSperrId = id;
      } else if (antwort == 1) {
        FNurLesen = true;
        FremdSperreZeigen();
      } else {
        MaskeVerlassenOhneSatz();
        return;
      }
    }
  }

  // 5-6
  FDetail->SetBearbeitbar(FVomServer && !FNurLesen);
  layListe->hide();
  layDetail->show();
  // The id is handed over before BeforeOpen and before the fields are filled, so both already run
  // against the new record.
  FDetail->SetActiveRecordId(id);

  // 7-9
  SkriptEreignis(QStringLiteral("BeforeOpen"));
  FDetail->ShowRecord(FDef.Columns, FCurrentValues);
  DetailFussAktualisieren();
  // Reset after ShowRecord, because a change reported through DetailGeaendert during filling would
  // otherwise count as user input. AfterOpen comes later, so a change it makes can still mark the
  // record as changed.
  FDirty = false;
  AnsichtGeaendert();
  FDetail->StartfokusSetzen();
  SkriptEreignis(QStringLiteral("AfterOpen"));
}

void TFrameERPModul::ZeigeListe()
{
  // The script is asked first and can keep the mask open; up to here neither the lock nor a
  // provisional record has been touched.
  if (ImDetail() && !SkriptEreignis(QStringLiteral("BeforeClose")))
    return;
  // Must be read before EntwurfVerlassen, which clears FEntwurfId and would make the answer false.
  const bool entwurf = EntwurfGezeigt();
  if (!EntwurfVerlassen())
    return;
  layDetail->hide();
  layListe->show();
  SperreFreigeben();
  FNurLesen = false;
  SperrLeisteVerbergen();
  // A provisional record given up is gone on the server, a saved one has its number now: either
  // way the list is read again rather than keeping a row that no longer exists.
  if (entwurf) {
    FCurrentIndex = -1;
    FCurrentValues.clear();
    ListeNeuLaden();
  } else {
    ListenSperrenAktualisieren();
  }
  AnsichtGeaendert();
}

// ---------------------------------------------------------------------------------------------
// Provisional records

bool TFrameERPModul::EntwurfGezeigt() const
{
  // All four conditions are needed: FEntwurfId may be set while the list or another record is
  // shown.
  return !FEntwurfId.isEmpty() && ImDetail() && SatzInIndex(FCurrentIndex) && GleichOeffnen(FIds[FCurrentIndex], FEntwurfId);
}

// True means the mask may be left. False comes back when the user chose to save and the record is
// still provisional afterwards, for example because a mandatory field is empty.
bool TFrameERPModul::EntwurfVerlassen()
{
  if (!EntwurfGezeigt())
    return true;
  // The question is asked when there is input that can be saved; an untouched provisional record
  // is deleted without asking.
  if (FDirty && KannSpeichern() &&
      ERPFrageDialog(ERPText(QStringLiteral("Neuer Datensatz")),
                     ERPText(QStringLiteral("Der neue Datensatz wurde noch nicht gespeichert. Speichern?")),
                     ERPText(QStringLiteral("Speichern")), ERPText(QStringLiteral("Verwerfen")))) {
    SpeichernAktuell();
    // SpeichernAktuell returns nothing. It clears FEntwurfId on success, so an id that is still
    // set shows that the save did not go through.
    return FEntwurfId.isEmpty();
  }
  EntwurfVerwerfen();
  return true;
}

void TFrameERPModul::EntwurfVerwerfen()
{
  // The id is copied and the member cleared before the server is called, so the frame no longer
  // treats the record as provisional even if the deletion fails.
  const QString id = FEntwurfId;
  FEntwurfId.clear();
  FDirty = false;
  if (id.isEmpty() || !FQuelle)
    return;
  try {
    int32_t version = 0;
    // The server deletes against a row version. It is taken from the loaded list when the record
    // is there, otherwise read from the server; a record not found there needs no deletion.
    const int idx = IndexVonId(id);
    if (idx >= 0 && idx < FRowVersions.size()) {
      version = FRowVersions[idx];
    } else {
      TERPDatensatz satz;
      if (!FQuelle->Einzeln(id, satz))
        return;
      version = satz.RowVersion;
    }
    FQuelle->Loeschen(id, version);
  } catch (const std::exception &) {
    // The provisional record stays on the server; the frame forgets it as the design says.
  }
}

void TFrameERPModul::NeuerDatensatz() { NeuerDatensatzMit({}, {}); }

void TFrameERPModul::NeuerDatensatzMit(const QStringList &AFelder, const QStringList &AWerte)
{
  if (!KannNeu())
    return;
  QStringList werte;
  for (int i = 0; i < FDef.Columns.size(); ++i)
    werte << QString();
  // Writes into the first column with this key. A key the module does not have is ignored, so
  // callers may pass fields that do not exist here.
  auto setzen = [&](const QString &AKey, const QString &AWert) {
    for (int i = 0; i < FDef.Columns.size(); ++i)
      if (GleichOeffnen(FDef.Columns[i].Key, AKey)) {
        werte[i] = AWert;
        return;
      }
  };
  // The order sets the precedence: filter value, then module defaults, then the caller's fields.
  // If the caller passes "port" with "143" for "postfaecher", it replaces the default "993".
  if (!FFilterFeld.isEmpty())
    setzen(FFilterFeld, FFilterWert);
  if (GleichOeffnen(FDef.Id, QStringLiteral("postfaecher"))) {
    static const char *const kVorgaben[][2] = {{"port", "993"},       {"security", "ssl"},  {"folder", "INBOX"},
                                               {"poll_minutes", "5"}, {"enabled", "1"},     {"auto_ticket", "1"},
                                               {"mark_seen", "1"},    {"sync_range", "monat"}};
    for (const auto &v : kVorgaben)
      setzen(QString::fromLatin1(v[0]), QString::fromLatin1(v[1]));
  }
  // Stops at the shorter list, so a field name without a value is left out.
  for (int i = 0; i < AFelder.size() && i < AWerte.size(); ++i)
    setzen(AFelder[i], AWerte[i]);
  EntwurfAnlegen(werte, ERPText(QStringLiteral("Datensatz konnte nicht angelegt werden.")), ERPText(QStringLiteral("Anlegen fehlgeschlagen")));
}

void TFrameERPModul::KopiereDatensatz()
{
  if (!KannKopieren())
    return;
  // An open mask supplies what is typed now, including unsaved input. In the list KannKopieren has
  // already made sure that FSearch exists and a row is selected.
  QStringList werte = ImDetail() ? FDetail->CollectValues() : FSearch->SelectedValues();
  const int n = FDef.Columns.size();
  // Brings the row to exactly one value per column: with five columns, three values gain two empty
  // ones and seven lose the last two. The loop below can then index without further tests.
  while (werte.size() < n)
    werte << QString();
  while (werte.size() > n)
    werte.removeLast();
  // The first column and the system columns belong to the source record and must not be carried
  // into the copy.
  for (int i = 0; i < n; ++i)
    if (i == 0 || ERPIstSystemSpalte(FDef.Columns[i].Key))
      werte[i].clear();
  EntwurfAnlegen(werte, ERPText(QStringLiteral("Datensatz konnte nicht kopiert werden.")), ERPText(QStringLiteral("Kopieren fehlgeschlagen")));
}

// The record is created on the server first, so the mask opens it under a real id. A refusal or an
// empty id gives the plain notice, an Exception the error dialog with AKontext; in both cases the
// shown view stays.
void TFrameERPModul::EntwurfAnlegen(const QStringList &AWerte, const QString &AFehlText, const QString &AKontext)
{
  QString id;
  try {
    if (!FQuelle->AnlegenEntwurf(AWerte, id) || id.isEmpty()) {
      ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), AFehlText);
      return;
    }
  } catch (const Exception &E) {
    ERPFehlerZeigen(AKontext, E);
    return;
  }
  EntwurfOeffnen(id);
}

void TFrameERPModul::EntwurfOeffnen(const QString &AId)
{
  // A provisional record shown now is left first; when its save is chosen and fails, the user
  // stays with it and the new one goes again.
  if (ImDetail() && !EntwurfVerlassen()) {
    try {
      // The new record is read first because its row version is needed for deleting it.
      TERPDatensatz satz;
      if (FQuelle->Einzeln(AId, satz))
        FQuelle->Loeschen(AId, satz.RowVersion);
    } catch (const std::exception &) {
    }
    return;
  }
  ListeNeuLaden();
  // Known as provisional before it opens, so that the opening events already see it as new.
  FEntwurfId = AId;
  // The return value alone is not enough: after a cancelled lock dialog the index is -1 although
  // OeffneDatensatz answered true. The shown id is therefore compared as well.
  if (OeffneDatensatz(AId) && ImDetail() && SatzInIndex(FCurrentIndex) && GleichOeffnen(FIds[FCurrentIndex], AId)) {
    NummernHinweis();
    return;
  }
  FEntwurfId.clear();
  ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Der neue Datensatz konnte nicht geladen werden.")));
}

// Called again after saving, when FEntwurfId is empty: the empty text then takes the hint away
// from the number field.
void TFrameERPModul::NummernHinweis()
{
  TERPNummernfeld nf;
  if (!NummernfeldSuchen(FDef.Id, nf) || !FDetail)
    return;
  FDetail->SetzeHinweis(nf.Feld, EntwurfGezeigt() ? ERPText(QStringLiteral("wird beim Speichern vergeben")) : QString());
}

// Deletes the shown record whether it is provisional or not, and without a question. A failed
// deletion is swallowed and the list is reloaded either way.
void TFrameERPModul::VerwerfeAktuellenDatensatz()
{
  if (!ImDetail() || !SatzInIndex(FCurrentIndex))
    return;
  try {
    FQuelle->Loeschen(FIds[FCurrentIndex], FCurrentIndex < FRowVersions.size() ? FRowVersions[FCurrentIndex] : 0);
  } catch (const std::exception &) {
  }
  // Both are cleared before ZeigeListe, otherwise EntwurfVerlassen would offer to save the record
  // or delete it a second time.
  FDirty = false;
  FEntwurfId.clear();
  ZeigeListe();
  // ZeigeListe no longer sees a provisional record here and so does not reload by itself.
  ListeNeuLaden();
}

// ---------------------------------------------------------------------------------------------
// State of the shown record

void TFrameERPModul::AlsGeaendertMarkieren()
{
  if (!ImDetail())
    return;
  FDirty = true;
  AnsichtGeaendert();
}

void TFrameERPModul::DetailGeaendert(QObject *Sender)
{
  Q_UNUSED(Sender);
  // Leaving early when FDirty is already set means that AnsichtGeaendert runs for the first change
  // and not for each further one.
  if (FWirdZerstoert || FDirty)
    return;
  FDirty = true;
  AnsichtGeaendert();
}

void TFrameERPModul::DetailFussAktualisieren()
{
  if (!FDetail)
    return;
  // FInfos can be shorter than the list; the footer is then emptied rather than keeping the text
  // of the previous record.
  FDetail->SetzeFussInfo(FCurrentIndex >= 0 && FCurrentIndex < FInfos.size() ? FInfos[FCurrentIndex] : QString());
}

void TFrameERPModul::Zuruecksetzen()
{
  if (!ImDetail() || FCurrentValues.isEmpty())
    return;
  // Restores the values held in memory without asking the server. FDirty is reset afterwards
  // because filling the fields may report changes.
  FDetail->ShowRecord(FDef.Columns, FCurrentValues);
  DetailFussAktualisieren();
  FDirty = false;
  AnsichtGeaendert();
}

// In the mask the open record counts, in the list the selected row. An empty id means there is no
// such record.
QString TFrameERPModul::AktuelleId() const
{
  if (ImDetail())
    return SatzInIndex(FCurrentIndex) ? FIds[FCurrentIndex] : QString();
  const int idx = FSearch ? FSearch->SelectedDataIndex() : -1;
  return SatzInIndex(idx) ? FIds[idx] : QString();
}

QString TFrameERPModul::AktuellerWert(const QString &AKey) const
{
  int spalte = -1;
  for (int i = 0; i < FDef.Columns.size(); ++i)
    if (GleichOeffnen(FDef.Columns[i].Key, AKey)) {
      spalte = i;
      break;
    }
  if (spalte < 0)
    return {};
  QStringList werte;
  if (ImDetail()) {
    if (FCurrentValues.isEmpty())
      return {};
    // Reads the fields as they stand, so the answer in the mask includes input that is not saved
    // yet.
    werte = FDetail->CollectValues();
  } else if (FSearch && FSearch->SelectedDataIndex() >= 0) {
    werte = FSearch->SelectedValues();
  }
  // A row shorter than the column list gives an empty value instead of reading past its end.
  return spalte < werte.size() ? werte[spalte] : QString();
}

bool TFrameERPModul::KannNeu() const
{
  return FVomServer && ERPDarf(FDef.Id, QStringLiteral("neu")) && !ERPIstSondermodul(FDef.Id);
}

bool TFrameERPModul::KannKopieren() const
{
  if (!KannNeu())
    return false;
  if (ImDetail())
    return !FCurrentValues.isEmpty();
  return FSearch && FSearch->SelectedDataIndex() >= 0;
}

// ---------------------------------------------------------------------------------------------
// Mask events

bool TFrameERPModul::SkriptEreignis(const QString &AEreignis)
{
  if (!FSkript)
    return true;
  // False means the script refuses. ZeigeListe and the save checks obey it, while ZeigeDetail
  // ignores the answer, so BeforeOpen cannot stop the opening.
  const bool weiter = FSkript->AusListe(FDesign.Ereignisse, AEreignis, QString());
  if (!weiter) {
    const QString grund = FSkript->Abbruchgrund();
    if (!grund.isEmpty())
      StatusSetzen(FDef.Caption + QStringLiteral("  |  ") + grund);
  }
  return weiter;
}

void TFrameERPModul::FeldEreignis(const QString &AKey, const QString &AEreignis)
{
  if (!FSkript || FWirdZerstoert)
    return;
  for (const TERPFieldLayout &f : FDesign.Felder) {
    // Fields without events are passed over, and the search ends at the first match, so at most
    // one field's list runs. Its answer is not used.
    if (f.Ereignisse.isEmpty() || !GleichOeffnen(FeldLaufzeitSchluessel(f), AKey))
      continue;
    FSkript->AusListe(f.Ereignisse, AEreignis, AKey);
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// IERPSkriptMaske

QString TFrameERPModul::SkriptModul() { return FDef.Id; }

QString TFrameERPModul::SkriptDatensatzId() { return AktuelleId(); }

// Goes by FCurrentIndex without asking whether the mask is open, unlike EntwurfGezeigt.
bool TFrameERPModul::SkriptIstNeu()
{
  if (!SatzInIndex(FCurrentIndex))
    return false;
  const QString id = FIds[FCurrentIndex];
  // A provisional record carries a server id, yet it is new until it is saved.
  return id.isEmpty() || (!FEntwurfId.isEmpty() && GleichOeffnen(id, FEntwurfId));
}

// The script access below is passed on to the mask; without one, reading gives an empty text and
// the other calls have no effect.
QString TFrameERPModul::SkriptFeld(const QString &AKey) { return FDetail ? FDetail->SkriptFeldWert(AKey) : QString(); }

void TFrameERPModul::SkriptSetzeFeld(const QString &AKey, const QString &AWert)
{
  if (FDetail)
    FDetail->SkriptSetzeFeld(AKey, AWert);
}

void TFrameERPModul::SkriptSichtbar(const QString &AKey, bool AWert)
{
  if (FDetail)
    FDetail->SkriptSichtbar(AKey, AWert);
}

void TFrameERPModul::SkriptAktiv(const QString &AKey, bool AWert)
{
  if (FDetail)
    FDetail->SkriptAktiv(AKey, AWert);
}

void TFrameERPModul::SkriptFokus(const QString &AKey)
{
  if (FDetail)
    FDetail->SkriptFokus(AKey);
}

void TFrameERPModul::SkriptSektion(const QString &AName)
{
  if (FDetail)
    FDetail->SektionWaehlen(AName);
}
