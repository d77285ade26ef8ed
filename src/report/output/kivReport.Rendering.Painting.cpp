#include "report/output/kivReport.Rendering.Painting.h"

#include "platform/gui/SvgGuard.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QRawFont>
#include <QSvgRenderer>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>
#include <QTransform>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kivReport {

namespace {

constexpr double kKrPaintMicrometresPerPoint = 25400.0 / 72.0;
const QString kKrPaintDefaultFamily = QStringLiteral("Roboto");

// The reference device of every text layout: 72 dpi, so one layout unit is one point.
QImage &KrPaintReferenceDevice() {
  static QImage device = [] {
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(2835);
    img.setDotsPerMeterY(2835);
    return img;
  }();
  return device;
}

// Restores the painter also when painting raises.
class TkrPainterSaver {
public:
  explicit TkrPainterSaver(QPainter &APainter) : FPainter(APainter) { FPainter.save(); }
  ~TkrPainterSaver() { FPainter.restore(); }
  TkrPainterSaver(const TkrPainterSaver &) = delete;
  TkrPainterSaver &operator=(const TkrPainterSaver &) = delete;

private:
  QPainter &FPainter;
};

struct TkrRichStyle {
  QString Family;
  double Size = 0;
  bool Bold = false, Italic = false, Underline = false, Strike = false;
  QColor Color;
};

QTextCharFormat KrRichStyleFormat(const TkrRichStyle &AStyle) {
  QTextCharFormat f;
  if (!AStyle.Family.isEmpty())
    f.setFontFamilies(QStringList{AStyle.Family});
  f.setFontPointSize(std::max(AStyle.Size, 1.0));
  f.setFontWeight(AStyle.Bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(AStyle.Italic);
  f.setFontUnderline(AStyle.Underline);
  f.setFontStrikeOut(AStyle.Strike);
  f.setForeground(AStyle.Color);
  return f;
}

bool KrRichParseColor(const QString &AValue, QColor &AColor) {
  static const std::pair<const char *, QRgb> kNames[] = {
      {"black", 0xFF000000}, {"white", 0xFFFFFFFF},  {"red", 0xFFFF0000},    {"green", 0xFF008000},
      {"blue", 0xFF0000FF},  {"gray", 0xFF808080},   {"grey", 0xFF808080},   {"yellow", 0xFFFFFF00},
      {"orange", 0xFFFFA500}, {"navy", 0xFF000080},  {"maroon", 0xFF800000}, {"purple", 0xFF800080},
      {"teal", 0xFF008080},  {"silver", 0xFFC0C0C0}, {"lime", 0xFF00FF00},   {"aqua", 0xFF00FFFF},
      {"fuchsia", 0xFFFF00FF}};
  const QString v = AValue.trimmed().toLower();
  if (v.startsWith(QLatin1Char('#'))) {
    QString hex = v.mid(1);
    if (hex.size() == 3)
      hex = QString(hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
    bool ok = false;
    const uint rgb = hex.toUInt(&ok, 16);
    if (hex.size() != 6 || !ok)
      return false;
    AColor = QColor::fromRgba(0xFF000000u | rgb);
    return true;
  }
  for (const auto &[name, argb] : kNames)
    if (v == QLatin1String(name)) {
      AColor = QColor::fromRgba(argb);
      return true;
    }
  return false;
}

QString KrRichAttribute(const QString &ATag, const QString &AName) {
  const int at = ATag.toLower().indexOf(AName + QLatin1Char('='));
  if (at < 0)
    return QString();
  int i = at + int(AName.size()) + 1;
  if (i < ATag.size() && (ATag[i] == QLatin1Char('"') || ATag[i] == QLatin1Char('\''))) {
    const QChar quote = ATag[i];
    const int end = ATag.indexOf(quote, i + 1);
    return end < 0 ? ATag.mid(i + 1) : ATag.mid(i + 1, end - i - 1);
  }
  int end = i;
  while (end < ATag.size() && ATag[end] != QLatin1Char(' ') && ATag[end] != QLatin1Char('/') &&
         ATag[end] != QLatin1Char('>'))
    ++end;
  return ATag.mid(i, end - i);
}

bool KrRichParseSize(QString AValue, double APointFactor, double &ASize) {
  const int pt = AValue.indexOf(QLatin1String("pt"));
  if (pt >= 0)
    AValue.remove(pt, 2);
  AValue.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double n = AValue.trimmed().toDouble(&ok); // QString::toDouble is locale-free
  if (!ok || !(n > 0))
    return false;
  ASize = n * APointFactor;
  return true;
}

QString KrPaintPlainLayoutText(const QString &AText) {
  // Same length as the text, so line starts index the text itself.
  QString s = AText;
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('\r'))
      s[i] = (i + 1 < s.size() && s[i + 1] == QLatin1Char('\n')) ? QChar(QLatin1Char(' ')) : QChar(QChar::LineSeparator);
    else if (s[i] == QLatin1Char('\n'))
      s[i] = QChar::LineSeparator;
  }
  return s;
}

inline uint8_t KrAlpha(TkrColor AColor) { return uint8_t(AColor >> 24); }

QRectF KrItemRect(const TkrDrawItem &AItem, double AScale) {
  return QRectF(AItem.Left * AScale, AItem.Top * AScale, AItem.Width * AScale, AItem.Height * AScale);
}

void KrPaintPolygon(QPainter &ACanvas, const TkrDrawItem &AItem, double AScale) {
  if (AItem.Points.size() < 2)
    return;
  QPainterPath path;
  path.moveTo((AItem.Left + AItem.Points[0].X) * AScale, (AItem.Top + AItem.Points[0].Y) * AScale);
  for (size_t i = 1; i < AItem.Points.size(); ++i)
    path.lineTo((AItem.Left + AItem.Points[i].X) * AScale, (AItem.Top + AItem.Points[i].Y) * AScale);
  if (AItem.Closed)
    path.closeSubpath();
  if (AItem.Closed && KrAlpha(AItem.FillColor) != 0)
    ACanvas.fillPath(path, QColor::fromRgba(AItem.FillColor));
  if (AItem.StrokeWidth > 0 && KrAlpha(AItem.StrokeColor) != 0) {
    QPen pen = KrStrokePen(AItem.StrokeColor, AItem.LineStyle, AItem.StrokeWidth * AScale);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    ACanvas.strokePath(path, pen);
  }
}

void KrPaintShape(QPainter &ACanvas, const TkrDrawItem &AItem, double AScale, bool AEllipse) {
  const QRectF r = KrItemRect(AItem, AScale).normalized();
  const double radius = AItem.CornerRadius * AScale;
  QPainterPath path;
  if (AEllipse)
    path.addEllipse(r);
  else if (radius > 0)
    path.addRoundedRect(r, radius, radius);
  else
    path.addRect(r);
  if (KrAlpha(AItem.FillColor) != 0)
    ACanvas.fillPath(path, QColor::fromRgba(AItem.FillColor));
  if (AItem.StrokeWidth > 0 && KrAlpha(AItem.StrokeColor) != 0)
    ACanvas.strokePath(path, KrStrokePen(AItem.StrokeColor, AItem.LineStyle, AItem.StrokeWidth * AScale));
}

QRectF KrCentred(const QRectF &ARect, const QSizeF &ASize) {
  return QRectF(ARect.center().x() - ASize.width() / 2, ARect.center().y() - ASize.height() / 2, ASize.width(),
                ASize.height());
}

void KrPaintSvg(QPainter &ACanvas, const TkrDrawItem &AItem, const QRectF &ARect, double AScale) {
  // Image data of stored reports is outside input: the shared guard keeps QtSvg from reading
  // files it names.
  const QString guarded = MakeSvgTextSafe(QString::fromUtf8(AItem.ImageData));
  if (guarded.isEmpty())
    return;
  QSvgRenderer svg(guarded.toUtf8());
  if (!svg.isValid())
    return;
  QSizeF doc = svg.viewBoxF().size();
  if (!(doc.width() > 0 && doc.height() > 0))
    doc = svg.defaultSize();
  if (!(doc.width() > 0 && doc.height() > 0))
    doc = ARect.size();
  QRectF dest = ARect;
  if (AItem.ImageMode == TkrImageMode::imCenter) {
    const double fx = ARect.width() / double(AItem.Width > 0 ? AItem.Width : 1);
    const double fy = ARect.height() / double(AItem.Height > 0 ? AItem.Height : 1);
    dest = KrCentred(ARect, QSizeF(doc.width() * 25400 / 96 * fx, doc.height() * 25400 / 96 * fy));
  } else if (AItem.ImageMode == TkrImageMode::imFit) {
    const double f = std::min(ARect.height() / doc.height(), ARect.width() / doc.width());
    dest = KrCentred(ARect, doc * f);
  }
  (void)AScale;
  TkrPainterSaver saver(ACanvas);
  ACanvas.setClipRect(ARect, Qt::IntersectClip);
  if (AItem.Transparency > 0)
    ACanvas.setOpacity(std::clamp(1.0 - AItem.Transparency, 0.0, 1.0));
  svg.render(&ACanvas, dest); // vector all the way, also into PDFs
}

} // namespace

