#include "html/text/kivHtml.TextMeasureQt.h"

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "platform/fonts/FontAliases.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>
#include <QStringList>
#include <QTextLayout>
#include <QTextLine>

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace kivHtml {

namespace {

// Glyph advances are taken at this pixel size and scaled: a pixel size is free of the screen's
// DPI, and unhinted advances scale linearly, so fractional CSS sizes measure fractionally.
constexpr double KQtMeasureReferencePx = KHtmlQtTextFontReferencePx;

struct TQtMeasureFamilies {
  std::mutex Lock;
  QHash<QString, QString> Resolved;
};

TQtMeasureFamilies &QtMeasureFamilies()
{
  static TQtMeasureFamilies families;
  return families;
}

QString QtMeasureUnquote(QString AName)
{
  AName = AName.trimmed();
  if (AName.size() >= 2 && (AName.front() == u'"' || AName.front() == u'\'') && AName.back() == AName.front())
    AName = AName.mid(1, AName.size() - 2).trimmed();
  return AName;
}

QString QtMeasureResolveUncached(const QString &AFamilyList)
{
  const QStringList installed = QFontDatabase::families();
  for (const QString &part : AFamilyList.split(u',')) {
    const QString name = QtMeasureUnquote(part);
    if (name.isEmpty())
      continue;
    const QString lower = name.toLower();
    if (lower == u"sans-serif" || lower == u"system-ui")
      return FontFamilyFor(QStringLiteral("Arial"));
    if (lower == u"serif")
      return FontFamilyFor(QStringLiteral("Times New Roman"));
    if (lower == u"monospace")
      return FontFamilyFor(QStringLiteral("Courier New"));
    if (HasFontAlias(name))
      return FontFamilyFor(name);
    for (const QString &f : installed)
      if (f.compare(name, Qt::CaseInsensitive) == 0)
        return f;
  }
  return FontFamilyFor(QString());
}

} // namespace

QString ResolveHtmlMeasureFamily(const QString &AFamilyList)
{
  TQtMeasureFamilies &families = QtMeasureFamilies();
  {
    std::lock_guard<std::mutex> guard(families.Lock);
    auto it = families.Resolved.constFind(AFamilyList);
    if (it != families.Resolved.constEnd())
      return it.value();
  }
  const QString resolved = QtMeasureResolveUncached(AFamilyList);
  std::lock_guard<std::mutex> guard(families.Lock);
  if (families.Resolved.size() > 4096)
    families.Resolved.clear();
  families.Resolved.insert(AFamilyList, resolved);
  return resolved;
}

namespace {

QFont QtMeasureFont(uint8_t AStyles, const QString &AFamily)
{
  QFont font(ResolveHtmlMeasureFamily(AFamily));
  font.setPixelSize(int(KQtMeasureReferencePx));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setBold((AStyles & 1) != 0);
  font.setItalic((AStyles & 2) != 0);
  font.setUnderline((AStyles & 4) != 0);
  font.setStrikeOut((AStyles & 8) != 0);
  return font;
}

// Sizes from mail are clamped before they reach Qt; non-finite or not positive measures nothing.
double QtMeasureSize(float ASizePx)
{
  return std::isfinite(ASizePx) && ASizePx > 0 ? std::min(double(ASizePx), double(KHtmlMaxFontSizePx)) : 0.0;
}

float QtMeasureResult(double AValue)
{
  return std::isfinite(AValue) && AValue > 0 ? float(AValue) : 0.0f;
}

} // namespace

QFont HtmlQtTextFont(uint8_t AStyles, const QString &AFamily)
{
  return QtMeasureFont(AStyles, AFamily);
}

namespace {

// One question to the measurer: a width (no wrap width) or a wrapped height. Sizes compare by
// their bits, so only the very same question finds an answer.
struct TQtMeasureMemoKey {
  QString Text;
  QString Family;
  quint32 SizeBits = 0;
  quint32 WrapBits = 0;
  uint8_t Styles = 0;
  bool Height = false;
  bool operator==(const TQtMeasureMemoKey &) const = default;
};

size_t qHash(const TQtMeasureMemoKey &AKey, size_t ASeed = 0)
{
  return qHashMulti(ASeed, AKey.Text, AKey.Family, AKey.SizeBits, AKey.WrapBits, AKey.Styles, AKey.Height);
}

float QtMeasureHeightUncached(const QString &AText, uint8_t AStyles, const QString &AFamily, double ASize,
                              float AWrapWidth);

quint32 QtMeasureBits(float AValue)
{
  quint32 bits = 0;
  std::memcpy(&bits, &AValue, sizeof bits);
  return bits;
}

} // namespace

// A text longer than this is measured each time: the memo holds the texts it is keyed by, and
// long ones are neither repeated nor worth keeping alive.
constexpr qsizetype KQtMeasureMemoMaxUnits = 1024;

namespace {

// ---- Heights of single words ----
//
// Qt takes a line's height from the faces its glyphs come from (their ascent, descent and
// leading), never from the glyphs' own shapes. A word of printable ASCII without spaces whose
// every character the font's primary face holds is shaped in that face alone, so each such word
// has the height of one line of that face, as long as it fits the width. Mail has many words
// seen once (numbers, names, codes): each would be laid out by Qt only to read that height.
struct TQtWordLineProfile {
  bool Usable = false;   // the primary face holds every printable ASCII character
  double LineHeight = 0; // of one such word, at the reference size
  double MaxAdvance = 0; // the widest of those characters, at the reference size
};

inline bool QtPrintableWord(const QString &AText)
{
  if (AText.isEmpty() || AText.size() > KQtMeasureMemoMaxUnits)
    return false;
  for (const QChar c : AText)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
      return false;
  return true;
}

// Measurements lay out with design metrics and without Qt's layout cache: each text is laid out
// once here, and the measurer's own memos keep the answers.
void BeginMeasureLayout(QTextLayout &ALayout, QTextOption::WrapMode AWrap)
{
  QTextOption option;
  option.setWrapMode(AWrap);
  option.setUseDesignMetrics(true);
  ALayout.setTextOption(option);
  ALayout.setCacheEnabled(false);
  ALayout.beginLayout();
}

// The height of AText laid out on one line without wrapping, at the reference size; -1 when Qt
// gives no line or the text is wider than AWrap.
double QtSingleLineHeight(const QString &AText, const QFont &AFont, double AWrap)
{
  QTextLayout single(AText, AFont);
  BeginMeasureLayout(single, QTextOption::NoWrap);
  QTextLine line = single.createLine();
  double height = -1;
  if (line.isValid()) {
    line.setLineWidth(1.0e7);
    if (line.naturalTextWidth() <= AWrap)
      height = line.height();
  }
  single.endLayout();
  return height;
}

TQtWordLineProfile QtReadWordLineProfile(uint8_t AStyles, const QString &AFamily)
{
  TQtWordLineProfile profile;
  const QFont font = QtMeasureFont(AStyles, AFamily);
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid())
    return profile;
  QString all;
  for (char16_t u = 0x21; u < 0x7F; ++u)
    all += QChar(u);
  const QList<quint32> glyphs = raw.glyphIndexesForString(all);
  if (glyphs.size() != all.size() || glyphs.contains(0u))
    return profile;
  for (const QPointF &advance : raw.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics))
    profile.MaxAdvance = std::max(profile.MaxAdvance, std::fabs(advance.x()));
  profile.LineHeight = QtSingleLineHeight(QStringLiteral("x"), font, 1.0e7);
  profile.Usable = profile.LineHeight >= 0 && profile.MaxAdvance > 0 && std::isfinite(profile.MaxAdvance);
  return profile;
}

} // namespace

