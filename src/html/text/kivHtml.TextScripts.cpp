#include "html/text/kivHtml.TextScripts.h"

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMeasure.h"

#include "html/kivHtml.GeneralCategoryData.inc"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivHtml {

namespace {

struct TGeneralCategoryRange {
  char32_t Lo, Hi;
  THtmlGeneralCategory Category;
};

const std::vector<TGeneralCategoryRange> &TextScriptsCategoryRanges()
{
  static const std::vector<TGeneralCategoryRange> ranges = [] {
    std::vector<TGeneralCategoryRange> r = {KIV_GENERAL_CATEGORY_RANGES};
    std::sort(r.begin(), r.end(), [](const TGeneralCategoryRange &a, const TGeneralCategoryRange &b) { return a.Lo < b.Lo; });
    return r;
  }();
  return ranges;
}

// Reads the code point at the 0-based index and moves past it (a lone surrogate is its own).
char32_t TextScriptsNext(QStringView AText, qsizetype &AAt)
{
  char32_t cp = 0;
  int length = 1;
  TryReadCodePoint(AText, int(AAt + 1), cp, length);
  AAt += length;
  return cp;
}

const QString &TextScriptsTag(int AIndex)
{
  static const QString tags[] = {
      QStringLiteral("inherited"), QStringLiteral("emoji"), QStringLiteral("hebrew"), QStringLiteral("arabic"),
      QStringLiteral("indic"),     QStringLiteral("thai"),  QStringLiteral("lao"),    QStringLiteral("myanmar"),
      QStringLiteral("khmer"),     QStringLiteral("cjk"),   QStringLiteral("latin"),  QStringLiteral("common")};
  return tags[AIndex];
}

bool TextScriptsSameTag(const QString &A, const QString &B)
{
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

THtmlGeneralCategory HtmlGeneralCategoryOf(char32_t ACodePoint)
{
  const auto &r = TextScriptsCategoryRanges();
  auto it = std::upper_bound(r.begin(), r.end(), ACodePoint,
                             [](char32_t v, const TGeneralCategoryRange &x) { return v < x.Lo; });
  if (it == r.begin() || ACodePoint > (it - 1)->Hi)
    return gcCn;
  return (it - 1)->Category;
}

const char *HtmlGeneralCategoryName(THtmlGeneralCategory ACategory)
{
  static const char *const names[] = {"Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd",
                                      "Nl", "No", "Zs", "Zl", "Zp", "Cc", "Cf", "Co", "Cs", "Pd",
                                      "Ps", "Pe", "Pc", "Po", "Sm", "Sc", "Sk", "So", "Pi", "Pf"};
  return ACategory < std::size(names) ? names[ACategory] : "Cn";
}

bool IsCombiningMarkCodePoint(char32_t c)
{
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

bool IsVariationSelectorCodePoint(char32_t c)
{
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool IsSkinToneModifierCodePoint(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool IsZeroWidthJoinerCodePoint(char32_t c) { return c == 0x200D; }
bool IsZeroWidthNonJoinerCodePoint(char32_t c) { return c == 0x200C; }
bool IsJoinerControlCodePoint(char32_t c) { return c == 0x200C || c == 0x200D; }
bool IsBidiMarkCodePoint(char32_t c) { return c == 0x061C || c == 0x200E || c == 0x200F; }
bool IsBidiEmbeddingControlCodePoint(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }
bool IsEmojiBlockCodePoint(char32_t c) { return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF); }

bool IsOnlyBidiEmbeddingControls(const QString &AText)
{
  if (AText.isEmpty())
    return false;
  qsizetype at = 0;
  while (at < AText.size())
    if (!IsBidiEmbeddingControlCodePoint(TextScriptsNext(AText, at)))
      return false;
  return true;
}

bool HasJoinerOrVariationSelector(const QString &AText)
{
  qsizetype at = 0;
  while (at < AText.size()) {
    const char32_t cp = TextScriptsNext(AText, at);
    if (IsVariationSelectorCodePoint(cp) || IsJoinerControlCodePoint(cp))
      return true;
  }
  return false;
}

bool HasComplexClusters(const QString &AText)
{
  const int count = GraphemeClusterCount(AText);
  return (count >= 1 && count != AText.size()) || HasJoinerOrVariationSelector(AText);
}

bool TextHasEmoji(const QString &AText)
{
  // Every emoji cluster holds a code unit from U+00A9 up (a presentation code point, U+20E3 or
  // U+FE0F); most texts have none, and the cluster walk below was a good part of every run's
  // family lookup.
  const char16_t *units = reinterpret_cast<const char16_t *>(AText.constData());
  if (std::none_of(units, units + AText.size(), [](char16_t AUnit) { return AUnit >= 0xA9; }))
    return false;
  int index = 1;
  while (index <= AText.size()) {
    const int length = GraphemeClusterLengthAt(AText, index);
    if (length > 0 && IsEmojiCluster(QStringView(AText).mid(index - 1, length)))
      return true;
    index += std::max(length, 1);
  }
  return false;
}

int FirstStrongTextDirection(const QString &AText)
{
  qsizetype at = 0;
  while (at < AText.size()) {
    const char32_t cp = TextScriptsNext(AText, at);
    if (IsBidiEmbeddingControlCodePoint(cp))
      continue;
    if (const int d = StrongDirectionOfCodePoint(cp))
      return d;
  }
  return 0;
}

namespace {

struct TTextScriptsRange {
  char32_t First;
  char32_t Last;
  int Script;
};

#include "html/text/kivHtml.ScriptData.inc"

const TTextScriptsRange TextScriptsRanges[] = {KIV_SCRIPT_RANGES};
static_assert(sizeof(TextScriptsRanges) / sizeof(TextScriptsRanges[0]) == KIV_SCRIPT_RANGE_COUNT);

// Index into TextScriptsTag. The scripts with a tag of their own come from the Unicode data;
// the shared characters (punctuation, digits, symbols, marks) keep the tag of the block they sit
// in, so that an Arabic comma or a CJK symbol is drawn with its neighbours' font.
int TextScriptsScriptIndex(char32_t c)
{
  if (IsCombiningMarkCodePoint(c) || IsVariationSelectorCodePoint(c) || IsSkinToneModifierCodePoint(c) ||
      IsJoinerControlCodePoint(c) || IsIgnorableCodePoint(c))
    return 0;
  if (IsEmojiBlockCodePoint(c))
    return 1;
  {
    const auto *e = std::end(TextScriptsRanges);
    const auto *it = std::upper_bound(std::begin(TextScriptsRanges), e, c,
                                      [](char32_t x, const TTextScriptsRange &r) { return x < r.First; });
    if (it != std::begin(TextScriptsRanges) && c <= (it - 1)->Last)
      return (it - 1)->Script;
  }
  if ((c >= 0x0590 && c <= 0x05FF) || (c >= 0xFB1D && c <= 0xFB4F))
    return 2;
  if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
      (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
    return 3;
  if (c >= 0x0900 && c <= 0x0D7F)
    return 4;
  if (c >= 0x0E00 && c <= 0x0E7F)
    return 5;
  if (c >= 0x0E80 && c <= 0x0EFF)
    return 6;
  if ((c >= 0x1000 && c <= 0x109F) || (c >= 0xA9E0 && c <= 0xA9FF) || (c >= 0xAA60 && c <= 0xAA7F))
    return 7;
  if ((c >= 0x1780 && c <= 0x17FF) || (c >= 0x19E0 && c <= 0x19FF))
    return 8;
  if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3040 && c <= 0x30FF) ||
      (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFF01 && c <= 0xFF60))
    return 9;
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= 0xC0 && c <= 0x24F))
    return 10;
  return 11;
}

// First non-neutral script index of the text's code points (ignorable ones skip themselves as
// "inherited"); 11 ("common") when none.
int TextScriptsTextScriptIndex(QStringView AText)
{
  qsizetype at = 0;
  while (at < AText.size()) {
    const int s = TextScriptsScriptIndex(TextScriptsNext(AText, at));
    if (s != 0 && s != 11)
      return s;
  }
  return 11;
}

} // namespace

QString ScriptOfCodePoint(char32_t ACp)
{
  return TextScriptsTag(TextScriptsScriptIndex(ACp));
}

QString ScriptOfText(const QString &AText)
{
  return TextScriptsTag(TextScriptsTextScriptIndex(AText));
}

bool IsComplexScript(QStringView ATag)
{
  for (const char *tag : {"arabic", "indic", "thai", "lao", "myanmar", "khmer"})
    if (ATag.compare(QLatin1StringView(tag), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

bool IsNeutralScript(QStringView ATag)
{
  return ATag.compare(QLatin1StringView("common"), Qt::CaseInsensitive) == 0 ||
         ATag.compare(QLatin1StringView("inherited"), Qt::CaseInsensitive) == 0;
}

int StrongDirectionOfCodePoint(char32_t c)
{
  if (c == 0x200E)
    return 1;
  if (c == 0x200F || c == 0x061C)
    return 2;
  if ((c >= u'0' && c <= u'9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9))
    return 1;
  if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
    return 2;
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c <= 0x24F))
    return 1;
  if (c <= 0xFFFF && IsHtmlLetterCategory(HtmlGeneralCategoryOf(c)))
    return 1;
  return 0;
}

QString ClusterScriptWithEmoji(const QString &ACluster)
{
  const int s = TextScriptsTextScriptIndex(StripIgnorableCodePoints(ACluster));
  if ((s == 10 || s == 11) && IsEmojiCluster(ACluster))
    return TextScriptsTag(1);
  return TextScriptsTag(s);
}

bool ClusterNeedsComplexShaping(const QString &ACluster)
{
  return IsComplexScript(ScriptOfText(ACluster)) || HasComplexClusters(ACluster) ||
         HasJoinerOrVariationSelector(ACluster);
}

namespace {

bool TextScriptsHasJoinerOrSelector(QStringView AText)
{
  qsizetype at = 0;
  while (at < AText.size()) {
    const char32_t cp = TextScriptsNext(AText, at);
    if (IsVariationSelectorCodePoint(cp) || IsJoinerControlCodePoint(cp))
      return true;
  }
  return false;
}

int TextScriptsFirstStrong(QStringView AText)
{
  qsizetype at = 0;
  while (at < AText.size()) {
    const char32_t cp = TextScriptsNext(AText, at);
    if (IsBidiEmbeddingControlCodePoint(cp))
      continue;
    if (const int d = StrongDirectionOfCodePoint(cp))
      return d;
  }
  return 0;
}

bool TextScriptsIsNeutral(int AScript)
{
  return AScript == 0 || AScript == 11;
}

bool TextScriptsIsComplex(int AScript)
{
  return AScript == 3 || (AScript >= 4 && AScript <= 8);
}

} // namespace

bool IsSingleRunText(QStringView AText, int ABaseDirection)
{
  // Units read as clusters of their own that are neither emoji nor right-to-left and whose
  // script is Latin or neutral: a text of them resolves every cluster to one script, one family
  // and left-to-right, which is one run.
  static const std::array<bool, 256> plain = [] {
    std::array<bool, 256> table{};
    for (char16_t u = 0; u < 256; ++u) {
      if (!IsSimpleClusterUnit(u) || IsSimpleUnitEmoji(u) || IsIgnorableCodePoint(u))
        continue;
      const QStringView unit(&u, 1);
      const int script = TextScriptsTextScriptIndex(unit);
      table[u] = (script == 10 || TextScriptsIsNeutral(script)) && TextScriptsFirstStrong(unit) != 2 &&
                 !TextScriptsHasJoinerOrSelector(unit);
    }
    return table;
  }();
  if (ABaseDirection != 0 && ABaseDirection != 1)
    return false;
  for (const QChar c : AText)
    if (c.unicode() >= 256 || !plain[c.unicode()])
      return false;
  return true;
}

bool IsSimpleUnitEmoji(char16_t AUnit)
{
  static const std::array<bool, 256> emoji = [] {
    std::array<bool, 256> table{};
    for (char16_t u = 0; u < 256; ++u)
      table[u] = IsSimpleClusterUnit(u) && IsEmojiCluster(QStringView(&u, 1));
    return table;
  }();
  return AUnit < 256 && emoji[AUnit];
}

void BuildTextShapingRuns(const QString &AText, const QString &AFontFamilyList, int ABaseDirection,
                          std::vector<THtmlTextShapingRun> &ARuns)
{
  ARuns.clear();
  const QString text = StripIgnorableCodePoints(AText);
  if (text.isEmpty())
    return;
  int base = ABaseDirection;
  if (base == 0)
    base = FirstStrongTextDirection(text);

  // Clusters are read as offsets into the text (no copies) by a forward cursor. The nearest
  // non-neutral script and strong direction after a cluster come from two look-ahead cursors
  // that only ever move forward, so every cluster is read at most three times and nothing is
  // stored per cluster: long neutral stretches and megabyte texts stay linear and in cache.
  struct TCluster {
    int32_t From = 0, Length = 0;
    int8_t Script = 11, Strong = 0, Emoji = 0;
    bool JoinerOrSelector = false, Complex = false;
  };
  auto readClusterView = [](QStringView AView) {
    TCluster c;
    c.Length = int32_t(AView.size());
    const int own = TextScriptsTextScriptIndex(AView);
    const bool emoji = IsEmojiCluster(AView);
    c.JoinerOrSelector = TextScriptsHasJoinerOrSelector(AView);
    c.Script = int8_t((own == 10 || own == 11) && emoji ? 1 : own);
    c.Strong = int8_t(TextScriptsFirstStrong(AView));
    c.Emoji = int8_t(emoji ? 1 : 0);
    // One cluster is complex when its script is, when it is longer than one code unit, or when
    // it holds a joiner or variation selector.
    c.Complex = TextScriptsIsComplex(own) || AView.size() != 1 || c.JoinerOrSelector;
    return c;
  };
  // Mail text is mostly ASCII and Latin-1, whose one-unit clusters are read from a table that
  // the general reading above filled once.
  static const std::array<TCluster, 256> simpleClusters = [&readClusterView] {
    std::array<TCluster, 256> table{};
    for (char16_t u = 0; u < 256; ++u)
      if (IsSimpleClusterUnit(u))
        table[u] = readClusterView(QStringView(&u, 1));
    return table;
  }();
  auto readCluster = [&text, &readClusterView](qsizetype AFrom) {
    TCluster c;
    if (IsSingleUnitClusterAt(text, AFrom)) {
      c = simpleClusters[text[AFrom].unicode()];
    } else {
      const int length = std::max(GraphemeClusterLengthAt(text, int(AFrom + 1)), 1);
      c = readClusterView(QStringView(text).mid(AFrom, length));
      c.Length = length;
    }
    c.From = int32_t(AFrom);
    return c;
  };
  // A look-ahead cursor: the first cluster at or after a position that has the property.
  struct TLookAhead {
    qsizetype From = -1; // position scanned from; -1 before the first scan
    qsizetype Found = -1; // position of the cluster found; text size when none
    int Value = 0;
  };
  auto seek = [&](TLookAhead &AL, qsizetype AFrom, bool AScript) {
    if (AL.From >= 0 && AFrom <= AL.Found)
      return;
    qsizetype at = std::max(AFrom, AL.Found < 0 ? qsizetype(0) : AL.Found);
    AL.From = AFrom;
    while (at < text.size()) {
      const TCluster c = readCluster(at);
      if (AScript ? !TextScriptsIsNeutral(c.Script) : c.Strong != 0) {
        AL.Found = at;
        AL.Value = AScript ? c.Script : c.Strong;
        return;
      }
      at += c.Length;
    }
    AL.Found = text.size();
    AL.Value = AScript ? -1 : 0;
  };
  TLookAhead aheadScript, aheadStrong;

  // The family answer for a cluster depends only on whether it is an emoji and on its script
  // (glyph coverage is not asked while no typeface is registered), so one run build asks the
  // fallback once per such pair.
  QString familyMemo[2][12];
  bool familyKnown[2][12] = {};
  auto resolveFamily = [&](const TCluster &AC) -> QString {
    const int textScript = TextScriptsTextScriptIndex(QStringView(text).mid(AC.From, AC.Length));
    if (!familyKnown[AC.Emoji][textScript]) {
      familyMemo[AC.Emoji][textScript] = ResolveTextFontFamily(AFontFamilyList, text.mid(AC.From, AC.Length));
      familyKnown[AC.Emoji][textScript] = true;
    }
    return familyMemo[AC.Emoji][textScript];
  };
  QString emojiFamily;
  bool emojiFamilyKnown = false;
  QString scriptFamily[12];
  bool scriptFamilyKnown[12] = {};

  int runScript = -1;
  int runDirection = 0;
  qsizetype runFrom = 0, runLength = 0;
  THtmlTextShapingRun current;
  bool haveRun = false;
  auto flush = [&]() {
    if (!haveRun)
      return;
    current.Text = text.mid(runFrom, runLength);
    ARuns.push_back(std::move(current));
    current = THtmlTextShapingRun();
  };
  int prevScript = -1;
  int prevStrong = 0;
  for (qsizetype at = 0; at < text.size();) {
    const TCluster c = readCluster(at);
    at += c.Length;
    seek(aheadScript, at, true);
    seek(aheadStrong, at, false);
    // a. Script.
    int script;
    if (!TextScriptsIsNeutral(c.Script))
      script = c.Script;
    else if (haveRun && !TextScriptsIsNeutral(runScript))
      script = runScript;
    else if (prevScript >= 0)
      script = prevScript;
    else if (aheadScript.Value >= 0)
      script = aheadScript.Value;
    else
      script = 11;
    // b. Family.
    QString family;
    if (haveRun && !current.FontFamily.isEmpty() && (script == runScript || c.JoinerOrSelector)) {
      family = current.FontFamily;
    } else {
      family = resolveFamily(c);
      if (script == 1) {
        if (!emojiFamilyKnown) {
          emojiFamily = EmojiFallbackFontFamily();
          emojiFamilyKnown = true;
        }
        if (!emojiFamily.isEmpty())
          family = emojiFamily;
      } else if (TextScriptsIsNeutral(c.Script) && !TextScriptsIsNeutral(script)) {
        if (!scriptFamilyKnown[script]) {
          scriptFamily[script] = ScriptFallbackFontFamily(TextScriptsTag(script));
          scriptFamilyKnown[script] = true;
        }
        if (!scriptFamily[script].isEmpty())
          family = scriptFamily[script];
      }
    }
    // c. Direction.
    int direction = c.Strong;
    if (direction == 0) {
      const int p = prevStrong;
      const int nx = aheadStrong.Value;
      if (p != 0 && nx == p)
        direction = p;
      else if (haveRun && (runDirection == 1 || runDirection == 2))
        direction = runDirection;
      else if (p != 0)
        direction = p;
      else if (nx != 0)
        direction = nx;
      else if (base == 1 || base == 2)
        direction = base;
      else
        direction = 1;
    }
    // d. Same run, or e. a new one.
    if (haveRun && script == runScript && current.FontFamily.compare(family, Qt::CaseInsensitive) == 0 &&
        direction == runDirection) {
      runLength += c.Length;
      ++current.ClusterCount;
      current.NeedsComplexShaping = current.NeedsComplexShaping || c.Complex;
    } else {
      flush();
      runFrom = c.From;
      runLength = c.Length;
      runScript = script;
      runDirection = direction != 0 ? direction : (base != 0 ? base : 1);
      current.ScriptTag = TextScriptsTag(script);
      current.FontFamily = family;
      current.TextDirection = runDirection;
      current.ClusterCount = 1;
      current.NeedsComplexShaping = c.Complex;
      haveRun = true;
    }
    if (!TextScriptsIsNeutral(c.Script))
      prevScript = c.Script;
    if (c.Strong)
      prevStrong = c.Strong;
  }
  flush();
}

namespace {

// The key below is the MD5 of a text assembled from small pieces for every measured token;
// assembled as UTF-8 bytes in one kept buffer it costs no string per piece. The bytes are those
// of the assembled text: every piece is cut at a boundary of whole characters.
void RunsKeyAppendMd5Hex(std::string &AOut, const char *AData, qsizetype ASize)
{
  char hex[32];
  HtmlMd5HexOfBytes(AData, ASize, hex);
  AOut.append(hex, sizeof hex);
}

void RunsKeyAppendUtf8(std::string &AOut, QStringView AText)
{
  const char16_t *p = AText.utf16();
  for (qsizetype i = 0; i < AText.size(); ++i)
    if (p[i] >= 0x80) {
      const QByteArray utf8 = AText.toUtf8();
      AOut.append(utf8.constData(), size_t(utf8.size()));
      return;
    }
  const size_t at = AOut.size();
  AOut.resize(at + size_t(AText.size()));
  for (qsizetype i = 0; i < AText.size(); ++i)
    AOut[at + size_t(i)] = char(p[i]);
}

void RunsKeyAppendNumber(std::string &AOut, long long AValue)
{
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, AValue).ptr;
  AOut.append(buffer, size_t(end - buffer));
}

bool RunsKeyAsciiBlank(char16_t AUnit) { return AUnit == u' ' || (AUnit >= 0x09 && AUnit <= 0x0D); }

// What trimmed().toLower() gives, as UTF-8; ASCII without a copy.
void RunsKeyAppendTrimmedLower(std::string &AOut, const QString &AText)
{
  const char16_t *p = reinterpret_cast<const char16_t *>(AText.constData());
  qsizetype from = 0;
  qsizetype to = AText.size();
  for (qsizetype i = 0; i < to; ++i)
    if (p[i] >= 0x80) {
      RunsKeyAppendUtf8(AOut, AText.trimmed().toLower());
      return;
    }
  while (from < to && RunsKeyAsciiBlank(p[from]))
    ++from;
  while (to > from && RunsKeyAsciiBlank(p[to - 1]))
    --to;
  for (qsizetype i = from; i < to; ++i)
    AOut += char(p[i] >= u'A' && p[i] <= u'Z' ? p[i] + 32 : p[i]);
}

// The MD5 of a text's UTF-8 bytes; ASCII read without a copy.
void RunsKeyAppendTextMd5(std::string &AOut, const QString &AText)
{
  thread_local std::string bytes;
  bytes.clear();
  RunsKeyAppendUtf8(bytes, AText);
  RunsKeyAppendMd5Hex(AOut, bytes.data(), qsizetype(bytes.size()));
}

} // namespace

namespace {

constexpr size_t KRunsKeyProbeLimit = 512;

// A text of the probe below: its length in UTF-16 units, "#", then its units as bytes.
void RunsKeyAppendProbeText(std::string &AOut, const QString &AText)
{
  RunsKeyAppendNumber(AOut, (long long)(AText.size()));
  AOut += '#';
  AOut.append(reinterpret_cast<const char *>(AText.constData()), size_t(AText.size()) * sizeof(QChar));
}

} // namespace

QString MakeTextShapingRunsKey(const std::vector<THtmlTextShapingRun> &ARuns, int ABaseDirection)
{
  // Every measured token asks this, and mail repeats its words: the thread keeps the keys it made
  // by a probe of everything they are made of (each text with its length before it, so that equal
  // probes mean equal inputs), at most 4,096 of them and only for probes of word size (a long text
  // is neither repeated often nor worth holding).
  thread_local std::string probe;
  probe.clear();
  RunsKeyAppendNumber(probe, ABaseDirection);
  for (const THtmlTextShapingRun &run : ARuns) {
    probe += '|';
    RunsKeyAppendProbeText(probe, run.Text);
    RunsKeyAppendProbeText(probe, run.ScriptTag);
    RunsKeyAppendProbeText(probe, run.FontFamily);
    RunsKeyAppendNumber(probe, run.TextDirection);
    probe += ':';
    RunsKeyAppendNumber(probe, run.ClusterCount);
    probe += run.NeedsComplexShaping ? '1' : '0';
  }
  thread_local std::unordered_map<std::string, QString> made;
  const bool keep = probe.size() <= KRunsKeyProbeLimit;
  if (keep)
    if (const auto it = made.find(probe); it != made.end())
      return it->second;
  thread_local std::string s;
  s.clear();
  s += "base=";
  RunsKeyAppendNumber(s, ABaseDirection == 0 ? 1 : ABaseDirection);
  s += "|count=";
  RunsKeyAppendNumber(s, (long long)(ARuns.size()));
  for (const THtmlTextShapingRun &run : ARuns) {
    s += "|r=";
    RunsKeyAppendTextMd5(s, run.Text);
    s += ':';
    RunsKeyAppendTrimmedLower(s, run.ScriptTag);
    s += ':';
    RunsKeyAppendTrimmedLower(s, run.FontFamily);
    s += ':';
    RunsKeyAppendNumber(s, run.TextDirection);
    s += ':';
    RunsKeyAppendNumber(s, run.ClusterCount);
    s += ':';
    s += run.NeedsComplexShaping ? '1' : '0';
  }
  std::string hex;
  hex.reserve(32);
  RunsKeyAppendMd5Hex(hex, s.data(), qsizetype(s.size()));
  const QString key = QString::fromLatin1(hex.data(), qsizetype(hex.size()));
  if (keep) {
    if (made.size() >= 4096)
      made.clear();
    made.emplace(probe, key);
  }
  return key;
}

void SummarizeTokenShaping(const QString &AText, const QString &AFontFamilyList, int ADirection,
                           bool &ANeedsComplexShaping, QString &ASignature, int &ARunCount,
                           QString &AShapingFontFamily, QString &APrimaryScript,
                           std::vector<THtmlTextShapingRun> *ARuns)
{
  std::vector<THtmlTextShapingRun> own;
  std::vector<THtmlTextShapingRun> &runs = ARuns ? *ARuns : own;
  BuildTextShapingRuns(AText, AFontFamilyList, ADirection, runs);
  ARunCount = int(runs.size());
  ASignature = MakeTextShapingRunsKey(runs, ADirection);
  // Without runs (nothing drawable) the text itself answers; otherwise the runs do, and the
  // text's own script only when every run is neutral.
  if (runs.empty()) {
    APrimaryScript = ScriptOfText(AText);
    AShapingFontFamily = ResolveTextFontFamily(AFontFamilyList, AText);
    ANeedsComplexShaping = ClusterNeedsComplexShaping(AText);
    return;
  }
  bool scriptFound = false;
  for (const THtmlTextShapingRun &run : runs)
    if (!TextScriptsSameTag(run.ScriptTag, TextScriptsTag(11))) {
      APrimaryScript = run.ScriptTag;
      scriptFound = true;
      break;
    }
  if (!scriptFound)
    APrimaryScript = ScriptOfText(AText);
  AShapingFontFamily = runs.front().FontFamily;
  ANeedsComplexShaping = false;
  for (const THtmlTextShapingRun &run : runs) {
    ANeedsComplexShaping = ANeedsComplexShaping || run.NeedsComplexShaping;
    if (run.FontFamily.compare(runs.front().FontFamily, Qt::CaseInsensitive) != 0)
      AShapingFontFamily.clear();
  }
}

} // namespace kivHtml