QPen KrStrokePen(TkrColor AColor, TkrLineStyle AStyle, double AWidth) {
  QPen pen(QColor::fromRgba(AColor));
  // Width 0 is a cosmetic pen in Qt; the thinnest stroke is 0.1 device units.
  pen.setWidthF(std::max(0.1, AWidth));
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  switch (AStyle) { // dash lengths are in pen widths
  case TkrLineStyle::lsDash:
    pen.setDashPattern({4, 2});
    break;
  case TkrLineStyle::lsDot:
    pen.setDashPattern({1, 1.5});
    break;
  case TkrLineStyle::lsDashDot:
    pen.setDashPattern({4, 1.5, 1, 1.5});
    break;
  case TkrLineStyle::lsSolid:
    break;
  }
  return pen;
}

bool KrIsSafeLink(const QString &ALink) {
  const QString link = ALink.trimmed();
  if (link.startsWith(QLatin1Char('#')))
    return link.size() > 1;
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid())
    return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

QString KrDecodeCharRefs(const QString &AText) {
  QString out;
  out.reserve(AText.size());
  int i = 0;
  while (i < AText.size()) {
    if (AText[i] != QLatin1Char('&')) {
      out += AText[i++];
      continue;
    }
    const int semi = AText.indexOf(QLatin1Char(';'), i + 1);
    if (semi > i + 1 && semi - i <= 10) {
      const QString name = AText.mid(i + 1, semi - i - 1).toLower();
      QString rep;
      if (name == QLatin1String("amp"))
        rep = QStringLiteral("&");
      else if (name == QLatin1String("lt"))
        rep = QStringLiteral("<");
      else if (name == QLatin1String("gt"))
        rep = QStringLiteral(">");
      else if (name == QLatin1String("quot"))
        rep = QStringLiteral("\"");
      else if (name == QLatin1String("apos"))
        rep = QStringLiteral("'");
      else if (name == QLatin1String("nbsp"))
        rep = QString(QChar(0x00A0));
      else if (name == QLatin1String("euro"))
        rep = QString(QChar(0x20AC));
      else if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint code = name.startsWith(QLatin1String("#x")) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0xFFFF)
          rep = QString(QChar(char16_t(code)));
      }
      if (!rep.isEmpty()) {
        out += rep;
        i = semi + 1;
        continue;
      }
    }
    out += AText[i++];
  }
  return out;
}