struct THtmlQtTextMeasurer::TMemo {
  mutable std::mutex Lock;
  QHash<TQtMeasureMemoKey, float> Young;
  QHash<TQtMeasureMemoKey, float> Old;
  QHash<QPair<QString, uint8_t>, TQtWordLineProfile> WordLines;

  TQtWordLineProfile WordLine(uint8_t AStyles, const QString &AFamily)
  {
    const QPair<QString, uint8_t> key(AFamily, AStyles);
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (const auto it = WordLines.constFind(key); it != WordLines.constEnd())
        return *it;
    }
    const TQtWordLineProfile profile = QtReadWordLineProfile(AStyles, AFamily);
    std::lock_guard<std::mutex> guard(Lock);
    if (WordLines.size() >= 1024)
      WordLines.clear();
    WordLines.insert(key, profile);
    return profile;
  }

  bool Find(const TQtMeasureMemoKey &AKey, float &AValue)
  {
    if (AKey.Text.size() > KQtMeasureMemoMaxUnits)
      return false;
    std::lock_guard<std::mutex> guard(Lock);
    if (const auto it = Young.constFind(AKey); it != Young.constEnd()) {
      AValue = *it;
      return true;
    }
    const auto it = Old.constFind(AKey);
    if (it == Old.constEnd())
      return false;
    AValue = *it;
    // Still in use: carried into the young generation so it outlives the next turn.
    StoreLocked(AKey, AValue);
    return true;
  }
  void Store(const TQtMeasureMemoKey &AKey, float AValue)
  {
    if (AKey.Text.size() > KQtMeasureMemoMaxUnits)
      return;
    std::lock_guard<std::mutex> guard(Lock);
    StoreLocked(AKey, AValue);
  }
  void StoreLocked(const TQtMeasureMemoKey &AKey, float AValue)
  {
    if (Young.size() >= KHtmlQtMeasureMemoGeneration) {
      Old = std::move(Young);
      Young = QHash<TQtMeasureMemoKey, float>();
    }
    Young.insert(AKey, AValue);
  }
};

