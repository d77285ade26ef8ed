/*
 * Turns a requested font family into the name of one to use and builds fonts from it. A request is
 * reduced to a trimmed, lower-case key and looked up in a static alias table, whose candidate list
 * is matched against the installed families. Answers found with a font database go into a
 * mutex-guarded cache shared by the process; AliasedFont then adds the weight, which comes from
 * the table and not from the cache.
 */
#include "platform/fonts/FontAliases.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QStringList>

#include <cmath>
#include <mutex>

namespace {

// Candidates points to a list that ends with nullptr and has at least one entry, because Choose
// walks to the terminator and falls back to element 0 without a check.
struct TAlias {
  const char *Name;
  int Weight; // 0 = the family's regular weight
  const char *const *Candidates;
};

const char *const kSans[] = {"Noto Sans", "DejaVu Sans", "Liberation Sans", nullptr};
const char *const kArial[] = {"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans", nullptr};
const char *const kArialNarrow[] = {"Liberation Sans Narrow", "Nimbus Sans Narrow", "Liberation Sans", nullptr};
const char *const kTimes[] = {"Liberation Serif", "Tinos", "Nimbus Roman", "DejaVu Serif", nullptr};
const char *const kCourier[] = {"Liberation Mono", "Cousine", "Nimbus Mono PS", "DejaVu Sans Mono", nullptr};
const char *const kConsole[] = {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", nullptr};
const char *const kCalibri[] = {"Carlito", "Liberation Sans", "DejaVu Sans", nullptr};
const char *const kCambria[] = {"Caladea", "Liberation Serif", "DejaVu Serif", nullptr};
const char *const kGeorgia[] = {"Gelasio", "Noto Serif", "DejaVu Serif", "Liberation Serif", nullptr};
const char *const kSymbols[] = {"Noto Color Emoji", "Noto Sans Symbols", "Noto Sans Symbols2", "DejaVu Sans", nullptr};
const char *const kSymbol[] = {"Standard Symbols PS", "DejaVu Sans", nullptr};
const char *const kDingbats[] = {"D050000L", "DejaVu Sans", nullptr};

const TAlias kAliases[] = {
    {"Segoe UI", 0, kSans},
    {"Segoe UI Semibold", QFont::DemiBold, kSans},
    {"Segoe UI Semilight", QFont::Light, kSans},
    {"Segoe UI Light", QFont::Light, kSans},
    {"Segoe UI Black", QFont::Black, kSans},
    {"Segoe UI Variable", 0, kSans},
    {"Segoe UI Variable Display", 0, kSans},
    {"Segoe UI Variable Text", 0, kSans},
    {"Segoe MDL2 Assets", 0, kSymbols},
    {"Segoe Fluent Icons", 0, kSymbols},
    {"Segoe UI Emoji", 0, kSymbols},
    {"Segoe UI Symbol", 0, kSymbols},
    {"Tahoma", 0, kSans},
    {"Verdana", 0, kSans},
    {"MS Sans Serif", 0, kSans},
    {"Microsoft Sans Serif", 0, kSans},
    {"MS Shell Dlg", 0, kSans},
    {"MS Shell Dlg 2", 0, kSans},
    {"System", 0, kSans},
    {"Arial", 0, kArial},
    {"Helvetica", 0, kArial},
    {"Arial Narrow", 0, kArialNarrow},
    {"Times New Roman", 0, kTimes},
    {"Times", 0, kTimes},
    {"Courier New", 0, kCourier},
    {"Courier", 0, kCourier},
    {"Consolas", 0, kConsole},
    {"Lucida Console", 0, kConsole},
    {"Cascadia Code", 0, kConsole},
    {"Cascadia Mono", 0, kConsole},
    {"Calibri", 0, kCalibri},
    {"Cambria", 0, kCambria},
    {"Georgia", 0, kGeorgia},
    {"Symbol", 0, kSymbol},
    {"Wingdings", 0, kDingbats},
};

// Adding 32 turns 'A' (65) into 'a' (97); other letters stay as they are, so the key does not
// depend on the locale.
QString Key(const QString &AName)
{
  QString r = AName.trimmed();
  for (QChar &c : r)
    if (c >= u'A' && c <= u'Z')
      c = QChar(c.unicode() + 32);
  return r;
}

const TAlias *FindAlias(const QString &AKey)
{
  for (const TAlias &a : kAliases)
    if (Key(QString::fromLatin1(a.Name)) == AKey)
      return &a;
  return nullptr;
}

struct TCache {
  std::mutex Lock;
  QHash<QString, QString> Families; // key -> chosen family, only once a font database answered
};

TCache &Cache()
{
  static TCache c;
  return c;
}

// The cast gives null both before an application exists and for a plain QCoreApplication, so a
// console program counts as having no database.
bool HaveFontDatabase()
{
  return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// The installed family matching ACandidate (case-insensitively), or an empty text.
QString Installed(const QStringList &AFamilies, const QString &ACandidate)
{
  for (const QString &f : AFamilies)
    if (f.compare(ACandidate, Qt::CaseInsensitive) == 0)
      return f;
  return {};
}

// A null AFamilies means that nothing can be checked. With only "DejaVu Sans" installed, the Arial
// list fails on its first three names and answers the fourth; when nothing matches, the first name
// is returned and Qt substitutes a font for it.
QString Choose(const char *const *ACandidates, const QStringList *AFamilies)
{
  if (!AFamilies)
    return QString::fromLatin1(ACandidates[0]);
  for (const char *const *c = ACandidates; *c; ++c) {
    const QString f = Installed(*AFamilies, QString::fromLatin1(*c));
    if (!f.isEmpty())
      return f;
  }
  return QString::fromLatin1(ACandidates[0]);
}

} // namespace

QString FontFamilyFor(const QString &AFamily)
{
  const QString key = Key(AFamily);
  const bool database = HaveFontDatabase();
  TCache &cache = Cache();
  if (database) {
    std::lock_guard<std::mutex> guard(cache.Lock);
    auto it = cache.Families.constFind(key);
    if (it != cache.Families.constEnd())
      return it.value();
  }
  QStringList families;
  if (database)
    families = QFontDatabase::families();
  const QStringList *installed = database ? &families : nullptr;

  // The alias entry is tried first, so "Arial" is mapped even where a family of that name is
  // installed. An installed family without an entry is returned in the database's spelling;
  // without a database an unlisted name passes through trimmed.
  QString chosen;
  if (const TAlias *alias = FindAlias(key))
    chosen = Choose(alias->Candidates, installed);
  else if (installed && !key.isEmpty() && !Installed(families, AFamily.trimmed()).isEmpty())
    chosen = Installed(families, AFamily.trimmed());
  else if (!installed && !key.isEmpty())
    chosen = AFamily.trimmed();
  else
    chosen = Choose(kSans, installed);

  if (database) {
    // Two threads may both miss and work out the same key; the second insert just overwrites the
    // first. Answers made without a database are not stored, so they cannot outlive the creation
    // of the application.
    std::lock_guard<std::mutex> guard(cache.Lock);
    cache.Families.insert(key, chosen);
  }
  return chosen;
}

bool HasFontAlias(const QString &AFamily)
{
  return FindAlias(Key(AFamily)) != nullptr;
}

QFont AliasedFont(const QString &AFamily, qreal APixelSize)
{
  QFont font(FontFamilyFor(AFamily));
  if (const TAlias *alias = FindAlias(Key(AFamily)); alias && alias->Weight)
    font.setWeight(static_cast<QFont::Weight>(alias->Weight));
  // A pixel size must be above zero: 12.5 rounds to 13, while 0.3 rounds to 0 and is raised to 1.
  if (APixelSize > 0)
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(APixelSize))));
  return font;
}

QString DefaultUiFontFamily()
{
  return FontFamilyFor(QStringLiteral("Segoe UI"));
}
