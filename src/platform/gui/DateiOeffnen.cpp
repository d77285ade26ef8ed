#include "platform/gui/DateiOeffnen.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/Paths.h"

std::function<bool(const QUrl &AUrl)> DateiOeffnenHook;

namespace {

// Types a desktop starts instead of showing. Script types (Python, Perl, ...) and position
// independent programs are sub-classes of these in the MIME database, so `inherits` catches them.
constexpr const char *kDateiStartTypen[] = {
    "application/x-desktop",       "application/x-shellscript",         "application/x-executable",
    "application/x-sharedlib",     "application/x-ms-dos-executable",   "application/vnd.appimage",
    "application/x-java-archive",
};

QString StartTypVon(const QMimeType &ATyp)
{
  if (!ATyp.isValid())
    return QString();
  for (const char *s : kDateiStartTypen) {
    const QString name = QString::fromLatin1(s);
    if (ATyp.inherits(name))
      return name;
  }
  return QString();
}

QString EchterPfad(const QString &APfad)
{
  char puffer[PATH_MAX];
  const QByteArray lokal = QFile::encodeName(APfad);
  if (!realpath(lokal.constData(), puffer))
    return QString();
  return QFile::decodeName(puffer);
}

} // namespace

QString DateiStartTyp(const QString &APfad)
{
  const QMimeDatabase db;
  // By name: every type the name may stand for, so "x.desktop" is caught even where a glob of
  // another type matches too.
  for (const QMimeType &t : db.mimeTypesForFileName(QFileInfo(APfad).fileName())) {
    const QString typ = StartTypVon(t);
    if (!typ.isEmpty())
      return typ;
  }
  // By content: an ELF program or a "#!" script under a harmless name.
  return StartTypVon(db.mimeTypeForFile(APfad, QMimeDatabase::MatchContent));
}

TDateiOeffnenErgebnis DateiOeffnen(const QString &APfad)
{
  if (APfad.isEmpty() || !QFileInfo(APfad).isAbsolute())
    return TDateiOeffnenErgebnis::Abgelehnt;
  // The file itself: a regular file of this user, no link.
  struct stat st {};
  if (lstat(QFile::encodeName(APfad).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
    return TDateiOeffnenErgebnis::Abgelehnt;
  // Its folders resolved: it must lie inside the program's own temporary folder.
  QString ordner;
  try {
    ordner = EchterPfad(ProgramTempFolder());
  } catch (...) {
    return TDateiOeffnenErgebnis::Abgelehnt;
  }
  const QString echt = EchterPfad(APfad);
  if (ordner.isEmpty() || echt.isEmpty() || !echt.startsWith(ordner + QLatin1Char('/')))
    return TDateiOeffnenErgebnis::Abgelehnt;
  if (!DateiStartTyp(echt).isEmpty())
    return TDateiOeffnenErgebnis::NurGespeichert;
  const QUrl url = QUrl::fromLocalFile(QFileInfo(APfad).absoluteFilePath());
  const bool offen = DateiOeffnenHook ? DateiOeffnenHook(url) : QDesktopServices::openUrl(url);
  return offen ? TDateiOeffnenErgebnis::Geoeffnet : TDateiOeffnenErgebnis::Fehlgeschlagen;
}