namespace {

// One line of text laid out whole at the reference size: the pen advance in reference pixels.
// Qt sums the glyph advances as 26.6 fixed-point numbers, so the answer is a multiple of 1/64
// and sums and differences of such answers are exact in a double.
double QtLaidOutAdvance(const QString &AText, const QFont &AFont)
{
  QTextLayout layout(AText, AFont);
  BeginMeasureLayout(layout, QTextOption::NoWrap);
  QTextLine line = layout.createLine();
  double width = 0;
  if (line.isValid()) {
    line.setLineWidth(1.0e7);
    // The pen advance: a glyph at the end that reaches past its advance (an initial Arabic
    // letter, an italic f) does not widen the text; the next text starts at the advance.
    width = line.horizontalAdvance();
  }
  layout.endLayout();
  return width;
}

// ---- Texts measured in pieces cut at spaces ----
//
// Mail repeats its words far more than its texts. A text of Latin letters, digits and
// punctuation is laid out as the sum of its pieces between spaces when the font's shaping
// cannot reach across a space, or reaches across only by pair kerning: then the glyphs of a
// piece are those it has alone, and what a space run adds between two pieces is what it adds
// between the last character before it and the first after it, laid out as a text of their own.
// Whether that holds is read once per font from its layout tables (HarfBuzz collects the
// lookups Latin text can reach and the glyphs each one looks at); any doubt lays the text out
// whole.

// Units a piece may hold: printable ASCII, Latin-1 and Latin Extended-A/B without the soft
// hyphen. None of them is a mark, a right-to-left letter, an emoji or a control.
constexpr char16_t KQtPieceUnitEnd = 0x250;

inline bool QtPieceUnit(char16_t AUnit)
{
  return (AUnit >= 0x20 && AUnit <= 0x7E) || (AUnit >= 0xA0 && AUnit < KQtPieceUnitEnd && AUnit != 0xAD);
}

// Qt gives the characters of no script of their own (digits, punctuation, spaces) the script of
// a neighbouring letter; a piece or a bridge without a Latin letter would be shaped as another
// script than inside a Latin text.
bool QtLatinUnit(char16_t AUnit)
{
  static const std::array<bool, KQtPieceUnitEnd> latin = [] {
    std::array<bool, KQtPieceUnitEnd> table{};
    for (char16_t u = 0; u < KQtPieceUnitEnd; ++u)
      table[u] = QChar::script(char32_t(u)) == QChar::Script_Latin;
    return table;
  }();
  return AUnit < KQtPieceUnitEnd && latin[AUnit];
}

enum class TQtSpaceShapingKind : uint8_t { Whole, Free, Paired };

// What a font's shaping does with spaces. Free: nothing reaches across a space. Paired: only
// pair kerning does, and only characters with EdgeSafe set keep their own glyph at the end of a
// piece (no ligature or contextual substitution can take them).
struct TQtSpaceProfile {
  TQtSpaceShapingKind Kind = TQtSpaceShapingKind::Whole;
  std::array<bool, KQtPieceUnitEnd> EdgeSafe{};
};

// A layout lookup as its table lists it (extension lookups read through).
struct TQtLayoutLookup {
  uint16_t Type = 0;
  uint16_t Flags = 0;
  bool ClassContexts = false;   // a context subtable of classes (class 0 stands for any glyph)
  bool SecondAdjusted = false;  // a pair subtable that moves its second glyph too
  std::vector<uint16_t> Nested; // lookups its context rules apply
};

class TQtTableReader {
public:
  explicit TQtTableReader(const QByteArray &AData) : FData(AData) {}
  uint32_t U16(qsizetype AAt)
  {
    if (AAt < 0 || AAt + 2 > FData.size()) {
      FOk = false;
      return 0;
    }
    const auto *p = reinterpret_cast<const uchar *>(FData.constData()) + AAt;
    return uint32_t(p[0]) << 8 | p[1];
  }
  uint32_t U32(qsizetype AAt) { return U16(AAt) << 16 | U16(AAt + 2); }
  bool Ok() const { return FOk; }

private:
  const QByteArray &FData;
  bool FOk = true;
};

// The lookup records of a rule: APairs pairs of sequence index and lookup index at AAt.
void QtReadLookupRecords(TQtTableReader &AR, qsizetype AAt, uint32_t APairs, std::vector<uint16_t> &ANested)
{
  for (uint32_t k = 0; k < APairs && AR.Ok(); ++k)
    ANested.push_back(uint16_t(AR.U16(AAt + 4 * k + 2)));
}

// The lookups a context subtable of glyphs (format 1) or coverages (format 3) applies.
void QtReadNestedLookups(TQtTableReader &AR, qsizetype AAt, uint32_t AFormat, bool AChained,
                         std::vector<uint16_t> &ANested)
{
  if (AFormat == 3) {
    if (!AChained) {
      const uint32_t glyphs = AR.U16(AAt + 2), records = AR.U16(AAt + 4);
      QtReadLookupRecords(AR, AAt + 6 + 2 * glyphs, records, ANested);
      return;
    }
    qsizetype at = AAt + 2;
    for (int part = 0; part < 3 && AR.Ok(); ++part)
      at += 2 + 2 * qsizetype(AR.U16(at)); // backtrack, input and lookahead coverages
    QtReadLookupRecords(AR, at + 2, AR.U16(at), ANested);
    return;
  }
  const uint32_t sets = AR.U16(AAt + 4);
  for (uint32_t i = 0; i < sets && AR.Ok(); ++i) {
    const uint32_t setOffset = AR.U16(AAt + 6 + 2 * i);
    if (setOffset == 0)
      continue;
    const qsizetype set = AAt + setOffset;
    const uint32_t rules = AR.U16(set);
    for (uint32_t j = 0; j < rules && AR.Ok(); ++j) {
      const qsizetype rule = set + AR.U16(set + 2 + 2 * j);
      if (!AChained) {
        const uint32_t glyphs = AR.U16(rule), records = AR.U16(rule + 2);
        QtReadLookupRecords(AR, rule + 4 + 2 * (qsizetype(glyphs) - 1), records, ANested);
        continue;
      }
      qsizetype at = rule;
      at += 2 + 2 * qsizetype(AR.U16(at));                 // backtrack
      at += 2 + 2 * (qsizetype(AR.U16(at)) - 1);           // input after the first glyph
      at += 2 + 2 * qsizetype(AR.U16(at));                 // lookahead
      QtReadLookupRecords(AR, at + 2, AR.U16(at), ANested);
    }
  }
}

// The lookup list of a GSUB or GPOS table; false for a table this reading does not know (other
// versions, feature variations, damaged offsets).
bool QtReadLayoutLookups(const QByteArray &ATable, bool APositioning, std::vector<TQtLayoutLookup> &ALookups)
{
  ALookups.clear();
  if (ATable.isEmpty())
    return true;
  TQtTableReader r(ATable);
  if (r.U16(0) != 1)
    return false;
  // Feature variations swap lookups by conditions this reading does not follow.
  if (r.U16(2) >= 1 && r.U32(10) != 0)
    return false;
  const qsizetype list = r.U16(8);
  const uint32_t count = r.U16(list);
  const uint16_t extension = APositioning ? 9 : 7;
  for (uint32_t i = 0; i < count && r.Ok(); ++i) {
    const qsizetype lookup = list + r.U16(list + 2 + 2 * i);
    TQtLayoutLookup info;
    info.Type = uint16_t(r.U16(lookup));
    info.Flags = uint16_t(r.U16(lookup + 2));
    const uint32_t subtables = r.U16(lookup + 4);
    for (uint32_t j = 0; j < subtables && r.Ok(); ++j) {
      qsizetype at = lookup + r.U16(lookup + 6 + 2 * j);
      uint16_t type = info.Type;
      if (type == extension) {
        type = uint16_t(r.U16(at + 2));
        at += r.U32(at + 4);
        if (j == 0)
          info.Type = type;
        else if (type != info.Type)
          return false;
      }
      const uint32_t format = r.U16(at);
      const bool context = APositioning ? (type == 7 || type == 8) : (type == 5 || type == 6);
      if (context && format == 2)
        info.ClassContexts = true;
      if (context && (format == 1 || format == 3))
        QtReadNestedLookups(r, at, format, type == 6 || type == 8, info.Nested);
      if (APositioning && type == 2 && r.U16(at + 6) != 0)
        info.SecondAdjusted = true;
    }
    ALookups.push_back(info);
  }
  return r.Ok();
}

// The old kerning table, applied when the positioning table has no kerning feature: pairs of
// glyphs, each pair's value shared out between the two whatever stands around them. Only its
// horizontal pair lists (format 0) are understood; APairs tells whether it kerns at all.
bool QtReadKernTable(const QByteArray &ATable, bool &APairs)
{
  APairs = false;
  if (ATable.isEmpty())
    return true;
  TQtTableReader r(ATable);
  if (r.U16(0) != 0)
    return false;
  const uint32_t tables = r.U16(2);
  qsizetype at = 4;
  for (uint32_t i = 0; i < tables && r.Ok(); ++i) {
    const uint32_t length = r.U16(at + 2), coverage = r.U16(at + 4);
    // Format 0, horizontal, neither minimum values nor cross-stream.
    if ((coverage >> 8) != 0 || (coverage & 0x7) != 0x1 || length < 6)
      return false;
    APairs = APairs || r.U16(at + 6) > 0;
    at += length;
  }
  return r.Ok();
}

hb_blob_t *QtHarfBuzzTable(hb_face_t *, hb_tag_t ATag, void *AFont)
{
  char name[5] = {};
  hb_tag_to_string(ATag, name);
  auto *bytes = new QByteArray(static_cast<const QRawFont *>(AFont)->fontTable(name));
  if (bytes->isEmpty()) {
    delete bytes;
    return nullptr;
  }
  return hb_blob_create(bytes->constData(), uint(bytes->size()), HB_MEMORY_MODE_READONLY, bytes,
                        [](void *ABytes) { delete static_cast<QByteArray *>(ABytes); });
}

// The facts about one table's lookups that Latin text can reach (every language and feature of
// the Latin and default scripts, and the lookups those call).
struct TQtTableFacts {
  bool Whole = false;          // something reaches across a space in a way not modelled
  bool Pairs = false;          // pair kerning present
  bool Contexts = false;       // contextual positioning present
};

TQtTableFacts QtReadTableFacts(hb_face_t *AFace, hb_tag_t ATable, const std::vector<TQtLayoutLookup> &ALookups,
                               hb_codepoint_t ASpace, hb_set_t *AUnsafe)
{
  TQtTableFacts facts;
  const bool positioning = ATable == HB_OT_TAG_GPOS;
  const hb_tag_t scripts[] = {HB_TAG('l', 'a', 't', 'n'), HB_TAG('D', 'F', 'L', 'T'), HB_TAG('d', 'f', 'l', 't'),
                              HB_TAG_NONE};
  hb_set_t *lookups = hb_set_create();
  hb_ot_layout_collect_lookups(AFace, ATable, scripts, nullptr, nullptr, lookups);
  // With the lookups their contexts apply, and those theirs.
  for (std::vector<hb_codepoint_t> pending(1, HB_SET_VALUE_INVALID); !pending.empty();) {
    pending.clear();
    hb_codepoint_t at = HB_SET_VALUE_INVALID;
    while (hb_set_next(lookups, &at))
      if (at < ALookups.size())
        for (const uint16_t nested : ALookups[at].Nested)
          if (!hb_set_has(lookups, nested))
            pending.push_back(nested);
    for (const hb_codepoint_t nested : pending)
      hb_set_add(lookups, nested);
  }
  hb_set_t *before = hb_set_create(), *input = hb_set_create(), *after = hb_set_create(), *output = hb_set_create();
  hb_codepoint_t index = HB_SET_VALUE_INVALID;
  while (!facts.Whole && hb_set_next(lookups, &index)) {
    if (index >= ALookups.size()) {
      facts.Whole = true;
      break;
    }
    const TQtLayoutLookup &info = ALookups[index];
      // A lookup that skips base glyphs could step over a space; class contexts may match any glyph.
    if ((info.Flags & 0x0002) != 0 || info.ClassContexts) {
      facts.Whole = true;
      break;
    }
    for (hb_set_t *set : {before, input, after, output})
      hb_set_clear(set);
    hb_ot_layout_lookup_collect_glyphs(AFace, ATable, index, before, input, after, output);
    const bool space = hb_set_has(before, ASpace) || hb_set_has(input, ASpace) || hb_set_has(after, ASpace) ||
                       hb_set_has(output, ASpace);
    if (!positioning) {
      switch (info.Type) {
      case 1: case 2: case 3:  // one glyph for another, whatever stands beside it
        break;
      case 4: case 5: case 6: case 8:  // ligatures and contexts
        facts.Whole = space;
        hb_set_union(AUnsafe, input);
        break;
      default:
        facts.Whole = true;
      }
    } else {
      switch (info.Type) {
      case 1:  // one glyph's own adjustment
      case 4: case 5: case 6:  // marks move, advances stay
        break;
      case 2:
        facts.Pairs = true;
        facts.Whole = info.SecondAdjusted;
        break;
      case 3:
        facts.Whole = space;
        break;
      case 7: case 8:
        facts.Contexts = true;
        facts.Whole = space;
        break;
      default:
        facts.Whole = true;
      }
    }
  }
  for (hb_set_t *set : {before, input, after, output, lookups})
    hb_set_destroy(set);
  return facts;
}

TQtSpaceProfile QtReadSpaceProfile(const QFont &AFont)
{
  TQtSpaceProfile profile;
  const QRawFont raw = QRawFont::fromFont(AFont);
  if (!raw.isValid())
    return profile;
  // Tables whose shaping this reading does not follow.
  for (const char *table : {"morx", "mort", "kerx"})
    if (!raw.fontTable(table).isEmpty())
      return profile;
  bool kernPairs = false;
  if (!QtReadKernTable(raw.fontTable("kern"), kernPairs))
    return profile;
  const QList<quint32> spaces = raw.glyphIndexesForString(QStringLiteral(" "));
  if (spaces.size() != 1 || spaces[0] == 0)
    return profile;
  const hb_codepoint_t space = spaces[0];
  std::vector<TQtLayoutLookup> substitutions, positionings;
  if (!QtReadLayoutLookups(raw.fontTable("GSUB"), false, substitutions) ||
      !QtReadLayoutLookups(raw.fontTable("GPOS"), true, positionings))
    return profile;
  hb_face_t *face = hb_face_create_for_tables(QtHarfBuzzTable, new QRawFont(raw),
                                              [](void *AFontCopy) { delete static_cast<QRawFont *>(AFontCopy); });
  const unsigned glyphs = hb_face_get_glyph_count(face);
  hb_set_t *unsafe = hb_set_create();
  const TQtTableFacts sub = QtReadTableFacts(face, HB_OT_TAG_GSUB, substitutions, space, unsafe);
  const TQtTableFacts pos =
      sub.Whole ? TQtTableFacts{true} : QtReadTableFacts(face, HB_OT_TAG_GPOS, positionings, space, unsafe);
  // Pair kerning reached through a context could kern a piece's last glyph with the space only
  // after certain glyphs.
  const bool pairs = pos.Pairs || kernPairs;
  if (!sub.Whole && !pos.Whole && !(pairs && pos.Contexts) && glyphs > 0) {
    profile.Kind = pairs ? TQtSpaceShapingKind::Paired : TQtSpaceShapingKind::Free;
    for (char16_t u = 0x20; u < KQtPieceUnitEnd; ++u) {
      if (!QtPieceUnit(u) || u == u' ')
        continue;
      if (profile.Kind == TQtSpaceShapingKind::Free) {
        profile.EdgeSafe[u] = true;
        continue;
      }
      const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(u)));
      profile.EdgeSafe[u] = g.size() == 1 && g[0] != 0 && g[0] != space && !hb_set_has(unsafe, g[0]);
    }
  }
  hb_set_destroy(unsafe);
  hb_face_destroy(face);
  return profile;
}

} // namespace

