#pragma once
// ASCII text helpers shared by every HTML unit. Tag, attribute and keyword names compare with
// ASCII case folding only (A-Z to a-z); nothing here depends on the locale or on Unicode case
// rules, so "İ" or "ß" never match "i" or "ss". "Trimmed" means characters up to U+0020 removed
// at both ends: U+00A0 survives, because the HTML engine treats it as content.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <vector>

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
// Same length and equal under A-Z folding (SameTextAscii).
bool FastSameText(QStringView A, QStringView B);
// 0-based index of the first name equal to AText under A-Z folding; -1 when none.
int FastIndexText(QStringView AText, const QStringView *ANames, int AHigh);
int FastIndexText(QStringView AText, std::initializer_list<QStringView> ANames);
// 1-based position of ASubText in AText at or after AStart (below 1 counts as 1) under A-Z
// folding; 0 when absent or ASubText is empty. Note the order: the substring comes first.
qsizetype FastPosText(QStringView ASubText, QStringView AText, qsizetype AStart = 1);
// FastPosText(ASubText, AText, 1) > 0: here the substring comes second.
bool FastContainsText(QStringView AText, QStringView ASubText);

// Equal under A-Z folding.
bool SameTextAscii(QStringView A, QStringView B);
// What AText.compare(ALiteral, Qt::CaseInsensitive) == 0 answers, for an ASCII literal: while the
// text is ASCII it is compared with A-Z folding, and only a text with another character (which
// Qt's Unicode folding may take for an ASCII letter, a Kelvin sign for a k) goes to Qt. Tag and
// attribute tests ask this hundreds of thousands of times per mail.
inline bool SameTextQtCaseless(QStringView AText, QLatin1StringView ALiteral)
{
  const qsizetype n = AText.size();
  if (n != ALiteral.size())
    return false;  // Qt folds one UTF-16 unit to one: texts of other lengths never compare equal
  const char16_t *t = AText.utf16();
  const char *l = ALiteral.data();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = t[i];
    const char16_t d = char16_t(static_cast<unsigned char>(l[i]));
    if (c >= 0x80 || d >= 0x80)
      return AText.compare(ALiteral, Qt::CaseInsensitive) == 0;
    if (AsciiLowerChar(c) != AsciiLowerChar(d))
      return false;
  }
  return true;
}
// Index of ANeedle in AHaystack under A-Z folding, from AFrom (0-based); -1 when absent.
qsizetype IndexOfAscii(QStringView AHaystack, QStringView ANeedle, qsizetype AFrom = 0);
// The same search without folding: what QStringView::indexOf answers for a start at or after 0,
// several times faster on whole documents.
qsizetype IndexOfExact(QStringView AHaystack, QStringView ANeedle, qsizetype AFrom = 0);
// True when the text holds a character that a caseless regular expression may take for an ASCII
// letter (Kelvin sign, long s, dotted and dotless i). Without one, an ASCII-folded search for a
// pattern's literal start finds every place where the caseless pattern can match.
bool HasAsciiCaselessLookalike(QStringView AText);
// A-Z lowered; other characters unchanged. Returns the text itself when nothing changes.
QString AsciiLower(const QString &AText);
// ALength characters of AText from AFrom that share AText's storage instead of copying them:
// the part keeps the whole text alive, so it suits parts of a text kept anyway (the source of an
// editing document). Text without storage of its own (literals, raw data) is copied. The part
// is not followed by a terminating zero, and a change to it copies it first, as with any shared
// string; but a part that grows (appended to, or first in a "+" or in an empty string appended
// to) takes room for AText up to the part's end, so read parts as views (QStringView) and keep
// them out of strings that grow.
QString SharedTextPart(const QString &AText, qsizetype AFrom, qsizetype ALength);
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

