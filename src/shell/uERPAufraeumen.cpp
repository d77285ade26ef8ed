/*
 * Deletes leftover files from the program's data, layout and temp folders while sparing a short
 * list of names and layouts that exist only on this machine. VersionsAufraeumen runs the work once
 * per version, guarded by a stored mark; AllesAufraeumen runs it unconditionally. Both go through
 * the same two folder routines, which rely on EintragLoeschen for the recursive removal.
 */
#include "shell/uERPAufraeumen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "controls/uERPDetailLayout.h"
#include "core/uERPLokalePfade.h"
#include "platform/os/Paths.h"

namespace {

// In bytes, 1 MiB. A log of exactly this size stays, and one byte more removes it.
const qint64 kLogGrenze = 1048576;

QFileInfoList Eintraege(const QString &AOrdner)
{
  // Hidden and system entries are listed too, since one left behind would keep rmdir from removing
  // the folder. Without NoDotAndDotDot the recursion would climb into the parent.
  return QDir(AOrdner).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Layout files that are the only copy of a layout designed here carry a marker file beside them.
bool NurLokalesLayout(const QFileInfo &AEintrag)
{
  // The test works in both directions: a marker stays while its layout exists, and a layout stays
  // while its marker exists. A marker without its layout is removed.
  const QString name = AEintrag.fileName();
  const QString endung = LayoutNurLokalEndung();
  if (name.endsWith(endung, Qt::CaseInsensitive))
    return QFileInfo::exists(AEintrag.absolutePath() + QLatin1Char('/') + name.chopped(endung.size()));
  return QFileInfo::exists(AEintrag.absoluteFilePath() + endung);
}

} // namespace

bool NameInListe(const QString &AName, const QStringList &AListe)
{
  for (const QString &n : AListe)
    if (AName.compare(n, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

void EintragLoeschen(const QString &APfad)
{
  try {
    const QFileInfo info(APfad);
    // isDir follows links, so the link test comes first: a linked folder loses just the link, and
    // its target's contents stay untouched.
    if (info.isSymLink() || !info.isDir()) {
      QFile::remove(APfad);
      return;
    }
    for (const QFileInfo &e : Eintraege(APfad))
      EintragLoeschen(e.absoluteFilePath());
    // rmdir removes empty folders only, so a folder holding an entry that could not be deleted
    // remains.
    QDir().rmdir(APfad);
  } catch (...) {
  }
}

void OrdnerAufraeumen(const QString &AOrdner, const QStringList &ABehalten)
{
  try {
    const QFileInfo ordner(AOrdner);
    if (!ordner.isDir() || ordner.isSymLink())
      return;
    // The keep list applies to this level alone; a kept folder is not entered.
    for (const QFileInfo &e : Eintraege(AOrdner))
      if (!NameInListe(e.fileName(), ABehalten))
        EintragLoeschen(e.absoluteFilePath());
  } catch (...) {
  }
}

QString ERPAlterDatenOrdner() { return RoamingDataFolder() + QStringLiteral("/kivERP"); }

QString ERPUpdateOrdner() { return ProgramTempFolder() + QStringLiteral("/Updates"); }

void DatenOrdnerAufraeumen()
{
  const QString daten = ERPDatenVerzeichnis();
  // "layouts" is spared here because its entries are judged one by one below.
  OrdnerAufraeumen(daten, {QStringLiteral("verbindung.json"), QStringLiteral("einstellungen.json"),
                           QStringLiteral("lokal.json"), QStringLiteral("layouts")});
  const QString layouts = LayoutVerzeichnis();
  const QFileInfo layoutInfo(layouts);
  if (layoutInfo.isDir() && !layoutInfo.isSymLink())
    for (const QFileInfo &e : Eintraege(layouts))
      if (!NurLokalesLayout(e))
        EintragLoeschen(e.absoluteFilePath());
  const QString alt = ERPAlterDatenOrdner();
  // The old folder goes only when the current one exists and has a different path; otherwise this
  // would delete the live data.
  if (QFileInfo(daten).isDir() && QFileInfo(alt).exists() && QFileInfo(alt).absoluteFilePath() != QFileInfo(daten).absoluteFilePath())
    EintragLoeschen(alt);
}

void TempOrdnerAufraeumen()
{
  const QString temp = ProgramTempFolder();
  const QStringList logs = {QStringLiteral("fehler.log"), QStringLiteral("tapi.log"), QStringLiteral("beenden.log")};
  OrdnerAufraeumen(temp, QStringList{QStringLiteral("anrufe")} + logs);
  for (const QString &log : logs) {
    const QFileInfo info(temp + QLatin1Char('/') + log);
    if (info.exists() && !info.isSymLink() && info.isFile() && info.size() > kLogGrenze)
      EintragLoeschen(info.absoluteFilePath());
  }
  // The pass above skips a temp folder that is itself a link, but this call still clears the
  // updates inside it.
  EintragLoeschen(ERPUpdateOrdner());
}

void AllesAufraeumen()
{
  DatenOrdnerAufraeumen();
  TempOrdnerAufraeumen();
}

void VersionsAufraeumen(const QString &AVersion)
{
  try {
    // Version "2.5" gives the mark "2.5/1", so a different version runs the cleanup again.
    const QString marke = AVersion + QStringLiteral("/1");
    if (ERPLokalWert(QStringLiteral("aufgeraeumt")).compare(marke, Qt::CaseInsensitive) == 0)
      return;
    DatenOrdnerAufraeumen();
    TempOrdnerAufraeumen();
    // Stored last, so an exception before this point leaves the old mark and the next call tries
    // again. Entries that merely failed to delete do not hold it back.
    ERPLokalWertSetzen(QStringLiteral("aufgeraeumt"), marke);
  } catch (...) {
  }
}