// Profiles per family and styles, and the reference advances of pieces and bridges per family
// and styles (a piece measures the same at every size), two generations like the answers.
struct THtmlQtTextMeasurer::TPieces {
  struct TKey {
    QString Text;
    QString Family;
    uint8_t Styles = 0;
    bool operator==(const TKey &) const = default;
  };
  friend size_t qHash(const TKey &AKey, size_t ASeed = 0) { return qHashMulti(ASeed, AKey.Text, AKey.Family, AKey.Styles); }

  std::mutex Lock;
  QHash<TKey, std::shared_ptr<const TQtSpaceProfile>> Profiles;
  QHash<TKey, double> Young;
  QHash<TKey, double> Old;

  std::shared_ptr<const TQtSpaceProfile> Profile(uint8_t AStyles, const QString &AFamily)
  {
    const TKey key{QString(), AFamily, AStyles};
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (const auto it = Profiles.constFind(key); it != Profiles.constEnd())
        return *it;
    }
    auto profile = std::make_shared<const TQtSpaceProfile>(QtReadSpaceProfile(QtMeasureFont(AStyles, AFamily)));
    std::lock_guard<std::mutex> guard(Lock);
    if (Profiles.size() >= 1024)
      Profiles.clear();
    Profiles.insert(key, profile);
    return profile;
  }

  double Advance(const QString &AText, uint8_t AStyles, const QString &AFamily)
  {
    const TKey key{AText, AFamily, AStyles};
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (const auto it = Young.constFind(key); it != Young.constEnd())
        return *it;
      if (const auto it = Old.constFind(key); it != Old.constEnd()) {
        const double value = *it;
        StoreLocked(key, value);
        return value;
      }
    }
    const double value = QtLaidOutAdvance(AText, QtMeasureFont(AStyles, AFamily));
    std::lock_guard<std::mutex> guard(Lock);
    StoreLocked(key, value);
    return value;
  }

  void StoreLocked(const TKey &AKey, double AValue)
  {
    if (Young.size() >= KHtmlQtMeasureMemoGeneration) {
      Old = std::move(Young);
      Young = QHash<TKey, double>();
    }
    Young.insert(AKey, AValue);
  }

  // The advance of AText as the sum of its pieces and bridges; false when the text is to be laid
  // out whole (not a text of piece units, no space to cut at, or the font's shaping in doubt).
  bool SplitAdvance(const QString &AText, uint8_t AStyles, const QString &AFamily, double &AAdvance)
  {
    const qsizetype n = AText.size();
    if (n < 2 || n > KQtMeasureMemoMaxUnits)
      return false;
    const char16_t *u = reinterpret_cast<const char16_t *>(AText.constData());
    bool spaces = false, latinText = false;
    for (qsizetype i = 0; i < n; ++i) {
      if (!QtPieceUnit(u[i]))
        return false;
      spaces = spaces || u[i] == u' ';
      latinText = latinText || QtLatinUnit(u[i]);
    }
    if (!spaces)
      return false;
    // Words: maximal runs without spaces, as [from, to).
    std::vector<std::pair<qsizetype, qsizetype>> words;
    for (qsizetype i = 0; i < n;) {
      if (u[i] == u' ') {
        ++i;
        continue;
      }
      const qsizetype from = i;
      while (i < n && u[i] != u' ')
        ++i;
      words.emplace_back(from, i);
    }
    if (words.empty())
      return false;
    const std::shared_ptr<const TQtSpaceProfile> profile = Profile(AStyles, AFamily);
    if (profile->Kind == TQtSpaceShapingKind::Whole)
      return false;
    const std::array<bool, KQtPieceUnitEnd> &edgeSafe = profile->EdgeSafe;
    const auto safe = [&edgeSafe](char16_t AUnit) { return edgeSafe[AUnit]; };
    const auto latinOrNone = [latinText](char16_t AUnit) { return !latinText || QtLatinUnit(AUnit); };
    // Cut k lies between word k and word k + 1.
    const size_t gaps = words.size() - 1;
    std::vector<char> cut(gaps, 0);
    for (size_t k = 0; k < gaps; ++k) {
      const char16_t last = u[words[k].second - 1], first = u[words[k + 1].first];
      cut[k] = safe(last) && safe(first) && (latinOrNone(last) || latinOrNone(first));
    }
    const char16_t head = u[words.front().first], tail = u[words.back().second - 1];
    const bool lead = words.front().first > 0 && safe(head) && latinOrNone(head);
    const bool trail = words.back().second < n && safe(tail) && latinOrNone(tail);
    // In a Latin text every piece keeps a Latin letter: a piece without one joins a neighbour.
    if (latinText) {
      for (bool changed = true; changed;) {
        changed = false;
        size_t first = 0;
        for (size_t k = 0; k <= gaps && !changed; ++k) {
          if (k < gaps && !cut[k])
            continue;
          // The piece of words first..k.
          bool latin = false;
          for (size_t w = first; w <= k && !latin; ++w)
            for (qsizetype i = words[w].first; i < words[w].second && !latin; ++i)
              latin = QtLatinUnit(u[i]);
          if (!latin) {
            if (k < gaps)
              cut[k] = 0;
            else if (first > 0)
              cut[first - 1] = 0;
            changed = true;
          }
          first = k + 1;
        }
      }
    }
    if (!lead && !trail && std::find(cut.begin(), cut.end(), 1) == cut.end())
      return false;
    const auto advance = [&](qsizetype AFrom, qsizetype ATo) {
      return Advance(AText.mid(AFrom, ATo - AFrom), AStyles, AFamily);
    };
    const auto unit = [&](char16_t AUnit) { return Advance(QString(QChar(AUnit)), AStyles, AFamily); };
    double total = 0;
    qsizetype pieceFrom = lead ? words.front().first : 0;
    for (size_t k = 0; k <= gaps; ++k) {
      if (k < gaps && !cut[k])
        continue;
      const qsizetype pieceTo = k < gaps ? words[k].second : (trail ? words.back().second : n);
      total += advance(pieceFrom, pieceTo);
      if (k < gaps) {
        // The bridge: the last character, the spaces, the first character after them.
        const qsizetype from = words[k].second - 1, to = words[k + 1].first + 1;
        total += advance(from, to) - unit(u[from]) - unit(u[to - 1]);
        pieceFrom = words[k + 1].first;
      }
    }
    if (lead)
      total += advance(0, words.front().first + 1) - unit(head);
    if (trail)
      total += advance(words.back().second - 1, n) - unit(tail);
    AAdvance = total;
    return true;
  }
};

