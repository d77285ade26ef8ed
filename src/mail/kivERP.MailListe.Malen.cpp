// Painting of the mail list: header or sort bar, rows, avatars, markers, emoji text, scrollbar.
#include "mail/kivERP.MailListe.h"
#include "mail/kivERP.MailListe.Intern.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "controls/uMailSenderAvatar.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/SvgPath.h"

using namespace kivMailListe;

namespace {

// Bounds both the photo cache and the list of failed paths. AvatarBitmapFor empties the full
// container instead of dropping single entries.
constexpr int kAvatarCacheMax = 128;
// DrawAvatar shows the photo in a circle at most 32 units wide, so 64 pixels still give two pixels
// per unit on a display scaled to 200 %.
constexpr int kAvatarPixels = 64;


// fromRgba takes the alpha from the top byte, so a colour value needs 0xFF there to be opaque.
// AFaktor multiplies that alpha: 0.72 on an opaque colour gives alpha 0.72, and 1.0 or more leaves
// it as it is.
QColor Farbe(QRgb A, qreal AFaktor = 1.0)
{
  QColor c = QColor::fromRgba(A);
  if (AFaktor < 1.0)
    c.setAlphaF(float(c.alphaF() * AFaktor));
  return c;
}

// Parsed once, on the first call, then shared. The units of the path don't matter because
// DrawIconPath fits its bounding box into the target box.
const QPainterPath &BellPath()
{
  static const QPainterPath p = SvgPathToPainterPath(
      u"M 8 1 C 4.8 1 3 3.5 3 7 L 3 11 C 3 12.5 2 13.5 1 15 L 15 15 C 14 13.5 13 12.5 13 11 L 13 7 C 13 3.5 11.2 1 8 1 "
      u"M 6 17 C 6.7 19 9.3 19 10 17");
  return p;
}

const QPainterPath &PaperclipPath()
{
  static const QPainterPath p = SvgPathToPainterPath(
      u"M 20.5 11.5 L 11.8 20.2 C 9.4 22.6 5.5 22.6 3.1 20.2 C 0.7 17.8 0.7 13.9 3.1 11.5 L 12.4 2.2 "
      u"C 14.1 0.5 16.8 0.5 18.5 2.2 C 20.2 3.9 20.2 6.6 18.5 8.3 L 9.2 17.6 C 8.4 18.4 7.1 18.4 6.3 17.6 "
      u"C 5.5 16.8 5.5 15.5 6.3 14.7 L 14.9 6.1");
  return p;
}

// Decides in TryDrawEmojiText whether the emoji path is needed at all; one emoji run is enough.
bool HatEmoji(const std::vector<kivHtml::TEmojiTextRun> &ARuns)
{
  for (const auto &r : ARuns)
    if (r.Kind == kivHtml::TEmojiTextRunKind::etrEmoji)
      return true;
  return false;
}

// Drops vertical bits from the caller's alignment so that the drawing code can add its own
// AlignVCenter without a conflict.
Qt::Alignment HorzFlag(Qt::Alignment A) { return A & Qt::AlignHorizontal_Mask; }

// Left x of a line of width W inside R. With R from 0 to 100 and W = 40 the result is 0, 30 or 60
// for left, centred and right. A line wider than R starts at the left edge in all three cases, so
// its beginning stays visible.
qreal LineStart(const QRectF &R, qreal W, Qt::Alignment AAlign)
{
  if (AAlign & Qt::AlignHCenter)
    return R.left() + std::max((R.width() - W) / 2, 0.0);
  if (AAlign & Qt::AlignRight)
    return std::max(R.right() - W, R.left());
  return R.left();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Fonts and text

QFont TKivERPMailListe::FontFor(const QString &AFamily, qreal APixel, bool ABold, bool AItalic)
{
  // The key holds the requested size with three decimals, before the lower limit of 1 is applied
  // below. Style letters keep bold and italic variants apart.
  const QString key = AFamily + QLatin1Char('|') + QString::number(APixel, 'f', 3) + (ABold ? u'b' : u'-') +
                      (AItalic ? u'i' : u'-');
  auto it = FFontCache.constFind(key);
  if (it != FFontCache.constEnd())
    return it.value();
  QFont f = AliasedFont(AFamily, std::max(APixel, 1.0));
  f.setBold(ABold);
  f.setItalic(AItalic);
  // Clearing everything keeps the cache at 65 fonts or fewer. The caller gets a copy of the font,
  // so clearing can't invalidate one already handed out.
  if (FFontCache.size() > 64)
    FFontCache.clear();
  FFontCache.insert(key, f);
  return f;
}

// Sets the painter font and FCurrentFontSize together because MeasureCurrent needs both: letters
// are measured with the painter font, emojis with the size.
void TKivERPMailListe::SetMainFont(QPainter &P, qreal ABase, bool ABold, bool AItalic)
{
  FCurrentFontSize = MainScaleWide(ABase);
  P.setFont(FontFor(FFontFamily, FCurrentFontSize, ABold, AItalic));
}

// Returns a reference into the cache. Use it before the next call that may insert another text,
// since an insert can move or replace what it points to.
const std::vector<kivHtml::TEmojiTextRun> &TKivERPMailListe::TextRunsOf(const QString &AText)
{
  auto it = FTextRunCache.find(AText);
  if (it == FTextRunCache.end())
    it = FTextRunCache.insert(AText, kivHtml::SplitEmojiTextRuns(AText));
  return it.value();
}

// Width of the text in the painter's present font. An emoji counts as a square whose side comes
// from FCurrentFontSize, not from the font's own glyph.
qreal TKivERPMailListe::MeasureCurrent(QPainter &P, const QString &AText)
{
  const QFontMetricsF fm(P.font());
  qreal w = 0;
  bool einfach = true;
  // Shortcut for plain text: when no UTF-16 unit reaches 0x2000 the costlier split into runs is
  // skipped. Surrogates start at 0xD800, so characters outside the basic plane go through the
  // split.
  for (const QChar c : AText)
    if (c.unicode() >= 0x2000) {
      einfach = false;
      break;
    }
  if (einfach)
    return fm.horizontalAdvance(AText);
  for (const auto &r : kivHtml::SplitEmojiTextRuns(AText))
    w += r.Kind == kivHtml::TEmojiTextRunKind::etrEmoji ? kivHtml::EmojiScaleAtLeastOne(float(FCurrentFontSize))
                                                         : fm.horizontalAdvance(r.Text);
  return w;
}

// Shortens the text to AMaxWidth with an ellipsis. AMeasure supplies the width, so the same search
// works for any font; it relies on longer prefixes not being narrower.
QString TKivERPMailListe::EllipsizeTextWith(const QString &AText, qreal AMaxWidth, const TMeasure &AMeasure)
{
  QString t = AText;
  // Line breaks become blanks to keep the result on one line. The loops below then trim blanks,
  // tabs and other control characters (code 32 and lower) at both ends.
  t.replace(u'\r', u' ').replace(u'\n', u' ');
  qsizetype a = 0, b = t.size();
  while (a < b && t.at(a).unicode() <= 32)
    ++a;
  while (b > a && t.at(b - 1).unicode() <= 32)
    --b;
  t = t.mid(a, b - a);
  // The negated test also catches NaN. With no usable width the cleaned text comes back uncut, not
  // empty; DrawTextIn then skips rectangles without width.
  if (!(AMaxWidth > 0) || AMeasure(t) <= AMaxWidth)
    return t;
  // Cutting between grapheme clusters rather than UTF-16 units keeps surrogate pairs and combined
  // characters whole.
  const QStringList cl = kivHtml::SplitGraphemeClusters(t);
  // Joins the first n clusters and removes trailing blanks, so "Hallo Welt" cut after six clusters
  // becomes "Hallo…" and not "Hallo …".
  auto prefix = [&](int n) {
    QString s;
    for (int i = 0; i < n; ++i)
      s += cl[i];
    int e = int(s.size());
    while (e > 0 && s.at(e - 1).unicode() <= 32)
      --e;
    s.truncate(e);
    return s;
  };
  // Binary search for the largest number of clusters that fits together with the ellipsis. lo is
  // the best known count, hi the highest still possible.
  int lo = 0;
  int hi = int(cl.size());
  while (lo < hi) {
    // Rounding up is needed for the loop to end: with lo = 3 and hi = 4 this gives 4. Rounding
    // down would give 3, and lo = mid would repeat the same step forever.
    const int mid = lo + (hi - lo + 1) / 2;
    if (AMeasure(prefix(mid) + QChar(0x2026)) <= AMaxWidth)
      lo = mid;
    else
      hi = mid - 1;
  }
  // A count of zero is not measured, so in a very narrow space the ellipsis comes back alone even
  // if it is wider than AMaxWidth.
  return prefix(lo) + QChar(0x2026);
}

// Callers set FCurrentFontSize and FMessFont first, in the size and weight they will draw with;
// otherwise the cut doesn't match the drawn width. As long as FMessFont has no family, the regular
// main font stands in.
QString TKivERPMailListe::EllipsizeText(const QString &AText, qreal AMaxWidth)
{
  // Measured with the font the next text is drawn in (set by the caller).
  const QFontMetricsF fm(FMessFont.family().isEmpty() ? FontFor(FFontFamily, FCurrentFontSize, false, false) : FMessFont);
  // Computed once, outside the lambda, because the search calls the lambda for each candidate.
  const float emoji = kivHtml::EmojiScaleAtLeastOne(float(FCurrentFontSize));
  return EllipsizeTextWith(AText, AMaxWidth, [&](const QString &S) {
    // Same shortcut as in MeasureCurrent. The appended ellipsis is U+2026 and therefore above the
    // limit, so shortened candidates go through the run split; the shortcut helps the first test
    // of the full text.
    bool einfach = true;
    for (const QChar c : S)
      if (c.unicode() >= 0x2000) {
        einfach = false;
        break;
      }
    if (einfach)
      return fm.horizontalAdvance(S);
    qreal w = 0;
    for (const auto &r : kivHtml::SplitEmojiTextRuns(S))
      w += r.Kind == kivHtml::TEmojiTextRunKind::etrEmoji ? qreal(emoji) : fm.horizontalAdvance(r.Text);
    return w;
  });
}

// Picks font and size from ABase without touching FMessFont or FCurrentFontSize. A caller that
// shortens the text beforehand has to set those two itself, to the same values.
void TKivERPMailListe::DrawMainText(QPainter &P, const QRectF &R, const QString &AText, Qt::Alignment AAlign,
                                    bool AWrap, bool ABold, bool AItalic, QRgb AColor, qreal ABase)
{
  const qreal size = MainScaleWide(ABase);
  DrawTextIn(P, R, AText, AAlign, AWrap, FontFor(FFontFamily, size, ABold, AItalic), AColor, size);
}

// Counterpart of DrawMainText with the preview's own font family and scale.
void TKivERPMailListe::DrawPreviewText(QPainter &P, const QRectF &R, const QString &AText, Qt::Alignment AAlign,
                                       bool AWrap, bool ABold, bool AItalic, QRgb AColor, qreal ABase)
{
  const qreal size = PreviewScaleWide(ABase);
  DrawTextIn(P, R, AText, AAlign, AWrap, FontFor(FPreviewFontFamily, size, ABold, AItalic), AColor, size);
}

// Common end point of both text methods. Empty text or a rectangle without area draws nothing;
// otherwise the painter keeps the font and pen set here.
void TKivERPMailListe::DrawTextIn(QPainter &P, const QRectF &R, const QString &AText, Qt::Alignment AAlign,
                                  bool AWrap, const QFont &AFont, QRgb AColor, qreal ASize)
{
  if (AText.isEmpty() || R.width() <= 0 || R.height() <= 0)
    return;
  // Has to come before TryDrawEmojiText, which takes its metrics from the painter's font.
  P.setFont(AFont);
  P.setPen(Farbe(AColor));
  if (TryDrawEmojiText(P, R, AText, AAlign, AWrap, AColor, ASize))
    return;
  if (!AWrap) {
    P.drawText(R, int(HorzFlag(AAlign) | Qt::AlignVCenter | Qt::TextSingleLine), AText);
    return;
  }
  // Wrapped: as many whole lines as fit, the block centred vertically.
  const QFontMetricsF fm(AFont);
  const qreal lh = fm.lineSpacing();
  // At least one line is laid out, even in a rectangle lower than a line. A height of 50 with a
  // spacing of 17 gives two lines.
  const int verfuegbar = std::max(1, int(std::floor(R.height() / std::max(lh, 1.0))));
  QTextLayout layout(AText, AFont);
  QTextOption opt(HorzFlag(AAlign));
  // Breaks between words where possible, but inside a word that is wider than the line, such as a
  // long address.
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  int zeilen = 0;
  // Stops at the last line that fits. Text beyond it is not laid out and so not drawn; no ellipsis
  // marks the cut.
  while (zeilen < verfuegbar) {
    QTextLine line = layout.createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(R.width());
    // Positions are relative to the layout's origin, which draw() below moves to the left and top
    // of the block.
    line.setPosition(QPointF(0, zeilen * lh));
    ++zeilen;
  }
  layout.endLayout();
  // Two lines of 17 in a height of 50 start 8 below the top. A block higher than R starts at the
  // top edge.
  const qreal top = R.top() + std::max((R.height() - zeilen * lh) / 2, 0.0);
  P.save();
  // Needed because the one guaranteed line may be higher than R. IntersectClip keeps the clip
  // already set by PaintList, which a plain replacement would lift.
  P.setClipRect(R, Qt::IntersectClip);
  layout.draw(&P, QPointF(R.left(), top));
  P.restore();
}

// Returns false before changing the painter when the text has no emoji, so DrawTextIn goes on with
// normal drawing. True means the text is done. The painter's font must already be set.
bool TKivERPMailListe::TryDrawEmojiText(QPainter &P, const QRectF &R, const QString &AText, Qt::Alignment AAlign,
                                        bool AWrap, QRgb AColor, qreal ASize)
{
  if (AText.isEmpty() || R.isEmpty())
    return false;
  const auto &runs = TextRunsOf(AText);
  if (!HatEmoji(runs))
    return false;
  P.save();
  P.setClipRect(R, Qt::IntersectClip);
  P.setPen(Farbe(AColor));
  const QFontMetricsF fm(P.font());
  // es is the width an emoji takes up in an unwrapped line, E the side it is drawn with. E is
  // capped by the height less 2: with es = 24 in a height of 20 the image is 18 wide and keeps 3
  // free on each side.
  const qreal es = kivHtml::EmojiScaleAtLeastOne(float(ASize));
  const qreal E = std::min(std::max(R.height() - 2, 1.0), std::max(es, 1.0));
  kivHtml::THtmlQtCanvas canvas(P);
  // Centres a square of side ASeite in its cell. If DrawEmojiImage returns false, the characters
  // are drawn as text with the painter's font, so the emoji doesn't vanish.
  auto zeichneEmoji = [&](const QString &AT, const QRectF &ACell, qreal ASeite) {
    const qreal dx = std::max((ACell.width() - ASeite) / 2, 0.0);
    const qreal dy = std::max((ACell.height() - ASeite) / 2, 0.0);
    const kivHtml::TRectF box{float(ACell.left() + dx), float(ACell.top() + dy), float(ACell.left() + dx + ASeite),
                              float(ACell.top() + dy + ASeite)};
    if (!kivHtml::DrawEmojiImage(&canvas, AT, box, 1.0f))
      P.drawText(ACell, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), AT);
  };
  if (!AWrap) {
    // All runs are measured before the first is drawn, because centred and right-aligned text
    // needs the total width to find its start.
    std::vector<qreal> w;
    w.reserve(runs.size());
    qreal T = 0;
    for (const auto &r : runs) {
      w.push_back(r.Kind == kivHtml::TEmojiTextRunKind::etrEmoji ? es : fm.horizontalAdvance(r.Text));
      T += w.back();
    }
    qreal x = LineStart(R, T, AAlign);
    // Runs that would begin at or beyond the right edge are skipped; one that straddles it is cut
    // by the clip.
    for (size_t i = 0; i < runs.size() && x < R.right(); ++i) {
      if (runs[i].Text.isEmpty())
        continue;
      const QRectF cell(x, R.top(), w[i], R.height());
      if (runs[i].Kind == kivHtml::TEmojiTextRunKind::etrEmoji)
        zeichneEmoji(runs[i].Text, cell, E);
      else
        P.drawText(cell, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), runs[i].Text);
      x += w[i];
    }
    P.restore();
    return true;
  }
  // Wrapped text is split into tokens first, then the tokens are given lines, then drawn. Lines
  // can be aligned only once their full width is known.
  enum TKind { dtText, dtEmoji, dtBreak };
  struct TDrawToken {
    TKind Kind;
    QString Text;
    qreal Width = 0;
    // -1 means not placed. Tokens that no longer fit keep this value and are left out when
    // drawing.
    int Line = -1;
  };
  std::vector<TDrawToken> tokens;
  for (const auto &r : runs) {
    if (r.Kind == kivHtml::TEmojiTextRunKind::etrEmoji) {
      tokens.push_back({dtEmoji, r.Text, es});
      continue;
    }
    QString wort;
    // Closes the word collected so far. It runs before each blank or break and at the end of a
    // text run, so a line may also wrap between a word and an emoji next to it.
    auto wortEnde = [&] {
      if (!wort.isEmpty())
        tokens.push_back({dtText, wort, fm.horizontalAdvance(wort)});
      wort.clear();
    };
    for (const QString &c : kivHtml::SplitGraphemeClusters(r.Text)) {
      // Testing with contains lets a cluster that holds both CR and LF produce a single break.
      if (c.contains(u'\n') || c.contains(u'\r')) {
        wortEnde();
        tokens.push_back({dtBreak, QString(), 0});
      } else if (c.at(0).isSpace()) {
        wortEnde();
        // Each blank is a token of its own, so its width counts towards the line and a wrap can
        // happen on either side of it.
        tokens.push_back({dtText, c, fm.horizontalAdvance(c)});
      } else {
        wort += c;
      }
    }
    wortEnde();
  }
  // The larger of font height and 1.15 times the size: for size 14 at least 16.1, which leaves
  // room for an emoji of that size.
  const qreal lh = std::max(ASize * 1.15, fm.height());
  const int verfuegbar = std::max(1, int(std::floor(R.height() / std::max(lh, 1.0))));
  // One entry for each opened line, starting with the first. line is its last index, so each step
  // to a new line must also append an entry.
  std::vector<qreal> zeilenBreite(1, 0.0);
  int line = 0;
  for (auto &t : tokens) {
    if (t.Kind == dtBreak) {
      ++line;
      // When the space is used up the loop ends, and all later tokens keep Line = -1.
      if (line >= verfuegbar)
        break;
      zeilenBreite.push_back(0);
      continue;
    }
    // Wraps before a token that no longer fits: 80 used plus 30 in a width of 100 opens a new
    // line. A token wider than R stays on an empty line instead of opening more of them; the clip
    // cuts it.
    if (zeilenBreite[size_t(line)] > 0 && zeilenBreite[size_t(line)] + t.Width > R.width()) {
      ++line;
      if (line >= verfuegbar)
        break;
      zeilenBreite.push_back(0);
    }
    t.Line = line;
    zeilenBreite[size_t(line)] += t.Width;
  }
  const int benutzt = std::min(verfuegbar, int(zeilenBreite.size()));
  const qreal top = R.top() + std::max((R.height() - benutzt * lh) / 2, 0.0);
  // One less than the line height, so emojis on neighbouring lines don't touch, and no larger than
  // the text size.
  const qreal ebox = std::min(std::max(lh - 1, 1.0), std::max(ASize, 1.0));
  // Holds the next free x of each line. Starting from the aligned position, it moves on by each
  // token's width, so tokens must be drawn in text order.
  std::vector<qreal> xs(static_cast<size_t>(benutzt), 0.0);
  for (int l = 0; l < benutzt; ++l)
    xs[size_t(l)] = LineStart(R, zeilenBreite[size_t(l)], AAlign);
  for (const auto &t : tokens) {
    if (t.Line < 0 || t.Line >= benutzt || t.Kind == dtBreak)
      continue;
    const QRectF cell(xs[size_t(t.Line)], top + t.Line * lh, t.Width, lh);
    if (t.Kind == dtEmoji)
      zeichneEmoji(t.Text, cell, ebox);
    else
      P.drawText(cell, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), t.Text);
    xs[size_t(t.Line)] += t.Width;
  }
  P.restore();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Geometry

