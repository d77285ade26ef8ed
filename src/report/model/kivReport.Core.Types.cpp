/*
 * Converts the report model's values between their in-memory form and the text documents hold, and
 * recognises paper formats, image data, names and time stamps. Enumerations with stored keys have
 * constant tables, and a few templates look them up in both directions. A row number equals the
 * enumerator's value, except for border sides, which are bit flags and take an extra step to reach
 * their row. Conversions from text report failure through their result, so callers must check it
 * even where a default is left in the output argument.
 */
#include "report/model/kivReport.Core.Types.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QDateTime>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstdlib>

namespace kivReport {

TkrLength KrMmToLength(double AMm)
{
  // The default rounding mode of the processor is to nearest, ties to even.
  return static_cast<TkrLength>(std::nearbyint(AMm * 1000.0));
}

double KrLengthToMm(TkrLength ALength) { return static_cast<double>(ALength) / 1000.0; }

// One inch is 25400 micrometres or 72 points, so an A4 width of 210000 gives 15120000 / 25400,
// about 595.28 points. The product is formed unsigned because signed overflow would be undefined
// behaviour.
double KrLengthToPt(TkrLength ALength)
{
  // Wrapping product as the 64-bit multiplication does; lengths never come near the limit.
  const auto product = static_cast<int64_t>(static_cast<uint64_t>(ALength) * 72u);
  return static_cast<double>(product) / 25400.0;
}

// Pads to eight digits so that a zero or small alpha keeps its place: 0x000000FF becomes
// "#000000FF", the only length KrTryTextToColor accepts.
QString KrColorToText(TkrColor AColor)
{
  return QStringLiteral("#") + QStringLiteral("%1").arg(AColor, 8, 16, QLatin1Char('0')).toUpper();
}

bool KrTryTextToColor(const QString &AText, TkrColor &AColor)
{
  // Set before any check, so every failing return below leaves opaque black and never a half-read
  // colour.
  AColor = 0xFF000000u;
  if (AText.size() != 9 || AText.at(0) != QLatin1Char('#'))
    return false;
  uint32_t value = 0;
  for (int i = 1; i < 9; ++i) {
    const char16_t c = AText.at(i).unicode();
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return false;
    // Each digit pushes the earlier ones up by four bits: "80" gives 8, then 0x80. Eight digits
    // fill the 32 bits exactly, so none is shifted out.
    value = (value << 4) | uint32_t(digit);
  }
  AColor = value;
  return true;
}

bool KrSameKey(const QString &A, const QString &B) { return SameText(A, B); }

namespace {

// One row of an enumeration table. Key is the text stored in documents, so changing it makes
// existing ones unreadable for that value; Caption is only for display. Both are UTF-8.
struct TEnumEntry {
  const char *Key;
  const char *Caption;
};

// Rows must stand in the order of TkrBandKind, since the enumerator's number is the index. The
// same holds for the tables up to ImageModes. A declared size larger than the number of rows still
// compiles and leaves null entries at the end.
constexpr std::array<TEnumEntry, 10> BandKinds{{{"reportTitle", "Reportkopf"},
                                                {"pageHeader", "Seitenkopf"},
                                                {"groupHeader", "Gruppenkopf"},
                                                {"masterData", "Daten"},
                                                {"detailHeader", "Detailkopf"},
                                                {"detailData", "Detaildaten"},
                                                {"detailFooter", "Detailfuß"},
                                                {"groupFooter", "Gruppenfuß"},
                                                {"pageFooter", "Seitenfuß"},
                                                {"reportSummary", "Reportfuß"}}};
constexpr std::array<TEnumEntry, 4> HAligns{
    {{"left", "Links"}, {"center", "Zentriert"}, {"right", "Rechts"}, {"justify", "Blocksatz"}}};
constexpr std::array<TEnumEntry, 3> VAligns{{{"top", "Oben"}, {"center", "Mitte"}, {"bottom", "Unten"}}};
constexpr std::array<TEnumEntry, 2> Orientations{{{"portrait", "Hochformat"}, {"landscape", "Querformat"}}};
constexpr std::array<TEnumEntry, 4> LineStyles{{{"solid", "Durchgezogen"},
                                                {"dash", "Gestrichelt"},
                                                {"dot", "Gepunktet"},
                                                {"dashDot", "Strich-Punkt"}}};
constexpr std::array<TEnumEntry, 3> ImageModes{{{"stretch", "Strecken"},
                                                {"fit", "Einpassen (Seitenverhältnis)"},
                                                {"center", "Mittig, Originalgröße"}}};
// Rows follow SideIndex and AllSides, not the flag values 1, 2, 4 and 8; the three must change
// together.
constexpr std::array<TEnumEntry, 4> BorderSides{
    {{"left", "Links"}, {"top", "Oben"}, {"right", "Rechts"}, {"bottom", "Unten"}}};

// A number outside the table, as from a cast integer, gives an empty string instead of reading
// past the end.
template <std::size_t N> QString KeyAt(const std::array<TEnumEntry, N> &ATable, int AIndex)
{
  return (AIndex >= 0 && AIndex < int(N)) ? QString::fromUtf8(ATable[AIndex].Key) : QString();
}
template <std::size_t N> QString CaptionAt(const std::array<TEnumEntry, N> &ATable, int AIndex)
{
  return (AIndex >= 0 && AIndex < int(N)) ? QString::fromUtf8(ATable[AIndex].Caption) : QString();
}
// Compares without regard to ASCII case and returns the first matching row, or -1.
template <std::size_t N> int IndexOfKey(const std::array<TEnumEntry, N> &ATable, const QString &AKey)
{
  for (int i = 0; i < int(N); ++i)
    if (SameText(AKey, QString::fromUtf8(ATable[i].Key)))
      return i;
  return -1;
}
// Turns the row number straight into the enumerator, which works only while E counts up from 0
// without gaps. AValue is assigned in either case: with VAligns, "Bottom" gives row 2, vaBottom
// and true, while an unknown key gives AFallback and false.
template <typename E, std::size_t N>
bool TryFromKey(const std::array<TEnumEntry, N> &ATable, const QString &AKey, E &AValue, E AFallback)
{
  const int i = IndexOfKey(ATable, AKey);
  AValue = i < 0 ? AFallback : static_cast<E>(i);
  return i >= 0;
}

// Maps a single flag to its table row, for example bsRight with value 4 to row 2. Using the flag
// value itself as an index would miss the row.
int SideIndex(TkrBorderSide ASide)
{
  switch (ASide) {
  case TkrBorderSide::bsLeft: return 0;
  case TkrBorderSide::bsTop: return 1;
  case TkrBorderSide::bsRight: return 2;
  case TkrBorderSide::bsBottom: return 3;
  }
  // Reached only by a value that is not exactly one side, such as a cast combination; it then
  // counts as left.
  return 0;
}
// The inverse of SideIndex: the row number gives the flag.
constexpr std::array<TkrBorderSide, 4> AllSides{TkrBorderSide::bsLeft, TkrBorderSide::bsTop,
                                                TkrBorderSide::bsRight, TkrBorderSide::bsBottom};

} // namespace

QString KrBandKindKey(TkrBandKind AKind) { return KeyAt(BandKinds, int(AKind)); }
bool KrTryBandKindFromKey(const QString &AKey, TkrBandKind &AKind)
{
  return TryFromKey(BandKinds, AKey, AKind, TkrBandKind::bkMasterData);
}
QString KrBandKindCaption(TkrBandKind AKind) { return CaptionAt(BandKinds, int(AKind)); }
QString KrHAlignKey(TkrHAlign AValue) { return KeyAt(HAligns, int(AValue)); }
bool KrTryHAlignFromKey(const QString &AKey, TkrHAlign &AValue)
{
  return TryFromKey(HAligns, AKey, AValue, TkrHAlign::haLeft);
}
QString KrHAlignCaption(TkrHAlign AValue) { return CaptionAt(HAligns, int(AValue)); }
QString KrVAlignKey(TkrVAlign AValue) { return KeyAt(VAligns, int(AValue)); }
bool KrTryVAlignFromKey(const QString &AKey, TkrVAlign &AValue)
{
  // The fallback is the middle row here, not the first one as for horizontal alignment.
  return TryFromKey(VAligns, AKey, AValue, TkrVAlign::vaCenter);
}
QString KrVAlignCaption(TkrVAlign AValue) { return CaptionAt(VAligns, int(AValue)); }
QString KrOrientationKey(TkrOrientation AValue) { return KeyAt(Orientations, int(AValue)); }
bool KrTryOrientationFromKey(const QString &AKey, TkrOrientation &AValue)
{
  return TryFromKey(Orientations, AKey, AValue, TkrOrientation::orPortrait);
}
QString KrOrientationCaption(TkrOrientation AValue) { return CaptionAt(Orientations, int(AValue)); }
QString KrLineStyleKey(TkrLineStyle AValue) { return KeyAt(LineStyles, int(AValue)); }
bool KrTryLineStyleFromKey(const QString &AKey, TkrLineStyle &AValue)
{
  return TryFromKey(LineStyles, AKey, AValue, TkrLineStyle::lsSolid);
}
QString KrLineStyleCaption(TkrLineStyle AValue) { return CaptionAt(LineStyles, int(AValue)); }
QString KrImageModeKey(TkrImageMode AValue) { return KeyAt(ImageModes, int(AValue)); }
bool KrTryImageModeFromKey(const QString &AKey, TkrImageMode &AValue)
{
  return TryFromKey(ImageModes, AKey, AValue, TkrImageMode::imFit);
}
QString KrImageModeCaption(TkrImageMode AValue) { return CaptionAt(ImageModes, int(AValue)); }
QString KrBorderSideCaption(TkrBorderSide AValue) { return CaptionAt(BorderSides, SideIndex(AValue)); }

// Writes sides in the order of AllSides, however the flags were combined: bottom and left give
// "left,bottom". No side gives an empty text, which KrTryTextToBorderSides reads back as no sides.
QString KrBorderSidesToText(TkrBorderSides ASides)
{
  QStringList parts;
  for (TkrBorderSide side : AllSides)
    if (ASides.testFlag(side))
      parts << KeyAt(BorderSides, SideIndex(side));
  return parts.join(QLatin1Char(','));
}

// Reads a comma-separated list in which order, ASCII case, surrounding blanks and repeated sides
// make no difference: " Top,left,top" gives left and top.
bool KrTryTextToBorderSides(const QString &AText, TkrBorderSides &ASides)
{
  ASides = {};
  const QStringList items = AText.split(QLatin1Char(','));
  for (const QString &raw : items) {
    const QString item = Trim(raw);
    // Lets an empty text or a stray comma pass, so "" succeeds with no sides.
    if (item.isEmpty())
      continue;
    const int i = IndexOfKey(BorderSides, item);
    // Stops at the first unknown word; sides read before it remain in ASides, so the value counts
    // only when the result is true.
    if (i < 0)
      return false;
    ASides |= AllSides[i];
  }
  return true;
}

namespace {
// One paper format, with its size in micrometres.
struct TPaperEntry {
  const char *Key;
  const char *Caption;
  TkrLength Width, Height;
};
// Sizes are upright, width not above height; KrPaperKeyForSize relies on its swapped comparison
// for landscape. Inch formats are converted at 25400 per inch, so 8.5 in is 215900. The row order
// is also the index order of KrPaperSizeByIndex.
constexpr std::array<TPaperEntry, 23> Papers{{
    {"a4", "A4 (210 × 297 mm)", 210000, 297000},
    {"a3", "A3 (297 × 420 mm)", 297000, 420000},
    {"a5", "A5 (148 × 210 mm)", 148000, 210000},
    {"a6", "A6 (105 × 148 mm)", 105000, 148000},
    {"a2", "A2 (420 × 594 mm)", 420000, 594000},
    {"a1", "A1 (594 × 841 mm)", 594000, 841000},
    {"a0", "A0 (841 × 1189 mm)", 841000, 1189000},
    {"a7", "A7 (74 × 105 mm)", 74000, 105000},
    {"b4", "B4 (250 × 353 mm)", 250000, 353000},
    {"b5", "B5 (176 × 250 mm)", 176000, 250000},
    {"b6", "B6 (125 × 176 mm)", 125000, 176000},
    {"c4", "Umschlag C4 (229 × 324 mm)", 229000, 324000},
    {"c5", "Umschlag C5 (162 × 229 mm)", 162000, 229000},
    {"c6", "Umschlag C6 (114 × 162 mm)", 114000, 162000},
    {"dl", "Umschlag DL (110 × 220 mm)", 110000, 220000},
    {"letter", "Letter (8,5 × 11 in)", 215900, 279400},
    {"legal", "Legal (8,5 × 14 in)", 215900, 355600},
    {"tabloid", "Tabloid (11 × 17 in)", 279400, 431800},
    {"executive", "Executive (7,25 × 10,5 in)", 184150, 266700},
    {"statement", "Statement (5,5 × 8,5 in)", 139700, 215900},
    {"env10", "Umschlag #10 (4,125 × 9,5 in)", 104775, 241300},
    {"label100x150", "Etikett 100 × 150 mm", 100000, 150000},
    {"label62x100", "Etikett 62 × 100 mm", 62000, 100000},
}};
} // namespace

int KrPaperSizeCount() { return int(Papers.size()); }

TkrPaperSize KrPaperSizeByIndex(int AIndex)
{
  if (AIndex < 0 || AIndex >= int(Papers.size()))
    throw EArgumentOutOfRangeException(QStringLiteral("Papierformat %1 gibt es nicht.").arg(AIndex));
  const TPaperEntry &e = Papers[AIndex];
  return {QString::fromUtf8(e.Key), QString::fromUtf8(e.Caption), e.Width, e.Height};
}

// Ignores ASCII case in the key. APaper is left untouched when nothing matches.
bool KrTryFindPaperSize(const QString &AKey, TkrPaperSize &APaper)
{
  for (int i = 0; i < int(Papers.size()); ++i)
    if (SameText(AKey, QString::fromUtf8(Papers[i].Key))) {
      APaper = KrPaperSizeByIndex(i);
      return true;
    }
  return false;
}

// Any key missing from the table gets the caption for a user-defined size, including the "custom"
// that KrPaperKeyForSize returns.
QString KrPaperCaption(const QString &AKey)
{
  TkrPaperSize paper;
  if (KrTryFindPaperSize(AKey, paper))
    return paper.Caption;
  return QStringLiteral("Benutzerdefiniert");
}

// Finds the format for a page size in either orientation: 297000 x 210000 sets ALandscape and
// matches "a4" through the swapped comparison. ALandscape is set for "custom" too, and a square
// page counts as portrait.
QString KrPaperKeyForSize(TkrLength AWidth, TkrLength AHeight, bool &ALandscape)
{
  ALandscape = AWidth > AHeight;
  // Each side may differ by up to 500 micrometres, so a Letter width rounded to 216000 still
  // matches 215900. The first matching row wins, so new formats should differ from existing ones
  // by more than this.
  auto near = [](TkrLength a, TkrLength b) { return (a > b ? a - b : b - a) <= 500; };
  for (const TPaperEntry &e : Papers)
    if ((near(e.Width, AWidth) && near(e.Height, AHeight)) || (near(e.Width, AHeight) && near(e.Height, AWidth)))
      return QString::fromUtf8(e.Key);
  return QStringLiteral("custom");
}

bool KrIsSvgData(const QByteArray &ABytes)
{
  qsizetype p = 0;
  // Skips a UTF-8 byte order mark, which would otherwise hide the leading "<".
  if (ABytes.size() > 2 && uchar(ABytes[0]) == 0xEF && uchar(ABytes[1]) == 0xBB && uchar(ABytes[2]) == 0xBF)
    p = 3;
  while (p < ABytes.size() && (ABytes[p] == 9 || ABytes[p] == 10 || ABytes[p] == 13 || ABytes[p] == 32))
    ++p;
  if (p >= ABytes.size() || ABytes[p] != '<')
    return false;
  // An XML declaration or comment may precede the root element, so the tag is searched for, but
  // only within 4096 bytes to keep large data cheap. A character cut at the end cannot disturb the
  // ASCII search.
  const QString head = QString::fromUtf8(ABytes.mid(p, 4096)).toLower();
  return head.contains(QLatin1String("<svg"));
}

QString KrDetectImageKind(const QByteArray &ABytes)
{
  // Covers the fixed offsets read below, the highest being 9. Shorter data has no kind, even if
  // KrIsSvgData would accept it.
  if (ABytes.size() < 12)
    return {};
  const auto b = [&](int i) { return uchar(ABytes[i]); };
  if (b(0) == 0x89 && b(1) == 'P' && b(2) == 'N' && b(3) == 'G')
    return QStringLiteral("png");
  if (b(0) == 0xFF && b(1) == 0xD8)
    return QStringLiteral("jpeg");
  if (b(0) == 'G' && b(1) == 'I' && b(2) == 'F')
    return QStringLiteral("gif");
  if (b(0) == 'B' && b(1) == 'M')
    return QStringLiteral("bmp");
  // RIFF is a container shared with other formats, so the form type at offset 8 must be checked as
  // well.
  if (b(0) == 'R' && b(1) == 'I' && b(8) == 'W' && b(9) == 'E')
    return QStringLiteral("webp");
  if (KrIsSvgData(ABytes))
    return QStringLiteral("svg");
  return {};
}

bool KrIsValidName(const QString &AText)
{
  if (AText.isEmpty() || AText.size() > 64)
    return false;
  for (int i = 0; i < AText.size(); ++i) {
    const char16_t c = AText.at(i).unicode();
    const bool lower = c >= u'a' && c <= u'z';
    // The first character must be a letter, so "kopf_1" passes while "1kopf", "_kopf" and "Kopf"
    // fail.
    if (i == 0 ? !lower : !(lower || (c >= u'0' && c <= u'9') || c == u'_'))
      return false;
  }
  return true;
}

QString KrNowUtcText()
{
  // Date and time come from one reading; two readings could straddle midnight and be a day apart.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QDate d = now.date();
  const QTime t = now.time();
  return QString::asprintf("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                           t.second(), t.msec());
}

bool KrIsUtcTimestamp(const QString &AText)
{
  // The parser alone is not enough: a time with an offset such as "+02:00" can be valid ISO 8601
  // but is not in the required form. The parsed value itself is discarded.
  if (!AText.endsWith(QLatin1Char('Z')))
    return false;
  TDateTime value;
  return TryISO8601ToDate(AText, value, true);
}

} // namespace kivReport