THtmlQtTextMeasurer::THtmlQtTextMeasurer() : FMemo(std::make_unique<TMemo>()), FPieces(std::make_unique<TPieces>())
{
  if (!HasHtmlFontAvailabilityFunction())
    InstallHtmlQtFontAvailability();
}

THtmlQtTextMeasurer::~THtmlQtTextMeasurer() = default;

qsizetype THtmlQtTextMeasurer::MemoizedCount() const
{
  std::lock_guard<std::mutex> guard(FMemo->Lock);
  return FMemo->Young.size() + FMemo->Old.size();
}

float THtmlQtTextMeasurer::RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx)
{
  const double size = QtMeasureSize(ASizePx);
  if (AText.isEmpty() || size <= 0)
    return 0;
  const TQtMeasureMemoKey key{AText, AFamily, QtMeasureBits(ASizePx), 0, AStyles, false};
  float known = 0;
  if (FMemo->Find(key, known))
    return known;
  // A text that is not cut is laid out whole, through the pieces' memo: a word measured on its
  // own is often a piece of a text measured before (or after), and at other sizes.
  double width = 0;
  if (!FPieces->SplitAdvance(AText, AStyles, AFamily, width))
    width = AText.size() <= KQtMeasureMemoMaxUnits
                ? FPieces->Advance(AText, AStyles, AFamily)
                : QtLaidOutAdvance(AText, QtMeasureFont(AStyles, AFamily));
  const float result = QtMeasureResult(width * size / KQtMeasureReferencePx);
  FMemo->Store(key, result);
  return result;
}

