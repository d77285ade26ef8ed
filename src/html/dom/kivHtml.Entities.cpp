#include "html/dom/kivHtml.Entities.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kivHtml {

namespace {

struct TNamedReference {
  const char *Name;
  char32_t CodePoint1;
  char32_t CodePoint2;
};

// Sorted by name (byte order), generated from a public table; see the file's header.
constexpr TNamedReference NamedReferences[] = {
#include "named-character-references.inc"
};

constexpr int LongestName = 31;  // "CounterClockwiseContourIntegral"

// The lookup is a binary search on the bare name, so the table must be ordered by exactly that:
// an order that counted the ";" would put "sup1" before "sup" and lose "sup".
constexpr bool NameLess(const char *A, const char *B)
{
  for (; *A && *A == *B; ++A, ++B) {
  }
  return static_cast<unsigned char>(*A) < static_cast<unsigned char>(*B);
}

constexpr bool TableSorted()
{
  for (std::size_t i = 1; i < std::size(NamedReferences); ++i)
    if (!NameLess(NamedReferences[i - 1].Name, NamedReferences[i].Name))
      return false;
  return true;
}
static_assert(TableSorted(), "named-character-references.inc must be sorted by name without \";\"");

// Numeric references to U+0080..U+009F stand for the Windows-1252 characters of those bytes,
// as in the HTML standard's replacement table; 0 marks the five code points it leaves as they are.
constexpr char16_t Windows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsAsciiAlnum(char16_t c)
{
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Compares an ASCII name (QStringView holding only ASCII letters and digits) with a table entry.
int CompareName(QStringView AName, const char *AEntry)
{
  const qsizetype n = AName.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t a = AName[i].unicode();
    const char16_t b = static_cast<unsigned char>(AEntry[i]);
    if (b == 0)
      return 1;
    if (a != b)
      return a < b ? -1 : 1;
  }
  return AEntry[n] == 0 ? 0 : -1;
}

void AppendCodePoint(QString &AOut, char32_t ACodePoint)
{
  if (ACodePoint > 0xFFFF) {
    AOut.append(QChar(QChar::highSurrogate(ACodePoint)));
    AOut.append(QChar(QChar::lowSurrogate(ACodePoint)));
  } else {
    AOut.append(QChar(char16_t(ACodePoint)));
  }
}

// Tries a reference starting at the "&" at AAt. On success appends the decoded characters
// and returns the index after the ";"; otherwise returns -1 and appends nothing.
qsizetype DecodeAt(const QString &AText, qsizetype AAt, QString &AOut)
{
  const qsizetype len = AText.size();
  qsizetype i = AAt + 1;
  if (i < len && AText[i] == u'#') {
    ++i;
    bool hex = false;
    if (i < len && (AText[i] == u'x' || AText[i] == u'X')) {
      hex = true;
      ++i;
    }
    const qsizetype digitsStart = i;
    char32_t value = 0;
    bool tooLarge = false;
    for (; i < len; ++i) {
      const char16_t c = AText[i].unicode();
      int digit;
      if (c >= u'0' && c <= u'9')
        digit = c - u'0';
      else if (hex && c >= u'a' && c <= u'f')
        digit = c - u'a' + 10;
      else if (hex && c >= u'A' && c <= u'F')
        digit = c - u'A' + 10;
      else
        break;
      // Saturate instead of overflowing: any value beyond U+10FFFF stays as written.
      if (!tooLarge) {
        value = value * (hex ? 16 : 10) + char32_t(digit);
        if (value > 0x10FFFF)
          tooLarge = true;
      }
    }
    if (i == digitsStart || i >= len || AText[i] != u';')
      return -1;
    if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
      return -1;
    if (value >= 0x80 && value <= 0x9F && Windows1252[value - 0x80] != 0)
      value = Windows1252[value - 0x80];
    AppendCodePoint(AOut, value);
    return i + 1;
  }
  const qsizetype nameStart = i;
  while (i < len && i - nameStart <= LongestName && IsAsciiAlnum(AText[i].unicode()))
    ++i;
  if (i == nameStart || i >= len || AText[i] != u';')
    return -1;
  char32_t cp1 = 0, cp2 = 0;
  if (!LookupHtmlNamedCharacterReference(QStringView(AText).mid(nameStart, i - nameStart), cp1, cp2))
    return -1;
  AppendCodePoint(AOut, cp1);
  if (cp2)
    AppendCodePoint(AOut, cp2);
  return i + 1;
}

} // namespace

int HtmlNamedCharacterReferenceCount()
{
  return int(std::size(NamedReferences));
}

bool LookupHtmlNamedCharacterReference(QStringView AName, char32_t &ACodePoint1, char32_t &ACodePoint2)
{
  ACodePoint1 = 0;
  ACodePoint2 = 0;
  if (AName.isEmpty() || AName.size() > LongestName)
    return false;
  for (QChar c : AName)
    if (!IsAsciiAlnum(c.unicode()))
      return false;
  const auto *first = std::begin(NamedReferences);
  const auto *last = std::end(NamedReferences);
  const auto *it = std::lower_bound(first, last, AName, [](const TNamedReference &AEntry, QStringView AKey) {
    return CompareName(AKey, AEntry.Name) > 0;
  });
  if (it == last || CompareName(AName, it->Name) != 0)
    return false;
  ACodePoint1 = it->CodePoint1;
  ACodePoint2 = it->CodePoint2;
  return true;
}

QString DecodeHtmlCharacterReferences(const QString &AText)
{
  qsizetype amp = AText.indexOf(u'&');
  if (amp < 0)
    return AText;
  QString out;
  out.reserve(AText.size());
  qsizetype copied = 0;
  while (amp >= 0) {
    out.append(QStringView(AText).mid(copied, amp - copied));
    const qsizetype next = DecodeAt(AText, amp, out);
    if (next < 0) {
      out.append(u'&');
      copied = amp + 1;
    } else {
      copied = next;
    }
    amp = AText.indexOf(u'&', copied);
  }
  out.append(QStringView(AText).mid(copied));
  return out;
}

char16_t Windows1252HighControlCharacter(unsigned char AByte)
{
  return (AByte >= 0x80 && AByte <= 0x9F) ? Windows1252[AByte - 0x80] : char16_t(0);
}

} // namespace kivHtml
