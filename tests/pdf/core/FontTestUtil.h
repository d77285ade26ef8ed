/*
 * Builds font tables as big-endian byte arrays, joins them into an sfnt file and runs Python
 * scripts that can judge the result. U16, U32 and Set16 do the byte writing for the table
 * functions, whose results a test puts into TSfnt::Tables under their tags before Build lays them
 * out. Nothing checks that tables agree with each other, so counts and formats shared between them
 * are the caller's duty. For the judging, FontToolsPython finds an interpreter and RunPython runs
 * a script with it.
 */
#pragma once
// Helpers of the font tests: a small sfnt writer for hand-made fonts, and fontTools and
// ots-sanitize as outside judges.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace FontTest {

// Keeps the low 16 bits, high byte first, so negative values come out in two's complement: -50 is
// written as FF CE. Larger values are cut without notice.
inline void U16(QByteArray &A, int AValue)
{
  A.append(static_cast<char>((AValue >> 8) & 0xFF));
  A.append(static_cast<char>(AValue & 0xFF));
}

inline void U32(QByteArray &A, uint32_t AValue)
{
  U16(A, static_cast<int>(AValue >> 16));
  U16(A, static_cast<int>(AValue & 0xFFFF));
}

// Overwrites in place, so the array must already reach AOffset + 1; the table functions create it
// zero-filled at full size first.
inline void Set16(QByteArray &A, int AOffset, int AValue)
{
  A[AOffset] = static_cast<char>((AValue >> 8) & 0xFF);
  A[AOffset + 1] = static_cast<char>(AValue & 0xFF);
}

// Tables by tag, written in tag order with a correct directory.
struct TSfnt {
  std::map<std::string, QByteArray> Tables;

  QByteArray Build(uint32_t AVersion = 0x00010000) const
  {
    QByteArray out;
    U32(out, AVersion);
    const int n = static_cast<int>(Tables.size());
    U16(out, n);
    U16(out, 16);
    U16(out, 0);
    U16(out, 0);
    // Table data starts after the 12-byte header and one 16-byte record per table; three tables
    // give 12 + 48 = 60.
    uint32_t offset = 12 + 16 * n;
    for (const auto &[tag, data] : Tables) {
      // Four bytes are copied whatever the key's length, so shorter tags need padding with spaces
      // in the map key.
      out.append(tag.c_str(), 4);
      U32(out, 0);
      U32(out, offset);
      U32(out, static_cast<uint32_t>(data.size()));
      // The record holds the unpadded length while the offset moves by the padded one: a 54-byte
      // table advances it by 56.
      offset += (data.size() + 3) / 4 * 4;
    }
    // Must use the same order and padding as the pass above, or the offsets already written point
    // to the wrong data.
    for (const auto &[tag, data] : Tables) {
      out.append(data);
      while (out.size() % 4)
        out.append('\0');
    }
    return out;
  }
};

// The bounding box is fixed and doesn't scale with AUnitsPerEm. ALocFormat must fit the offset
// width of the loca table the test supplies.
inline QByteArray Head(int AUnitsPerEm, int ALocFormat, int AMacStyle = 0)
{
  QByteArray h(54, '\0');
  Set16(h, 0, 1);
  Set16(h, 12, 0x5F0F);
  Set16(h, 14, 0x3CF5);
  Set16(h, 18, AUnitsPerEm);
  Set16(h, 36, -50);
  Set16(h, 38, -200);
  Set16(h, 40, 950);
  Set16(h, 42, 900);
  Set16(h, 44, AMacStyle);
  Set16(h, 50, ALocFormat);
  return h;
}

// ANumHMetrics must equal the number of pairs given to Hmtx, because hmtx itself carries no count.
inline QByteArray Hhea(int AAscender, int ADescender, int ANumHMetrics)
{
  QByteArray h(36, '\0');
  Set16(h, 0, 1);
  Set16(h, 4, AAscender);
  Set16(h, 6, ADescender);
  Set16(h, 8, 90);
  Set16(h, 34, ANumHMetrics);
  return h;
}

// Version 0.5 is the six-byte form that ends after the glyph count, as used with CFF outlines.
inline QByteArray Maxp(int ANumGlyphs)
{
  QByteArray m;
  U32(m, 0x00005000);
  U16(m, ANumGlyphs);
  return m;
}

inline QByteArray Hmtx(const std::vector<std::pair<int, int>> &AMetrics)
{
  QByteArray m;
  for (const auto &[adv, lsb] : AMetrics) {
    U16(m, adv);
    U16(m, lsb);
  }
  return m;
}

inline QByteArray Os2(int AWeight, int AFsType)
{
  QByteArray o(96, '\0');
  Set16(o, 0, 4);
  Set16(o, 4, AWeight);
  Set16(o, 8, AFsType);
  return o;
}

// A name table of Windows Unicode strings (language 1033) for the ids given.
inline QByteArray Name(const std::vector<std::pair<int, QString>> &ANames)
{
  QByteArray storage;
  QByteArray records;
  for (const auto &[id, text] : ANames) {
    QByteArray s;
    for (QChar c : text)
      U16(s, c.unicode());
    U16(records, 3);
    U16(records, 1);
    U16(records, 1033);
    U16(records, id);
    U16(records, static_cast<int>(s.size()));
    // Taken before the append below, so it is the start of this string relative to the storage
    // area. Length and offset both count bytes: "Ab" has length 4.
    U16(records, static_cast<int>(storage.size()));
    storage.append(s);
  }
  QByteArray t;
  U16(t, 0);
  U16(t, static_cast<int>(ANames.size()));
  // Storage follows the 6-byte header and 12 bytes per record, so two names put it at 30.
  U16(t, 6 + 12 * static_cast<int>(ANames.size()));
  return t + records + storage;
}

