/*
 * Lets CRM code run without a server by standing in for what it normally reaches through hooks. A
 * test builds THookSicherung first, which notes the current hooks and registers the modules, then
 * points the source hook at TSpeicherQuelle objects it has filled row by row. The code under test
 * reads and creates through the IERPDatenquelle interface, and the test afterwards inspects the
 * counters and the created cells. When the guard goes out of scope the old hooks return and the
 * partner cache is emptied. The picture functions are independent of this and write widget grabs
 * to disk.
 */
#pragma once
// Shared helpers of the CRM tests: an in-memory data source that answers from rows handed in
// (and counts its reads), guards that restore the CRM hooks, and the picture folder.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>

#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmPartnerWahl.h"

namespace kivCrmTest {

// Rows of one module, cells by column key; every other column stays empty.
class TSpeicherQuelle : public IERPDatenquelle {
public:
  // The column order of the module definition fixes the cell order of every row, so the module has
  // to be registered before a source is built.
  TSpeicherQuelle(QString AModul) : FModul(std::move(AModul))
  {
    TERPModulDef def;
    ERPModulSuchen(FModul, def);
    for (const TERPColumnDef &c : def.Columns)
      FSpalten << c.Key;
  }
  void Zeile(const QString &AId, const QList<QPair<QString, QString>> &AZellen)
  {
    TERPDatensatz s;
    s.Id = AId;
    for (int i = 0; i < FSpalten.size(); ++i)
      s.Zellen << QString();
    // A key the module doesn't have is dropped without a message, and a key given twice keeps its
    // last value.
    for (const auto &z : AZellen) {
      const int i = int(FSpalten.indexOf(z.first));
      if (i >= 0)
        s.Zellen[i] = z.second;
    }
    FZeilen << s;
  }
  // Counts calls of Alle, including those that throw; NaechsteSeite is not counted.
  int Lesungen = 0;
  int32_t LetztesMax = 0;
  bool Fehler = false;
  // Cells of the last Anlegen call. The new row is not added to FZeilen, so a later read doesn't
  // return it.
  QStringList Angelegt;
  TERPDatensaetze FZeilen;

  // Filter, search and sorting are ignored: rows come back in the order they were added, whatever
  // the caller asked for.
  void SetzeFilter(const QString &, const QString &) override {}
  void SetzeSuche(const QString &, const QStringList &) override {}
  void SetzeSortierung(const QString &, bool) override {}
  int32_t Anzahl() override { return int32_t(FZeilen.size()); }
  void Zuruecksetzen() override {}
  TERPDatensaetze NaechsteSeite() override { return FZeilen; }
  bool AlleGeladen() override { return true; }
  bool Einzeln(const QString &, TERPDatensatz &) override { return false; }
  TERPDatensaetze Alle(int32_t AMax) override
  {
    ++Lesungen;
    LetztesMax = AMax;
    if (Fehler)
      throw std::runtime_error("Server nicht erreichbar");
    // A negative maximum means no limit, while 0 gives no rows. With three rows and AMax 2 the
    // first two come back.
    return AMax < 0 ? FZeilen : FZeilen.mid(0, AMax);
  }
  TERPDatensaetze Detailzeilen(const QString &, const QString &) override { return {}; }
  bool Anlegen(const QStringList &AZellen, QString &AId) override
  {
    Angelegt = AZellen;
    AId = QStringLiteral("neu-1");
    return true;
  }
  bool AnlegenEntwurf(const QStringList &, QString &) override { return false; }
  bool Speichern(const QString &, int32_t, const QStringList &) override { return false; }
  bool Loeschen(const QString &, int32_t) override { return false; }
  QStringList Spalten() override { return FSpalten; }
  QString Modul() override { return FModul; }
  void SetzeZusatzFilter(const QVector<TERPListenFilter> &) override {}
  bool KannGruppieren() override { return false; }
  TERPGruppenErgebnis Gruppen(const QVector<TERPListenFilter> &, const QString &, const QStringList &, bool,
                              int32_t) override
  {
    return {};
  }
  // An unknown column and a row that is too short both give an empty string, so a misspelt key
  // looks like an empty cell.
  QString Zelle(const TERPDatensatz &ASatz, const QString &ASpalte) const
  {
    const int i = int(FSpalten.indexOf(ASpalte));
    return i >= 0 && i < ASatz.Zellen.size() ? ASatz.Zellen[i] : QString();
  }
  QString Zelle(const QStringList &AZellen, const QString &ASpalte) const
  {
    const int i = int(FSpalten.indexOf(ASpalte));
    return i >= 0 && i < AZellen.size() ? AZellen[i] : QString();
  }

private:
  QString FModul;
  QStringList FSpalten;
};

// Puts the CRM's data, login, dialog and clock hooks in place for one test and restores them.
class THookSicherung {
public:
  // Copies the six hooks before the test replaces them. A hook outside this set has to be restored
  // by whoever sets it.
  THookSicherung()
      : FQuelle(ERPCrmQuelleHook), FAngemeldet(ERPCrmAngemeldetHook), FNeu(ERPCrmNeuDialogHook),
        FTick(ERPCrmTickHook), FAkte(ERPCrmPartnerakteHook), FKontext(ERPKontextLookupLader)
  {
    ERPModuleRegistrieren();
  }
  // Test hooks often capture locals of the test, so they must be gone before those locals are used
  // again. The cache is cleared because it may hold partners read from the test's own source.
  ~THookSicherung()
  {
    ERPCrmQuelleHook = FQuelle;
    ERPCrmAngemeldetHook = FAngemeldet;
    ERPCrmNeuDialogHook = FNeu;
    ERPCrmTickHook = FTick;
    ERPCrmPartnerakteHook = FAkte;
    ERPKontextLookupLader = FKontext;
    ERPCrmPartnerCacheLeeren();
    FinalizeUERPCrmDaten();
  }

private:
  decltype(ERPCrmQuelleHook) FQuelle;
  decltype(ERPCrmAngemeldetHook) FAngemeldet;
  decltype(ERPCrmNeuDialogHook) FNeu;
  decltype(ERPCrmTickHook) FTick;
  decltype(ERPCrmPartnerakteHook) FAkte;
  decltype(ERPKontextLookupLader) FKontext;
};

// Creates the folder on each call; mkpath also succeeds when it already exists, so callers need no
// order.
inline QString BildOrdner()
{
  QDir().mkpath(QString::fromUtf8(KIV_CRM_ARTEFACTS_DIR));
  return QString::fromUtf8(KIV_CRM_ARTEFACTS_DIR);
}

// Returns false when the file can't be written. The suffix of AName chooses the image format.
inline bool BildSpeichern(QWidget *AWidget, const QString &AName)
{
  return AWidget->grab().toImage().save(BildOrdner() + QLatin1Char('/') + AName);
}

} // namespace kivCrmTest
