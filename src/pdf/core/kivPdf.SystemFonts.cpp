/*
 * Walks the font folders, reads a few tables from each font file and keeps one record per face, in
 * scan order. The public lookups start the walk themselves through Scan, which runs once per
 * index; from then on they work on the list in memory. A lookup scores the faces whose names
 * match, and the fallback variant repeats it over substitute families chosen by words in the
 * requested name. File contents are read through range-checked helpers, so a damaged font gives an
 * empty read or zeros and is skipped or described with defaults.
 */
#include "pdf/core/kivPdf.SystemFonts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>

namespace kivPdf {

namespace {

// Folder nesting followed while listing; links that loop back are caught by the visited list.
constexpr int kMaxFolderDepth = 32;

// Reads byte ranges of a font file. It keeps a reference, so the opened file must outlive the
// reader, and it takes the size once at construction.
class TFontReader {
public:
  explicit TFontReader(QFile &AFile) : FFile(AFile), FSize(AFile.size()) {}
  // Nothing when the range does not lie inside the file.
  QByteArray Read(int64_t AOffset, int64_t ALength)
  {
    if (AOffset < 0 || ALength < 0 || AOffset + ALength > FSize || !FFile.seek(AOffset))
      return QByteArray();
    // A short read is dropped whole. Callers therefore need only test for empty before indexing
    // fixed offsets within the length they asked for.
    QByteArray r = FFile.read(ALength);
    return r.size() == ALength ? r : QByteArray();
  }

private:
  QFile &FFile;
  int64_t FSize;
};

// Big-endian read that gives 0 outside the array, so counts and offsets from a truncated table
// come out as zero. The casts to uint8_t keep bytes of 0x80 and above from being sign-extended.
uint16_t U16(const QByteArray &A, int64_t AOffset)
{
  if (AOffset < 0 || AOffset + 2 > A.size())
    return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(A[static_cast<qsizetype>(AOffset)]) << 8) |
                               static_cast<uint8_t>(A[static_cast<qsizetype>(AOffset + 1)]));
}

uint32_t U32(const QByteArray &A, int64_t AOffset)
{
  return (uint32_t(U16(A, AOffset)) << 16) | U16(A, AOffset + 2);
}

// An odd last byte is dropped: a length of 5 gives two UTF-16 units.
QString Utf16BE(const QByteArray &A, int64_t AOffset, int64_t ALength)
{
  QString r;
  for (int64_t i = 0; i + 1 < ALength; i += 2)
    r += QChar(U16(A, AOffset + i));
  return r;
}

