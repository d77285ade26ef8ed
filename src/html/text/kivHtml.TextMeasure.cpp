/*
 * Turns a piece of text, its style, font family, size and letter spacing into a width in pixels,
 * and builds the string keys under which such widths are cached. A request is first stripped of
 * bidi control characters, then looked up, then split into emoji and text runs, and the runs go to
 * the one measurer installed for the process or to a built-in estimate. Two caches sit in front of
 * that path: an optional one passed in by the caller and addressed by string keys, and a hash
 * table that compares the fields directly and builds no key. The keys hold an MD5 of the text
 * instead of the text, computed by the code at the end. The installed measurer is shared behind a
 * mutex, the digest memo belongs to its thread, and the width table has no lock, so an instance
 * must not be used by two threads at once.
 */
#include "html/text/kivHtml.TextMeasure.h"

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "html/text/kivHtml.TextScripts.h"

#include <QByteArray>
#include <QHashFunctions>

#include <algorithm>
#include <bit>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace kivHtml {

namespace {

// Lock guards the pointer alone, not the measurer behind it; calls to the measurer run outside the
// lock.
struct TTextMeasurerSlot {
  std::mutex Lock;
  std::shared_ptr<IHtmlRawTextMeasurer> Measurer;
};

TTextMeasurerSlot &TextMeasurerSlot()
{
  // A function-local static is built on first use and its initialisation is thread-safe, so a
  // measurer can be installed from other static initialisers too.
  static TTextMeasurerSlot slot;
  return slot;
}

std::atomic<bool> GTextMeasureFallbackLogged{false};

float TextMeasureFinite(float AValue)
{
  // NaN, infinity, zero and negative widths all become 0, so that one bad answer of a measurer
  // cannot spoil the sum of a line.
  return std::isfinite(AValue) && AValue > 0 ? AValue : 0.0f;
}

// The hex MD5 of the text's UTF-8 bytes; ASCII up to 256 characters is hashed from the stack.
void TextMeasureMd5HexOnce(const QString &AText, char AHex[32])
{
  char ascii[256];
  bool isAscii = AText.size() <= qsizetype(sizeof ascii);
  const char16_t *p = reinterpret_cast<const char16_t *>(AText.constData());
  for (qsizetype i = 0; isAscii && i < AText.size(); ++i) {
    // Below 0x80 the UTF-8 byte equals the UTF-16 unit, so both branches give the same digest for
    // the same text; the first one merely saves the conversion. The first unit above that range
    // ends the copy and the text is converted from its start.
    if (p[i] >= 0x80)
      isAscii = false;
    else
      ascii[i] = char(p[i]);
  }
  if (isAscii) {
    HtmlMd5HexOfBytes(ascii, AText.size(), AHex);
  } else {
    const QByteArray utf8 = AText.toUtf8();
    HtmlMd5HexOfBytes(utf8.constData(), utf8.size(), AHex);
  }
}

// Mail repeats its words, and a key is made for every measurement of every word: the digests of
// short texts are kept per thread in a direct-mapped table (one slot per hash of the text, the
// text compared whole before a digest is reused), so that a repeated word costs a hash and a
// compare instead of an MD5. Bounded: 4096 slots of texts up to 64 units.
class TTextMeasureMd5Memo {
public:
  // Must stay a power of two, because the slot is chosen by masking the hash with KSlots - 1.
  static constexpr size_t KSlots = 4096;
  static constexpr qsizetype KMaxLength = 64;
  void Hex(const QString &AText, char AHex[32])
  {
    TSlot &slot = FSlots[qHash(QStringView(AText), size_t(0)) & (KSlots - 1)];
    // Used is needed for the empty text: a fresh slot also holds an empty Text, and without the
    // flag its uninitialised Hex would be returned. Two texts that fall on the same slot simply
    // replace each other.
    if (slot.Used && slot.Text == AText) {
      std::memcpy(AHex, slot.Hex, sizeof slot.Hex);
      return;
    }
    TextMeasureMd5HexOnce(AText, AHex);
    slot.Text = AText;
    std::memcpy(slot.Hex, AHex, sizeof slot.Hex);
    slot.Used = true;
  }

private:
  struct TSlot {
    QString Text;
    char Hex[32];
    bool Used = false;
  };
  // The table lives on the heap, so the thread-local object itself is only a pointer wide.
  std::unique_ptr<TSlot[]> FSlots{new TSlot[KSlots]};
};

void TextMeasureMd5Hex(const QString &AText, char AHex[32])
{
  if (AText.size() > TTextMeasureMd5Memo::KMaxLength) {
    TextMeasureMd5HexOnce(AText, AHex);
    return;
  }
  thread_local TTextMeasureMd5Memo memo;
  memo.Hex(AText, AHex);
}

// Keys are written as UTF-16 units into one buffer on the stack and become a string once: a key
// is built for every cached width and height of every token.
class TTextMeasureKeyWriter {
public:
  TTextMeasureKeyWriter() = default;
  // Copying is forbidden because FData normally points into the object's own FInline; a copied
  // pointer would still refer to the source object.
  TTextMeasureKeyWriter(const TTextMeasureKeyWriter &) = delete;
  TTextMeasureKeyWriter &operator=(const TTextMeasureKeyWriter &) = delete;
  void Latin1(QLatin1StringView AText)
  {
    char16_t *out = Grow(AText.size());
    // The step through uchar keeps bytes from 0x80 on at 0x80..0xFF where char is signed; a direct
    // cast would extend the sign to 0xFF80 and up.
    for (const char c : AText)
      *out++ = char16_t(uchar(c));
  }
  void Unit(char16_t AUnit) { *Grow(1) = AUnit; }
  void Number(qint64 AValue)
  {
    // The longest qint64 is 20 characters with its minus sign. to_chars writes no terminator, so
    // the length comes from the end pointer.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, AValue).ptr;
    Latin1(QLatin1StringView(buffer, end - buffer));
  }
  void Rounded(double AValue) { Number(TextMeasureKeyNumber(AValue)); }
  void Md5(const QString &AText)
  {
    char digits[32];
    TextMeasureMd5Hex(AText, digits);
    Latin1(QLatin1StringView(digits, 32));
  }
  // What toLower() gives; ASCII (the family names of mail) is lowered here without a string.
  void Lower(const QString &AText)
  {
    const char16_t *p = reinterpret_cast<const char16_t *>(AText.constData());
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i)
      if (p[i] >= 0x80) {
        // The whole text is lowered again by Qt, since lowering may change its length. Nothing has
        // been written at this point: Grow is called only once the final length is known.
        const QString lower = AText.toLower();
        std::memcpy(Grow(lower.size()), lower.constData(), size_t(lower.size()) * sizeof(char16_t));
        return;
      }
    char16_t *out = Grow(n);
    for (qsizetype i = 0; i < n; ++i)
      out[i] = p[i] >= u'A' && p[i] <= u'Z' ? char16_t(p[i] + 32) : p[i];
  }
  // The fields shared by width and height keys: MD5 of the text | first rounded | second x 10
  // rounded | style byte | family lower-cased.
  void BaseKey(const QString &AText, uint8_t AStyles, const QString &AFamily, double AFirst, double ASecond)
  {
    // The order and the separators are part of the key format. The digest has a fixed 32 digits
    // and numbers contain no bar, so the free-form family comes last of the shared fields.
    Md5(AText);
    Unit(u'|');
    Rounded(AFirst);
    Unit(u'|');
    Rounded(ASecond * 10.0);
    Unit(u'|');
    Number(AStyles);
    Unit(u'|');
    Lower(AFamily);
  }
  QString Text() const { return QString(reinterpret_cast<const QChar *>(FData), FLength); }

private:
  // Room for ACount more units at the end; written through the pointer returned. A key longer
  // than the buffer on the stack (a very long family name) moves to the heap.
  Q_ALWAYS_INLINE char16_t *Grow(qsizetype ACount)
  {
    // The pointer returned is good only until the next call, which may move the buffer. Capacity
    // at least doubles: with 60 units written, 200 more give 384, while 500 more give exactly 560.
    if (FLength + ACount > FCapacity) [[unlikely]] {
      FCapacity = std::max(FCapacity * 2, FLength + ACount);
      std::unique_ptr<char16_t[]> larger(new char16_t[size_t(FCapacity)]);
      // Copy before FHeap is replaced: after an earlier growth FData points into the old FHeap,
      // which the move assignment frees.
      std::memcpy(larger.get(), FData, size_t(FLength) * sizeof(char16_t));
      FHeap = std::move(larger);
      FData = FHeap.get();
    }
    char16_t *at = FData + FLength;
    FLength += ACount;
    return at;
  }
  char16_t FInline[192];
  char16_t *FData = FInline;
  qsizetype FLength = 0;
  qsizetype FCapacity = 192;
  std::unique_ptr<char16_t[]> FHeap;
};