float THtmlQtTextMeasurer::RawTextWidthLaidOut(const QString &AText, uint8_t AStyles, const QString &AFamily,
                                               float ASizePx)
{
  const double size = QtMeasureSize(ASizePx);
  if (AText.isEmpty() || size <= 0)
    return 0;
  return QtMeasureResult(QtLaidOutAdvance(AText, QtMeasureFont(AStyles, AFamily)) * size / KQtMeasureReferencePx);
}

float THtmlQtTextMeasurer::RawTextHeightLaidOut(const QString &AText, uint8_t AStyles, const QString &AFamily,
                                                float ASizePx, float AWrapWidth)
{
  const double size = QtMeasureSize(ASizePx);
  if (AText.isEmpty() || size <= 0)
    return 0;
  return QtMeasureHeightUncached(AText, AStyles, AFamily, size, AWrapWidth);
}

QString THtmlQtTextMeasurer::SpaceShapingKind(uint8_t AStyles, const QString &AFamily)
{
  switch (FPieces->Profile(AStyles, AFamily)->Kind) {
  case TQtSpaceShapingKind::Free:
    return QStringLiteral("free");
  case TQtSpaceShapingKind::Paired:
    return QStringLiteral("paired");
  case TQtSpaceShapingKind::Whole:
    break;
  }
  return QStringLiteral("whole");
}

