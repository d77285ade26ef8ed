#include "html/text/kivHtml.TextMeasureQt.h"

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "platform/fonts/FontAliases.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>
#include <QTextLayout>
#include <QTextLine>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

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

struct THtmlQtTextMeasurer::TMemo {
  mutable std::mutex Lock;
  QHash<TQtMeasureMemoKey, float> Young;
  QHash<TQtMeasureMemoKey, float> Old;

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

THtmlQtTextMeasurer::THtmlQtTextMeasurer() : FMemo(std::make_unique<TMemo>())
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
  QTextLayout layout(AText, QtMeasureFont(AStyles, AFamily));
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.setCacheEnabled(false);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  double width = 0;
  if (line.isValid()) {
    line.setLineWidth(1.0e7);
    // The pen advance: a glyph at the end that reaches past its advance (an initial Arabic
    // letter, an italic f) does not widen the text; the next text starts at the advance.
    width = line.horizontalAdvance();
  }
  layout.endLayout();
  const float result = QtMeasureResult(width * size / KQtMeasureReferencePx);
  FMemo->Store(key, result);
  return result;
}

float THtmlQtTextMeasurer::RawTextHeight(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx,
                                         float AWrapWidth)
{
  const double size = QtMeasureSize(ASizePx);
  if (AText.isEmpty() || size <= 0)
    return 0;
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
    QTextLayout single(AText, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    single.setTextOption(option);
    single.setCacheEnabled(false);
    single.beginLayout();
    QTextLine line = single.createLine();
    double height = -1;
    if (line.isValid()) {
      line.setLineWidth(1.0e7);
      if (line.naturalTextWidth() <= wrap)
        height = line.height();
    }
    single.endLayout();
    if (height >= 0)
      return QtMeasureResult(std::min(height, limit) / scale);
  }
  QTextLayout layout(AText, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.setCacheEnabled(false);
  layout.beginLayout();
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

} // namespace kivHtml