// Reads the code point at AAt, which must be inside the text, and moves AAt past it by one or two
// units. A surrogate without its partner is returned as its own value, so a loop over broken text
// still advances and ends.
bool TextMeasureDecode(const QString &AText, qsizetype &AAt, char32_t &ACp)
{
  const char16_t c = AText[AAt].unicode();
  if (QChar::isHighSurrogate(c) && AAt + 1 < AText.size() && QChar::isLowSurrogate(AText[AAt + 1].unicode())) {
    ACp = QChar::surrogateToUcs4(c, AText[AAt + 1].unicode());
    AAt += 2;
    return true;
  }
  ACp = c;
  ++AAt;
  return true;
}

} // namespace

float THtmlFakeTextMeasurer::RawTextWidth(const QString &AText, uint8_t AStyles, const QString &, float ASizePx)
{
  // Bit 0 of the style byte selects the wider factor. Four clusters at 10 px give 20 without it
  // and 22 with it; the family plays no part.
  const double factor = (AStyles & 1) ? 0.55 : 0.5;
  return float(double(GraphemeClusterCount(AText)) * factor * double(ASizePx));
}

std::shared_ptr<IHtmlRawTextMeasurer> SetHtmlRawTextMeasurer(std::shared_ptr<IHtmlRawTextMeasurer> AMeasurer)
{
  TTextMeasurerSlot &slot = TextMeasurerSlot();
  std::lock_guard<std::mutex> guard(slot.Lock);
  // After the swap AMeasurer holds the previous measurer, which goes back to the caller. Its
  // destructor therefore cannot run here while the lock is held.
  std::swap(slot.Measurer, AMeasurer);
  // Each period without a measurer says so once.
  if (!slot.Measurer)
    GTextMeasureFallbackLogged.store(false);
  return AMeasurer;
}