TkrRichText KrReadRichText(const QString &AMarkup, const QTextCharFormat &ABase, double APointFactor) {
  TkrRichText result;
  TkrRichStyle style;
  const QStringList families = ABase.fontFamilies().toStringList();
  style.Family = families.isEmpty() ? QString() : families.first();
  style.Size = ABase.fontPointSize();
  style.Bold = ABase.fontWeight() >= QFont::Bold;
  style.Italic = ABase.fontItalic();
  style.Underline = ABase.fontUnderline();
  style.Strike = false;
  style.Color = ABase.foreground().color();
  std::vector<QString> tags;
  std::vector<TkrRichStyle> saved;
  bool paragraph = false;
  auto add = [&](const QString &AText) {
    if (AText.isEmpty())
      return;
    QTextLayout::FormatRange range;
    range.start = int(result.Text.size());
    range.length = int(AText.size());
    range.format = KrRichStyleFormat(style);
    result.Text += AText;
    result.Formats.append(range);
  };
  const QString lineFeed{QChar(QChar::LineSeparator)};
  int pos = 0;
  const int n = int(AMarkup.size());
  while (pos < n) {
    const int lt = AMarkup.indexOf(QLatin1Char('<'), pos);
    const int runEnd = lt < 0 ? n : lt;
    if (runEnd > pos) {
      QString run = AMarkup.mid(pos, runEnd - pos);
      run.replace(QLatin1String("\r\n"), QLatin1String(" "));
      run.replace(QLatin1Char('\n'), QLatin1Char(' '));
      add(KrDecodeCharRefs(run));
    }
    if (lt < 0)
      break;
    const int gt = AMarkup.indexOf(QLatin1Char('>'), lt + 1);
    if (gt < 0) {
      QString rest = KrDecodeCharRefs(AMarkup.mid(lt));
      rest.replace(QLatin1String("\r\n"), lineFeed);
      rest.replace(QLatin1Char('\n'), lineFeed);
      add(rest);
      break;
    }
    pos = gt + 1;
    QString tagText = AMarkup.mid(lt + 1, gt - lt - 1).trimmed();
    const bool closing = tagText.startsWith(QLatin1Char('/'));
    if (closing)
      tagText = tagText.mid(1).trimmed();
    QString name = tagText.toLower();
    const int blank = name.indexOf(QLatin1Char(' '));
    if (blank >= 0)
      name.truncate(blank);
    name.remove(QLatin1Char('/'));
    if (name == QLatin1String("br")) {
      add(lineFeed);
      continue;
    }
    if (name == QLatin1String("p")) {
      if (!closing && paragraph)
        add(lineFeed);
      paragraph = true;
      continue;
    }
    if (closing) {
      if (name == QLatin1String("strong"))
        name = QStringLiteral("b");
      else if (name == QLatin1String("em"))
        name = QStringLiteral("i");
      else if (name == QLatin1String("strike") || name == QLatin1String("del"))
        name = QStringLiteral("s");
      for (int k = int(tags.size()) - 1; k >= 0; --k)
        if (tags[size_t(k)] == name) {
          style = saved[size_t(k)];
          tags.resize(size_t(k));
          saved.resize(size_t(k));
          break;
        }
      continue;
    }
    TkrRichStyle next = style;
    QString pushed = name;
    if (name == QLatin1String("b") || name == QLatin1String("strong")) {
      pushed = QStringLiteral("b");
      next.Bold = true;
    } else if (name == QLatin1String("i") || name == QLatin1String("em")) {
      pushed = QStringLiteral("i");
      next.Italic = true;
    } else if (name == QLatin1String("u")) {
      next.Underline = true;
    } else if (name == QLatin1String("s") || name == QLatin1String("strike") || name == QLatin1String("del")) {
      pushed = QStringLiteral("s");
      next.Strike = true;
    } else if (name == QLatin1String("sup") || name == QLatin1String("sub") || name == QLatin1String("small")) {
      next.Size = style.Size * 0.7;
    } else if (name == QLatin1String("big")) {
      next.Size = style.Size * 1.25;
    } else if (name == QLatin1String("font")) {
      KrRichParseColor(KrRichAttribute(tagText, QStringLiteral("color")), next.Color);
      const QString face = KrRichAttribute(tagText, QStringLiteral("face"));
      if (!face.isEmpty())
        next.Family = face;
      KrRichParseSize(KrRichAttribute(tagText, QStringLiteral("size")), APointFactor, next.Size);
    } else if (name == QLatin1String("span")) {
      const QStringList items = KrRichAttribute(tagText, QStringLiteral("style")).split(QLatin1Char(';'));
      for (const QString &item : items) {
        const QString test = item.trimmed().toLower();
        const int colon = item.indexOf(QLatin1Char(':'));
        const QString value = colon < 0 ? QString() : item.mid(colon + 1).trimmed();
        if (test.startsWith(QLatin1String("color")))
          KrRichParseColor(value, next.Color);
        else if (test.startsWith(QLatin1String("font-size")))
          KrRichParseSize(value.toLower(), APointFactor, next.Size);
        else if (test.startsWith(QLatin1String("font-weight"))) {
          bool ok = false;
          int weight = value.toInt(&ok);
          if (!ok)
            weight = 400;
          next.Bold = value.compare(QLatin1String("bold"), Qt::CaseInsensitive) == 0 || weight > 599;
        } else if (test.startsWith(QLatin1String("font-style")))
          next.Italic = value == QLatin1String("italic");
        else if (test.startsWith(QLatin1String("font-family")))
          next.Family = QString(value).remove(QLatin1Char('\'')).trimmed();
        else if (test.startsWith(QLatin1String("text-decoration"))) {
          next.Underline = value.contains(QLatin1String("underline"));
          next.Strike = value.contains(QLatin1String("line-through"));
        }
      }
    } else {
      continue; // unknown tags change nothing
    }
    tags.push_back(pushed);
    saved.push_back(style);
    style = next;
  }
  return result;
}