float THtmlQtTextMeasurer::RawTextHeight(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx,
                                         float AWrapWidth)
{
  const double size = QtMeasureSize(ASizePx);
  if (AText.isEmpty() || size <= 0)
    return 0;
  if (QtPrintableWord(AText)) {
    const double scale = KQtMeasureReferencePx / size;
    const double wrap = (std::isfinite(AWrapWidth) && AWrapWidth > 0 ? double(AWrapWidth) : 0.0) * scale;
    const TQtWordLineProfile profile = FMemo->WordLine(AStyles, AFamily);
    // Twice the widest character for each one: no kerning makes a word that much wider, so it
    // is sure to fit on its line.
    if (profile.Usable && double(AText.size()) * profile.MaxAdvance * 2.0 + 1.0 <= wrap)
      return QtMeasureResult(std::min(profile.LineHeight, double(KHtmlMaxTextHeightPx) * scale) / scale);
  }
  const TQtMeasureMemoKey key{AText, AFamily, QtMeasureBits(ASizePx), QtMeasureBits(AWrapWidth), AStyles, true};
  float known = 0;
  if (FMemo->Find(key, known))
    return known;
  const float result = QtMeasureHeightUncached(AText, AStyles, AFamily, size, AWrapWidth);
  FMemo->Store(key, result);
  return result;
}

namespace {

float QtMeasureHeightUncached(const QString &AText, uint8_t AStyles, const QString &AFamily, double ASize,
                              float AWrapWidth)
{
  const double scale = KQtMeasureReferencePx / ASize;
  const double wrap = (std::isfinite(AWrapWidth) && AWrapWidth > 0 ? double(AWrapWidth) : 0.0) * scale;
  const double limit = double(KHtmlMaxTextHeightPx) * scale;
  const QFont font = QtMeasureFont(AStyles, AFamily);
  // A text without line breaks that fits the width is one line: laid out without wrapping, which
  // spares Qt the line-break analysis of every character.
  bool breaks = false;
  for (const QChar c : AText)
    breaks = breaks || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
  if (!breaks) {
    const double height = QtSingleLineHeight(AText, font, wrap);
    if (height >= 0)
      return QtMeasureResult(std::min(height, limit) / scale);
  }
  QTextLayout layout(AText, font);
  BeginMeasureLayout(layout, QTextOption::WrapAtWordBoundaryOrAnywhere);
  double height = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(std::max(wrap, 1.0));
    height += line.height();
    // Lines beyond the height limit are never shown; stop laying them out.
    if (height > limit)
      break;
  }
  layout.endLayout();
  return QtMeasureResult(std::min(height, limit) / scale);
}

} // namespace

void THtmlQtTextMeasurer::RawPrefixWidths(const QString &AText, uint8_t AStyles, const QString &AFamily,
                                          float ASizePx, int ADirection, std::vector<float> &AWidths)
{
  AWidths.clear();
  const QStringList clusters = SplitGraphemeClusters(AText);
  AWidths.reserve(size_t(clusters.size()));
  const double size = QtMeasureSize(ASizePx);
  if (size <= 0) {
    AWidths.assign(size_t(clusters.size()), 0.0f);
    return;
  }
  const QFont font = QtMeasureFont(AStyles, AFamily);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  option.setTextDirection(ADirection == 2 ? Qt::RightToLeft : Qt::LeftToRight);
  // Qt's caret lookup walks the line from its start, so a long token is laid out in chunks of
  // about KQtPrefixChunkUnits code units cut at cluster ends: linear overall, and only the
  // kerning or joining across a cut is lost.
  constexpr qsizetype KQtPrefixChunkUnits = 1024;
  double offset = 0;
  qsizetype next = 0;
  while (next < clusters.size()) {
    qsizetype last = next;
    QString chunk = clusters[last++];
    while (last < clusters.size() && chunk.size() + clusters[last].size() <= KQtPrefixChunkUnits)
      chunk += clusters[last++];
    QTextLayout layout(chunk, font);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
      line.setLineWidth(1.0e7);
    layout.endLayout();
    // A run has one direction, so the distance of a cluster end from the start of the chunk is
    // the width of the chunk up to it, on either side.
    const double start = line.isValid() ? line.cursorToX(0) : 0.0;
    int end = 0;
    double x = 0;
    for (qsizetype i = next; i < last; ++i) {
      end += int(clusters[i].size());
      x = line.isValid() ? std::fabs(line.cursorToX(end) - start) : 0.0;
      AWidths.push_back(QtMeasureResult((offset + x) * size / KQtMeasureReferencePx));
    }
    offset += x;
    next = last;
  }
}