std::shared_ptr<IHtmlRawTextMeasurer> HtmlRawTextMeasurer()
{
  TTextMeasurerSlot &slot = TextMeasurerSlot();
  std::lock_guard<std::mutex> guard(slot.Lock);
  // The copy of the shared pointer is taken under the lock, so a measurer that is replaced during
  // a measurement stays alive until that measurement is done.
  return slot.Measurer;
}

void THtmlFakeTextMeasurer::RawPrefixWidths(const QString &AText, uint8_t AStyles, const QString &, float ASizePx,
                                            int, std::vector<float> &AWidths)
{
  const double factor = (AStyles & 1) ? 0.55 : 0.5;
  const int count = GraphemeClusterCount(AText);
  AWidths.clear();
  AWidths.reserve(size_t(count));
  // Entry k - 1 is the width of the first k clusters. Each is multiplied out afresh instead of
  // summed, so no rounding error builds up and the last entry equals what RawTextWidth gives for
  // the whole text.
  for (int k = 1; k <= count; ++k)
    AWidths.push_back(float(double(k) * factor * double(ASizePx)));
}

float MeasureRawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize)
{
  if (AText.isEmpty())
    return 0;
  return MeasureRawTextWidthResolved(AText, AStyles, ResolveTextFontFamily(AFamily, AText), AFontSize);
}

// Expects a family that has already been through ResolveTextFontFamily; it is handed to the
// measurer as it stands. The size is clamped here, so callers may pass it raw.
float MeasureRawTextWidthResolved(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize)
{
  AFontSize = HtmlClampFontSizePx(AFontSize);
  if (AText.isEmpty())
    return 0;
  const std::shared_ptr<IHtmlRawTextMeasurer> measurer = HtmlRawTextMeasurer();
  if (measurer)
    return TextMeasureFinite(measurer->RawTextWidth(AText, AStyles, AFamily, AFontSize));
  // The exchange lets exactly one thread write the message, even when several find no measurer at
  // the same moment.
  if (!GTextMeasureFallbackLogged.exchange(true))
    MailComponentLog(QStringLiteral("MAILHTML"),
                     QStringLiteral("text-measure no measurer installed, widths follow the estimate rule"));
  THtmlFakeTextMeasurer fake;
  return TextMeasureFinite(fake.RawTextWidth(AText, AStyles, AFamily, AFontSize));
}

qint64 TextMeasureKeyNumber(double AValue)
{
  double r = std::isnan(AValue) ? 0.0 : std::nearbyint(AValue);
  // The bounds lie just inside the range of qint64, so the cast is defined for infinities and huge
  // values as well. NaN was turned into 0 before, as clamp would let it through.
  r = std::clamp(r, -9.0e18, 9.0e18);
  return qint64(r);
}

QString MakeTextMetricsBaseKey(const QString &AText, uint8_t AStyles, const QString &AFamily, double AFirst,
                               double ASecond)
{
  TTextMeasureKeyWriter key;
  key.BaseKey(AText, AStyles, AFamily, AFirst, ASecond);
  return key.Text();
}