namespace {

// The item's font resolved for the reference device. A layout given a font of another resolution
// copies it and looks its font engines up again; one already at 72 dpi is shared with its engines.
QFont KrPaintItemFont(const TkrDrawItem &AItem) {
  QFont font(AItem.FontFamily.isEmpty() ? kKrPaintDefaultFamily : AItem.FontFamily);
  font.setPointSizeF(std::max(1.0, AItem.FontSize));
  font.setWeight(AItem.Bold ? QFont::Bold : QFont::Normal);
  font.setItalic(AItem.Italic);
  font.setUnderline(AItem.Underline);
  font.setHintingPreference(QFont::PreferNoHinting);
  return QFont(font, &KrPaintReferenceDevice());
}

std::unique_ptr<QTextLayout> KrLayoutItemTextIn(const TkrDrawItem &AItem, const QFont &AFont, double AWidthPt,
                                                bool AForPainting) {
  if (AItem.Text.isEmpty())
    return nullptr;
  const QFont &font = AFont;
  QString text;
  QList<QTextLayout::FormatRange> formats;
  if (AItem.RichText) {
    QTextCharFormat base;
    base.setFontFamilies(QStringList{font.family()});
    base.setFontPointSize(font.pointSizeF());
    base.setFontWeight(font.weight());
    base.setFontItalic(AItem.Italic);
    base.setFontUnderline(AItem.Underline);
    base.setForeground(QColor::fromRgba(AItem.TextColor));
    TkrRichText rich = KrReadRichText(AItem.Text, base, 1.0);
    text = rich.Text;
    formats = rich.Formats;
  } else {
    text = KrPaintPlainLayoutText(AItem.Text);
  }
  auto layout = std::make_unique<QTextLayout>(text, font, &KrPaintReferenceDevice());
  QTextOption option;
  option.setUseDesignMetrics(true);
  option.setWrapMode(AItem.WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  switch (AItem.Align) {
  case TkrHAlign::haCenter:
    option.setAlignment(Qt::AlignHCenter);
    break;
  case TkrHAlign::haRight:
    option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    break;
  case TkrHAlign::haJustify:
    option.setAlignment(Qt::AlignJustify);
    break;
  case TkrHAlign::haLeft:
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    break;
  }
  option.setTextDirection(AItem.TextDirection == TkrTextDirection::tdRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  layout->setTextOption(option);
  layout->setFormats(formats);
  layout->setCacheEnabled(AForPainting); // drawing reuses the shaped glyphs; measuring needs none
  auto run = [&](double AWidth) {
    layout->beginLayout();
    double y = 0;
    for (;;) {
      QTextLine line = layout->createLine();
      if (!line.isValid())
        break;
      line.setLineWidth(AWidth);
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout->endLayout();
  };
  if (AItem.WordWrap) {
    run(AWidthPt);
  } else {
    run(100000);
    if (AForPainting) { // aligned within max(own width + 1, rectangle width)
      // A new width on the laid-out lines keeps the shaped glyphs (the cache is on) where a second
      // layout would shape the text again; without wrapping no line breaks differently.
      const double width = std::max(layout->maximumWidth() + 1, AWidthPt);
      for (int i = 0; i < layout->lineCount(); ++i)
        layout->lineAt(i).setLineWidth(width);
    }
  }
  return layout;
}

} // namespace

std::unique_ptr<QTextLayout> KrLayoutItemText(const TkrDrawItem &AItem, double AWidthPt, bool AForPainting) {
  if (AItem.Text.isEmpty())
    return nullptr;
  return KrLayoutItemTextIn(AItem, KrPaintItemFont(AItem), AWidthPt, AForPainting);
}

double KrLayoutHeight(const QTextLayout &ALayout) {
  if (ALayout.lineCount() == 0)
    return 0;
  const QTextLine last = ALayout.lineAt(ALayout.lineCount() - 1);
  return last.y() + last.height();
}

// A text laid out for painting: the layout (dropped once the glyph runs serve instead), its glyph
// runs, height and the bounding box of its glyph outlines in layout units (the last two worked out
// on first use).
struct TkrLaidOutText {
  std::unique_ptr<QTextLayout> Layout;
  QList<QGlyphRun> Runs;
  bool RunsKnown = false;
  QRectF Ink;
  bool InkKnown = false;
  double Height = 0; // layout units
};

namespace {

// Where the item's text goes: its laid-out text and the device position of the layout's origin.
// No text: nothing to paint.
struct TkrPaintTextPlacement {
  std::shared_ptr<TkrLaidOutText> Text;
  QTextLayout *Layout = nullptr;
  QRectF Rect;
  double Y = 0;
  double K = 1; // device units per point
};

} // namespace

// What decides a text's layout (a member type of the document cache, hence outside the unnamed
// namespace): two items alike in these get the same glyphs at the same places.
struct TkrPaintTextKey {
  QString Text, Family;
  double Size = 0, Width = 0;
  quint32 Flags = 0;
  TkrColor Color = 0; // rich text only: the colour in force outside its tags
  size_t Hash = 0;    // worked out once: a miss looks in both generations and then inserts
  bool operator==(const TkrPaintTextKey &AOther) const {
    return Hash == AOther.Hash && Size == AOther.Size && Width == AOther.Width && Flags == AOther.Flags &&
           Color == AOther.Color && Text == AOther.Text && Family == AOther.Family;
  }
  void Seal() { Hash = qHashMulti(0, Text, Family, Size, Width, Flags, Color); }
};

size_t qHash(const TkrPaintTextKey &AKey, size_t ASeed = 0) noexcept { return AKey.Hash ^ ASeed; }

namespace {

TkrPaintTextKey KrPaintFontKey(const TkrDrawItem &AItem) {
  TkrPaintTextKey key;
  key.Family = AItem.FontFamily;
  key.Size = AItem.FontSize;
  key.Flags = quint32(AItem.Bold) | quint32(AItem.Italic) << 1 | quint32(AItem.Underline) << 2;
  key.Seal();
  return key;
}

TkrPaintTextKey KrPaintTextKey(const TkrDrawItem &AItem, double AWidthPt) {
  TkrPaintTextKey key = KrPaintFontKey(AItem);
  key.Text = AItem.Text;
  key.Width = AWidthPt;
  key.Flags |= quint32(AItem.RichText) << 3 | quint32(AItem.WordWrap) << 4 | quint32(AItem.Align) << 5 |
               quint32(AItem.TextDirection) << 9;
  key.Color = AItem.RichText ? AItem.TextColor : 0;
  key.Seal();
  return key;
}

} // namespace

// Two generations of 16,384 texts: a text not met again within them falls out, so a long document
// keeps a bounded number (a plain text keeps its runs and ink box only, some hundred bytes),
// while the article names of a long invoice stay.
struct TkrPaintTextCache::TkrData {
  static constexpr qsizetype kGeneration = 16384;
  QHash<TkrPaintTextKey, std::shared_ptr<TkrLaidOutText>> Young, Old;
  QHash<TkrPaintTextKey, QFont> Fonts;
  // Outline boxes per font and glyph: a document uses a few fonts and glyphs many times.
  std::vector<std::pair<QRawFont, QHash<quint32, QRectF>>> GlyphBoxes;

  std::shared_ptr<TkrLaidOutText> Find(const TkrPaintTextKey &AKey) {
    if (const auto it = Young.constFind(AKey); it != Young.cend())
      return it.value();
    std::shared_ptr<TkrLaidOutText> text = Old.take(AKey);
    if (text)
      Store(AKey, text);
    return text;
  }

  void Store(const TkrPaintTextKey &AKey, const std::shared_ptr<TkrLaidOutText> &AText) {
    if (Young.size() >= kGeneration) {
      Old = std::move(Young);
      Young.clear();
      Young.reserve(kGeneration);
    }
    Young.insert(AKey, AText);
  }

  const QFont &Font(const TkrDrawItem &AItem) {
    const TkrPaintTextKey key = KrPaintFontKey(AItem);
    auto it = Fonts.find(key);
    if (it == Fonts.end())
      it = Fonts.insert(key, KrPaintItemFont(AItem));
    return it.value();
  }

  QHash<quint32, QRectF> &Boxes(const QRawFont &AFont) {
    for (auto &[font, boxes] : GlyphBoxes)
      if (font == AFont)
        return boxes;
    GlyphBoxes.emplace_back(AFont, QHash<quint32, QRectF>());
    return GlyphBoxes.back().second;
  }
};

TkrPaintTextCache::TkrPaintTextCache() : D(std::make_unique<TkrData>()) {}
TkrPaintTextCache::~TkrPaintTextCache() = default;

namespace {

TkrPaintTextPlacement KrPaintPlaceText(const TkrDrawItem &AItem, double AScale, TkrPaintTextCache::TkrData *ACache = nullptr) {
  TkrPaintTextPlacement place;
  place.Rect = KrItemRect(AItem, AScale);
  const QRectF &r = place.Rect;
  if (AItem.Text.isEmpty() || !(r.width() > 0) || !(r.height() > 0))
    return place;
  place.K = AScale * kKrPaintMicrometresPerPoint;
  const double widthPt = r.width() / place.K;
  if (ACache) {
    const TkrPaintTextKey key = KrPaintTextKey(AItem, widthPt);
    place.Text = ACache->Find(key);
    if (!place.Text) {
      auto text = std::make_shared<TkrLaidOutText>();
      text->Layout = KrLayoutItemTextIn(AItem, ACache->Font(AItem), widthPt, true);
      if (!text->Layout)
        return place;
      text->Height = KrLayoutHeight(*text->Layout);
      ACache->Store(key, text);
      place.Text = std::move(text);
    }
  } else {
    auto text = std::make_shared<TkrLaidOutText>();
    text->Layout = KrLayoutItemText(AItem, widthPt, true);
    if (!text->Layout)
      return place;
    text->Height = KrLayoutHeight(*text->Layout);
    place.Text = std::move(text);
  }
  place.Layout = place.Text->Layout.get();
  const double h = place.Text->Height * place.K;
  place.Y = r.top();
  if (r.height() >= h) {
    if (AItem.VAlign == TkrVAlign::vaBottom)
      place.Y = r.bottom() - h;
    else if (AItem.VAlign == TkrVAlign::vaCenter)
      place.Y = r.top() + (r.height() - h) / 2;
  }
  return place;
}

// Draws the placed layout with the painter's pen. The layout's origin goes into the transform,
// not into draw(): draw() rounds its position to 1/64 unit, a transform is exact.
void KrPaintPlacedText(QPainter &ACanvas, const TkrPaintTextPlacement &APlace) {
  const QTransform base = ACanvas.worldTransform();
  ACanvas.translate(APlace.Rect.left(), APlace.Y);
  ACanvas.scale(APlace.K, APlace.K);
  APlace.Layout->draw(&ACanvas, QPointF(0, 0));
  ACanvas.setWorldTransform(base);
}

const QList<QGlyphRun> &KrPaintRuns(TkrLaidOutText &AText) {
  if (!AText.RunsKnown && AText.Layout) {
    // The runs of each line as they are: the layout's own list merges runs of one font across
    // lines through a hash, work that draws nothing different.
    const int lines = AText.Layout->lineCount();
    if (lines == 1)
      AText.Runs = AText.Layout->lineAt(0).glyphRuns();
    else
      for (int i = 0; i < lines; ++i)
        AText.Runs += AText.Layout->lineAt(i).glyphRuns();
    AText.RunsKnown = true;
  }
  return AText.Runs;
}

// The box around all glyph outlines of the text (layout units); null for no glyph. The boxes are
// those of the outlines themselves: the font's glyph metrics are whole pixels of the 72-dpi
// reference device, a point too wide for the question whether a glyph touches an edge.
const QRectF &KrPaintInk(TkrLaidOutText &AText, TkrPaintTextCache::TkrData &ACache) {
  if (!AText.InkKnown) {
    QRectF ink;
    for (const QGlyphRun &run : KrPaintRuns(AText)) {
      const QRawFont font = run.rawFont();
      QHash<quint32, QRectF> &boxes = ACache.Boxes(font);
      const QList<quint32> glyphs = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        auto it = boxes.constFind(glyphs[i]);
        if (it == boxes.cend())
          it = boxes.insert(glyphs[i], font.pathForGlyph(glyphs[i]).boundingRect());
        if (!it->isEmpty())
          ink |= it->translated(positions[i]);
      }
    }
    AText.Ink = ink;
    AText.InkKnown = true;
  }
  return AText.Ink;
}

// True when the bounding boxes of all glyph outlines of the text lie inside AClip (layout units).
bool KrPaintInkInside(TkrLaidOutText &AText, const QRectF &AClip, TkrPaintTextCache::TkrData &ACache) {
  const QRectF &ink = KrPaintInk(AText, ACache);
  return ink.isNull() || AClip.contains(ink);
}

// Glyphs of consecutive unclipped cells in one font and colour, drawn as one run: the PDF writer
// puts out a text object, a colour and a save and restore per run, not per cell. Positions are
// absolute, so the glyphs land where the cells' own runs would put them.
class TkrPaintGlyphBatch {
public:
  void Add(QPainter &ACanvas, const QGlyphRun &ARun, const QPointF &AOrigin) {
    const QRawFont font = ARun.rawFont();
    if (!FGlyphs.isEmpty() && !(font == FFont))
      Flush(ACanvas);
    if (FGlyphs.isEmpty())
      FFont = font;
    FGlyphs += ARun.glyphIndexes();
    const QList<QPointF> positions = ARun.positions();
    for (const QPointF &p : positions)
      FPositions.append(p + AOrigin);
  }

  void Flush(QPainter &ACanvas) {
    if (FGlyphs.isEmpty())
      return;
    QGlyphRun run;
    run.setRawFont(FFont);
    run.setGlyphIndexes(FGlyphs);
    run.setPositions(FPositions);
    ACanvas.drawGlyphRun(QPointF(0, 0), run);
    FGlyphs.clear();
    FPositions.clear();
  }

private:
  QRawFont FFont;
  QList<quint32> FGlyphs;
  QList<QPointF> FPositions;
};

void KrPaintSetHint(QPainter &ACanvas, QPainter::RenderHint AHint) {
  // Setting a hint marks the whole state dirty for the PDF writer, even when it is already on.
  if (!ACanvas.testRenderHint(AHint))
    ACanvas.setRenderHint(AHint, true);
}

} // namespace

namespace {

// The clip of a text item painted into an image. Under a turned transform a clip is a path the
// raster engine fills in full before it draws, a few milliseconds for a page's watermark over the
// whole page. Where the glyphs keep clear of the item's edges, only the pixels they touch can
// tell the clip, so it shrinks to the outlines' box grown by three pixels: an anti-aliased pixel
// a glyph touches lies within a pixel of its outline, and a clip edge that far away keeps it
// whole. Drawing keeps the clipped path, pixel for pixel. Glyphs nearer the edges keep the whole
// rectangle: the rasteriser's coverage along an edge depends on where the edge starts. Upright
// clips are cheap rectangles and stay; so do underlines and rich text, which the outlines do not
// cover.
QRectF KrPaintImageClip(QPainter &ACanvas, const TkrDrawItem &AItem, const TkrPaintTextPlacement &APlace) {
  const QTransform &t = ACanvas.worldTransform();
  if (t.type() <= QTransform::TxScale || t.type() == QTransform::TxProject || AItem.Underline || AItem.RichText ||
      !ACanvas.paintEngine() || ACanvas.paintEngine()->type() != QPaintEngine::Raster)
    return APlace.Rect;
  // Device pixels per item unit in the direction the transform shrinks most (its smaller
  // singular value): a turn with one scale keeps that scale in every direction.
  const double squares = t.m11() * t.m11() + t.m12() * t.m12() + t.m21() * t.m21() + t.m22() * t.m22();
  const double det = t.determinant();
  const double pixels = std::sqrt(std::max(0.0, (squares - std::sqrt(std::max(0.0, squares * squares - 4 * det * det))) / 2));
  if (!(pixels > 1e-9) || !std::isfinite(pixels))
    return APlace.Rect;
  TkrPaintTextCache::TkrData boxes;
  const QRectF ink = KrPaintInk(*APlace.Text, boxes);
  if (ink.isNull())
    return APlace.Rect;
  const double rand = 3.0 / pixels;
  const QRectF inkItem(APlace.Rect.left() + ink.left() * APlace.K - rand, APlace.Y + ink.top() * APlace.K - rand,
                       ink.width() * APlace.K + 2 * rand, ink.height() * APlace.K + 2 * rand);
  return APlace.Rect.contains(inkItem) ? inkItem : APlace.Rect;
}

} // namespace

void KrPaintTextItem(QPainter &ACanvas, const TkrDrawItem &AItem, double AScale) {
  const TkrPaintTextPlacement place = KrPaintPlaceText(AItem, AScale);
  if (!place.Text)
    return;
  TkrPainterSaver saver(ACanvas);
  ACanvas.setClipRect(KrPaintImageClip(ACanvas, AItem, place), Qt::IntersectClip);
  ACanvas.setPen(QColor::fromRgba(AItem.TextColor));
  KrPaintPlacedText(ACanvas, place);
}

void KrPaintImageItem(QPainter &ACanvas, const TkrDrawItem &AItem, double AScale) {
  const QRectF r = KrItemRect(AItem, AScale);
  if (AItem.ImageData.isEmpty() || !(r.width() > 0) || !(r.height() > 0))
    return;
  if (KrDetectImageKind(AItem.ImageData) == QLatin1String("svg")) {
    KrPaintSvg(ACanvas, AItem, r, AScale);
    return;
  }
  QBuffer buffer;
  buffer.setData(AItem.ImageData);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer); // keeps Qt's allocation limit
  const QImage image = reader.read();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0)
    return;
  QRectF dest = r;
  if (AItem.ImageMode == TkrImageMode::imCenter)
    dest = KrCentred(r, QSizeF(image.width() * 25400.0 / 96 * AScale, image.height() * 25400.0 / 96 * AScale));
  else if (AItem.ImageMode == TkrImageMode::imFit) {
    const double f = std::min(r.height() / image.height(), r.width() / image.width());
    dest = KrCentred(r, QSizeF(image.width() * f, image.height() * f));
  }
  TkrPainterSaver saver(ACanvas);
  ACanvas.setClipRect(r, Qt::IntersectClip);
  ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
  if (AItem.Transparency > 0)
    ACanvas.setOpacity(std::clamp(1.0 - AItem.Transparency, 0.0, 1.0));
  ACanvas.drawImage(dest, image);
}

