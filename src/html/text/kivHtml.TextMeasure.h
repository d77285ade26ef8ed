#pragma once
// The one place where the HTML engine turns a text into a width. Callers name text, style bits
// (1 bold, 2 italic, 4 underline, 8 strike-out), size, family and letter spacing; this seam
// strips the invisible bidi controls, answers from the caller's cache when it can, measures
// emoji as squares of the font size and everything else through the raw measurer, and adds the
// letter spacing between characters.
//
// The raw measurer is process-wide and replaceable: the client installs the Qt text layout at
// start-up, tests install the fake rule. Each call holds its own reference to the measurer it
// started with, so swapping it while worker threads measure is safe.
#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

namespace kivHtml {

// A caller's key/value store of measured widths; must be safe for the caller's own threads.
class IHtmlTextMeasureCache {
public:
  virtual ~IHtmlTextMeasureCache() = default;
  virtual bool TryGetValue(const QString &AKey, float &AValue) = 0;
  virtual void StoreValue(const QString &AKey, float AValue) = 0;
};

// Width of a text on one line in CSS pixels, without cache, emoji handling or letter spacing.
class IHtmlRawTextMeasurer {
public:
  virtual ~IHtmlRawTextMeasurer() = default;
  virtual float RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx) = 0;
  // Height of the text wrapped at AWrapWidth. By default the words (cut at spaces, lines at line
  // feeds) fill lines greedily by RawTextWidth; each line is 1.2 x size high.
  virtual float RawTextHeight(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx,
                              float AWrapWidth);
  // One width per grapheme cluster of AText: the width of the text up to and including it.
  // ADirection (1 or 2) is the text's direction. By default one RawTextWidth per prefix;
  // backends lay the text out once.
  virtual void RawPrefixWidths(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx,
                               int ADirection, std::vector<float> &AWidths);
};

// The rule every layout test measures with: 0.5 x size per user-perceived character, 0.55 x
// size when bold. It also answers while no measurer is installed.
class THtmlFakeTextMeasurer final : public IHtmlRawTextMeasurer {
public:
  float RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx) override;
  void RawPrefixWidths(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx, int ADirection,
                       std::vector<float> &AWidths) override;
};

// Installs the process-wide raw measurer (null: back to the fake rule); returns the previous one.
std::shared_ptr<IHtmlRawTextMeasurer> SetHtmlRawTextMeasurer(std::shared_ptr<IHtmlRawTextMeasurer> AMeasurer);
// The installed measurer (null while none is installed).
std::shared_ptr<IHtmlRawTextMeasurer> HtmlRawTextMeasurer();

// The raw measurer's width: empty text gives 0, never below 0, never NaN. The raw measurer gets
// the local family that the fallback picks for AFamily (a CSS list) and the text, and the size
// clamped to 0..10000 px.
float MeasureRawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize);
// The same with the family handed over as it is (already resolved).
float MeasureRawTextWidthResolved(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize);

// Advance width of the text on one line. Ignorable code points are removed first; an empty
// result measures 0 and is never cached. With a cache the width key is looked up first and the
// result stored under it afterwards.
float MeasureHtmlTextWidth(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles, float AFontSize,
                           const QString &AFontFamily, float ALetterSpacing);

// Widths of words remembered in memory under what MakeTextWidthKey names (the text without its
// ignorable code points, the style byte, the size and letter spacing x 100 rounded as there, the
// family lower-cased), each field compared exactly, so an answer is the one MeasureHtmlTextWidth
// gives with a cache under those keys, without writing a key. Holds up to ALimit widths and
// forgets them all when a new one would pass that. Not shared between threads.
class THtmlTextWidthMemo {
public:
  explicit THtmlTextWidthMemo(qsizetype ALimit);
  ~THtmlTextWidthMemo();
  THtmlTextWidthMemo(const THtmlTextWidthMemo &) = delete;
  THtmlTextWidthMemo &operator=(const THtmlTextWidthMemo &) = delete;
  float Measure(QStringView AText, uint8_t AStyles, float AFontSize, const QString &AFontFamily, float ALetterSpacing);
  qsizetype Count() const { return FCount; }

private:
  struct TEntry;
  int FamilyIndex(const QString &AFamily);
  void Clear();
  qsizetype FLimit;
  qsizetype FCount = 0;
  size_t FMask = 0;
  std::unique_ptr<TEntry[]> FEntries;
  // The families seen as written and lower-cased; a key names its family by its lower-cased index.
  QHash<QString, int> FFamilies;
  QHash<QString, int> FLowerFamilies;
  QString FLastFamily;
  int FLastFamilyIndex = -1;
};

// "text-width|" + MD5 hex of the text | size rounded | 0 | style byte | family lower-cased |
// "ls=" letter spacing x 100 rounded; rounding to the nearest integer, ties to even.
QString MakeTextWidthKey(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize,
                         float ALetterSpacing);
// The key fields shared by width and height keys.
QString MakeTextMetricsBaseKey(const QString &AText, uint8_t AStyles, const QString &AFamily, double AFirst,
                               double ASecond);

// A measure key in one pass: APrefix, the base key fields, then ATailName and ATail in decimal
// (the width and height keys are this with their own prefix and tail).
QString MakeTextMeasureKey(QLatin1StringView APrefix, const QString &AText, uint8_t AStyles, const QString &AFamily,
                           double AFirst, double ASecond, QLatin1StringView ATailName, qint64 ATail);
// A key's number: nearest integer, ties to even; beyond +-9e18 clamped, NaN 0.
qint64 TextMeasureKeyNumber(double AValue);

// Cache keys name texts by the lower-case hex MD5 of their UTF-8 bytes. Keys are built for every
// cached measurement, so the hash works on the stack and ASCII text skips the UTF-8 conversion.
void AppendHtmlMd5Hex(QString &AKey, const QString &AText);
QString HtmlMd5Hex(const QString &AText);
// The MD5 (RFC 1321) of ASize bytes as 32 lower-case hex digits, without allocation or shared
// state; what QCryptographicHash gives, at a fraction of the cost for the short texts of keys.
void HtmlMd5HexOfBytes(const char *AData, qsizetype ASize, char AHex[32]);

// Code points that are never drawn nor measured: U+061C, U+200E, U+200F, U+202A..U+202E and
// U+2066..U+2069.
bool IsIgnorableCodePoint(char32_t ACodePoint);
QString StripIgnorableCodePoints(const QString &AText);
// True when the text has at least one code point and all of them are ignorable.
bool IsOnlyIgnorableCodePoints(const QString &AText);

} // namespace kivHtml