QString MakeTextMeasureKey(QLatin1StringView APrefix, const QString &AText, uint8_t AStyles, const QString &AFamily,
                           double AFirst, double ASecond, QLatin1StringView ATailName, qint64 ATail)
{
  TTextMeasureKeyWriter key;
  key.Latin1(APrefix);
  key.BaseKey(AText, AStyles, AFamily, AFirst, ASecond);
  key.Latin1(ATailName);
  key.Number(ATail);
  return key.Text();
}

QString MakeTextWidthKey(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize,
                         float ALetterSpacing)
{
  // Size 14, style 1, family Arial and a letter spacing of 0.5 give "text-width|", the digest,
  // then "|14|0|1|arial|ls=50". Spacing is kept in hundredths, so 0.5 and 0.51 have different
  // keys.
  return MakeTextMeasureKey(QLatin1StringView("text-width|"), AText, AStyles, AFamily, double(AFontSize), 0.0,
                            QLatin1StringView("|ls="), TextMeasureKeyNumber(double(ALetterSpacing) * 100.0));
}

float MeasureHtmlTextWidth(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles, float AFontSize,
                           const QString &AFontFamily, float ALetterSpacing)
{
  // Stripping comes before the key is made, so texts that differ only in bidi controls share one
  // cache entry, and the controls neither split a run nor count as clusters for the letter
  // spacing.
  const QString text = StripIgnorableCodePoints(AText);
  if (text.isEmpty())
    return 0;
  QString key;
  if (ACache) {
    key = MakeTextWidthKey(text, AStyles, AFontFamily, AFontSize, ALetterSpacing);
    float cached = 0;
    if (ACache->TryGetValue(key, cached))
      return cached;
  }
  // Clusters in order: an emoji cluster stands alone and is as wide as the font size (at least
  // 1); the clusters between emoji form one text run for the raw measurer.
  const double emoji = double(EmojiScaleAtLeastOne(HtmlClampFontSizePx(AFontSize)));
  double width = 0;
  int clusters = 0;
  // The text run is a stretch of the text between emoji: copied only when it is measured.
  qsizetype runFrom = 0;
  qsizetype runLength = 0;
  int index = 1;
  while (index <= text.size()) {
    // index counts from 1, as GraphemeClusterLengthAt expects it, while IsSingleUnitClusterAt and
    // the string itself count from 0; hence the - 1 in the other uses.
    const int before = index;
    bool isEmoji;
    if (IsSingleUnitClusterAt(text, index - 1)) {
      isEmoji = IsSimpleUnitEmoji(text[index - 1].unicode());
      ++index;
    } else {
      // At least one unit is consumed even if the length comes back as 0; otherwise the loop would
      // never end.
      index += std::max(GraphemeClusterLengthAt(text, index), 1);
      isEmoji = IsEmojiCluster(QStringView(text).mid(before - 1, index - before));
    }
    ++clusters;
    if (isEmoji) {
      // An emoji closes the run before it. In "ab", a two-unit emoji and "c", the run (0, 2) is
      // measured here, the next run starts at unit 4, and "c" is measured after the loop.
      if (runLength > 0)
        width += double(MeasureRawTextWidth(runLength == text.size() ? text : text.mid(runFrom, runLength), AStyles,
                                            AFontFamily, AFontSize));
      runFrom = index - 1;
      runLength = 0;
      width += emoji;
    } else {
      runLength += index - before;
    }
  }
  if (runLength > 0)
    width += double(MeasureRawTextWidth(runLength == text.size() ? text : text.mid(runFrom, runLength), AStyles,
                                        AFontFamily, AFontSize));
  // Spacing goes between clusters, not after the last one: four clusters at a spacing of 2 add 6.
  // Emoji count as clusters here, and the raw measurer is never told about the spacing.
  if (ALetterSpacing != 0 && std::isfinite(ALetterSpacing) && clusters > 1)
    width += double(ALetterSpacing) * double(clusters - 1);
  // A negative letter spacing may not make a text narrower than nothing.
  float result = float(width);
  if (!std::isfinite(result) || result < 0)
    result = 0;
  if (ACache)
    ACache->StoreValue(key, result);
  return result;
}

// One slot of the table. Hash is the full hash, not the slot number, so the table can grow without
// hashing the texts again. Family is a number from FamilyIndex and means nothing once the family
// tables are cleared.
struct THtmlTextWidthMemo::TEntry {
  size_t Hash = 0;
  QString Text;
  qint64 Size = 0;
  qint64 Spacing = 0;
  int Family = -1; // -1: a free slot
  uint8_t Styles = 0;
  float Width = 0;
};

