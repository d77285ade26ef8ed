// The module frame's list: loading the first page, paging on the list frame's request, the demo
// rows offline or after a failed first page, and fetching a record that is not loaded yet.
#include "workspace/uERPModulFrame.h"

#include <QLabel>

#include "connection/uERPConnection.Anmeldung.h"
#include "controls/kivERP.GruppenBaum.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPSprache.h"
#include "mask/uERPDetailFrame.h"
#include "platform/rtl/Exception.h"

// Empties the row store, then takes one of three ways: the grouped tree, the first server page, or
// the demo rows. Without a list frame, or during destruction, nothing is touched.
void TFrameERPModul::ListeNeuLaden()
{
  if (!FSearch || FWirdZerstoert)
    return;
  // Stays false until a load succeeds or grouping takes over, so WeitereLaden returns at once in
  // between. The four lists are cleared together because one index addresses the same record in
  // each.
  FVomServer = false;
  FIds.clear();
  FRowVersions.clear();
  FRows.clear();
  FInfos.clear();
  FAlleGeladen = false;

  if (ServerGruppiert()) {
    FVomServer = true;
    FGruppenSummen = FSearch->SummenSpalten().join(QLatin1Char('|'));
    try {
      FQuelle->SetzeSuche(FSearch->Suchtext(), FSearch->SpaltenAuswahl());
      FSearch->GruppenNeuLaden();
      // A group load can fail without throwing and leave its message in the root node, so both
      // this text and the catch below are needed.
      const TKivERPGruppenKnoten *wurzel = FSearch->Baum() ? FSearch->Baum()->Wurzel() : nullptr;
      if (wurzel && !wurzel->Fehler.isEmpty())
        ERPInfoDialog(ERPText(QStringLiteral("Gruppieren")), wurzel->Fehler);
    } catch (const Exception &E) {
      ERPFehlerZeigen(ERPTextFmt(QStringLiteral("Laden fehlgeschlagen (%s)"), {FDef.Caption}), E);
    }
    // Also reached after a caught Exception: a failed grouped load stays in server mode and
    // doesn't fall back to demo rows.
    FDetail->SetBearbeitbar(true);
    StatusSetzen(ERPTextFmt(QStringLiteral("%s  |  Server (gruppiert)"), {FDef.Caption}));
    return;
  }

  if (ERPAngemeldet) {
    std::vector<QStringList> seite;
    // An empty page still returns true, so a search without hits shows 0 server records and not
    // the demo rows.
    FVomServer = ErsteSeiteLaden(0, seite);
    if (FVomServer) {
      FSearch->SetRows(seite);
      ZeilenInfosWeitergeben();
      StatusSetzen(ERPTextFmt(QStringLiteral("%s  |  Server (%d Datensätze geladen)"),
                              {FDef.Caption, static_cast<int>(seite.size())}));
      FDetail->SetBearbeitbar(true);
      FSearch->SetzeGesamt(FQuelle ? FQuelle->Anzahl() : -1);
      ListenSperrenAktualisieren();
      return;
    }
  }
  DemoZeigen(ERPAngemeldet);
}

void TFrameERPModul::DemoZeigen(bool AAngemeldet)
{
  // Demo rows carry no ids, versions or audit lines: nothing of them can reach the server.
  FVomServer = false;
  FIds.clear();
  FRowVersions.clear();
  FInfos.clear();
  // FRows is filled while FIds stays empty, so code that looks up an id by row index must check
  // FVomServer or the size of FIds first.
  FRows.assign(FDef.DemoRows.begin(), FDef.DemoRows.end());
  FSearch->SetRows(FRows);
  FSearch->SetZeilenInfos({});
  FSearch->SetzeGesamt(static_cast<int>(FRows.size()));
  FDetail->SetBearbeitbar(false);
  StatusSetzen(AAngemeldet
                   ? ERPTextFmt(QStringLiteral("%s  |  Serverdaten nicht verfügbar - Demo-Daten"), {FDef.Caption})
                   : ERPTextFmt(QStringLiteral("%s  |  Offline - Demo-Daten"), {FDef.Caption}));
}