// Start and End are both inclusive; Delta is added to the code modulo 65536 to give the glyph.
// Start 65, End 67, Delta -64 maps to glyphs 1 to 3.
struct TSegment {
  int Start, End, Delta;
};

// A format 4 subtable of segments with idRangeOffset 0 (the final 0xFFFF segment is added).
inline QByteArray CmapFormat4(std::vector<TSegment> ASegments)
{
  // Delta 1 wraps 0xFFFF to glyph 0. The caller's segments must already ascend by End, since
  // nothing here sorts them.
  ASegments.push_back({0xFFFF, 0xFFFF, 1});
  const int n = static_cast<int>(ASegments.size());
  QByteArray s;
  U16(s, 4);
  U16(s, 16 + 8 * n);
  U16(s, 0);
  U16(s, 2 * n);
  // Finds the largest power of two not above n for the binary search fields: n = 3 gives pow2 2
  // and log2 1, so the fields become 4, 1 and 2.
  int pow2 = 1, log2 = 0;
  while (pow2 * 2 <= n) {
    pow2 *= 2;
    ++log2;
  }
  U16(s, 2 * pow2);
  U16(s, log2);
  U16(s, 2 * n - 2 * pow2);
  for (const TSegment &g : ASegments) U16(s, g.End);
  U16(s, 0);
  for (const TSegment &g : ASegments) U16(s, g.Start);
  for (const TSegment &g : ASegments) U16(s, g.Delta);
  for (int i = 0; i < n; ++i) U16(s, 0);
  return s;
}

// Format 12 of (start, end, first glyph) groups.
inline QByteArray CmapFormat12(const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> &AGroups)
{
  QByteArray s;
  U16(s, 12);
  U16(s, 0);
  U32(s, static_cast<uint32_t>(16 + 12 * AGroups.size()));
  U32(s, 0);
  U32(s, static_cast<uint32_t>(AGroups.size()));
  for (const auto &[a, b, g] : AGroups) {
    U32(s, a);
    U32(s, b);
    U32(s, g);
  }
  return s;
}

// A cmap table of (platform, encoding, subtable) records.
inline QByteArray Cmap(const std::vector<std::tuple<int, int, QByteArray>> &ASubtables)
{
  QByteArray t;
  U16(t, 0);
  U16(t, static_cast<int>(ASubtables.size()));
  // Offsets count from the start of the cmap table, past 4 header bytes and 8 per record; with two
  // records the first subtable sits at 20.
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(ASubtables.size());
  QByteArray data;
  for (const auto &[p, e, sub] : ASubtables) {
    U16(t, p);
    U16(t, e);
    U32(t, offset + static_cast<uint32_t>(data.size()));
    data.append(sub);
  }
  return t + data;
}

// post format 2 naming glyph i with ANames[i] (standard Macintosh names by their index).
inline QByteArray PostFormat2(const QStringList &ANames, const QStringList &AMacNames)
{
  QByteArray t(32, '\0');
  Set16(t, 0, 2);
  U16(t, static_cast<int>(ANames.size()));
  QByteArray strings;
  int custom = 0;
  for (const QString &n : ANames) {
    const int mac = static_cast<int>(AMacNames.indexOf(n));
    if (mac >= 0) {
      U16(t, mac);
    } else {
      // Indexes from 258 on refer to the strings appended after the index array, so the counter
      // must rise in the same order as the strings are stored.
      U16(t, 258 + custom++);
      strings.append(static_cast<char>(n.size()));
      strings.append(n.toLatin1());
    }
  }
  return t + strings;
}

// The python that has fontTools (the system one; a user-installed python may lack it).
inline QString FontToolsPython()
{
  for (const QString &p : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
    QProcess q;
    q.start(p, {"-c", "import fontTools"});
    if (q.waitForFinished(60000) && q.exitStatus() == QProcess::NormalExit && q.exitCode() == 0)
      return p;
  }
  // An empty result means no interpreter could import fontTools; check for it before calling
  // RunPython.
  return QString();
}

// Runs a python script with fontTools; returns its standard output, ARc its exit code.
inline QByteArray RunPython(const QString &APython, const QString &AScript, const QStringList &AArgs, int &ARc,
                            QByteArray *AErr = nullptr)
{
  QProcess q;
  q.start(APython, QStringList{"-c", AScript} + AArgs);
  q.waitForFinished(300000);
  // A crashed script yields -1, which keeps it apart from a normal exit with code 0.
  ARc = q.exitStatus() == QProcess::NormalExit ? q.exitCode() : -1;
  if (AErr)
    *AErr = q.readAllStandardError();
  return q.readAllStandardOutput();
}

inline bool WriteFile(const QString &APath, const QByteArray &AData)
{
  QFile f(APath);
  return f.open(QIODevice::WriteOnly) && f.write(AData) == AData.size();
}

} // namespace FontTest