// Code-point classes of the emoji and cluster rules. Variation selectors, skin tones and combining
// marks are answered by kivHtml.TextScripts (IsVariationSelector, IsSkinToneModifier,
// IsCombiningMark).
bool IsRegionalIndicator(char32_t ACp); // U+1F1E6-1F1FF
bool IsTagCharacter(char32_t ACp);      // U+E0020-E007F
// What the cluster walker lets a code point carry along: Unicode's Extend and SpacingMark
// (generated from the Unicode data; holds every combining mark, variation selector, skin tone
// and tag character).
bool IsGraphemeExtender(char32_t ACp);
// Unicode's SpacingMark on its own (a subset of the extenders).
bool IsGraphemeSpacingMark(char32_t ACp);
// Unicode's Extended_Pictographic (emoji data): what U+200D joins into one emoji.
bool IsExtendedPictographic(char32_t ACp);
// Whether two Hangul syllable parts (L, V, T, LV, LVT) belong to one syllable.
bool HangulSyllableJoins(char32_t ABefore, char32_t AAfter);
// Drawn as an emoji by itself.
bool IsEmojiPresentationCodePoint(char32_t ACp);
// Has an emoji form (drawn as one when followed or preceded by U+FE0F in its cluster). Beside
// the emoji presentation code points and the arrow and technical blocks this takes the arrows
// U+2934, U+2935 and U+2B05-2B07, which Unicode lists as emoji too.
bool IsEmojiCodePoint(char32_t ACp);
// The 1-based index of the first code point at or after AIndex that is not a grapheme extender;
// the index after the text when all are. An index below 1 is taken as 1.
int SkipGraphemeExtenders(QStringView AText, int AIndex);

// The user-perceived character starting at AIndex (1-based): a CR LF pair; two regional
// indicators; a Hangul syllable (leading consonants, vowels and trailing consonants, also
// decomposed); otherwise a code point with its following extenders (Unicode Extend and
// SpacingMark, generated from the Unicode data), joined with further code points through
// U+200D. On success ACluster holds it and AIndex moves past it. When AIndex is out of range
// or no code point can be decoded there (a lone surrogate), ACluster is empty and AIndex
// unchanged.
void NextGraphemeCluster(const QString &AText, int &AIndex, QString &ACluster);
// The length in code units of the cluster NextGraphemeCluster would cut at AIndex (no copy);
// 0 when it would cut none.
int GraphemeClusterLengthAt(const QString &AText, int AIndex);
// Number of user-perceived characters of the text (NextGraphemeCluster from the start to the
// end); a lone surrogate counts as one character of its own.
int GraphemeClusterCount(const QString &AText);
// True for a cluster drawn as an emoji: it holds a code point of emoji presentation, the keycap
// U+20E3, or U+FE0F together with a code point that has an emoji form. Empty is no emoji.
bool IsEmojiCluster(QStringView ACluster);

// The code point at the 1-based UTF-16 index: False when the index lies outside the text; else
// True, the code point (a high surrogate followed by a low one joined) and its length in code
// units (1 or 2). An unpaired surrogate reads as its own value of length 1.
bool TryReadCodePoint(QStringView AText, int AIndex, char32_t &ACodePoint, int &ALength);
// The text's user-perceived characters in order (NextGraphemeCluster's rules; a lone surrogate
// is a character of its own); empty text gives an empty list. Joined they give the text.
QStringList SplitGraphemeClusters(const QString &AText);

// An emoji image is stored under the cluster's code points in lower-case hex without leading
// zeros joined by "-" ("1f600", "a9-fe0f"). U+FE0E/U+FE0F are left out unless
// AKeepVariationSelectors, skin tones unless AKeepSkinTones; AStopAtJoiner stops at the first
// U+200D.
QString BuildEmojiAssetKey(QStringView ACluster, bool AKeepVariationSelectors, bool AKeepSkinTones, bool AStopAtJoiner);
// Appends the lower-cased key unless it is empty or already present (ASCII case ignored).
void AddEmojiAssetKey(QStringList &AKeys, const QString &AKey);
// One to five asset keys of an emoji cluster, most specific first; empty for a non-emoji.
QStringList EmojiAssetKeyCandidates(QStringView ACluster);

enum class TEmojiTextRunKind { etrText, etrEmoji };
struct TEmojiTextRun {
  TEmojiTextRunKind Kind = TEmojiTextRunKind::etrText;
  QString Text;
  QString AssetKey; // first asset key candidate of an emoji run; empty for text
};
// Neighbouring non-emoji clusters form one text run; every emoji cluster is a run of its own.
std::vector<TEmojiTextRun> SplitEmojiTextRuns(const QString &AText);
// Width and minimum height of an emoji box at a font size: max(value, 1); NaN gives 1.
float EmojiScaleAtLeastOne(float AValue);

} // namespace kivHtml