THtmlTextWidthMemo::THtmlTextWidthMemo(qsizetype ALimit) : FLimit(std::max<qsizetype>(ALimit, 1))
{
  // Open addressing at most half full; the table grows with its widths (a short-lived thread that
  // measures a few words does not pay for the full table).
  FMask = 64 - 1;
  FEntries.reset(new TEntry[FMask + 1]);
}

THtmlTextWidthMemo::~THtmlTextWidthMemo() = default;

void THtmlTextWidthMemo::Clear()
{
  // Resetting the entries releases their texts and marks the slots free. The table keeps its size
  // and the family numbers stay valid.
  for (size_t i = 0; i <= FMask; ++i)
    FEntries[i] = TEntry();
  FCount = 0;
}

// Gives families that differ only in case the same number, as the string keys do by lowering the
// name. FFamilies maps each spelling to its number so that a known spelling needs no lowering:
// "Arial" and "ARIAL" are two entries there and one in FLowerFamilies.
int THtmlTextWidthMemo::FamilyIndex(const QString &AFamily)
{
  // Neighbouring words mostly share their family, so the last answer is tried before the hash
  // lookup.
  if (FLastFamilyIndex >= 0 && AFamily == FLastFamily)
    return FLastFamilyIndex;
  auto written = FFamilies.constFind(AFamily);
  if (written == FFamilies.constEnd()) {
    // A thread that met this many differently written families starts afresh (widths included,
    // since they name the families by number).
    if (FFamilies.size() >= 4096) {
      // Numbers start again at 0 after this, so a width left in the table could be found under a
      // different family. The widths have to go together with the names.
      Clear();
      FFamilies.clear();
      FLowerFamilies.clear();
    }
    const QString lower = AFamily.toLower();
    auto at = FLowerFamilies.constFind(lower);
    if (at == FLowerFamilies.constEnd())
      at = FLowerFamilies.insert(lower, int(FLowerFamilies.size()));
    written = FFamilies.insert(AFamily, at.value());
  }
  FLastFamily = AFamily;
  FLastFamilyIndex = written.value();
  return FLastFamilyIndex;
}

float THtmlTextWidthMemo::Measure(QStringView AText, uint8_t AStyles, float AFontSize, const QString &AFontFamily,
                                  float ALetterSpacing)
{
  // The key's text is the text without its ignorable code points (made only where there are any).
  QString stripped;
  // The view may point into stripped, which is therefore declared outside the loop and must live
  // as long as text is used.
  QStringView text = AText;
  for (const QChar c : AText)
    if (c.unicode() >= 0x061C && IsIgnorableCodePoint(c.unicode())) {
      stripped = StripIgnorableCodePoints(AText.toString());
      text = stripped;
      break;
    }
  if (text.isEmpty())
    return 0;
  // Size and spacing are rounded exactly as in MakeTextWidthKey, so the table and the string keys
  // tell the same cases apart.
  const qint64 size = TextMeasureKeyNumber(double(AFontSize));
  const qint64 spacing = TextMeasureKeyNumber(double(ALetterSpacing) * 100.0);
  const size_t textHash = qHash(text, size_t(0));
  // Must come before the probing: FamilyIndex may clear the table, and the family number is part
  // of the hash.
  int family = FamilyIndex(AFontFamily);
  size_t hash = qHashMulti(textHash, size, spacing, family, AStyles);
  size_t at = hash & FMask;
  // Linear probing; the table is at most half full, so a free slot is always reached. A free slot
  // proves the text absent because entries are never removed singly, which would break the chains.
  for (;; at = (at + 1) & FMask) {
    const TEntry &e = FEntries[at];
    if (e.Family < 0)
      break;
    if (e.Hash == hash && e.Family == family && e.Size == size && e.Spacing == spacing && e.Styles == AStyles &&
        QStringView(e.Text) == text)
      return e.Width;
  }
  const QString whole = stripped.isNull() ? text.toString() : stripped;
  // No string-keyed cache is passed, so no key is built; this table takes its place.
  const float width = MeasureHtmlTextWidth(nullptr, whole, AStyles, AFontSize, AFontFamily, ALetterSpacing);
  // At the limit everything is dropped at once instead of choosing a victim. The slot found by the
  // probing belongs to the old contents and is computed again, here as well as after growing.
  if (FCount >= FLimit) {
    Clear();
    at = hash & FMask;
  } else if (size_t(FCount + 1) * 2 > FMask + 1) {
    // The size doubles and so stays a power of two for the mask. The first 64 slots take 32
    // entries; the 33rd makes 33 * 2 exceed 64 and leads to 128 slots.
    const size_t count = (FMask + 1) * 2;
    std::unique_ptr<TEntry[]> larger(new TEntry[count]);
    for (size_t i = 0; i <= FMask; ++i) {
      if (FEntries[i].Family < 0)
        continue;
      size_t to = FEntries[i].Hash & (count - 1);
      while (larger[to].Family >= 0)
        to = (to + 1) & (count - 1);
      larger[to] = std::move(FEntries[i]);
    }
    FEntries = std::move(larger);
    FMask = count - 1;
    at = hash & FMask;
    while (FEntries[at].Family >= 0)
      at = (at + 1) & FMask;
  }
  TEntry &e = FEntries[at];
  e.Hash = hash;
  e.Text = whole;
  e.Size = size;
  e.Spacing = spacing;
  e.Family = family;
  e.Styles = AStyles;
  e.Width = width;
  ++FCount;
  return width;
}