TKivERPMailListe::TColumns TKivERPMailListe::ComputeColumns()
{
  using S = TKivERPMailListeSpalte;
  // Edges are worked out from right to left, and header and rows both use them. With W = 1000,
  // default widths and all columns shown: RightEdge 966, CategoryLeft 868, SizeLeft 792,
  // ReceivedLeft 666, SenderRight 200.
  TColumns c;
  const qreal W = ContentWidth();
  c.Wide = W >= 760;
  // Keeps 34 units at the right free for the flag.
  c.RightEdge = W - 34;
  // A stored width of zero or less means the default; a set width is held within its limits. The
  // next two lines follow the same rule.
  const qreal cat = FCategoryColumnWidth > 0 ? Clamp(FCategoryColumnWidth, 70, 320) : 98;
  const qreal size = FSizeColumnWidth > 0 ? Clamp(FSizeColumnWidth, 50, 180) : 76;
  const qreal rec = FReceivedColumnWidth > 0 ? Clamp(FReceivedColumnWidth, 70, 280) : (c.Wide ? 126 : 98);
  if (c.Wide) {
    // A hidden column gets the same left edge as its right neighbour, hence no width, and the
    // columns before it move up.
    c.CategoryLeft = FColumns.Has(S::mlsKategorien) ? c.RightEdge - cat : c.RightEdge;
    c.SizeLeft = FColumns.Has(S::mlsGroesse) ? c.CategoryLeft - size : c.CategoryLeft;
    c.ReceivedLeft = c.SizeLeft - rec;
  } else {
    // In the narrow layout size and category have no width, and the receive date ends directly at
    // RightEdge.
    c.CategoryLeft = c.SizeLeft = c.RightEdge;
    c.ReceivedLeft = c.RightEdge - rec;
  }
  if (FSenderColumnWidth > 0)
    c.SenderRight = 34 + Clamp(FSenderColumnWidth, 162, 420);
  else
    c.SenderRight = c.Wide ? Clamp(W * 0.2, 185, 270) : 196;
  // The two lower limits take effect in this order. With ReceivedLeft at its minimum of 236, the
  // limit ReceivedLeft - 100 would put SenderRight at 136; the outer max raises it to 196 and
  // leaves 40 for the subject.
  c.ReceivedLeft = std::max(c.ReceivedLeft, 236.0);
  c.SenderRight = std::max(std::min(c.SenderRight, c.ReceivedLeft - 100), 196.0);
  return c;
}