void KrPaintDrawItem(QPainter &ACanvas, const TkrDrawItem &AItem, double AScale) {
  if (AItem.Rotation != 0) {
    const QPointF c = KrItemRect(AItem, AScale).center();
    TkrPainterSaver saver(ACanvas);
    ACanvas.translate(c);
    ACanvas.rotate(-AItem.Rotation);
    ACanvas.translate(-c);
    TkrDrawItem copy = AItem;
    copy.Rotation = 0;
    KrPaintDrawItem(ACanvas, copy, AScale);
    return;
  }
  KrPaintSetHint(ACanvas, QPainter::Antialiasing);
  KrPaintSetHint(ACanvas, QPainter::TextAntialiasing);
  switch (AItem.Kind) {
  case TkrDrawKind::kdkRect:
    KrPaintShape(ACanvas, AItem, AScale, false);
    break;
  case TkrDrawKind::kdkEllipse:
    KrPaintShape(ACanvas, AItem, AScale, true);
    break;
  case TkrDrawKind::kdkLine:
    if (AItem.StrokeWidth > 0 && KrAlpha(AItem.StrokeColor) != 0) {
      const QRectF r = KrItemRect(AItem, AScale);
      ACanvas.setPen(KrStrokePen(AItem.StrokeColor, AItem.LineStyle, AItem.StrokeWidth * AScale));
      ACanvas.drawLine(r.topLeft(), QPointF(r.left() + r.width(), r.top() + r.height()));
    }
    break;
  case TkrDrawKind::kdkText:
    KrPaintTextItem(ACanvas, AItem, AScale);
    break;
  case TkrDrawKind::kdkImage:
    KrPaintImageItem(ACanvas, AItem, AScale);
    break;
  case TkrDrawKind::kdkPolygon:
    KrPaintPolygon(ACanvas, AItem, AScale);
    break;
  }
}