bool IsIgnorableCodePoint(char32_t ACodePoint)
{
  // These are the bidi controls only. The zero-width joiner U+200D is not among them, so joined
  // emoji sequences keep their clusters.
  return ACodePoint == 0x061C || ACodePoint == 0x200E || ACodePoint == 0x200F ||
         (ACodePoint >= 0x202A && ACodePoint <= 0x202E) || (ACodePoint >= 0x2066 && ACodePoint <= 0x2069);
}

QString StripIgnorableCodePoints(const QString &AText)
{
  // Every word measured passes here: the scan for the first ignorable unit only looks closer at
  // units from U+061C on (none of them is a surrogate, so units are tested one by one).
  const char16_t *units = reinterpret_cast<const char16_t *>(AText.constData());
  const qsizetype n = AText.size();
  qsizetype i = 0;
  for (; i < n; ++i)
    if (units[i] >= 0x061C && IsIgnorableCodePoint(units[i]))
      break;
  // Without an ignorable code point the argument itself is returned, which shares its data and
  // copies no characters.
  if (i == n)
    return AText;
  QString result;
  result.reserve(AText.size());
  qsizetype at = 0;
  while (at < AText.size()) {
    const qsizetype from = at;
    char32_t cp = 0;
    TextMeasureDecode(AText, at, cp);
    if (!IsIgnorableCodePoint(cp))
      result += QStringView(AText).mid(from, at - from);
  }
  return result;
}

bool IsOnlyIgnorableCodePoints(const QString &AText)
{
  // An empty text counts as false, so callers can tell "nothing there" from "only controls there".
  if (AText.isEmpty())
    return false;
  qsizetype at = 0;
  while (at < AText.size()) {
    char32_t cp = 0;
    TextMeasureDecode(AText, at, cp);
    if (!IsIgnorableCodePoint(cp))
      return false;
  }
  return true;
}

void AppendHtmlMd5Hex(QString &AKey, const QString &AText)
{
  char hex[32];
  TextMeasureMd5Hex(AText, hex);
  AKey += QLatin1StringView(hex, 32);
}

QString HtmlMd5Hex(const QString &AText)
{
  QString hex;
  hex.reserve(32);
  AppendHtmlMd5Hex(hex, AText);
  return hex;
}

