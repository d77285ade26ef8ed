/*
 * Checks font bytes for a readable family name, hands them to Qt's application fonts and records
 * what was added in one shared, locked state. Files and in-memory data take separate paths with
 * the same order: read the name, load the face, map the name, then record it. Only the in-memory
 * path compares digests, so a report's embedded fonts are not loaded again on each registration.
 * Folder and report registration loop over these two paths and count successes, while the list
 * functions return copies made under the lock.
 */
#include "report/output/kivReport.Rendering.Fonts.h"

#include "report/model/kivReport.Core.FontInfo.h"
#include "report/model/kivReport.Core.Model.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>

#include <algorithm>
#include <mutex>
#include <set>

namespace kivReport {

namespace {

// Names differing only in case are equivalent here, so a set keeps the spelling inserted first:
// after "Arial", inserting "ARIAL" changes nothing.
struct TkrFontsCaseLess {
  bool operator()(const QString &A, const QString &B) const {
    return QString::compare(A, B, Qt::CaseInsensitive) < 0;
  }
};

struct TkrFontsState {
  std::mutex Lock;
  std::set<QString, TkrFontsCaseLess> Families;
  std::set<QString> Digests;
  // Counted separately because families merge: a regular and a bold face of one family give 2 here
  // but one entry in Families.
  int Faces = 0;
  bool InstalledLoaded = false;
  std::set<QString, TkrFontsCaseLess> Installed;
};

TkrFontsState &KrFontsState() {
  static TkrFontsState state;
  return state;
}

// An exception from the parser ends as an empty name, which both registration paths treat as a
// rejection before Qt is given the font.
QString KrFontsFamilyOf(const QByteArray &AData) {
  TkrFontInfo info;
  try {
    if (!KrReadFontInfo(AData, info))
      return QString();
  } catch (...) {
    return QString();
  }
  return info.Family.trimmed();
}

// fontconfig may name a face differently from its name table (typographic family vs. legacy
// family); a substitution makes our name resolve to the face Qt registered.
void KrFontsMapFamily(const QString &AOurs, int AId) {
  if (AId < 0)
    return;
  const QStringList theirs = QFontDatabase::applicationFontFamilies(AId);
  if (theirs.isEmpty())
    return;
  // If Qt already lists the face under our name, ignoring case, lookups succeed and no
  // substitution is needed.
  for (const QString &name : theirs)
    if (QString::compare(name, AOurs, Qt::CaseInsensitive) == 0)
      return;
  // insertSubstitution appends to the list, so the check keeps repeated registrations from piling
  // up the same entry.
  if (!QFont::substitutes(AOurs).contains(theirs.first()))
    QFont::insertSubstitution(AOurs, theirs.first());
}

} // namespace

bool KrIsFontFile(const QString &AFileName) {
  // suffix() takes only what follows the last dot, so "Text.Bold.TTF" gives "ttf".
  const QString ext = QFileInfo(AFileName).suffix().toLower();
  return ext == QLatin1String("ttf") || ext == QLatin1String("otf") || ext == QLatin1String("ttc");
}

QString KrFontDataDigest(const QByteArray &AData) {
  return QString::fromLatin1(QCryptographicHash::hash(AData, QCryptographicHash::Sha256).toHex());
}

QString KrRegisterFontFile(const QString &AFileName) {
  QFile file(AFileName);
  if (AFileName.isEmpty() || !QFileInfo(AFileName).isFile() || !file.open(QIODevice::ReadOnly))
    return QString();
  const QByteArray data = file.readAll();
  file.close();
  const QString family = KrFontsFamilyOf(data);
  if (family.isEmpty())
    return QString();
  // Loading happens outside the lock.
  const int id = QFontDatabase::addApplicationFont(AFileName);
  if (id < 0)
    return QString();
  // The mapping precedes the recording, so a family listed by the registry already resolves in Qt.
  KrFontsMapFamily(family, id);
  TkrFontsState &st = KrFontsState();
  std::lock_guard<std::mutex> guard(st.Lock);
  ++st.Faces;
  st.Families.insert(family);
  return family;
}

QString KrRegisterFontData(const QByteArray &AData) {
  if (AData.isEmpty())
    return QString();
  const QString digest = KrFontDataDigest(AData);
  const QString family = KrFontsFamilyOf(AData);
  if (family.isEmpty())
    return QString();
  TkrFontsState &st = KrFontsState();
  {
    // The inner block releases the lock before Qt loads the face; a known digest returns here
    // without calling Qt.
    std::lock_guard<std::mutex> guard(st.Lock);
    if (st.Digests.count(digest)) {
      st.Families.insert(family);
      return family;
    }
  }
  const int id = QFontDatabase::addApplicationFontFromData(AData);
  if (id < 0)
    return QString();
  KrFontsMapFamily(family, id);
  std::lock_guard<std::mutex> guard(st.Lock);
  if (st.Digests.insert(digest).second) // another thread may have loaded the same data meanwhile
    ++st.Faces;
  st.Families.insert(family);
  return family;
}

int KrRegisterReportFonts(TkrReport *AReport) {
  if (!AReport)
    return 0;
  int count = 0;
  for (int i = 0; i < AReport->EmbeddedFontCount(); ++i) {
    TkrEmbeddedFont *font = AReport->EmbeddedFont(i);
    if (font && !KrRegisterFontData(font->Data).isEmpty())
      ++count;
  }
  return count;
}

int KrRegisterFontFolder(const QString &AFolder) {
  if (AFolder.isEmpty() || !QFileInfo(AFolder).isDir())
    return 0;
  QStringList files;
  QDirIterator it(AFolder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext())
    files << it.next();
  // The directory order of the file system is arbitrary; a sorted order keeps runs repeatable.
  std::sort(files.begin(), files.end());
  int count = 0;
  for (const QString &f : files)
    if (KrIsFontFile(f) && !KrRegisterFontFile(f).isEmpty())
      ++count;
  return count;
}

int KrRegisterAppFonts() {
  // applicationDirPath() needs the QCoreApplication object to exist; without a Fonts folder the
  // result is 0.
  return KrRegisterFontFolder(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Fonts")));
}

int KrRegisteredFaceCount() {
  TkrFontsState &st = KrFontsState();
  std::lock_guard<std::mutex> guard(st.Lock);
  return st.Faces;
}

QStringList KrRegisteredFontFamilies() {
  TkrFontsState &st = KrFontsState();
  std::lock_guard<std::mutex> guard(st.Lock);
  return QStringList(st.Families.begin(), st.Families.end());
}

QStringList KrAvailableFontFamilies() {
  TkrFontsState &st = KrFontsState();
  std::lock_guard<std::mutex> guard(st.Lock);
  if (!st.InstalledLoaded) {
    // Set before the query, so Qt's list is read once per process even if reading it raises.
    st.InstalledLoaded = true;
    try {
      for (const QString &name : QFontDatabase::families())
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('@')))
          st.Installed.insert(name);
    } catch (...) {
    }
  }
  // The union is built in a fresh set, so families registered later show up on the next call;
  // where spellings differ in case, the installed one wins.
  std::set<QString, TkrFontsCaseLess> all(st.Installed.begin(), st.Installed.end());
  all.insert(st.Families.begin(), st.Families.end());
  return QStringList(all.begin(), all.end());
}

} // namespace kivReport