void KrPaintPage(QPainter &ACanvas, const TkrRenderedPage &APage, bool APaintPaper, double AScale,
                 TkrPaintTextCache *ACache) {
  if (APaintPaper)
    ACanvas.fillRect(QRectF(0, 0, APage.Width() * AScale, APage.Height() * AScale), QColor(Qt::white));
  // A page is mostly text cells. Without a clip of the caller's, each cell's clip replaces the
  // previous one and the pen changes only with the colour, in place of a save, a clip and a
  // restore per cell: the PDF writer puts out the whole graphics state on every change.
  TkrPainterSaver saver(ACanvas);
  KrPaintSetHint(ACanvas, QPainter::Antialiasing);
  KrPaintSetHint(ACanvas, QPainter::TextAntialiasing);
  const bool ownClips = !ACanvas.hasClipping();
  const bool pdf = ACanvas.paintEngine() && ACanvas.paintEngine()->type() == QPaintEngine::Pdf;
  std::unique_ptr<TkrPaintTextCache> pageCache;
  if (pdf && !ACache) {
    pageCache = std::make_unique<TkrPaintTextCache>();
    ACache = pageCache.get();
  }
  bool clipped = false;
  TkrPaintGlyphBatch batch; // every change of pen, clip or item kind draws it first
  bool penKnown = false; // the pen is the text colour penColor (other items set pens of their own)
  TkrColor penColor = 0;
  for (const TkrDrawItem &item : APage.Items()) {
    if (ownClips && item.Kind == TkrDrawKind::kdkText && item.Rotation == 0) {
      const TkrPaintTextPlacement place = KrPaintPlaceText(item, AScale, pdf ? ACache->D.get() : nullptr);
      if (!place.Text)
        continue;
      if (!penKnown || penColor != item.TextColor) {
        const QColor color = QColor::fromRgba(item.TextColor);
        if (ACanvas.pen() != QPen(color)) {
          batch.Flush(ACanvas);
          ACanvas.setPen(color);
        }
        penKnown = true;
        penColor = item.TextColor;
      }
      if (pdf) {
        TkrLaidOutText &text = *place.Text;
        // Rich text brings colours per range and underlines lines of their own: the layout draws
        // those. A plain text is its glyph runs, kept for the next cell with the same text.
        const bool viaLayout = item.Underline || item.RichText;
        // The clip in layout units. A clip that cuts no glyph changes nothing on the page but
        // costs the PDF writer a clip path and a graphics state, so it is left out where every
        // glyph outline lies inside. Underlines and rich text keep it.
        const QRectF clip(0, (place.Rect.top() - place.Y) / place.K, place.Rect.width() / place.K,
                          place.Rect.height() / place.K);
        const bool needsClip = viaLayout || !KrPaintInkInside(text, clip, *ACache->D);
        if (needsClip || clipped)
          batch.Flush(ACanvas);
        if (!needsClip && clipped) {
          ACanvas.setClipping(false);
          clipped = false;
        }
        if (!viaLayout && std::abs(place.K - 1) < 1e-9) {
          // A PDF page is painted in points, the layout's unit: the runs go at their place
          // without a transform of their own, so the writer puts out no graphics state for
          // them. Glyph positions keep the writer's 1/64 point.
          const QPointF origin(place.Rect.left(), place.Y);
          if (needsClip) {
            ACanvas.setClipRect(place.Rect, Qt::ReplaceClip);
            clipped = true;
            for (const QGlyphRun &run : KrPaintRuns(text))
              ACanvas.drawGlyphRun(origin, run);
          } else {
            for (const QGlyphRun &run : KrPaintRuns(text))
              batch.Add(ACanvas, run, origin);
          }
          text.Layout.reset();
          continue;
        }
        // The PDF writer puts out the state at once on a clip change: with the pen and the
        // layout's transform already in place, that one state serves the text as well.
        const QTransform base = ACanvas.worldTransform();
        ACanvas.translate(place.Rect.left(), place.Y);
        ACanvas.scale(place.K, place.K);
        if (needsClip) {
          ACanvas.setClipRect(clip, Qt::ReplaceClip);
          clipped = true;
        }
        if (viaLayout)
          text.Layout->draw(&ACanvas, QPointF(0, 0));
        else
          for (const QGlyphRun &run : KrPaintRuns(text))
            ACanvas.drawGlyphRun(QPointF(0, 0), run);
        ACanvas.setWorldTransform(base);
      } else {
        clipped = true;
        ACanvas.setClipRect(place.Rect, Qt::ReplaceClip);
        KrPaintPlacedText(ACanvas, place);
      }
      continue;
    }
    batch.Flush(ACanvas);
    if (clipped) {
      ACanvas.setClipping(false);
      clipped = false;
    }
    KrPaintDrawItem(ACanvas, item, AScale);
    penKnown = false;
  }
  batch.Flush(ACanvas);
}