// Appends one face to AFaces, or nothing when the table directory or the name table cannot be read
// or no family name is found. AOffset is where the face's directory starts; the table offsets
// inside it count from the start of the file, also within a collection.
void ReadFace(TFontReader &AReader, int64_t AOffset, const QString &AFileName, int AIndex,
              std::vector<TpdfFontFace> &AFaces)
{
  const QByteArray dir = AReader.Read(AOffset, 12);
  if (dir.isEmpty())
    return;
  const int numTables = U16(dir, 4);
  // Each record takes 16 bytes: tag, checksum, offset, length. With no tables the read is empty
  // and the face is dropped.
  const QByteArray records = AReader.Read(AOffset + 12, 16 * int64_t(numTables));
  if (records.isEmpty())
    return;
  int64_t nameOff = -1, nameLen = 0, os2Off = -1, headOff = -1;
  for (int i = 0; i < numTables; ++i) {
    const QByteArray tag = records.mid(16 * i, 4);
    const int64_t off = U32(records, 16 * i + 8);
    const int64_t len = U32(records, 16 * i + 12);
    if (tag == "name") {
      nameOff = off;
      nameLen = len;
    } else if (tag == "OS/2") {
      os2Off = off;
    } else if (tag == "head") {
      headOff = off;
    }
  }
  // The cap keeps a corrupt length from causing a huge allocation. A name table beyond it means
  // the face is not listed.
  if (nameOff < 0 || nameLen == 0 || nameLen > 1000000)
    return;
  const QByteArray name = AReader.Read(nameOff, nameLen);
  if (name.isEmpty())
    return;
  const int count = U16(name, 2);
  const int storage = U16(name, 4);
  QString family, subfamily, psName, typoFamily;
  // Record i occupies bytes 6 + 12i to 18 + 12i, so the second test stops at the last record that
  // is wholly present, whatever the count claims.
  for (int i = 0; i < count && 12 * int64_t(i) + 18 <= name.size(); ++i) {
    const int64_t rec = 6 + 12 * int64_t(i);
    const uint16_t pid = U16(name, rec);
    const uint16_t lang = U16(name, rec + 4);
    const uint16_t id = U16(name, rec + 6);
    const int64_t len = U16(name, rec + 8);
    const int64_t start = storage + int64_t(U16(name, rec + 10));
    // Only platform 3 records are used, as their strings are UTF-16BE, which Utf16BE expects.
    if (pid != 3 || start + len > name.size())
      continue;
    if (id != 1 && id != 2 && id != 6 && id != 16)
      continue;
    const QString s = Utf16BE(name, start, len);
    switch (id) {
    case 2: subfamily = s; break;
    case 6: psName = s; break;
    case 1:
      // The first record fills the empty name and a later one replaces it only with language 1033,
      // so the result does not depend on where that record stands among the translations.
      if (family.isEmpty() || lang == 1033) family = s;
      break;
    case 16:
      if (typoFamily.isEmpty() || lang == 1033) typoFamily = s;
      break;
    }
  }
  TpdfFontFace face;
  // Name 16 groups all styles under one family, while name 1 may carry the style in the family
  // itself. Both are kept because Find matches either.
  face.Family = typoFamily.isEmpty() ? family : typoFamily;
  face.LegacyFamily = family;
  if (face.Family.isEmpty())
    return;
  int weight = 400;
  uint8_t fsSelection = 0;
  uint8_t macStyle = 0;
  // Without a readable OS/2 table the weight stays 400 and no style bits are set. The 64 bytes
  // read just reach the low byte of the big-endian field at 62.
  if (os2Off >= 0) {
    const QByteArray os2 = AReader.Read(os2Off, 64);
    if (!os2.isEmpty()) {
      weight = U16(os2, 4);
      fsSelection = static_cast<uint8_t>(os2[62 + 1]);
    }
  }
  if (headOff >= 0) {
    const QByteArray head = AReader.Read(headOff, 54);
    if (!head.isEmpty())
      macStyle = static_cast<uint8_t>(head[44 + 1]);
  }
  // One source is enough: weight 600 or more, bit 0x20 of the OS/2 flags or bit 1 of the head
  // flags makes the face bold.
  face.Bold = weight >= 600 || (fsSelection & 0x20) || (macStyle & 1);
  face.Italic = (fsSelection & 1) || (macStyle & 2) || subfamily.contains(QLatin1String("Italic")) ||
                subfamily.contains(QLatin1String("Oblique"));
  face.FileName = AFileName;
  face.Index = AIndex;
  face.PostScriptName = psName;
  AFaces.push_back(face);
}

