#pragma once
// ASCII text helpers shared by every HTML unit. Tag, attribute and keyword names compare with
// ASCII case folding only (A-Z to a-z); nothing here depends on the locale or on Unicode case
// rules, so "İ" or "ß" never match "i" or "ss". "Trimmed" means characters up to U+0020 removed
// at both ends: U+00A0 survives, because the HTML engine treats it as content.
#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>

namespace kivHtml {

inline char16_t AsciiLowerChar(char16_t c)
{
  return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// True when AText equals one of the names (whole string, A-Z folded). AHigh is the index of the
// last element of ANames to consider; an empty array (AHigh < 0) gives False.
bool FastMatchText(QStringView AText, const QStringView *ANames, int AHigh);
bool FastMatchText(QStringView AText, std::initializer_list<QStringView> ANames);
// True when AText starts (ends) with APrefix (ASuffix) under A-Z folding; an empty prefix or
// suffix gives True.
bool FastStartsText(QStringView APrefix, QStringView AText);
bool FastEndsText(QStringView ASuffix, QStringView AText);

// Equal under A-Z folding.
bool SameTextAscii(QStringView A, QStringView B);
// Index of ANeedle in AHaystack under A-Z folding, from AFrom (0-based); -1 when absent.
qsizetype IndexOfAscii(QStringView AHaystack, QStringView ANeedle, qsizetype AFrom = 0);
// A-Z lowered; other characters unchanged. Returns the text itself when nothing changes.
QString AsciiLower(const QString &AText);
// Characters up to U+0020 removed at both ends.
QString TrimAscii(const QString &AText);
QStringView TrimAscii(QStringView AText);
// An integer attribute text (rowspan, colspan, span, start, value): after trimming, an optional
// sign and decimal digits only, within 32 bits. Anything else is not a number.
bool TryParseHtmlInteger(QStringView AText, int32_t &AValue);
inline bool IsAsciiWhitespaceHtml(char16_t c)
{
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// The user-perceived character starting at AIndex (1-based): a CR LF pair; two regional
// indicators; otherwise a code point with its following extenders (Unicode Extend and
// SpacingMark, generated from the Unicode data), joined with further code points through
// U+200D. On success ACluster holds it and AIndex moves past it. When AIndex is out of range
// or no code point can be decoded there (a lone surrogate), ACluster is empty and AIndex
// unchanged.
void NextGraphemeCluster(const QString &AText, int &AIndex, QString &ACluster);
// Number of user-perceived characters of the text (NextGraphemeCluster from the start to the
// end); a lone surrogate counts as one character of its own.
int GraphemeClusterCount(const QString &AText);
// True for a cluster drawn as an emoji: it holds a code point of emoji presentation, the keycap
// U+20E3, or U+FE0F together with a code point that has an emoji form. Empty is no emoji.
bool IsEmojiCluster(QStringView ACluster);

} // namespace kivHtml