namespace {

// MD5 as RFC 1321 gives it: four rounds of sixteen steps over each 64-byte block.
constexpr uint32_t KMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// ABits must be 1 to 31, since a shift by 32 is undefined; the steps use 4 to 23.
inline uint32_t Md5Rotate(uint32_t AValue, int ABits) { return (AValue << ABits) | (AValue >> (32 - ABits)); }

void Md5Block(uint32_t AState[4], const unsigned char *ABlock)
{
  uint32_t x[16];
  // MD5 reads its words little-endian. The copy, unlike a cast of the pointer, also works for a
  // block at any alignment.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(x, ABlock, sizeof x);
  } else {
    for (int i = 0; i < 16; ++i)
      x[i] = uint32_t(ABlock[4 * i]) | uint32_t(ABlock[4 * i + 1]) << 8 | uint32_t(ABlock[4 * i + 2]) << 16 |
             uint32_t(ABlock[4 * i + 3]) << 24;
  }
  uint32_t a = AState[0], b = AState[1], c = AState[2], d = AState[3];
// A step changes only its A argument. The calls pass the four variables rotated by one place each
// time, which replaces the shuffling of the registers.
#define KIV_MD5_STEP(F, A, B, C, D, K, S, I) A = B + Md5Rotate(A + (F) + x[K] + KMd5Sines[I], S)
// Bitwise choice without a NOT: where a bit of B is set the bit of C is taken, otherwise that of
// D. The next macro does the same with D choosing between B and C.
#define KIV_MD5_F(B, C, D) ((D) ^ ((B) & ((C) ^ (D))))
#define KIV_MD5_G(B, C, D) ((C) ^ ((D) & ((B) ^ (C))))
#define KIV_MD5_H(B, C, D) ((B) ^ (C) ^ (D))
#define KIV_MD5_I(B, C, D) ((C) ^ ((B) | ~(D)))
#define KIV_MD5_ROUND1(A, B, C, D, K, S, I) KIV_MD5_STEP(KIV_MD5_F(B, C, D), A, B, C, D, K, S, I)
#define KIV_MD5_ROUND2(A, B, C, D, K, S, I) KIV_MD5_STEP(KIV_MD5_G(B, C, D), A, B, C, D, K, S, I)
#define KIV_MD5_ROUND3(A, B, C, D, K, S, I) KIV_MD5_STEP(KIV_MD5_H(B, C, D), A, B, C, D, K, S, I)
#define KIV_MD5_ROUND4(A, B, C, D, K, S, I) KIV_MD5_STEP(KIV_MD5_I(B, C, D), A, B, C, D, K, S, I)
  KIV_MD5_ROUND1(a, b, c, d, 0, 7, 0);
  KIV_MD5_ROUND1(d, a, b, c, 1, 12, 1);
  KIV_MD5_ROUND1(c, d, a, b, 2, 17, 2);
  KIV_MD5_ROUND1(b, c, d, a, 3, 22, 3);
  KIV_MD5_ROUND1(a, b, c, d, 4, 7, 4);
  KIV_MD5_ROUND1(d, a, b, c, 5, 12, 5);
  KIV_MD5_ROUND1(c, d, a, b, 6, 17, 6);
  KIV_MD5_ROUND1(b, c, d, a, 7, 22, 7);
  KIV_MD5_ROUND1(a, b, c, d, 8, 7, 8);
  KIV_MD5_ROUND1(d, a, b, c, 9, 12, 9);
  KIV_MD5_ROUND1(c, d, a, b, 10, 17, 10);
  KIV_MD5_ROUND1(b, c, d, a, 11, 22, 11);
  KIV_MD5_ROUND1(a, b, c, d, 12, 7, 12);
  KIV_MD5_ROUND1(d, a, b, c, 13, 12, 13);
  KIV_MD5_ROUND1(c, d, a, b, 14, 17, 14);
  KIV_MD5_ROUND1(b, c, d, a, 15, 22, 15);
  // From here on the word index no longer runs in order: for step i it is (5i + 1) mod 16 in this
  // round, (3i + 5) mod 16 in the third and 7i mod 16 in the fourth. Step 17 thus reads word 86
  // mod 16 = 6.
  KIV_MD5_ROUND2(a, b, c, d, 1, 5, 16);
  KIV_MD5_ROUND2(d, a, b, c, 6, 9, 17);
  KIV_MD5_ROUND2(c, d, a, b, 11, 14, 18);
  KIV_MD5_ROUND2(b, c, d, a, 0, 20, 19);
  KIV_MD5_ROUND2(a, b, c, d, 5, 5, 20);
  KIV_MD5_ROUND2(d, a, b, c, 10, 9, 21);
  KIV_MD5_ROUND2(c, d, a, b, 15, 14, 22);
  KIV_MD5_ROUND2(b, c, d, a, 4, 20, 23);
  KIV_MD5_ROUND2(a, b, c, d, 9, 5, 24);
  KIV_MD5_ROUND2(d, a, b, c, 14, 9, 25);
  KIV_MD5_ROUND2(c, d, a, b, 3, 14, 26);
  KIV_MD5_ROUND2(b, c, d, a, 8, 20, 27);
  KIV_MD5_ROUND2(a, b, c, d, 13, 5, 28);
  KIV_MD5_ROUND2(d, a, b, c, 2, 9, 29);
  KIV_MD5_ROUND2(c, d, a, b, 7, 14, 30);
  KIV_MD5_ROUND2(b, c, d, a, 12, 20, 31);
  KIV_MD5_ROUND3(a, b, c, d, 5, 4, 32);
  KIV_MD5_ROUND3(d, a, b, c, 8, 11, 33);
  KIV_MD5_ROUND3(c, d, a, b, 11, 16, 34);
  KIV_MD5_ROUND3(b, c, d, a, 14, 23, 35);
  KIV_MD5_ROUND3(a, b, c, d, 1, 4, 36);
  KIV_MD5_ROUND3(d, a, b, c, 4, 11, 37);
  KIV_MD5_ROUND3(c, d, a, b, 7, 16, 38);
  KIV_MD5_ROUND3(b, c, d, a, 10, 23, 39);
  KIV_MD5_ROUND3(a, b, c, d, 13, 4, 40);
  KIV_MD5_ROUND3(d, a, b, c, 0, 11, 41);
  KIV_MD5_ROUND3(c, d, a, b, 3, 16, 42);
  KIV_MD5_ROUND3(b, c, d, a, 6, 23, 43);
  KIV_MD5_ROUND3(a, b, c, d, 9, 4, 44);
  KIV_MD5_ROUND3(d, a, b, c, 12, 11, 45);
  KIV_MD5_ROUND3(c, d, a, b, 15, 16, 46);
  KIV_MD5_ROUND3(b, c, d, a, 2, 23, 47);
  KIV_MD5_ROUND4(a, b, c, d, 0, 6, 48);
  KIV_MD5_ROUND4(d, a, b, c, 7, 10, 49);
  KIV_MD5_ROUND4(c, d, a, b, 14, 15, 50);
  KIV_MD5_ROUND4(b, c, d, a, 5, 21, 51);
  KIV_MD5_ROUND4(a, b, c, d, 12, 6, 52);
  KIV_MD5_ROUND4(d, a, b, c, 3, 10, 53);
  KIV_MD5_ROUND4(c, d, a, b, 10, 15, 54);
  KIV_MD5_ROUND4(b, c, d, a, 1, 21, 55);
  KIV_MD5_ROUND4(a, b, c, d, 8, 6, 56);
  KIV_MD5_ROUND4(d, a, b, c, 15, 10, 57);
  KIV_MD5_ROUND4(c, d, a, b, 6, 15, 58);
  KIV_MD5_ROUND4(b, c, d, a, 13, 21, 59);
  KIV_MD5_ROUND4(a, b, c, d, 4, 6, 60);
  KIV_MD5_ROUND4(d, a, b, c, 11, 10, 61);
  KIV_MD5_ROUND4(c, d, a, b, 2, 15, 62);
  KIV_MD5_ROUND4(b, c, d, a, 9, 21, 63);
#undef KIV_MD5_ROUND4
#undef KIV_MD5_ROUND3
#undef KIV_MD5_ROUND2
#undef KIV_MD5_ROUND1
#undef KIV_MD5_I
#undef KIV_MD5_H
#undef KIV_MD5_G
#undef KIV_MD5_F
#undef KIV_MD5_STEP
  // The block's result is added to the state it began with, modulo 2^32, so blocks must be
  // processed in order.
  AState[0] += a;
  AState[1] += b;
  AState[2] += c;
  AState[3] += d;
}

} // namespace

