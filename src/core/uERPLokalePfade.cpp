/*
 * Resolves the per-user data folder and gives access to single members of the JSON object in
 * lokal.json. The folder is worked out on first use and kept in gDatenVerzeichnis, and every file
 * path is built through it, so the first read or write also triggers the folder setup. A setter
 * loads the whole object, changes one member and writes everything back; no content is cached
 * between calls.
 */
#include "core/uERPLokalePfade.h"

#include "platform/rtl/SysUtils.h"
#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "platform/os/Paths.h"
#include "platform/rtl/FileUtils.h"

namespace {

const char kLokalDatei[] = "lokal.json";

QString gDatenVerzeichnis;

// Copies a folder tree; false on the first failure (the source is left as it is).
bool OrdnerKopieren(const QString &AQuelle, const QString &AZiel)
{
  if (!QDir().mkpath(AZiel))
    return false;
  // Hidden and system entries are listed too (on Unix the latter include broken links). An entry
  // left out here would be lost, since OrdnerVerschieben deletes the source after a successful
  // copy.
  const QDir quelle(AQuelle);
  const QFileInfoList eintraege =
      quelle.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &e : eintraege) {
    const QString ziel = AZiel + QLatin1Char('/') + e.fileName();
    // Tested before isDir, which follows links: a link to a folder is recreated as a link, not
    // copied as a tree.
    if (e.isSymLink()) {
      if (!QFile::link(e.symLinkTarget(), ziel))
        return false;
    } else if (e.isDir()) {
      if (!OrdnerKopieren(e.absoluteFilePath(), ziel))
        return false;
    } else if (!QFile::copy(e.absoluteFilePath(), ziel)) {
      return false;
    }
  }
  return true;
}

// Moves the older folder to the data folder: a rename where possible, else copy and delete.
// Nothing is deleted unless the copy is complete.
bool OrdnerVerschieben(const QString &AAlt, const QString &ANeu)
{
  if (QDir().rename(AAlt, ANeu))
    return true;
  // Stops before the copy, because the clean-up after a failed copy would otherwise delete a
  // folder that was there before.
  if (QFileInfo::exists(ANeu))
    return false;
  if (!OrdnerKopieren(AAlt, ANeu)) {
    QDir(ANeu).removeRecursively();
    return false;
  }
  return QDir(AAlt).removeRecursively();
}

void OrdnerEinrichten(const QString &ADaten, const QString &AAlt)
{
  const QFileInfo daten(ADaten);
  if (daten.exists())
    return;
  if (QFileInfo(AAlt).isDir()) {
    // The parent must exist first; a rename does not create missing folders.
    if (QDir().mkpath(daten.absolutePath()) && OrdnerVerschieben(AAlt, ADaten))
      return;
  } else if (QDir().mkpath(ADaten)) {
    return;
  }
  QDir().mkpath(ADaten);  // one more attempt; its failure shows later at the file accesses
}

} // namespace

QString ERPDatenVerzeichnis()
{
  if (!gDatenVerzeichnis.isEmpty())
    return gDatenVerzeichnis;
  const QString roaming = RoamingDataFolder();
  // Stored before the setup runs, so the path stays the same even when the setup fails or throws.
  gDatenVerzeichnis = roaming + QStringLiteral("/Orvandt Software GmbH/kivERP");
  try {
    OrdnerEinrichten(gDatenVerzeichnis, roaming + QStringLiteral("/kivERP"));
  } catch (...) {
    QDir().mkpath(gDatenVerzeichnis);
  }
  return gDatenVerzeichnis;
}

QString ERPDatenDatei(const QString &AName)
{
  return ERPDatenVerzeichnis() + QLatin1Char('/') + AName;
}

std::unique_ptr<TJson> ERPLokalLaden()
{
  try {
    auto wert = JsonTryParseFile(ERPDatenDatei(QLatin1String(kLokalDatei)));
    // An array or a bare value at the top level counts as unusable, so callers can look up members
    // by name without a type error.
    if (wert && wert->is_object())
      return std::make_unique<TJson>(std::move(*wert));
  } catch (...) {
  }
  return std::make_unique<TJson>(TJson::object());
}

QString ERPLokalWert(const QString &AName)
{
  const auto obj = ERPLokalLaden();
  return JsonMemberText(*obj, AName);
}

void ERPLokalWertSetzen(const QString &AName, const QString &AWert)
{
  try {
    auto obj = ERPLokalLaden();
    const std::string name = QStringToUtf8(AName);
    obj->erase(name);
    (*obj)[name] = QStringToUtf8(AWert);
    // Written to a temporary file and renamed: a crash never leaves half a file behind.
    JsonTryWriteFile(ERPDatenDatei(QLatin1String(kLokalDatei)), *obj);
  } catch (...) {
  }
}

namespace {

// Unlike ERPLokalWert, a member that is not a string gives an empty text: a stored 12 reads as ""
// here.
QString TextMitglied(const char *AName)
{
  const auto obj = ERPLokalLaden();
  const auto it = obj->find(AName);
  if (it == obj->end() || !it->is_string())
    return QString();
  return Trim(Utf8ToQString(it->get_ref<const std::string &>()));
}

} // namespace

QString ERPLetzterBenutzer()
{
  return TextMitglied("letzterBenutzer");
}

void ERPLetzterBenutzerSetzen(const QString &AName)
{
  // A blank name is ignored and the stored one stays.
  const QString wert = Trim(AName);
  if (!wert.isEmpty())
    ERPLokalWertSetzen(QStringLiteral("letzterBenutzer"), wert);
}

QString ERPLetzteVersion()
{
  return TextMitglied("letzteVersion");
}

void ERPLetzteVersionSetzen(const QString &AVersion)
{
  const QString wert = Trim(AVersion);
  if (!wert.isEmpty())
    ERPLokalWertSetzen(QStringLiteral("letzteVersion"), wert);
}

void FinalizeERPLokalePfade()
{
  gDatenVerzeichnis.clear();
}