namespace {

// True when fontconfig holds a face with the family name, ignoring case (a face may carry
// several names: "DejaVu Sans" and "DejaVu Sans Light"). Qt adds application fonts to
// fontconfig, so they count too. fontconfig's listing also matches names that differ in blanks;
// the names of the faces found are compared whole.
bool QtMeasureFontconfigHasFamily(const QString &AName)
{
  const QByteArray utf8 = AName.toUtf8();
  FcPattern *pattern = FcPatternCreate();
  FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  bool found = false;
  if (pattern && objects && FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(utf8.constData()))) {
    if (FcFontSet *set = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < set->nfont && !found; ++i) {
        FcChar8 *value = nullptr;
        for (int n = 0; !found && FcPatternGetString(set->fonts[i], FC_FAMILY, n, &value) == FcResultMatch; ++n)
          found = QString::fromUtf8(reinterpret_cast<const char *>(value)).trimmed().compare(AName, Qt::CaseInsensitive) == 0;
      }
      FcFontSetDestroy(set);
    }
  }
  if (objects)
    FcObjectSetDestroy(objects);
  if (pattern)
    FcPatternDestroy(pattern);
  return found;
}

// A charset of the sample's code points (null for an empty sample).
FcCharSet *QtMeasureCharSet(const QString &ASample)
{
  FcCharSet *set = FcCharSetCreate();
  if (!set)
    return nullptr;
  for (const char32_t cp : ASample.toUcs4())
    FcCharSetAddChar(set, FcChar32(cp));
  if (FcCharSetCount(set) == 0) {
    FcCharSetDestroy(set);
    return nullptr;
  }
  return set;
}

// Whether a face of the installed family covers every code point of the charset.
bool QtMeasureFamilyCovers(const QString &AFamily, FcCharSet *ACharSet)
{
  const QByteArray utf8 = AFamily.toUtf8();
  FcPattern *pattern = FcPatternCreate();
  FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
  bool covers = false;
  if (pattern && objects && FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(utf8.constData()))) {
    if (FcFontSet *set = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < set->nfont && !covers; ++i) {
        FcCharSet *chars = nullptr;
        covers = FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch && chars &&
                 FcCharSetIsSubset(ACharSet, chars);
      }
      FcFontSetDestroy(set);
    }
  }
  if (objects)
    FcObjectSetDestroy(objects);
  if (pattern)
    FcPatternDestroy(pattern);
  return covers;
}

} // namespace

QString HtmlQtScriptFontFamily(const QStringList &ACandidates, const QString &ASample)
{
  FcCharSet *sample = QtMeasureCharSet(ASample);
  if (!sample)
    return {};
  QString found;
  // A candidate counts with the face it maps to here.
  for (const QString &candidate : ACandidates) {
    if (!HtmlQtFontFamilyAvailable(candidate))
      continue;
    const QString local = QtMeasureFontconfigHasFamily(candidate) ? candidate : FontFamilyFor(candidate);
    if (QtMeasureFamilyCovers(local, sample)) {
      found = candidate;
      break;
    }
  }
  if (found.isEmpty()) {
    // fontconfig's order for a sans-serif face with these characters; the first that has them all.
    FcPattern *pattern = FcPatternCreate();
    if (pattern) {
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>("sans-serif"));
      FcPatternAddCharSet(pattern, FC_CHARSET, sample);
      FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      if (FcFontSet *set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
        for (int i = 0; i < set->nfont && found.isEmpty(); ++i) {
          FcCharSet *chars = nullptr;
          FcChar8 *family = nullptr;
          if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch && chars &&
              FcCharSetIsSubset(sample, chars) &&
              FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
            found = QString::fromUtf8(reinterpret_cast<const char *>(family)).trimmed();
        }
        FcFontSetDestroy(set);
      }
      FcPatternDestroy(pattern);
    }
  }
  FcCharSetDestroy(sample);
  return found;
}

bool HtmlQtFontFamilyAvailable(const QString &AFamily)
{
  const QString name = AFamily.trimmed();
  if (name.isEmpty())
    return false;
  if (QtMeasureFontconfigHasFamily(name))
    return true;
  // The alias table answers with its first installed candidate, or its first candidate when
  // none is installed; only an installed answer makes the name available.
  return HasFontAlias(name) && QtMeasureFontconfigHasFamily(FontFamilyFor(name));
}

void InstallHtmlQtFontAvailability()
{
  SetHtmlFontAvailabilityFunction(&HtmlQtFontFamilyAvailable);
  SetHtmlScriptFontFunction(&HtmlQtScriptFontFamily);
}

void InstallHtmlQtTextMeasurer()
{
  InstallHtmlQtFontAvailability();
  SetHtmlRawTextMeasurer(std::make_shared<THtmlQtTextMeasurer>());
}

THtmlQtTextMeasurerUse EnsureHtmlQtTextMeasurer()
{
  THtmlQtTextMeasurerUse use;
  if (HtmlRawTextMeasurer() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return use;
  use.Availability = !HasHtmlFontAvailabilityFunction();
  // The measurer installs the availability lookup itself when none is installed.
  use.Measurer = std::make_shared<THtmlQtTextMeasurer>();
  SetHtmlRawTextMeasurer(use.Measurer);
  return use;
}

void ReleaseHtmlQtTextMeasurer(THtmlQtTextMeasurerUse &AUse)
{
  if (AUse.Measurer && HtmlRawTextMeasurer() == AUse.Measurer) {
    SetHtmlRawTextMeasurer(nullptr);
    if (AUse.Availability) {
      // Taken back only while it is still the Qt lookup; one installed since then is put back.
      THtmlFontAvailabilityFunction previous = SetHtmlFontAvailabilityFunction(nullptr);
      using TLookup = bool (*)(const QString &);
      const TLookup *target = previous.target<TLookup>();
      if (!target || *target != &HtmlQtFontFamilyAvailable)
        SetHtmlFontAvailabilityFunction(std::move(previous));
    }
  }
  AUse = THtmlQtTextMeasurerUse();
}

} // namespace kivHtml