QImage TkrPageImageRenderer::Render(const TkrRenderedPage &APage, double AScale) {
  double w = std::nearbyint(APage.Width() * AScale); // ties to even under the default rounding mode
  double h = std::nearbyint(APage.Height() * AScale);
  if (!(w > 0))
    w = 1;
  if (!(h > 0))
    h = 1;
  if (w * h > double(1 << 28) || w > 1e9 || h > 1e9)
    throw EkrError(QStringLiteral("Seitenbild zu groß (%1 × %2 Pixel).").arg(qint64(std::min(w, 9e18))).arg(qint64(std::min(h, 9e18))));
  // A page still held by the caller keeps its pixels: the kept image is replaced, not copied
  // and then painted over.
  if (FImage.width() != int(w) || FImage.height() != int(h) || !FImage.isDetached()) {
    FImage = QImage();
    FImage = QImage(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
  }
  if (FImage.isNull())
    throw EkrError(QStringLiteral("Seitenbild zu groß (%1 × %2 Pixel).").arg(int(w)).arg(int(h)));
  FImage.fill(Qt::white);
  QPainter painter(&FImage);
  KrPaintPage(painter, APage, false, AScale);
  painter.end();
  return FImage;
}

QImage KrRenderPageImage(const TkrRenderedPage &APage, double AScale) {
  return TkrPageImageRenderer().Render(APage, AScale);
}

TkrLength TkrQtTextMeasurer::MeasureHeight(const TkrDrawItem &AItem) {
  if (AItem.Text.isEmpty())
    return 0;
  const double width = AItem.WordWrap ? std::max(1.0, double(AItem.Width) * kKrPointsPerLength) : 100000.0;
  const auto layout = KrLayoutItemText(AItem, width, false);
  if (!layout)
    return 0;
  return TkrLength(std::ceil(KrLayoutHeight(*layout) / double(kKrPointsPerLength)));
}

bool TkrQtTextMeasurer::SplitText(const TkrDrawItem &AItem, TkrLength AMaxHeight, QString &AFirst, QString &ARest) {
  AFirst.clear();
  ARest = AItem.Text;
  if (AItem.Text.isEmpty() || !AItem.WordWrap || AItem.RichText)
    return false;
  const auto layout = KrLayoutItemText(AItem, std::max(1.0, double(AItem.Width) * kKrPointsPerLength), false);
  if (!layout)
    return false;
  int fit = 0;
  while (fit < layout->lineCount()) {
    const QTextLine line = layout->lineAt(fit);
    if (double(AMaxHeight) < (line.y() + line.height()) / double(kKrPointsPerLength))
      break;
    ++fit;
  }
  if (fit == 0 || fit == layout->lineCount())
    return false;
  const int s = layout->lineAt(fit).textStart();
  if (AItem.Text.size() < s)
    return false;
  QString first = AItem.Text.left(s);
  while (!first.isEmpty() && first.back().isSpace())
    first.chop(1);
  const QString rest = AItem.Text.mid(s);
  if (first.isEmpty() || rest.isEmpty())
    return false;
  AFirst = first;
  ARest = rest;
  return true;
}

TkrQtTextMeasurer *KrSharedTextMeasurer() {
  static TkrQtTextMeasurer measurer;
  return &measurer;
}

} // namespace kivReport