// Loads every page, not just the first. ARowCount is no offset: 0 sets the search anew, any other
// value, such as 200, simply continues with the source's next page.
bool TFrameERPModul::ErsteSeiteLaden(int ARowCount, std::vector<QStringList> &ARows)
{
  ARows.clear();
  if (FLaedt || !FQuelle)
    return false;
  FLaedt = true;
  // Resets FLaedt on every exit. The error dialog in the catch below still runs with the flag set,
  // so paging requests arriving meanwhile are refused.
  struct TLaedtAus {
    bool &Flag;
    ~TLaedtAus() { Flag = false; }
  } aus{FLaedt};

  try {
    if (ARowCount == 0)
      FQuelle->SetzeSuche(FSearch->Suchtext(), FSearch->SpaltenAuswahl());
    // The page is fetched completely before the store is touched, so a failed request leaves the
    // rows loaded earlier as they were.
    const TERPDatensaetze seite = FQuelle->NaechsteSeite();
    // The four arrays grow together, so the row store stays parallel even if a later page fails.
    const qsizetype n = seite.size();
    FRows.reserve(FRows.size() + n);
    FIds.reserve(FIds.size() + n);
    FRowVersions.reserve(FRowVersions.size() + n);
    FInfos.reserve(FInfos.size() + n);
    ARows.reserve(n);
    for (const TERPDatensatz &satz : seite) {
      SatzAnhaengen(satz);
      ARows.push_back(satz.Zellen);
    }
    FAlleGeladen = FQuelle->AlleGeladen();
    return true;
  } catch (const Exception &E) {
    ARows.clear();
    ERPFehlerZeigen(ERPTextFmt(QStringLiteral("Laden fehlgeschlagen (%s)"), {FDef.Caption}), E);
    return false;
  }
}

void TFrameERPModul::SatzAnhaengen(const TERPDatensatz &ASatz)
{
  FRows.push_back(ASatz.Zellen);
  FIds << ASatz.Id;
  FRowVersions << ASatz.RowVersion;
  FInfos << ERPAenderungsInfo(ASatz.AngelegtAm, ASatz.AngelegtVon, ASatz.GeaendertAm, ASatz.GeaendertVon);
}

void TFrameERPModul::WeitereLaden()
{
  if (!FVomServer || FAlleGeladen || FLaedt)
    return;
  std::vector<QStringList> seite;
  if (ErsteSeiteLaden(static_cast<int>(FRows.size()), seite) && !seite.empty()) {
    FSearch->AppendRows(seite);
    // The list receives only the new rows but the whole of FInfos: with 100 rows loaded and a page
    // of 50, AppendRows gets 50 and SetZeilenInfos 150.
    ZeilenInfosWeitergeben();
  }
}

void TFrameERPModul::ZeilenInfosWeitergeben()
{
  FSearch->SetZeilenInfos(FInfos);
}

// Doesn't check whether AId is already in FIds; calling it for a loaded record would add a second
// row. Errors are answered with false and AIndex -1, without a dialog.
bool TFrameERPModul::DatensatzNachladen(const QString &AId, int &AIndex)
{
  AIndex = -1;
  if (AId.isEmpty() || !ERPAngemeldet || !FQuelle)
    return false;
  TERPDatensatz satz;
  try {
    if (!FQuelle->Einzeln(AId, satz))
      return false;
  } catch (const Exception &) {
    return false;
  }
  const QString info = ERPAenderungsInfo(satz.AngelegtAm, satz.AngelegtVon, satz.GeaendertAm, satz.GeaendertVon);
  // In the grouped view the record goes to the end as a hidden row, so existing indices keep their
  // meaning and the list frame supplies AIndex.
  if (FSearch->Gruppiert()) {
    FRows.push_back(satz.Zellen);
    FIds << satz.Id;
    FRowVersions << satz.RowVersion;
    FInfos << info;
    AIndex = FSearch->ZeileVerborgenAnhaengen(satz.Zellen);
  } else {
    // Ungrouped, the record goes to the front in all four lists, and every earlier index moves up
    // by one: row 4 becomes row 5. Indices held by a caller are stale afterwards.
    FRows.insert(FRows.begin(), satz.Zellen);
    FIds.prepend(satz.Id);
    FRowVersions.prepend(satz.RowVersion);
    FInfos.prepend(info);
    FSearch->SetRows(FRows);
    AIndex = 0;
  }
  ZeilenInfosWeitergeben();
  return true;
}