// The thumb's share of the track equals the visible share of the content, but at least 24 units so
// it can still be grabbed. Viewport 400, content 2000 and track 396 give a thumb of 79.2.
void TKivERPMailListe::ScrollbarRects(QRectF &ATrack, QRectF &AThumb)
{
  const qreal hh = SortBarHeight();
  ATrack = QRectF(QPointF(width() - 9, hh + 2), QPointF(width() - 3, height() - 2));
  const qreal th = ATrack.height();
  const qreal thumbH = std::min(th, std::max(24.0, ViewportHeight() * th / std::max(FContentHeight, 1.0)));
  const qreal m = MaxScrollOffset();
  // The thumb travels over the track less its own height, so half the scroll range puts it 158.4
  // down in the example above. With nothing to scroll the division is skipped and it rests at the
  // top.
  const qreal top = m > 0 ? ATrack.top() + (th - thumbH) * Clamp(FScrollOffset / m, 0, 1) : ATrack.top();
  AThumb = QRectF(ATrack.left(), top, ATrack.width(), thumbH);
}

// A 28 by 28 square, centred vertically; in a lower row it starts at the row's top. Together with
// DeleteActionRect it stays inside the 64 units that DrawCompactMessage leaves free on the right
// while hovered.
QRectF TKivERPMailListe::FlagActionRect(const QRectF &ARow) const
{
  const qreal top = ARow.top() + std::max((ARow.height() - 28) / 2, 0.0);
  return QRectF(QPointF(ARow.right() - 62, top), QPointF(ARow.right() - 34, top + 28));
}

