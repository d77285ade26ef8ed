/*
 * Turns the character codes of a simple font into glyph names and glyph names into Unicode text. A
 * caller fills a TpdfSimpleEncoding with Init, which overwrites all 256 names, and may then lay a
 * Differences array over it, so Init has to come first. PdfGlyphNameToUnicode takes a name apart
 * and hands each piece to Component, which tries the glyph tables and the spelled-out hex forms.
 * Nothing is remembered between calls.
 */
#include "pdf/core/kivPdf.Encoding.h"

#include "pdf/core/kivPdf.GlyphList.h"
#include "pdf/core/kivPdf.Objects.h"

#include <QList>

#include <algorithm>

namespace kivPdf {

namespace {

// Ordinal comparison of a QString (code units) with an ASCII table name.
int CompareName(QStringView A, const char *B)
{
  qsizetype i = 0;
  for (; i < A.size() && B[i]; ++i) {
    const unsigned a = A[i].unicode();
    const unsigned b = static_cast<unsigned char>(B[i]);
    if (a != b)
      return a < b ? -1 : 1;
  }
  if (i < A.size())
    return 1;
  return B[i] ? -1 : 0;
}

// Halves the range by CompareName, so AList must be sorted by plain character value; in any other
// order existing names would be missed. An absent name or an empty list gives nullptr.
const char16_t *FindIn(std::span<const TpdfGlyphListEntry> AList, QStringView AName)
{
  size_t lo = 0;
  size_t hi = AList.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = CompareName(AName, AList[mid].Name);
    if (c == 0)
      return AList[mid].Text;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

bool AllHex(QStringView AText)
{
  for (QChar c : AText) {
    const char16_t u = c.unicode();
    if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f')))
      return false;
  }
  return true;
}

QString Component(QStringView AName)
{
  if (const char16_t *t = FindIn(PdfAdobeGlyphList(), AName))
    return QString::fromUtf16(t);
  // Each group of four digits is one UTF-16 unit: uni00410042 has 11 characters, (11 - 3) % 4 is
  // 0, and the result is AB. Surrogate values are left out.
  if (AName.startsWith(u"uni") && AName.size() >= 7 && (AName.size() - 3) % 4 == 0 && AllHex(AName.mid(3))) {
    QString r;
    for (qsizetype i = 3; i < AName.size(); i += 4) {
      const uint v = AName.mid(i, 4).toUInt(nullptr, 16);
      if (v >= 0xD800 && v <= 0xDFFF)
        continue;
      r += QChar(static_cast<char16_t>(v));
    }
    return r;
  }
  if (AName.startsWith(u'u') && AName.size() >= 5 && AName.size() <= 7 && AllHex(AName.mid(1))) {
    const uint v = AName.mid(1).toUInt(nullptr, 16);
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
      return QString();
    const char32_t cp = v;
    return QString::fromUcs4(&cp, 1);
  }
  if (const char16_t *t = FindIn(PdfZapfDingbatsGlyphList(), AName))
    return QString::fromUtf16(t);
  return QString();
}

} // namespace

// f_i.alt loses everything from the first dot on, is split at the underscore and yields fi. A
// leading dot, as in .notdef, leaves no name and gives empty text.
QString PdfGlyphNameToUnicode(const QString &AName)
{
  if (AName.isEmpty())
    return QString();
  QStringView rest(AName);
  const qsizetype dot = rest.indexOf(u'.');
  if (dot == 0)
    return QString();
  if (dot > 0)
    rest = rest.left(dot);
  if (!rest.contains(u'_'))
    return Component(rest);
  QString r;
  for (QStringView part : rest.split(u'_'))
    r += Component(part);
  return r;
}

bool PdfBaseEncodingFromName(const QString &AName, TpdfBaseEncoding &ABase)
{
  if (AName == u"WinAnsiEncoding")
    ABase = TpdfBaseEncoding::beWinAnsi;
  else if (AName == u"MacRomanEncoding")
    ABase = TpdfBaseEncoding::beMacRoman;
  else if (AName == u"StandardEncoding" || AName == u"MacExpertEncoding")
    ABase = TpdfBaseEncoding::beStandard;
  else
    return false;
  return true;
}

void TpdfSimpleEncoding::Init(TpdfBaseEncoding ABase)
{
  const char *const *table = nullptr;
  switch (ABase) {
  case TpdfBaseEncoding::beStandard: table = PdfStandardEncodingNames(); break;
  case TpdfBaseEncoding::beWinAnsi: table = PdfWinAnsiEncodingNames(); break;
  case TpdfBaseEncoding::beMacRoman: table = PdfMacRomanEncodingNames(); break;
  default: break;
  }
  for (int i = 0; i < 256; ++i)
    Names[i] = table ? QString::fromLatin1(table[i]) : QString();
}

// [65 /A /B] puts A at 65 and B at 66. A name at a code outside 0 to 255 is not stored but still
// advances the count.
void TpdfSimpleEncoding::ApplyDifferences(const TpdfArray *ADifferences)
{
  if (!ADifferences)
    return;
  int64_t code = 0;
  for (int i = 0; i < ADifferences->Count(); ++i) {
    const TpdfObject *item = ADifferences->GetItem(i);
    if (const auto *n = PdfAs<TpdfNumber>(item)) {
      code = n->IsInt() ? n->IntValue() : static_cast<int64_t>(n->Value());
    } else if (const auto *nm = PdfAs<TpdfName>(item)) {
      if (code >= 0 && code <= 255)
        Names[static_cast<size_t>(code)] = nm->Value();
      // Stops at the largest value, since a signed overflow would be undefined.
      if (code < INT64_MAX)
        ++code;
    }
  }
}

int TpdfSimpleEncoding::Code(const QString &AGlyph) const
{
  for (int i = 0; i < 256; ++i)
    if (Names[i] == AGlyph)
      return i;
  return -1;
}

} // namespace kivPdf