// Writes exactly 32 lower-case digits and no terminator. A negative size is treated as 0.
void HtmlMd5HexOfBytes(const char *AData, qsizetype ASize, char AHex[32])
{
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const auto *p = reinterpret_cast<const unsigned char *>(AData);
  const qsizetype size = std::max<qsizetype>(ASize, 0);
  qsizetype at = 0;
  for (; size - at >= 64; at += 64)
    Md5Block(state, p + at);
  // The rest, the 0x80 marker, zeros and the length in bits (little-endian) fill one or two blocks.
  unsigned char tail[128];
  const qsizetype rest = size - at;
  // The marker takes one byte and the length eight: 55 remaining bytes just fill one block (55 + 1
  // + 8 = 64), and 56 need a second.
  const qsizetype tailSize = rest < 56 ? 64 : 128;
  if (rest > 0)
    std::memcpy(tail, p + at, size_t(rest));
  tail[rest] = 0x80;
  std::memset(tail + rest + 1, 0, size_t(tailSize - rest - 1));
  // The length covers the whole input, not just the rest. For 3 bytes it is 24, so tail[56]
  // becomes 0x18 and the seven bytes after it stay 0.
  const uint64_t bits = uint64_t(size) * 8u;
  for (int i = 0; i < 8; ++i)
    tail[tailSize - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  Md5Block(state, tail);
  if (tailSize == 128)
    Md5Block(state, tail + 64);
  static const char digits[] = "0123456789abcdef";
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) {
      // Each state word is written lowest byte first, but within a byte the high digit comes
      // first: a word 0x67452301 prints as "01234567".
      const unsigned byte = (state[w] >> (8 * i)) & 0xFF;
      AHex[8 * w + 2 * i] = digits[byte >> 4];
      AHex[8 * w + 2 * i + 1] = digits[byte & 15];
    }
}

} // namespace kivHtml
