/*
 * Turns a glyph name or raw SVG text into a tinted bitmap of a given pixel size and caches the
 * bitmaps made by name. A bitmap request resolves the name, tries the collections in order and, on
 * a cache miss, fetches the document, runs the text steps for colours, markup, stroke widths and
 * class fills, and rasterises the result with Qt SVG. Names, cache and an off switch share one
 * state object; a reported backend failure sets the switch, and bitmap requests then return null
 * until a reset. Further helpers compute device pixel sizes and draw pixel-aligned arrows.
 */
#include "ribbon/kivRibbon.Glyphs.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QHash>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gui/Forms.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Regex.h"
#include "platform/rtl/SysUtils.h"
#include "ribbon/kivRibbon.GlyphData.h"

namespace kivRibbon {

// Factor for every stroke-width in a document. Values within 0.001 of 1, and values of zero or
// less, leave the text as it is.
float GlyphStrokeScale = 1.0f;
// Thinning per edge in target pixels; zero or less turns it off. RenderThinSvgImage works at four
// times the size, so 0.25 is one pixel there.
float GlyphThinAmount = 0.0f;
// Lower end of the sizes that are thinned. Both ends are inclusive and are compared with the
// larger side of the bitmap.
int GlyphThinMinSize = 0;
int GlyphThinMaxSize = INT_MAX;
// When set, it receives the notice text in place of the message box.
std::function<void(const QString &AText)> GlyphNoticeSink;

namespace {

constexpr TRegexOptions kI = TRegexOption::roCaseless;
constexpr TRegexOptions kIS = TRegexOption::roCaseless | TRegexOption::roDotAll;

struct Zustand {
  QMutex Sperre;  // guards the bitmap cache; everything else runs on the UI thread
  // Owns the bitmaps whose raw pointers GlyphBitmapSized hands out. Adding entries does not move
  // the images, so those pointers hold until ResetGlyphRendererForTests clears the map.
  std::unordered_map<QString, std::unique_ptr<QImage>> Bilder;
  // Means that loading was attempted, not that it succeeded.
  bool NamenGeladen = false;
  QStringList Namen;
  QHash<QString, QString> NamenKlein;  // lower-cased name -> stored name
  // Once set, no bitmap is returned, not even one that is already cached.
  bool Abgeschaltet = false;
  bool HinweisGezeigt = false;
};

Zustand &DerZustand()
{
  static Zustand z;
  return z;
}

QString Ersetzen(const QString &AText, const QString &AMuster, const QString &AErsatz, TRegexOptions AOptionen)
{
  // AErsatz may refer to capture groups, as "$1$2" does in ResolveSvgPatternFills. Document text
  // that goes into AMuster must pass through Maskiert first.
  return TRegex::Cached(AMuster, AOptionen).Replace(AText, AErsatz);
}

QString Maskiert(const QString &AText)
{
  // Class names and pattern ids come from the document and have to match literally. The id "p.1"
  // becomes "p\.1", so it does not also match "px1".
  static const QString meta = QStringLiteral("\\^$.|?*+()[]{}-/#");
  QString r;
  r.reserve(AText.size() * 2);
  for (const QChar c : AText) {
    if (meta.contains(c))
      r += QLatin1Char('\\');
    r += c;
  }
  return r;
}

QString KleinAscii(const QString &AText)
{
  QString r = AText;
  // Changes only A to Z and therefore keeps the length. ScaleSvgStrokeWidth depends on this,
  // because it uses positions found in the lowered copy on the original text.
  for (QChar &c : r)
    if (c.unicode() >= 'A' && c.unicode() <= 'Z')
      c = QChar(c.unicode() + 32);
  return r;
}

void Hex8(QString &AZiel, QRgb AWert)
{
  static const char ziffern[] = "0123456789ABCDEF";
  // Goes from the highest four bits down and keeps leading zeros, so the alpha is part of the
  // result and the length is fixed: 0x0A2F3B46 gives "0A2F3B46".
  for (int i = 7; i >= 0; --i)
    AZiel += QLatin1Char(ziffern[(AWert >> (4 * i)) & 0xF]);
}

bool WortZeichen(char16_t c)
{
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Start positions of "<svg" (any case) followed by a word boundary.
std::vector<qsizetype> SvgAnfaenge(const QString &AText)
{
  std::vector<qsizetype> r;
  // The bound i + 4 guarantees that a whole "<svg" fits; one at the very end of the text still
  // counts as a start.
  for (qsizetype i = AText.indexOf(QLatin1Char('<')); i >= 0 && i + 4 <= AText.size();
       i = AText.indexOf(QLatin1Char('<'), i + 1)) {
    if (AText.mid(i + 1, 3).compare(QLatin1StringView("svg"), Qt::CaseInsensitive) != 0)
      continue;
    // Stands in for the word boundary of a regular expression: "<svg>" and "<svg " pass, "<svgx"
    // does not.
    if (i + 4 < AText.size() && WortZeichen(AText[i + 4].unicode()))
      continue;
    r.push_back(i);
  }
  return r;
}

// True when some svg start tag carries a fill attribute ("<svg\b[^>]*\bfill\s*=").
bool SvgHatFuellung(const QString &AText, const std::vector<qsizetype> &AAnfaenge)
{
  for (const qsizetype a : AAnfaenge) {
    // A tag without a closing ">" is taken to run to the end of the text.
    qsizetype ende = AText.indexOf(QLatin1Char('>'), a + 4);
    if (ende < 0)
      ende = AText.size();
    for (qsizetype i = a + 4; i + 4 <= ende; ++i) {
      if (AText.mid(i, 4).compare(QLatin1StringView("fill"), Qt::CaseInsensitive) != 0)
        continue;
      // Rejects a "fill" that ends a longer word. Reading i - 1 stays inside the text, since i
      // starts behind "<svg".
      if (WortZeichen(AText[i - 1].unicode()))
        continue;
      qsizetype j = i + 4;
      while (j < AText.size() && QStringView(u" \t\n\r\f\v").contains(AText[j]))
        ++j;
      // The equals sign tells the attribute from longer names: in fill-rule="evenodd" a hyphen
      // follows "fill", so it does not count.
      if (j < AText.size() && AText[j] == QLatin1Char('='))
        return true;
    }
  }
  return false;
}

// Name -> value in the order names were first set; names compare ignoring case.
class TGeordneteTabelle {
public:
  void Setzen(const QString &AName, const QString &AWert)
  {
    // Setting a name again replaces its value but keeps its place. For class rules this means that
    // the last rule wins, as in CSS, while the order of replacement stays that of first
    // appearance.
    for (auto &e : FEintraege)
      if (e.first.compare(AName, Qt::CaseInsensitive) == 0) {
        e.second = AWert;
        return;
      }
    FEintraege.emplace_back(AName, AWert);
  }
  QString Wert(const QString &AName) const
  {
    for (const auto &e : FEintraege)
      if (e.first.compare(AName, Qt::CaseInsensitive) == 0)
        return e.second;
    // Callers take the empty string as "no entry".
    return {};
  }
  const std::vector<std::pair<QString, QString>> &Eintraege() const { return FEintraege; }

private:
  std::vector<std::pair<QString, QString>> FEintraege;
};

void KlassenregelnLesen(const QString &AText, TGeordneteTabelle &AFuellungen, TGeordneteTabelle &AMusterFuellungen)
{
  // Captures the class name directly before the brace and the rule body up to the next closing
  // brace. For ".a,.b{fill:#fff}" only "b" gets an entry.
  const TRegex regel = TRegex::Cached(QStringLiteral(R"(\.([A-Za-z0-9_-]+)\s*\{([^}]*)\})"), kI);
  const TRegex farbe = TRegex::Cached(QStringLiteral(R"(fill:\s*(#[0-9A-Fa-f]{3,8}|none))"), kI);
  const TRegex muster = TRegex::Cached(QStringLiteral(R"(fill:\s*url\(#([^)]+)\))"), kI);
  for (const TRegexMatch &m : regel.Matches(AText)) {
    const QString klasse = m.Captured(1), rumpf = m.Captured(2);
    // Flat colours and pattern references go into separate tables, because a reference can be
    // replaced only after MusterfarbenLesen has found a colour for its pattern.
    const TRegexMatch f = farbe.Match(rumpf);
    if (f.Success())
      AFuellungen.Setzen(klasse, f.Captured(1));
    const TRegexMatch p = muster.Match(rumpf);
    if (p.Success())
      AMusterFuellungen.Setzen(klasse, p.Captured(1));
  }
}

void MusterfarbenLesen(const QString &AText, const TGeordneteTabelle &AFuellungen, TGeordneteTabelle &AFarben)
{
  const TRegex muster = TRegex::Cached(QStringLiteral(R"re(<pattern\b[^>]*id="([^"]+)"[^>]*>(.*?)</pattern>)re"), kIS);
  const TRegex farbe = TRegex::Cached(QStringLiteral(R"re(fill\s*[:=]\s*"?\s*(#[0-9A-Fa-f]{3,8}))re"), kI);
  const TRegex klasse = TRegex::Cached(QStringLiteral(R"re(class="([^"]+)")re"), kI);
  for (const TRegexMatch &m : muster.Matches(AText)) {
    const QString id = m.Captured(1), inhalt = m.Captured(2);
    // One flat colour stands for the whole pattern. The first hex colour written in its content
    // wins, and its classes are consulted only if there is none.
    QString c = farbe.Match(inhalt).Captured(1);
    if (c.isEmpty()) {
      for (const TRegexMatch &k : klasse.Matches(inhalt)) {
        for (const QString &name : k.Captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
          const QString f = AFuellungen.Wert(name);
          // A class may also be filled with "none", which cannot stand for the pattern, so only
          // hex values are accepted.
          if (!f.isEmpty() && f.startsWith(QLatin1Char('#'))) {
            c = f;
            break;
          }
        }
        if (!c.isEmpty())
          break;
      }
    }
    // A pattern without a usable colour gets no entry, and MusterfarbenEinsetzen then leaves
    // references to it unchanged.
    if (!c.isEmpty())
      AFarben.Setzen(id, c);
  }
}

QString MusterfarbenEinsetzen(QString AText, const TGeordneteTabelle &AFarben)
{
  for (const auto &[id, c] : AFarben.Eintraege()) {
    // Covers the CSS form: with "#AABBCC" for the id "p1", "fill: url(#p1)" becomes
    // "fill:#AABBCC". The next step does the same for the attribute form.
    AText = Ersetzen(AText, QStringLiteral(R"(fill:\s*url\(#)") + Maskiert(id) + QStringLiteral(R"(\))"),
                     QStringLiteral("fill:") + c, kI);
    AText = Ersetzen(AText, QStringLiteral(R"(fill="url\(#)") + Maskiert(id) + QStringLiteral(R"x(\)")x"),
                     QStringLiteral("fill=\"") + c + QLatin1Char('"'), kI);
  }
  return AText;
}

// Per-channel minimum over a (2r + 1) square, separably; the image is premultiplied ARGB.
void Erodieren(QImage &ABild, int ARadius)
{
  if (ARadius <= 0)
    return;
  const int w = ABild.width(), h = ABild.height();
  // Holds the untouched values of one row or one column, hence the longer side as its size.
  std::vector<QRgb> zeile(std::max(w, h));
  // Taking the minimum per channel keeps the pixels validly premultiplied: if each colour is at
  // most its own alpha, the smaller colour is at most the smaller alpha.
  auto minimum = [](QRgb a, QRgb b) {
    return qRgba(std::min(qRed(a), qRed(b)), std::min(qGreen(a), qGreen(b)), std::min(qBlue(a), qBlue(b)),
                 std::min(qAlpha(a), qAlpha(b)));
  };
  for (int y = 0; y < h; ++y) {
    auto *p = reinterpret_cast<QRgb *>(ABild.scanLine(y));
    // The row is overwritten in place while later pixels still need their left neighbours' old
    // values, so the copy is read instead.
    std::copy(p, p + w, zeile.begin());
    for (int x = 0; x < w; ++x) {
      QRgb m = 0xFFFFFFFFu;
      // The window is cut off at the image border rather than padded with transparency, so a shape
      // that touches the border is not thinned from that side.
      for (int k = std::max(0, x - ARadius); k <= std::min(w - 1, x + ARadius); ++k)
        m = minimum(m, zeile[k]);
      p[x] = m;
    }
  }
  // Runs over the result of the row pass. A minimum over rows and then columns equals the minimum
  // over the square, at 2 * (2r + 1) reads per pixel rather than (2r + 1) squared.
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y)
      zeile[y] = reinterpret_cast<const QRgb *>(ABild.constScanLine(y))[x];
    for (int y = 0; y < h; ++y) {
      QRgb m = 0xFFFFFFFFu;
      for (int k = std::max(0, y - ARadius); k <= std::min(h - 1, y + ARadius); ++k)
        m = minimum(m, zeile[k]);
      reinterpret_cast<QRgb *>(ABild.scanLine(y))[x] = m;
    }
  }
}

// Catmull-Rom (cubic B = 0, C = 0.5) sampled at the target pixel centres.
double CatmullRom(double t)
{
  // The weight is 1 at distance 0 and 0 at distances 1 and 2. At 0.5 it is 0.5625 and at 1.5 it is
  // -0.0625, so a point midway between samples gets 2 * (0.5625 - 0.0625) = 1 in total.
  t = std::abs(t);
  if (t < 1)
    return 1.5 * t * t * t - 2.5 * t * t + 1;
  if (t < 2)
    return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
  return 0;
}

QImage Umtasten(const QImage &AQuelle, int AWidth, int AHeight)
{
  QImage ziel(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  // Source pixels per target pixel. The source is read as QRgb below and must therefore have a
  // 32-bit ARGB format; its premultiplied values are mixed as they are.
  const double sx = double(AQuelle.width()) / AWidth, sy = double(AQuelle.height()) / AHeight;
  for (int y = 0; y < AHeight; ++y) {
    // Maps pixel centre to pixel centre. At a ratio of 4, target row 0 lands on 0.5 * 4 - 0.5 =
    // 1.5, so y0 is 1 and source rows 0 to 3 are read, exactly the rows that this target row
    // covers.
    const double fy = (y + 0.5) * sy - 0.5;
    const int y0 = int(std::floor(fy));
    auto *out = reinterpret_cast<QRgb *>(ziel.scanLine(y));
    for (int x = 0; x < AWidth; ++x) {
      const double fx = (x + 0.5) * sx - 0.5;
      const int x0 = int(std::floor(fx));
      double s[4] = {0, 0, 0, 0};
      for (int j = -1; j <= 2; ++j) {
        // Beyond the border the edge pixel is repeated, so the weights still add up to 1 and the
        // border does not fade.
        const int yy = std::clamp(y0 + j, 0, AQuelle.height() - 1);
        const double wy = CatmullRom(fy - (y0 + j));
        const auto *in = reinterpret_cast<const QRgb *>(AQuelle.constScanLine(yy));
        for (int i = -1; i <= 2; ++i) {
          const int xx = std::clamp(x0 + i, 0, AQuelle.width() - 1);
          const double g = wy * CatmullRom(fx - (x0 + i));
          const QRgb p = in[xx];
          s[0] += g * qRed(p);
          s[1] += g * qGreen(p);
          s[2] += g * qBlue(p);
          s[3] += g * qAlpha(p);
        }
      }
      // Alpha is settled first because it is the upper limit for the colours. Negative weights can
      // push sums below 0 or above 255, so each value is clamped.
      const int a = std::clamp(int(std::lround(s[3])), 0, 255);
      auto kanal = [a](double v) { return std::clamp(int(std::lround(v)), 0, a); };  // stays premultiplied
      out[x] = qRgba(kanal(s[0]), kanal(s[1]), kanal(s[2]), a);
    }
  }
  return ziel;
}

void NamenLaden(Zustand &AZ)
{
  // Set before the attempt, so a failed load is not repeated on every name lookup.
  AZ.NamenGeladen = true;
  try {
    QStringList namen;
    ListGlyphNames(&namen);
    // The store lists each name once; the renderer keeps the first of names equal ignoring case.
    for (const QString &n : std::as_const(namen)) {
      const QString k = KleinAscii(n);
      if (AZ.NamenKlein.contains(k))
        continue;
      AZ.NamenKlein.insert(k, n);
      AZ.Namen.append(n);
    }
  } catch (const Exception &e) {
    // Drops whatever was entered before the failure, so the name list and the lookup table stay
    // consistent with each other.
    AZ.Namen.clear();
    AZ.NamenKlein.clear();
    NotifyGlyphDataUnavailable(&e);
  }
}

}  // namespace

// ---- text steps ---------------------------------------------------------------------------------

QString ColorToSvgHex(QRgb AColor)
{
  // The alpha of the colour is dropped. Each channel is padded to two digits: red 47, green 59,
  // blue 70 gives "#2F3B46".
  return QStringLiteral("#%1%2%3")
      .arg(qRed(AColor), 2, 16, QLatin1Char('0'))
      .arg(qGreen(AColor), 2, 16, QLatin1Char('0'))
      .arg(qBlue(AColor), 2, 16, QLatin1Char('0'))
      .toUpper();
}

QString MakeGlyphKey(const QString &ACollection, const QString &AName)
{
  // Must follow the key format of the glyph store. Its lookup is case-sensitive, so a
  // user-supplied name needs ResolveGlyphName first.
  return QStringLiteral("KRSVG_") + ACollection + QStringLiteral("__") + AName;
}

QString ApplyGlyphBaseColor(const QString &AText, QRgb AColor)
{
  // The value 0, fully transparent black, means that the colours in the text are kept.
  if (AText.isEmpty() || AColor == 0)
    return AText;
  const QString h = ColorToSvgHex(AColor);
  // The plain text search spares documents without this colour the regular expression.
  QString text = SvgTextContains(AText, QLatin1StringView("#2f3b46")) ? Ersetzen(AText, QStringLiteral("#2F3B46"), h, kI) : AText;
  // Every svg start tag gets the fill unless one of them has a fill already.
  const std::vector<qsizetype> anfaenge = SvgAnfaenge(text);
  // A fill on any svg start tag is taken as deliberate and blocks the insertion everywhere.
  // Otherwise shapes without a paint of their own inherit the base colour from the root.
  if (anfaenge.empty() || SvgHatFuellung(text, anfaenge))
    return text;
  const QString einfuegen = QStringLiteral(" fill=\"") + h + QLatin1Char('"');
  QString r;
  r.reserve(text.size() + qsizetype(anfaenge.size()) * einfuegen.size());
  qsizetype pos = 0;
  for (const qsizetype a : anfaenge) {
    r += QStringView(text).mid(pos, a - pos);
    r += QLatin1StringView("<svg");
    r += einfuegen;
    // Skips the four characters of the old tag start, which has just been written anew, so
    // attributes continue directly after the inserted fill.
    pos = a + 4;
  }
  r += QStringView(text).mid(pos);
  return r;
}

QString ReplaceSvgCurrentColor(const QString &AText, QRgb AColor)
{
  if (AText.isEmpty() || AColor == 0 || !SvgTextContains(AText, QLatin1StringView("currentcolor")))
    return AText;
  return Ersetzen(AText, QStringLiteral("currentColor"), ColorToSvgHex(AColor), kI);
}

QString StripSvgMarkup(const QString &AText)
{
  if (AText.isEmpty())
    return AText;
  // The flag lets the dot match line breaks, for elements that may span lines. The order matters
  // for the first two patterns: both are anchored at the start, so a DOCTYPE after an XML
  // declaration matches only once the declaration is gone.
  static const std::pair<const char *, bool> muster[] = {
      {R"(^\s*<\?xml\b[^>]*\?>\s*)", true}, {R"(^\s*<!DOCTYPE\b.*?>\s*)", true},
      {R"(<title\b.*?</title>)", true},     {R"(<desc\b.*?</desc>)", true},
      {R"(\sxmlns:xlink="[^"]*")", false},  {R"(\sxml:space="[^"]*")", false},
      {R"(\sshape-rendering="[^"]*")", false}, {R"(\stext-rendering="[^"]*")", false},
      {R"(\simage-rendering="[^"]*")", false}, {R"(\sdata-name="[^"]*")", false}};
  // Lower-case search word for the pattern at the same index; keep both arrays in step. A pattern
  // whose word is absent is not run.
  static const QLatin1StringView woerter[] = {
      QLatin1StringView("<?xml"),       QLatin1StringView("<!doctype"),       QLatin1StringView("<title"),
      QLatin1StringView("<desc"),       QLatin1StringView("xmlns:xlink"),     QLatin1StringView("xml:space"),
      QLatin1StringView("shape-rendering"), QLatin1StringView("text-rendering"), QLatin1StringView("image-rendering"),
      QLatin1StringView("data-name")};
  QString text = AText;
  for (size_t i = 0; i < std::size(muster); ++i)
    if (SvgTextContains(AText, woerter[i]))
      text = Ersetzen(text, QString::fromLatin1(muster[i].first), QString(), muster[i].second ? kIS : kI);
  return text;
}

QString ScaleSvgStrokeWidth(const QString &AText, float AFactor)
{
  if (AText.isEmpty() || std::abs(AFactor - 1.0f) < 0.001f || AFactor <= 0)
    return AText;
  QString text = AText;
  // Lowered copy for finding the word in any case. Every replacement is made in both strings, so
  // that positions remain valid for both.
  QString klein = KleinAscii(text);
  static const QString wort = QStringLiteral("stroke-width");
  qsizetype pos = 0;
  while (true) {
    const qsizetype i = klein.indexOf(wort, pos);
    if (i < 0)
      break;
    qsizetype j = i + wort.size();
    while (j < text.size() && text[j] == QLatin1Char(' '))
      ++j;
    // Not followed by a value, as in a longer property name, so the search goes on behind it.
    if (j >= text.size() || (text[j] != QLatin1Char(':') && text[j] != QLatin1Char('='))) {
      pos = j;
      continue;
    }
    ++j;
    // Skipping blanks and quotes lets one loop handle both stroke-width:2 and stroke-width="2".
    while (j < text.size() && (text[j] == QLatin1Char(' ') || text[j] == QLatin1Char('"') || text[j] == QLatin1Char('\'')))
      ++j;
    qsizetype k = j;
    // isDigit also accepts digits of other scripts, which the limit of 128 excludes.
    while (k < text.size() && (text[k].isDigit() || text[k] == QLatin1Char('.')) && text[k].unicode() < 128)
      ++k;
    bool ok = false;
    const double wert = QLocale::c().toDouble(QStringView(text).mid(j, k - j), &ok);
    // No readable number, for example "inherit", so the value stays as it is.
    if (!ok || k == j) {
      pos = k;
      continue;
    }
    // Keeps at most three decimals: 1.4 with factor 1.25 becomes "1.75". A unit after the number
    // is outside the replaced range and survives.
    const QString neu = FormatFloat(QStringLiteral("0.###"), double(AFactor) * wert, InvariantFormatSettings());
    text.replace(j, k - j, neu);
    klein.replace(j, k - j, neu);
    pos = std::max(j + neu.size(), j + neu.size());
  }
  return text;
}

QString InlineSvgClassFills(const QString &AText)
{
  // Without class rules, patterns or the deleted markup there is nothing to do.
  const QString &klein = AText;
  if (!AText.contains(QLatin1Char('{')) && !SvgTextContains(klein, QLatin1StringView("<pattern")) &&
      !SvgTextContains(klein, QLatin1StringView("<style")) && !SvgTextContains(klein, QLatin1StringView("xmlns:xlink")) &&
      !SvgTextContains(klein, QLatin1StringView("data-name")) && !SvgTextContains(klein, QLatin1StringView("<defs>")))
    return AText;
  TGeordneteTabelle fuellungen, musterFuellungen, farben;
  // Has to run before MusterfarbenLesen, which looks up the class fills collected here.
  KlassenregelnLesen(AText, fuellungen, musterFuellungen);
  MusterfarbenLesen(AText, fuellungen, farben);
  QString text = AText;
  // Matches only an attribute that holds exactly this class: class="a" becomes fill="#FF0000" for
  // the rule .a{fill:#FF0000}, while class="a b" stays.
  for (const auto &[klasse, wert] : fuellungen.Eintraege())
    text = Ersetzen(text, QStringLiteral("class=\"") + Maskiert(klasse) + QLatin1Char('"'),
                    QStringLiteral("fill=\"") + wert + QLatin1Char('"'), kI);
  // Runs after the flat fills, so for a class with both kinds of fill the attribute is already
  // gone and the flat colour stays.
  for (const auto &[klasse, id] : musterFuellungen.Eintraege()) {
    const QString c = farben.Wert(id);
    if (!c.isEmpty())
      text = Ersetzen(text, QStringLiteral("class=\"") + Maskiert(klasse) + QLatin1Char('"'),
                      QStringLiteral("fill=\"") + c + QLatin1Char('"'), kI);
  }
  text = MusterfarbenEinsetzen(text, farben);
  // Rules and patterns may go only now, after their values have been copied to the elements that
  // use them.
  text = Ersetzen(text, QStringLiteral(R"(<style\b.*?</style>)"), QString(), kIS);
  text = Ersetzen(text, QStringLiteral(R"(<pattern\b.*?</pattern>)"), QString(), kIS);
  text = Ersetzen(text, QStringLiteral(R"(\sxmlns:xlink="[^"]*")"), QString(), kI);
  text = Ersetzen(text, QStringLiteral(R"(\sdata-name="[^"]*")"), QString(), kI);
  // Comes last, because the deletions above are what can leave a defs element empty.
  text = Ersetzen(text, QStringLiteral(R"(<defs>\s*</defs>)"), QString(), kIS);
  return text;
}

QString ResolveSvgPatternFills(const QString &AText)
{
  TGeordneteTabelle fuellungen, musterFuellungen, farben;
  // Unlike InlineSvgClassFills, this keeps the style element and its classes and only swaps
  // pattern references for colours. It looks for a style tag without attributes.
  const TRegexMatch stil = TRegex::Cached(QStringLiteral(R"(<style>(.*?)</style>)"), kIS).Match(AText);
  if (stil.Success())
    KlassenregelnLesen(stil.Captured(1), fuellungen, musterFuellungen);
  MusterfarbenLesen(AText, fuellungen, farben);
  QString text = AText;
  if (stil.Success()) {
    QString inhalt = stil.Captured(1);
    for (const auto &[klasse, id] : musterFuellungen.Eintraege()) {
      const QString c = farben.Wert(id);
      if (!c.isEmpty())
        inhalt = Ersetzen(inhalt, QStringLiteral(R"(fill:\s*url\(#)") + Maskiert(id) + QStringLiteral(R"(\))"),
                          QStringLiteral("fill:") + c, kI);
    }
    // The offset refers to AText, so the changed style has to be put back while text is still
    // identical to it, before any other replacement.
    const TRegexGroup g = stil.Group(1);
    text = text.left(g.Offset) + inhalt + text.mid(g.Offset + g.Length);
  }
  text = MusterfarbenEinsetzen(text, farben);
  text = Ersetzen(text, QStringLiteral(R"(<pattern\b.*?</pattern>)"), QString(), kIS);
  // Removes what lies between the end of the style and the end of the defs; the two groups put
  // both closing tags back.
  text = Ersetzen(text, QStringLiteral(R"((</style>).*?(</defs>))"), QStringLiteral("$1$2"), kIS);
  return text;
}

float ParseSvgLength(const QString &AText)
{
  QString t = AText.trimmed();
  if (t.isEmpty())
    return 0;
  // A trailing unit is dropped without conversion: "24px" gives 24. Text that is still no number
  // gives 0, which SvgIntrinsicSize treats as a missing size.
  t = Ersetzen(t, QStringLiteral("[A-Za-z%]+$"), QString(), kI);
  bool ok = false;
  const double v = QLocale::c().toDouble(t, &ok);
  return ok ? float(v) : 0.0f;
}

QSizeF SvgIntrinsicSize(const QString &ASvg)
{
  const TRegexMatch vb = TRegex::Cached(QStringLiteral(R"re(viewBox="([^"]+)")re"), kI).Match(ASvg);
  if (vb.Success()) {
    static const QRegularExpression trenner(QStringLiteral("[ ,]"));
    const QStringList teile = vb.Captured(1).split(trenner, Qt::SkipEmptyParts);
    // Width and height are the third and fourth values: "0 0 24 24" gives 24 by 24. With fewer
    // values or a size of zero, the width and height attributes are tried.
    if (teile.size() >= 4) {
      const float w = ParseSvgLength(teile[2]), h = ParseSvgLength(teile[3]);
      if (w > 0 && h > 0)
        return {w, h};
    }
  }
  // The white space demanded before the name keeps stroke-width on the root tag from being read as
  // the width.
  const float w = ParseSvgLength(
      TRegex::Cached(QStringLiteral(R"re(<svg\b[^>]*\swidth="([^"]+)")re"), kI).Match(ASvg).Captured(1));
  const float h = ParseSvgLength(
      TRegex::Cached(QStringLiteral(R"re(<svg\b[^>]*\sheight="([^"]+)")re"), kI).Match(ASvg).Captured(1));
  if (w > 0 && h > 0)
    return {w, h};
  // Fallback that guarantees a positive size, which FitSvgToRect needs to compute its scale.
  return {24, 24};
}

void FitSvgToRect(QPainter *ACanvas, const QSizeF &ASource, qreal AWidth, qreal AHeight)
{
  if (!ACanvas || AWidth <= 0 || AHeight <= 0 || ASource.width() <= 0 || ASource.height() <= 0)
    return;
  // The smaller ratio keeps the proportions. A 24 by 24 source in 32 by 16 gets the scale 2/3, is
  // drawn 16 by 16 and moves 8 to the right.
  const qreal s = std::min(AWidth / ASource.width(), AHeight / ASource.height());
  // Moving before scaling keeps the offset in target units. The painter's transform stays changed;
  // saving it is up to the caller.
  ACanvas->translate((AWidth - s * ASource.width()) / 2, (AHeight - s * ASource.height()) / 2);
  ACanvas->scale(s, s);
}

std::unique_ptr<QImage> RenderThinSvgImage(QSvgRenderer *ADocument, const QSizeF &ASource, int AWidth, int AHeight)
{
  const int groesste = std::max(AWidth, AHeight);
  // Null tells RenderSvgText to draw the ordinary way. Written as a negated comparison, the first
  // test also turns away NaN.
  if (!(GlyphThinAmount > 0) || !ADocument || AWidth <= 0 || AHeight <= 0 || groesste < GlyphThinMinSize ||
      groesste > GlyphThinMaxSize)
    return nullptr;
  // Enlarging makes thinning by fractions of a target pixel possible, as Erodieren takes whole
  // pixels only.
  constexpr int faktor = 4;
  QImage gross(faktor * AWidth, faktor * AHeight, QImage::Format_ARGB32_Premultiplied);
  gross.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are changed directly.
    QPainter p(&gross);
    p.setRenderHint(QPainter::Antialiasing);
    FitSvgToRect(&p, ASource, gross.width(), gross.height());
    ADocument->render(&p, QRectF(QPointF(0, 0), ASource));
  }
  // At an amount of 0.25 the radius is 1, so each edge of a line moves in by a quarter of a target
  // pixel and the line loses about half a pixel in width. Amounts below 0.125 round to radius 0.
  Erodieren(gross, int(std::lround(faktor * GlyphThinAmount)));
  return std::make_unique<QImage>(Umtasten(gross, AWidth, AHeight));
}

bool BitmapHasVisiblePixels(const QImage *ABitmap)
{
  if (!ABitmap || ABitmap->isNull() || ABitmap->width() == 0 || ABitmap->height() == 0)
    return false;
  // Both ARGB formats keep alpha in the same place and can be read as they are; only other formats
  // cost a conversion.
  const QImage bild = ABitmap->format() == QImage::Format_ARGB32_Premultiplied || ABitmap->format() == QImage::Format_ARGB32
                          ? *ABitmap
                          : ABitmap->convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < bild.height(); ++y) {
    const auto *zeile = reinterpret_cast<const QRgb *>(bild.constScanLine(y));
    for (int x = 0; x < bild.width(); ++x)
      if (qAlpha(zeile[x]) != 0)
        return true;
  }
  return false;
}

// ---- rendering ----------------------------------------------------------------------------------

std::unique_ptr<QImage> RenderSvgText(const QString &ASvg, int AWidth, int AHeight)
{
  if (ASvg.isEmpty() || DerZustand().Abgeschaltet || AWidth <= 0 || AHeight <= 0)
    return nullptr;
  // Stands outside the try block, so an ERegularExpressionError raised here would reach the
  // handler in RenderGlyphSvg and not switch off the rendering.
  const QString text = MakeSvgTextSafe(ASvg);
  if (text.isEmpty())
    return nullptr;
  try {
    QSvgRenderer dokument(text.toUtf8());
    if (!dokument.isValid())
      return nullptr;
    const QSizeF quelle = SvgIntrinsicSize(text);
    auto bild = std::make_unique<QImage>(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
    bild->fill(Qt::transparent);
    std::unique_ptr<QImage> duenn = RenderThinSvgImage(&dokument, quelle, AWidth, AHeight);
    {
      QPainter p(bild.get());
      p.setRenderHint(QPainter::Antialiasing);
      if (duenn) {
        p.drawImage(QPoint(0, 0), *duenn);
      } else {
        FitSvgToRect(&p, quelle, AWidth, AHeight);
        dokument.render(&p, QRectF(QPointF(0, 0), quelle));
      }
    }
    // An SVG can be valid and still draw nothing, for instance when its fills are not understood.
    // Reporting this as null makes RenderGlyphSvg go on to its next form of the text.
    if (!BitmapHasVisiblePixels(bild.get()))
      return nullptr;
    return bild;
  } catch (const Exception &e) {
    NotifySkiaUnavailable(&e);
    return nullptr;
  }
}

std::unique_ptr<QImage> RenderGlyphSvg(const QString &ASvg, int AWidth, int AHeight, QRgb AAccent, QRgb ABase)
{
  if (ASvg.isEmpty() || AWidth <= 0 || AHeight <= 0)
    return nullptr;
  try {
    // Outside text is checked before any step runs on it, and RenderSvgText checks the prepared text
    // again, since a deletion of the steps could join pieces into markup the check removes.
    QString p = MakeSvgTextSafe(ASvg);
    if (p.isEmpty())
      return nullptr;
    // The base colour must come before the accent. An accent of "#2F3B46" inserted first would be
    // taken for the base colour and repainted.
    p = ApplyGlyphBaseColor(p, ABase);
    p = ReplaceSvgCurrentColor(p, AAccent);
    p = StripSvgMarkup(p);
    // Done once, before the attempts below, so that no attempt scales a width twice.
    p = ScaleSvgStrokeWidth(p, GlyphStrokeScale);
    // First attempt with class fills written into the elements. If nothing visible results, the
    // text is tried without that step, and at last with pattern references resolved inside the
    // style as well.
    if (auto bild = RenderSvgText(InlineSvgClassFills(p), AWidth, AHeight))
      return bild;
    if (auto bild = RenderSvgText(p, AWidth, AHeight))
      return bild;
    return RenderSvgText(InlineSvgClassFills(ResolveSvgPatternFills(p)), AWidth, AHeight);
  } catch (const ERegularExpressionError &) {
    return nullptr;  // a text that exhausts the expression limits is hostile, not a broken backend
  }
}

std::unique_ptr<QImage> RenderGlyph(const QString &AKey, int AWidth, int AHeight, QRgb AAccent, QRgb ABase)
{
  const QString svg = TryGetGlyphSvg(AKey);
  if (svg.isEmpty())
    return nullptr;
  return RenderGlyphSvg(svg, AWidth, AHeight, AAccent, ABase);
}

QString TryGetGlyphSvg(const QString &AKey)
{
  try {
    return GetGlyphSvg(AKey);
  } catch (const Exception &e) {
    // Unlike an unknown key, which just gives an empty text, a store that cannot be built switches
    // off all rendering.
    NotifyGlyphDataUnavailable(&e);
    return {};
  }
}

// ---- names --------------------------------------------------------------------------------------

void EnsureGlyphNameCache()
{
  Zustand &z = DerZustand();
  // While rendering is switched off the names are not loaded; ResolveGlyphName then returns the
  // trimmed name unchanged.
  if (!z.NamenGeladen && !z.Abgeschaltet)
    NamenLaden(z);
}

QString ResolveGlyphName(const QString &AName)
{
  qsizetype a = 0, e = AName.size();
  // Trims blanks and control characters, which are all the codes below 33.
  while (a < e && AName[a].unicode() < 33)
    ++a;
  while (e > a && AName[e - 1].unicode() < 33)
    --e;
  const QString name = (a == 0 && e == AName.size()) ? AName : AName.mid(a, e - a);
  EnsureGlyphNameCache();
  // An unknown name comes back trimmed but otherwise unchanged, so the key lookup that follows
  // simply finds nothing.
  return DerZustand().NamenKlein.value(KleinAscii(name), name);
}

QStringList AvailableGlyphNames()
{
  try {
    EnsureGlyphNameCache();
    return DerZustand().Namen;
  } catch (const Exception &e) {
    NotifyGlyphBackendFailed(&e);
    return {};
  }
}

bool GlyphExists(const QString &AName)
{
  try {
    EnsureGlyphNameCache();
    // Ignores ASCII case but does not trim, in contrast to ResolveGlyphName.
    return DerZustand().NamenKlein.contains(KleinAscii(AName));
  } catch (const Exception &e) {
    NotifyGlyphBackendFailed(&e);
    return false;
  }
}

QString GlyphSettingText(float AValue)
{
  char puffer[32];
  // Gives the shortest text that reads back as the same float, regardless of locale: 1.0 gives
  // "1". Different settings therefore cannot share a cache key.
  const auto r = std::to_chars(puffer, puffer + sizeof puffer, AValue);
  return QString::fromLatin1(puffer, r.ptr - puffer);
}

// ---- bitmaps ------------------------------------------------------------------------------------

// The settings part of the cache key, made again only when a setting changes.
static const QString &EinstellungsText()
{
  // The start values differ from the defaults of the settings, so with those defaults the first
  // call builds the text.
  static float strich = -1, duenn = -1;
  static int von = -1, bis = -1;
  static QString text;
  if (strich != GlyphStrokeScale || duenn != GlyphThinAmount || von != GlyphThinMinSize || bis != GlyphThinMaxSize) {
    strich = GlyphStrokeScale;
    duenn = GlyphThinAmount;
    von = GlyphThinMinSize;
    bis = GlyphThinMaxSize;
    text = QStringLiteral("|stroke=") + GlyphSettingText(strich) + QStringLiteral("|thin=") + GlyphSettingText(duenn) +
           QStringLiteral("|thinrange=") + QString::number(von) + QLatin1Char('-') + QString::number(bis);
  }
  return text;
}

QString GlyphBitmapCacheKey(const QString &AKey, int AWidth, int AHeight, QRgb AAccent, QRgb ABase)
{
  const QString &einstellungen = EinstellungsText();
  QString k;
  k.reserve(AKey.size() + 40 + einstellungen.size());
  // Every input that affects the pixels has to appear in the key, or a changed setting would bring
  // back an old bitmap. An example is
  // "KRSVG_RibbonIconsColor__copy|16x16|FF336699|FF2F3B46|stroke=1|thin=0|thinrange=0-2147483647".
  k += AKey;
  k += QLatin1Char('|');
  k += QString::number(AWidth);
  k += QLatin1Char('x');
  k += QString::number(AHeight);
  k += QLatin1Char('|');
  Hex8(k, AAccent);
  k += QLatin1Char('|');
  Hex8(k, ABase);
  k += einstellungen;
  return k;
}

int GlyphBitmapCacheCount()
{
  Zustand &z = DerZustand();
  QMutexLocker lock(&z.Sperre);
  return int(z.Bilder.size());
}

const QImage *GlyphBitmapSized(const QString &AName, const QStringList &ACollections, int AWidth, int AHeight,
                               QRgb AAccent, QRgb ABase)
{
  Zustand &z = DerZustand();
  if (z.Abgeschaltet)
    return nullptr;
  try {
    const QString name = ResolveGlyphName(AName);
    if (name.isEmpty() || AWidth <= 0 || AHeight <= 0)
      return nullptr;
    // The order of the collections is the order of preference; the first one that yields a bitmap
    // ends the search.
    for (const QString &sammlung : ACollections) {
      const QString key = MakeGlyphKey(sammlung, name);
      const QString cacheKey = GlyphBitmapCacheKey(key, AWidth, AHeight, AAccent, ABase);
      {
        // The block releases the lock before rendering. The mutex is not recursive, so holding it
        // here would deadlock at the second lock below.
        QMutexLocker lock(&z.Sperre);
        const auto it = z.Bilder.find(cacheKey);
        if (it != z.Bilder.end())
          return it->second.get();
      }
      // A failure is not remembered: the next collection is tried, and the next request asks again.
      std::unique_ptr<QImage> bild = RenderGlyph(key, AWidth, AHeight, AAccent, ABase);
      if (!bild)
        continue;
      QMutexLocker lock(&z.Sperre);
      // If the key has been added since the lookup, emplace keeps the existing entry. The pointer
      // returned is therefore always the cached image, which belongs to the cache and must not be
      // deleted by the caller.
      const auto [it, neu] = z.Bilder.emplace(cacheKey, std::move(bild));
      return it->second.get();
    }
    return nullptr;
  } catch (const Exception &e) {
    NotifyGlyphBackendFailed(&e);
    return nullptr;
  }
}

const QImage *GlyphBitmap(const QString &AName, const QStringList &ACollections, int ASize, QRgb AAccent, QRgb ABase)
{
  return GlyphBitmapSized(AName, ACollections, ASize, ASize, AAccent, ABase);
}

// ---- notices ------------------------------------------------------------------------------------

QString SkiaRuntimeFileName()
{
  return QStringLiteral("libQt6Svg.so.6");
}

void NotifyGlyphBackendUnavailable(const QString &AMessage, const Exception *AError)
{
  Zustand &z = DerZustand();
  // Set on every call, also when the notice has already been shown, because the early return below
  // concerns the notice only.
  z.Abgeschaltet = true;
  if (z.HinweisGezeigt)
    return;
  z.HinweisGezeigt = true;
  QString text = AMessage + QStringLiteral("\r\n\r\nErwartete Runtime-Datei: ") + SkiaRuntimeFileName();
  if (AError && !AError->Message().trimmed().isEmpty())
    text += QStringLiteral("\r\n\r\nTechnische Meldung: ") + AError->Message();
  // Captures the finished text by value, since the lambda may run after this function has returned
  // and the exception is gone.
  auto zeigen = [text]() {
    if (GlyphNoticeSink) {
      GlyphNoticeSink(text);
      return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("kivRibbon"), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal, so the program stays usable; the box deletes itself when it is closed.
    box->setModal(false);
    box->show();
  };
  // Failures can surface in the middle of painting, so the notice waits for the event loop.
  // Without an application object there is nothing to queue on, and it is delivered at once.
  if (QCoreApplication::instance())
    QMetaObject::invokeMethod(QCoreApplication::instance(), zeigen, Qt::QueuedConnection);
  else
    zeigen();
}

void NotifySkiaUnavailable(const Exception *AError)
{
  NotifyGlyphBackendUnavailable(
      QStringLiteral("Skia konnte nicht geladen werden. kivRibbon benoetigt Skia fuer SVG-Glyphen. Bitte die "
                     "passende Skia-Runtime fuer diese Plattform nachinstallieren bzw. korrekt deployen und die "
                     "Anwendung neu starten."),
      AError);
}

void NotifyGlyphDataUnavailable(const Exception *AError)
{
  NotifyGlyphBackendUnavailable(
      QStringLiteral("Die SVG-Glyph-Daten konnten nicht initialisiert werden. Bitte die Anwendung mit den "
                     "vollstaendigen kivRibbon-Glyph-Daten neu bauen und danach neu starten."),
      AError);
}

void NotifyGlyphBackendFailed(const Exception *AError)
{
  NotifyGlyphBackendUnavailable(
      QStringLiteral("Die SVG-Glyphen konnten nicht initialisiert werden. Ursache ist meist eine fehlende "
                     "Skia-Runtime oder ein Fehler im Glyph-Backend. Bitte Deployment und Build pruefen und die "
                     "Anwendung neu starten."),
      AError);
}

bool GlyphRenderingDisabled()
{
  return DerZustand().Abgeschaltet;
}

void ResetGlyphRendererForTests()
{
  Zustand &z = DerZustand();
  QMutexLocker lock(&z.Sperre);
  // Frees the images, so pointers obtained earlier from GlyphBitmapSized are invalid from here on.
  z.Bilder.clear();
  z.NamenGeladen = false;
  z.Namen.clear();
  z.NamenKlein.clear();
  z.Abgeschaltet = false;
  z.HinweisGezeigt = false;
}

// ---- pixel helpers ------------------------------------------------------------------------------

qreal ControlPixelScale(const QWidget *AControl)
{
  if (!AControl)
    return 1.0;
  // A control drawn through a scaling graphics view (the display-scale hull) is magnified by
  // the view; glyphs rendered for the device pixel ratio alone would be blown up blurred.
  qreal factor = 1.0;
  const QWidget *device = AControl;
  // Views can be nested, so each round moves out to the view that hosts the window; the limit of
  // eight bounds the climb.
  for (int depth = 0; depth < 8; ++depth) {
    const QWidget *window = device->window();
    auto *view = dynamic_cast<QGraphicsView *>(ProxyHostOf(window));
    if (!view)
      break;
    const QTransform t = window->graphicsProxyWidget()->sceneTransform() * view->viewportTransform();
    // Length of the transformed horizontal unit vector, which a rotation leaves unchanged: a scale
    // of 1.5 gives 1.5 both upright and turned by 90 degrees.
    factor *= std::hypot(t.m11(), t.m12());
    device = view;
  }
  // The ratio is that of the outermost view reached: a device ratio of 2 under a view scale of 1.5
  // gives 3. The result is never below 1.
  return std::max<qreal>(device->devicePixelRatioF() * factor, 1.0);
}

int GlyphPixelSize(const QWidget *AControl, qreal ALogicalSize)
{
  // Rounds up so that the bitmap is not smaller than the area it fills: 16 at a scale of 1.1 is
  // 17.6 and gives 18. Logical sizes below 1 count as 1.
  return std::max(1, static_cast<int>(std::ceil(ControlPixelScale(AControl) * std::max<qreal>(ALogicalSize, 1.0))));
}

QRectF SnapRectToPixels(const QRectF &ARect, qreal AScale)
{
  const qreal s = std::max<qreal>(AScale, 1.0);
  auto runden = [s](qreal v) { return std::nearbyint(v * s) / s; };  // ties to even
  // Rounds edges, not the size, so rectangles that share an edge still meet. The width may change
  // as a result: at scale 1, 0.6 to 2.4 becomes 1 to 2.
  return QRectF(QPointF(runden(ARect.left()), runden(ARect.top())),
                QPointF(runden(ARect.right()), runden(ARect.bottom())));
}

void FillArrow(const QWidget *AControl, QPainter *ACanvas, const QPointF &ACentre, qreal AWidth, qreal AHeight,
               int ADirection, QRgb AColor, qreal AOpacity)
{
  if (!ACanvas)
    return;
  const qreal s = std::max<qreal>(ControlPixelScale(AControl), 1.0);
  auto runden = [](qreal v) { return std::nearbyint(v); };
  const qreal cx = runden(ACentre.x() * s) / s, cy = runden(ACentre.y() * s) / s;
  // Half the width in whole device pixels and at least one, so tip and base fall on the pixel grid
  // around the snapped centre. A width of 8 at scale 1.5 gives 6 device pixels, which is 4 logical
  // units.
  const qreal hx = std::max(runden(std::max<qreal>(AWidth, 2.0) * s * 0.5) / s, 1 / s);
  const qreal hy = std::max(runden(std::max<qreal>(AHeight, 2.0) * s * 0.5) / s, 1 / s);
  QPolygonF p;
  // 0 points up, 2 left and 3 right; any other value points down.
  switch (ADirection) {
  case 0: p << QPointF(cx - hx, cy + hy) << QPointF(cx + hx, cy + hy) << QPointF(cx, cy - hy); break;
  case 2: p << QPointF(cx + hx, cy - hy) << QPointF(cx + hx, cy + hy) << QPointF(cx - hx, cy); break;
  case 3: p << QPointF(cx - hx, cy - hy) << QPointF(cx - hx, cy + hy) << QPointF(cx + hx, cy); break;
  default: p << QPointF(cx - hx, cy - hy) << QPointF(cx + hx, cy - hy) << QPointF(cx, cy + hy); break;
  }
  ACanvas->save();
  // Replaces the painter's current opacity rather than multiplying with it; restore brings the
  // caller's value back.
  ACanvas->setOpacity(AOpacity);
  ACanvas->setPen(Qt::NoPen);
  ACanvas->setBrush(QColor::fromRgba(AColor));
  ACanvas->drawPolygon(p);
  ACanvas->restore();
}

}  // namespace kivRibbon