bool SameTextSystemFonts(const QString &A, const QString &B)
{
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

TpdfSystemFonts::TpdfSystemFonts() : FFolders(DefaultFolders()) {}

TpdfSystemFonts::TpdfSystemFonts(const QStringList &AFolders) : FFolders(AFolders) {}

QStringList TpdfSystemFonts::DefaultFolders()
{
  QStringList r{QStringLiteral("/usr/share/fonts")};
  const QString home = QDir::homePath();
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  // An unset variable is an empty path, which is not absolute, so it takes the home default just
  // as a relative value does.
  if (!QDir::isAbsolutePath(data))
    data = home + QStringLiteral("/.local/share");
  r << data + QStringLiteral("/fonts") << home + QStringLiteral("/.fonts");
  return r;
}

void TpdfSystemFonts::Scan()
{
  if (FScanned)
    return;
  // Set before the walk, so an index that finds no fonts is not scanned again on every lookup. The
  // visited list spans all folders, so overlapping ones are read once.
  FScanned = true;
  QStringList visited;
  for (const QString &folder : FFolders)
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
      ScanFolder(folder, 0, visited);
}

void TpdfSystemFonts::ScanFolder(const QString &AFolder, int ADepth, QStringList &AVisited)
{
  // The canonical path resolves links, so a folder reached by two routes is recognised as the same
  // one. It is empty when the target does not exist.
  const QString canonical = QFileInfo(AFolder).canonicalFilePath();
  if (ADepth > kMaxFolderDepth || canonical.isEmpty() || AVisited.contains(canonical))
    return;
  AVisited << canonical;
  // Sorted by name, so that the scan order and with it every tie in a lookup is reproducible.
  const QFileInfoList entries = QDir(AFolder).entryInfoList(
      QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo &e : entries) {
    if (e.isDir()) {
      ScanFolder(e.filePath(), ADepth + 1, AVisited);
      continue;
    }
    const QString ext = e.suffix().toLower();
    if (ext == u"ttf" || ext == u"otf" || ext == u"ttc")
      ScanFile(e.filePath());
  }
}

void TpdfSystemFonts::ScanFile(const QString &AFileName)
{
  QFile f(AFileName);
  if (!f.open(QIODevice::ReadOnly))
    return;
  TFontReader reader(f);
  const QByteArray head = reader.Read(0, 12);
  if (head.isEmpty())
    return;
  // A plain font has its directory at offset 0 and is face 0. A collection starts with "ttcf", has
  // its face count at byte 8 and 32-bit face offsets from byte 12.
  if (!head.startsWith("ttcf")) {
    ReadFace(reader, 0, AFileName, 0, FFaces);
    return;
  }
  const uint32_t count = U32(head, 8);
  if (count < 1 || count > 64)
    return;
  const QByteArray offsets = reader.Read(12, 4 * int64_t(count));
  if (offsets.isEmpty())
    return;
  for (uint32_t i = 0; i < count; ++i)
    ReadFace(reader, U32(offsets, 4 * int64_t(i)), AFileName, static_cast<int>(i), FFaces);
}

// Picks the best-scoring face among those whose legacy family, family or PostScript name equals
// AFamily, ignoring case. Style only ranks: asking for bold where only a regular face exists still
// returns true, so callers must check the flags of AFace.
bool TpdfSystemFonts::Find(const QString &AFamily, bool ABold, bool AItalic, TpdfFontFace &AFace)
{
  Scan();
  int best = -1;
  const TpdfFontFace *found = nullptr;
  for (const TpdfFontFace &f : FFaces) {
    const bool legacy = SameTextSystemFonts(f.LegacyFamily, AFamily);
    if (!legacy && !SameTextSystemFonts(f.Family, AFamily) && !SameTextSystemFonts(f.PostScriptName, AFamily))
      continue;
    // The 8 outweighs the other points together (2 + 2 + 1 = 5), so a legacy family match wins
    // even with the wrong style.
    int score = legacy ? 8 : 0;
    if (f.Bold == ABold) score += 2;
    if (f.Italic == AItalic) score += 2;
    if (QFileInfo(f.FileName).suffix().compare(QLatin1String("ttf"), Qt::CaseInsensitive) == 0) score += 1;
    // Strictly greater, so the face scanned first wins a tie.
    if (score > best) {
      best = score;
      found = &f;
    }
  }
  AFace = found ? *found : TpdfFontFace();
  return found != nullptr;
}

// Tries the name itself, then the substitutes in order, then settles for the first face scanned,
// whatever its style. It returns false only when no face was indexed.
bool TpdfSystemFonts::FindWithFallback(const QString &AFamily, bool ABold, bool AItalic, TpdfFontFace &AFace)
{
  if (Find(AFamily, ABold, AItalic, AFace))
    return true;
  const QString u = AFamily.toUpper();
  QStringList subs;
  // The order of the tests matters. "DejaVu Sans Mono" passes over this one and is caught by MONO,
  // while "Sans Serif" is kept out by the SANS test and ends in the last list.
  if (u.contains(u"TIMES") || (u.contains(u"SERIF") && !u.contains(u"SANS")))
    subs = {"Times New Roman", "Liberation Serif", "DejaVu Serif", "Noto Serif", "Times"};
  else if (u.contains(u"COURIER") || u.contains(u"MONO"))
    subs = {"Courier New", "Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono", "Courier"};
  else if (u.contains(u"SYMBOL"))
    subs = {"Symbol", "Segoe UI Symbol", "DejaVu Sans", "Noto Sans Symbols"};
  else if (u.contains(u"DINGBATS"))
    subs = {"Segoe UI Symbol", "DejaVu Sans", "Noto Sans Symbols2", "Wingdings"};
  else
    subs = {"Arial", "Liberation Sans", "Helvetica", "DejaVu Sans", "Noto Sans", "Segoe UI", "FreeSans"};
  for (const QString &s : subs)
    if (Find(s, ABold, AItalic, AFace))
      return true;
  if (FFaces.empty()) {
    AFace = TpdfFontFace();
    return false;
  }
  AFace = FFaces.front();
  return true;
}

QStringList TpdfSystemFonts::Families()
{
  Scan();
  QStringList r;
  for (const TpdfFontFace &f : FFaces)
    r << f.Family;
  // Sorting without regard to case puts equal names side by side, so comparing with the last one
  // kept is enough to drop duplicates.
  std::sort(r.begin(), r.end(), [](const QString &A, const QString &B) {
    return A.compare(B, Qt::CaseInsensitive) < 0;
  });
  QStringList out;
  for (const QString &s : r)
    if (out.isEmpty() || !SameTextSystemFonts(out.back(), s))
      out << s;
  return out;
}

TpdfSystemFonts &PdfSystemFonts()
{
  static TpdfSystemFonts instance;
  return instance;
}

} // namespace kivPdf