// Sits 2 units right of the flag square and ends 4 before the row's edge.
QRectF TKivERPMailListe::DeleteActionRect(const QRectF &ARow) const
{
  const qreal top = ARow.top() + std::max((ARow.height() - 28) / 2, 0.0);
  return QRectF(QPointF(ARow.right() - 32, top), QPointF(ARow.right() - 4, top + 28));
}

// ---------------------------------------------------------------------------------------------
// Paint

void TKivERPMailListe::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  PaintList(p);
}

void TKivERPMailListe::PaintList(QPainter &P)
{
  // Must come first: the row search and the loops below read FRows and the Top of each row.
  EnsureRows();
  P.setRenderHint(QPainter::Antialiasing, true);
  P.setRenderHint(QPainter::TextAntialiasing, true);
  P.fillRect(QRectF(0, 0, width(), height()), Farbe(FSurfaceColor));
  const qreal hh = SortBarHeight();
  const qreal cw = ContentWidth();
  P.save();
  // Keeps a row scrolled halfway under the header, or reaching beyond ContentWidth, from painting
  // there.
  P.setClipRect(QRectF(QPointF(0, hh), QPointF(cw, height())));
  const int erste = RowIndexAt(FScrollOffset);
  // One past the last drawn row. It starts at erste so that the two later passes do nothing if no
  // row was drawn.
  int letzte = erste;
  for (int r = erste; r < int(FRows.size()); ++r) {
    // From content to window coordinates: Top 300, offset 250 and a header of 28 give y = 78.
    const qreal y = hh + FRows[size_t(r)].Top - FScrollOffset;
    if (y > height())
      break;
    const auto &row = FRows[size_t(r)];
    switch (row.Kind) {
    case TRowKind::rkGroup:
      DrawGroupRow(P, row, y);
      break;
    case TRowKind::rkLoadMore:
      DrawLoadMoreRow(P, row, y);
      break;
    default:
      DrawMessageRow(P, row, y);
    }
    letzte = r + 1;
  }
  // Separators need a pass of their own, because each row fills its background and could paint
  // over its neighbour's line. Rounding puts the line on whole units: a row ending at 120.4 gets
  // it from 119 to 120.
  for (int r = erste; r < letzte; ++r) {
    const auto &row = FRows[size_t(r)];
    const qreal y = hh + row.Top - FScrollOffset;
    const qreal b = std::round(y + row.Height);
    P.fillRect(QRectF(QPointF(0, b - 1), QPointF(cw, b)), Farbe(FLineColor));
  }
  P.setBrush(Qt::NoBrush);
  // Selection frames come after the separators, otherwise the line would cover the frame's lower
  // edge.
  for (int r = erste; r < letzte; ++r) {
    const auto &row = FRows[size_t(r)];
    if (row.Kind != TRowKind::rkMessage || !IstAusgewaehlt(FEintraege[size_t(row.MessageIndex)].Id))
      continue;
    const qreal y = hh + row.Top - FScrollOffset;
    QPen pen(Farbe(FAccentColor, 0.72), 1);
    pen.setJoinStyle(Qt::MiterJoin);
    P.setPen(pen);
    // Half a unit inwards, so the pen of width 1 fills whole units and lies completely inside the
    // row and the clip.
    P.drawRect(QRectF(QPointF(0, y), QPointF(cw, y + row.Height)).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  P.restore();
  // Has to follow restore(), since the clip for the rows excludes the header area.
  DrawHeader(P);
  DrawScrollbar(P);
}

// A height of zero or less means there is no header. The choice between the two kinds uses the
// same test as DrawMessageRow, so header and rows match.
void TKivERPMailListe::DrawHeader(QPainter &P)
{
  const qreal H = SortBarHeight();
  if (H <= 0)
    return;
  P.fillRect(QRectF(0, 0, width(), H), Farbe(FSurfaceColor));
  P.fillRect(QRectF(QPointF(0, H - 1), QPointF(width(), H)), Farbe(FLineColor));
  if (IsAdaptiveCompact())
    DrawSortBar(P, H);
  else
    DrawColumnHeader(P, H);
}

namespace {
// Sort fields without a case of their own, the date among them, get "Datum". The column header
// labels the date column "Erhalten" instead.
QString FeldCaption(TMailSortField F)
{
  switch (F) {
  case TMailSortField::msfFrom:
    return ERPUebersetze(QStringLiteral("Von"));
  case TMailSortField::msfSubject:
    return ERPUebersetze(QStringLiteral("Betreff"));
  case TMailSortField::msfSize:
    return ERPUebersetze(QStringLiteral("Größe"));
  default:
    return ERPUebersetze(QStringLiteral("Datum"));
  }
}
} // namespace

// Painting also stores the areas of the text and the arrow, so both rectangles match the caption
// and sort order last painted. A text width of 60 gives 8 to 76 for the text and 76 to 100 for the
// arrow.
void TKivERPMailListe::DrawSortBar(QPainter &P, qreal H)
{
  const QString text = ERPUebersetzeFormat(QStringLiteral("Nach %s"), {TVarRec(FeldCaption(FSortField))});
  // Must equal the font DrawMainText uses below, or the stored rectangle would not fit the visible
  // text.
  const QFont f = FontFor(FFontFamily, MainScaleWide(14), false, false);
  const qreal w = QFontMetricsF(f).horizontalAdvance(text);
  FSortBarTextRect = QRectF(QPointF(8, 0), QPointF(8 + w + 8, H));
  DrawMainText(P, QRectF(QPointF(12, 0), QPointF(12 + w + 4, H)), text, Qt::AlignLeft, false, false, false, FTextColor, 14);
  FSortBarPfeilRect = QRectF(QPointF(FSortBarTextRect.right(), 0), QPointF(FSortBarTextRect.right() + 24, H));
  DrawChevron(P, FSortBarPfeilRect, FSortDescending ? 1 : 2, FMutedTextColor);
}

void TKivERPMailListe::DrawSeparator(QPainter &P, qreal X, qreal H, bool AHot)
{
  QPen pen(AHot ? Farbe(FAccentColor, 0.82) : Farbe(FMutedTextColor, 0.42), AHot ? 1.25 : 1.0);
  P.setPen(pen);
  // The half unit centres a line of width 1 on one pixel column instead of spreading it over two.
  P.drawLine(QPointF(X + 0.5, 5), QPointF(X + 0.5, H - 5));
}

// R is passed by value because the sorted case shortens it by 18 to make room for the arrow.
void TKivERPMailListe::DrawHeaderCell(QPainter &P, QRectF R, const QString &ACaption, bool ASorted)
{
  const qreal rechts = R.right();
  if (ASorted)
    R.setRight(std::max(R.right() - 18, R.left()));
  DrawMainText(P, R, ACaption, Qt::AlignLeft, false, false, false, FMutedTextColor, 14);
  if (ASorted) {
    const qreal w = QFontMetricsF(FontFor(FFontFamily, MainScaleWide(14), false, false)).horizontalAdvance(ACaption);
    // The arrow follows the caption at a distance of 6 but stays inside the original cell. In a
    // cell from 100 to 200 a caption of 40 puts it at 146, one of 90 at 188 rather than 196.
    const qreal x = std::min(R.left() + w + 6, rechts - 12);
    DrawChevron(P, QRectF(x, R.top(), 12, R.height()), FSortDescending ? 1 : 2, FMutedTextColor);
  }
}

void TKivERPMailListe::DrawColumnHeader(QPainter &P, qreal H)
{
  using S = TKivERPMailListeSpalte;
  const TColumns c = ComputeColumns();
  {
    // 55 is the middle of the priority cell that DrawRowMarkers places at 44 to 66 in rows without
    // indent. The exclamation mark is a line plus a dot.
    const qreal cx = 55, cy = H / 2;
    QPen pen(Farbe(FMutedTextColor), 1.7);
    pen.setCapStyle(Qt::RoundCap);
    P.setPen(pen);
    P.drawLine(QPointF(cx, cy - 6), QPointF(cx, cy + 2));
    P.setPen(Qt::NoPen);
    P.setBrush(Farbe(FMutedTextColor));
    P.drawEllipse(QRectF(QPointF(cx - 1.2, cy + 5), QPointF(cx + 1.2, cy + 7.4)));
    P.setBrush(Qt::NoBrush);
  }
  // Bell and paperclip sit over the cells 66 to 88 and 88 to 110, the latter centred on 99.
  // Changes here must be matched in DrawRowMarkers.
  DrawIconPath(P, BellPath(), QRectF(QPointF(66 + 4, 6), QPointF(88 - 4, H - 6)), FMutedTextColor);
  DrawIconPath(P, PaperclipPath(), QRectF(99 - 6.4, H / 2 - 8, 12.8, 16), FMutedTextColor);
  DrawSeparator(P, 110, H, false);
  // Without a sender column the subject starts at 116, the place where the sender would begin.
  const bool sender = FColumns.Has(S::mlsAbsender);
  if (sender) {
    DrawHeaderCell(P, QRectF(QPointF(116, 0), QPointF(c.SenderRight, H)), ERPUebersetze(QStringLiteral("Von")),
                   FSortField == TMailSortField::msfFrom);
    DrawHeaderCell(P, QRectF(QPointF(c.SenderRight + 6, 0), QPointF(c.ReceivedLeft, H)),
                   ERPUebersetze(QStringLiteral("Betreff")), FSortField == TMailSortField::msfSubject);
  } else {
    DrawHeaderCell(P, QRectF(QPointF(116, 0), QPointF(c.ReceivedLeft, H)), ERPUebersetze(QStringLiteral("Betreff")),
                   FSortField == TMailSortField::msfSubject);
  }
  if (c.Wide) {
    if (FColumns.Has(S::mlsEmpfangen))
      DrawHeaderCell(P, QRectF(QPointF(c.ReceivedLeft + 6, 0), QPointF(c.SizeLeft, H)),
                     ERPUebersetze(QStringLiteral("Erhalten")), FSortField == TMailSortField::msfDate);
    if (FColumns.Has(S::mlsGroesse))
      DrawHeaderCell(P, QRectF(QPointF(c.SizeLeft + 6, 0), QPointF(c.CategoryLeft, H)),
                     ERPUebersetze(QStringLiteral("Größe")), FSortField == TMailSortField::msfSize);
    if (FColumns.Has(S::mlsKategorien))
      DrawHeaderCell(P, QRectF(QPointF(c.CategoryLeft + 6, 0), QPointF(c.RightEdge, H)),
                     ERPUebersetze(QStringLiteral("Kategorien")), false);
  } else if (FColumns.Has(S::mlsEmpfangen)) {
    DrawHeaderCell(P, QRectF(QPointF(c.ReceivedLeft + 6, 0), QPointF(c.RightEdge, H)),
                   ERPUebersetze(QStringLiteral("Erhalten")), FSortField == TMailSortField::msfDate);
  }
  // Stands in the 34 units that ComputeColumns keeps free to the right of RightEdge.
  if (FColumns.Has(S::mlsMarkierung))
    DrawFlag(P, QRectF(QPointF(c.RightEdge, 0), QPointF(c.RightEdge + 34, H)), FMutedTextColor);
  // A separator is highlighted while it is being dragged and also while the mouse is merely over
  // it.
  auto hot = [this](TColumnResizeTarget T) { return FColumnResizeTarget == T || FHotColumnResizeTarget == T; };
  if (sender)
    DrawSeparator(P, c.SenderRight, H, hot(TColumnResizeTarget::crtSender));
  if (FColumns.Has(S::mlsEmpfangen))
    DrawSeparator(P, c.ReceivedLeft, H, hot(TColumnResizeTarget::crtReceived));
  if (c.Wide && FColumns.Has(S::mlsGroesse))
    DrawSeparator(P, c.SizeLeft, H, hot(TColumnResizeTarget::crtSize));
  if (c.Wide && FColumns.Has(S::mlsKategorien))
    DrawSeparator(P, c.CategoryLeft, H, hot(TColumnResizeTarget::crtCategory));
}

void TKivERPMailListe::DrawGroupRow(QPainter &P, const TRenderRow &ARow, qreal Y)
{
  const qreal cw = ContentWidth();
  P.fillRect(QRectF(0, Y, cw, ARow.Height), Farbe(FGroupColor));
  // Direction 0 points right for a collapsed group, 1 points down for an open one.
  DrawChevron(P, QRectF(QPointF(10, Y), QPointF(34, Y + ARow.Height)), IsGroupCollapsed(ARow.GroupKey) ? 0 : 1,
              FTextColor);
  DrawMainText(P, QRectF(QPointF(38, Y), QPointF(cw - 8, Y + ARow.Height)), ARow.Caption, Qt::AlignLeft, false, false,
               false, FTextColor, 14);
}

void TKivERPMailListe::DrawLoadMoreRow(QPainter &P, const TRenderRow &ARow, qreal Y)
{
  const QRectF R(0, Y, ContentWidth(), ARow.Height);
  // -2 in FHoveredIndex stands for this row. Messages are compared by their index, which starts at
  // 0, so the two can't be confused.
  P.fillRect(R, Farbe(FHoveredIndex == -2 ? FHoverColor : FSurfaceColor));
  // The muted colour shows that loading has already been requested.
  DrawMainText(P, R, ERPUebersetze(QStringLiteral("Weitere laden ...")), Qt::AlignHCenter, false, false, false,
               FLadeAngefordert ? FMutedTextColor : FAccentColor, 14);
}

// R spans the full row for background and buttons, while C is the indented area for the contents.
// Later steps paint over earlier ones, so the background comes first and the buttons last.
void TKivERPMailListe::DrawMessageRow(QPainter &P, const TRenderRow &ARow, qreal Y)
{
  const int i = ARow.MessageIndex;
  const auto &e = FEintraege[size_t(i)];
  const QRectF R(0, Y, ContentWidth(), ARow.Height);
  QRectF C = R;
  // Any positive indent moves the left edge to 18. The right edge stays, so the columns there
  // remain aligned with the header.
  if (ARow.Indent > 0)
    C.setLeft(18);
  const bool selected = IstAusgewaehlt(e.Id);
  // Hovering is ignored during a drag, which also keeps the row buttons hidden.
  const bool hovered = FHoveredIndex == i && !FDragAktiv;
  P.fillRect(R, Farbe(selected ? FSelectedColor : hovered ? FHoverColor : FSurfaceColor));
  DrawAvatar(P, i, C);
  // Unread messages get a narrow accent bar at the row's edge; its position ignores the indent.
  if (!e.IsRead) {
    P.setPen(Qt::NoPen);
    P.setBrush(Farbe(FAccentColor));
    P.drawRoundedRect(QRectF(QPointF(2, Y + 5), QPointF(5, Y + ARow.Height - 5)), 2, 2);
    P.setBrush(Qt::NoBrush);
  }
  if (IsAdaptiveCompact())
    DrawCompactMessage(P, i, hovered, C);
  else
    DrawColumnMessage(P, i, hovered, C);
  DrawRowMarkers(P, i, C);
  // Arrow and count lie in the left 32 units, where the avatar is as well, and therefore have to
  // be drawn after it.
  if (ARow.IsConversationRoot) {
    const bool offen = IsConversationExpanded(ConversationKey(i));
    DrawMainText(P, QRectF(QPointF(2, Y), QPointF(15, Y + 22)), offen ? QStringLiteral("▾") : QStringLiteral("▸"),
                 Qt::AlignHCenter, false, false, false, FMutedTextColor, 9);
    DrawMainText(P, QRectF(QPointF(15, Y), QPointF(32, Y + 22)), QString::number(ARow.ConversationCount),
                 Qt::AlignHCenter, false, false, false, FMutedTextColor, 8.5);
  }
  if (hovered && FShowRowActions)
    DrawRowActions(P, i, R);
}

// Looks in the cache, then among the failures, and only then loads the file. The pointer refers to
// the cache entry, so use it before the next call, which may insert or clear. Null tells
// DrawAvatar to show initials.
const QImage *TKivERPMailListe::AvatarBitmapFor(int AIndex)
{
  const QString key = FEintraege[size_t(AIndex)].PhotoPath.trimmed();
  if (key.isEmpty())
    return nullptr;
  auto it = FAvatarBitmaps.constFind(key);
  if (it != FAvatarBitmaps.constEnd())
    return &it.value();
  // The failures are kept as a sorted list for this binary search. Remembering them avoids trying
  // an unreadable file again at each repaint.
  const auto f = std::lower_bound(FAvatarLoadFailures.cbegin(), FAvatarLoadFailures.cend(), key);
  if (f != FAvatarLoadFailures.cend() && *f == key)
    return nullptr;
  // Counts real load attempts, successful or not; hits in either store have returned by now.
  ++FAvatarReadCount;
  const QImage img = TMailSenderAvatar::PreparePhoto(key, kAvatarPixels);
  if (img.isNull()) {
    if (FAvatarLoadFailures.size() >= kAvatarCacheMax)
      FAvatarLoadFailures.clear();
    // The position is searched again because clear() may just have invalidated f. Inserting at the
    // lower bound keeps the list sorted.
    FAvatarLoadFailures.insert(std::lower_bound(FAvatarLoadFailures.begin(), FAvatarLoadFailures.end(), key), key);
    return nullptr;
  }
  // Clearing comes before the insert, so the returned pointer refers to an entry that is still
  // there.
  if (FAvatarBitmaps.size() >= kAvatarCacheMax)
    FAvatarBitmaps.clear();
  return &FAvatarBitmaps.insert(key, img).value();
}

void TKivERPMailListe::DrawAvatar(QPainter &P, int AIndex, const QRectF &C)
{
  const auto &e = FEintraege[size_t(AIndex)];
  const qreal H = C.height();
  // Row height less 8, held between 18 and 32: a height of 48 gives 32, 30 gives 22 and 20 gives
  // 18.
  const qreal d = std::min(std::max(H - 8, 18.0), 32.0);
  const QRectF A(QPointF(C.left() + 7, C.top() + (H - d) / 2), QPointF(C.left() + 7 + d, C.top() + (H + d) / 2));
  if (const QImage *bild = AvatarBitmapFor(AIndex)) {
    P.drawImage(A, *bild);
  } else {
    P.setPen(Qt::NoPen);
    P.setBrush(Farbe(TMailSenderAvatar::ColorFor(e.FromName, e.FromAddress)));
    P.drawEllipse(A);
    P.setBrush(Qt::NoBrush);
    // The initials grow with the circle but not below 8.5: a diameter of 32 gives 11.52, while 22
    // would give 7.92 and is raised to 8.5.
    DrawMainText(P, A, TMailSenderAvatar::InitialsFor(e.FromName, e.FromAddress), Qt::AlignHCenter, false, true, false,
                 0xFFFFFFFF, std::max(d * 0.36, 8.5));
  }
  // The ring is drawn last, over photo and coloured disc alike, so both get the same edge.
  P.setPen(QPen(Farbe(FLineColor, 0.72), 1));
  P.setBrush(Qt::NoBrush);
  P.drawEllipse(A);
}

// Three cells of 22 units each, starting 44 from the left of C. An absent marker leaves its cell
// empty, so the others don't move.
void TKivERPMailListe::DrawRowMarkers(QPainter &P, int AIndex, const QRectF &C)
{
  const auto &e = FEintraege[size_t(AIndex)];
  const QRectF M0(QPointF(C.left() + 44, C.top()), QPointF(C.left() + 66, C.bottom()));
  const QRectF M1 = M0.translated(22, 0);
  const QRectF M2 = M0.translated(44, 0);
  const qreal cx = M0.center().x(), cy = M0.center().y();
  // Above zero draws a red exclamation mark, below zero a blue arrow pointing down; zero draws
  // nothing.
  if (e.Priority > 0) {
    QPen pen(Farbe(0xFFE24B4B), 2.35);
    pen.setCapStyle(Qt::RoundCap);
    P.setPen(pen);
    P.drawLine(QPointF(cx, cy - 9), QPointF(cx, cy + 2.5));
    P.setPen(Qt::NoPen);
    P.setBrush(Farbe(0xFFE24B4B));
    P.drawEllipse(QRectF(QPointF(cx - 1.6, cy + 6.2), QPointF(cx + 1.6, cy + 9.4)));
    P.setBrush(Qt::NoBrush);
  } else if (e.Priority < 0) {
    QPen pen(Farbe(0xFF4472C4), 2);
    pen.setCapStyle(Qt::RoundCap);
    P.setPen(pen);
    P.drawLine(QPointF(cx, cy - 9), QPointF(cx, cy + 8));
    const QPointF kopf[] = {{cx - 5.5, cy + 2.5}, {cx, cy + 8}, {cx + 5.5, cy + 2.5}};
    P.drawPolyline(kopf, 3);
  }
  if (e.HasReminder)
    DrawIconPath(P, BellPath(), M1.adjusted(3, 4, -3, -4), FMutedTextColor);
  if (e.HasAttachments)
    DrawIconPath(P, PaperclipPath(), QRectF(M2.center().x() - 8, M2.center().y() - 10, 16, 20), FMutedTextColor);
}

// Fits the path into the box with its proportions kept, and centres it. A path of 10 by 10 in a
// box of 16 by 20 is scaled by 1.6, the smaller of the two ratios.
void TKivERPMailListe::DrawIconPath(QPainter &P, const QPainterPath &APath, const QRectF &ABox, QRgb AColor)
{
  const QRectF b = APath.boundingRect();
  // Also guards the divisions below against a path without width or height.
  if (b.width() <= 0 || b.height() <= 0 || ABox.width() <= 0 || ABox.height() <= 0)
    return;
  const qreal s = std::min(ABox.width() / b.width(), ABox.height() / b.height());
  QTransform t;
  // QTransform applies the last call first: the path's centre moves to the origin, is scaled there
  // and then goes to the centre of the box. Another order would shift the icon.
  t.translate(ABox.center().x(), ABox.center().y());
  t.scale(s, s);
  t.translate(-b.center().x(), -b.center().y());
  QPen pen(Farbe(AColor), 1.25);
  pen.setCapStyle(Qt::RoundCap);
  P.setPen(pen);
  P.setBrush(Qt::NoBrush);
  // Mapping the path instead of scaling the painter keeps the pen at 1.25 for each icon size.
  P.drawPath(t.map(APath));
}

// The flag has a fixed size and takes just the centre from the box. The pennant starts and ends on
// the pole, so no closing line is needed.
void TKivERPMailListe::DrawFlag(QPainter &P, const QRectF &ABox, QRgb AColor)
{
  const qreal cx = ABox.center().x(), cy = ABox.center().y();
  QPen pen(Farbe(AColor), 1.45);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  P.setPen(pen);
  P.setBrush(Qt::NoBrush);
  P.drawLine(QPointF(cx - 5, cy - 8), QPointF(cx - 5, cy + 8));
  const QPointF wimpel[] = {{cx - 5, cy - 7}, {cx + 4, cy - 3}, {cx - 5, cy + 1}};
  P.drawPolyline(wimpel, 3);
}

// ADir is 0 for right, 1 for down and any other value for up. Just the centre of the box counts;
// the arrow reaches 4.08 and 3.36 units from it.
void TKivERPMailListe::DrawChevron(QPainter &P, const QRectF &ABox, int ADir, QRgb AColor)
{
  const qreal cx = ABox.center().x(), cy = ABox.center().y();
  const qreal a = 12 * 0.34, b = 12 * 0.28;
  QPen pen(Farbe(AColor), 1.65);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  P.setPen(pen);
  P.setBrush(Qt::NoBrush);
  QPointF pts[3];
  if (ADir == 0) {
    pts[0] = {cx - b, cy - a}; pts[1] = {cx + b, cy}; pts[2] = {cx - b, cy + a};
  } else if (ADir == 1) {
    pts[0] = {cx - a, cy - b}; pts[1] = {cx, cy + b}; pts[2] = {cx + a, cy - b};
  } else {
    pts[0] = {cx - a, cy + b}; pts[1] = {cx, cy - b}; pts[2] = {cx + a, cy + b};
  }
  P.drawPolyline(pts, 3);
}

void TKivERPMailListe::DrawCompactMessage(QPainter &P, int AIndex, bool AHovered, const QRectF &C)
{
  const auto &e = FEintraege[size_t(AIndex)];
  const bool fett = !e.IsRead;
  const qreal L1 = MainLineHeight();
  // Right limit of the text. While the row buttons show, 64 units stay free for them, otherwise
  // 20.
  const qreal Q = AHovered && FShowRowActions ? C.right() - 64 : C.right() - 20;
  // EllipsizeText measures with these two, so they must match the weight and size passed to
  // DrawMainText.
  FCurrentFontSize = MainScaleWide(14);
  FMessFont = FontFor(FFontFamily, FCurrentFontSize, fett, false);
  DrawMainText(P, QRectF(QPointF(C.left() + 116, C.top() + 2), QPointF(Q, C.top() + 2 + L1)),
               EllipsizeText(e.Subject, Q - C.left() - 116), Qt::AlignLeft, false, fett, false, FTextColor, 14);
  const qreal s = C.top() + 2 + L1;
  // The second line is divided from the right. With C.left() = 0 and Q = 400 the date starts at
  // 312, the size at 246, and the sender ends at 242, which leaves raum = 126.
  const qreal dateLeft = std::max(Q - 88, C.left() + 120);
  // Below 300 units, or without a size text, the size is dropped and the sender gains its space.
  const bool mitGroesse = Q - C.left() >= 300 && !FDisplaySizes[AIndex].isEmpty();
  const qreal sizeLeft = std::max(dateLeft - 66, C.left() + 92);
  const qreal senderRight = (mitGroesse ? sizeLeft : dateLeft) - 4;
  const qreal raum = senderRight - C.left() - 116;
  if (e.PartnerZeigen) {
    // The sender gets at most half the space so that the partner chip has room beside it.
    const QString t = EllipsizeText(FDisplaySenders[AIndex], raum / 2);
    // Has to be measured before DrawPartnerChip runs, because that may replace FMessFont.
    const qreal w = QFontMetricsF(FMessFont).horizontalAdvance(t);
    DrawMainText(P, QRectF(QPointF(C.left() + 116, s), QPointF(senderRight, s + L1)), t, Qt::AlignLeft, false, fett,
                 false, FMutedTextColor, 14);
    DrawPartnerChip(P, AIndex, QRectF(QPointF(C.left() + 116 + w + 6, s), QPointF(senderRight, s + L1)), 14);
  } else {
    DrawMainText(P, QRectF(QPointF(C.left() + 116, s), QPointF(senderRight, s + L1)),
                 EllipsizeText(FDisplaySenders[AIndex], raum), Qt::AlignLeft, false, fett, false, FMutedTextColor, 14);
  }
  if (mitGroesse)
    DrawMainText(P, QRectF(QPointF(sizeLeft, s), QPointF(dateLeft - 4, s + L1)), FDisplaySizes[AIndex], Qt::AlignRight,
                 false, false, false, FMutedTextColor, 14);
  DrawMainText(P, QRectF(QPointF(dateLeft, s), QPointF(Q, s + L1)), FDisplayDates[AIndex], Qt::AlignRight, false,
               false, false, FMutedTextColor, 14);
  // Starts below the second line and wraps down to 3 units above the row's end.
  if (FPreviewLines >= 1 && !FCleanPreviews[AIndex].isEmpty())
    DrawPreviewText(P, QRectF(QPointF(C.left() + 116, s + L1), QPointF(Q - 2, C.bottom() - 3)), FCleanPreviews[AIndex],
                    Qt::AlignLeft, true, false, false, FMutedTextColor, 14);
}

void TKivERPMailListe::DrawColumnMessage(QPainter &P, int AIndex, bool AHovered, const QRectF &C)
{
  using S = TKivERPMailListeSpalte;
  const auto &e = FEintraege[size_t(AIndex)];
  const bool fett = !e.IsRead;
  const TColumns c = ComputeColumns();
  const qreal T = C.top() + 4;
  const qreal L1 = MainLineHeight();
  const bool sender = FColumns.Has(S::mlsAbsender);
  // The same starting points as in DrawColumnHeader, so the text stands under its caption.
  const qreal S0 = sender ? c.SenderRight + 6 : 116;
  FCurrentFontSize = MainScaleWide(14);
  FMessFont = FontFor(FFontFamily, FCurrentFontSize, fett, false);
  if (sender) {
    DrawMainText(P, QRectF(QPointF(116, T), QPointF(c.SenderRight - 3, T + L1)),
                 EllipsizeText(FDisplaySenders[AIndex], c.SenderRight - 116 - 3), Qt::AlignLeft, false, fett, false,
                 FTextColor, 14);
    // The chip goes under the sender if at least 12 units remain there, and its height is cut to
    // stay inside the row.
    if (e.PartnerZeigen && C.bottom() - (T + L1) >= 12)
      DrawPartnerChip(P, AIndex,
                      QRectF(QPointF(116, T + L1), QPointF(c.SenderRight - 3, std::min(T + 2 * L1, C.bottom() - 3))), 14);
  }
  // Set again because DrawPartnerChip can leave its bold font in FMessFont; the subject of a read
  // message would then be measured too wide and cut too early.
  FCurrentFontSize = MainScaleWide(14);
  FMessFont = FontFor(FFontFamily, FCurrentFontSize, fett, false);
  DrawMainText(P, QRectF(QPointF(S0, T), QPointF(c.ReceivedLeft - 4, T + L1)),
               EllipsizeText(e.Subject, c.ReceivedLeft - S0 - 5), Qt::AlignLeft, false, fett, false, FTextColor, 14);
  if (FColumns.Has(S::mlsEmpfangen)) {
    const qreal E = c.Wide ? c.SizeLeft : c.RightEdge;
    DrawMainText(P, QRectF(QPointF(c.ReceivedLeft + 5, T), QPointF(E - 5, T + L1)), FDisplayDates[AIndex],
                 Qt::AlignLeft, false, fett, false, FTextColor, 14);
  }
  if (c.Wide && FColumns.Has(S::mlsGroesse))
    DrawMainText(P, QRectF(QPointF(c.SizeLeft + 5, T), QPointF(c.CategoryLeft - 5, T + L1)), FDisplaySizes[AIndex],
                 Qt::AlignLeft, false, false, false, FTextColor, 14);
  // The category appears as a small square in the middle of its column; its text merely decides
  // whether the square is drawn. Colour 0 counts as not set and becomes the muted colour.
  if (c.Wide && FColumns.Has(S::mlsKategorien) && !e.CategoryText.trimmed().isEmpty()) {
    const qreal mx = (c.CategoryLeft + c.RightEdge) / 2;
    P.setPen(Qt::NoPen);
    P.setBrush(Farbe(e.CategoryColor != 0 ? e.CategoryColor : FMutedTextColor));
    P.drawRoundedRect(QRectF(mx - 5, T + 3, 10, 10), 2, 2);
    P.setBrush(Qt::NoBrush);
  }
  // While the row buttons show, this flag is left out, since DrawRowActions draws its own.
  if (e.IsFlagged && FColumns.Has(S::mlsMarkierung) && !(AHovered && FShowRowActions))
    DrawFlag(P, QRectF(QPointF(c.RightEdge, T), QPointF(C.right(), T + L1)), 0xFFE24B4B);
  if (FPreviewLines >= 1 && !FCleanPreviews[AIndex].isEmpty())
    DrawPreviewText(P, QRectF(QPointF(S0, T + L1), QPointF(c.ReceivedLeft - 4, C.bottom() - 3)), FCleanPreviews[AIndex],
                    Qt::AlignLeft, true, false, false, FMutedTextColor, 14);
}

// Shows the assigned partner with a filled dot, or a hint in italics with a hollow one. In the
// first case it overwrites FCurrentFontSize and FMessFont, so callers have to set them anew before
// shortening more text.
void TKivERPMailListe::DrawPartnerChip(QPainter &P, int AIndex, const QRectF &R, qreal ABase)
{
  if (R.width() < 24)
    return;
  const auto &e = FEintraege[size_t(AIndex)];
  const qreal cy = R.center().y();
  // Either a name or a number is enough. The name is preferred; a blank one is replaced by the
  // number.
  const bool partner = !(e.PartnerName + e.PartnerNummer).trimmed().isEmpty();
  if (partner) {
    const QString name = e.PartnerName.trimmed().isEmpty() ? e.PartnerNummer : e.PartnerName.trimmed();
    P.setPen(Qt::NoPen);
    P.setBrush(Farbe(FAccentColor));
    P.drawEllipse(QRectF(QPointF(R.left(), cy - 3), QPointF(R.left() + 6, cy + 3)));
    P.setBrush(Qt::NoBrush);
    FCurrentFontSize = MainScaleWide(ABase);
    FMessFont = FontFor(FFontFamily, FCurrentFontSize, true, false);
    // The text begins 10 units after the dot's left edge, so that much is taken off the width for
    // shortening.
    DrawMainText(P, QRectF(QPointF(R.left() + 10, R.top()), R.bottomRight()), EllipsizeText(name, R.width() - 10),
                 Qt::AlignLeft, false, true, false, FAccentColor, ABase);
  } else {
    P.setPen(QPen(Farbe(FMutedTextColor), 1));
    P.setBrush(Qt::NoBrush);
    P.drawEllipse(QRectF(QPointF(R.left() + 0.5, cy - 3), QPointF(R.left() + 6.5, cy + 3)));
    DrawMainText(P, QRectF(QPointF(R.left() + 10, R.top()), R.bottomRight()),
                 ERPUebersetze(QStringLiteral("ohne Partner")), Qt::AlignLeft, false, false, true, FMutedTextColor, ABase);
  }
}

// Uses the rectangles of FlagActionRect and DeleteActionRect, so a change to the buttons' place
// belongs there. A flagged message shows the flag in red.
void TKivERPMailListe::DrawRowActions(QPainter &P, int AIndex, const QRectF &R)
{
  const auto &e = FEintraege[size_t(AIndex)];
  DrawFlag(P, FlagActionRect(R), e.IsFlagged ? 0xFFE24B4B : FMutedTextColor);
  const QRectF d = DeleteActionRect(R);
  QPen pen(Farbe(FMutedTextColor), 1.7);
  P.setPen(pen);
  // Insets of 7 leave a cross of 14 by 14 in the square of 28.
  P.drawLine(QPointF(d.left() + 7, d.top() + 7), QPointF(d.right() - 7, d.bottom() - 7));
  P.drawLine(QPointF(d.right() - 7, d.top() + 7), QPointF(d.left() + 7, d.bottom() - 7));
}

void TKivERPMailListe::DrawScrollbar(QPainter &P)
{
  if (ScrollbarVisible()) {
    QRectF track, thumb;
    ScrollbarRects(track, thumb);
    P.setPen(Qt::NoPen);
    // The thumb is most opaque while dragged, less so under the mouse and faint otherwise;
    // dragging takes priority over hovering.
    P.setBrush(Farbe(FMutedTextColor, FScrollbarDrag ? 0.75 : FScrollbarHot ? 0.6 : 0.38));
    P.drawRoundedRect(thumb, 3, 3);
    P.setBrush(Qt::NoBrush);
  } else {
    // Without a scrollbar a line one unit wide closes the right edge. The max keeps its start from
    // going negative at width zero.
    P.fillRect(QRectF(QPointF(std::max(width() - 1, 0), 0), QPointF(width(), height())), Farbe(FLineColor));
  }
}
