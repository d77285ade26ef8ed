/*
 * Draws a scrollable timeline: entries under day headings, a vertical axis with one circle per
 * entry, and an optional last row for loading more. Aufbauen turns the entry list into rows with
 * fixed positions and heights; painting, hit testing and scrolling work only on those rows, so a
 * change of entries, width or font size has to run it again. Positions are stored in content
 * coordinates, and FScrollY is subtracted when drawing or comparing with the mouse. Mouse handlers
 * never call the owner directly: clicks and load requests are queued to the event loop. After a
 * load request the owner has to answer with SetEntries or AppendEntries, because only these allow
 * the next one.
 */
#include "controls/kivERP.Zeitstrahl.h"

#include <QDate>
#include <QFontMetricsF>
#include <QLocale>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "core/uERPSprache.h"
#include "platform/fonts/FontAliases.h"

// Glyph keeps the returned pointer and not a copy of the image, so the hook's owner must keep
// every image alive and in place as long as a timeline may paint it.
std::function<const QImage *(const QString &AName, int AGroesse, int64_t AFarbe)> ERPGlyphBitmapHook;
std::function<TDateTime()> KivERPZeitstrahlUhr;

namespace {

// Laying out thousands of entries asks for the same few fonts again and again. Latin texts need
// no complex shaping, so the fonts skip it where the font allows (measuring and drawing alike).
const QFont &ZeitstrahlSchrift(qreal APixel, bool AFett, bool AUnterstrichen = false)
{
  // The cache is shared by all timelines and has no lock, so it belongs to the UI thread. The
  // result refers into the hash, where a later insert can move it: finish with one font before
  // asking for the next.
  static QHash<int, QFont> cache;
  // Size in tenths of a pixel, with the two lowest bits for bold and underline: 13 px bold gives
  // 130 * 4 + 1 = 521. Sizes that round to the same tenth share a font.
  const int key = int(std::lround(std::max<qreal>(APixel, 1) * 10)) * 4 + (AFett ? 1 : 0) + (AUnterstrichen ? 2 : 0);
  auto it = cache.find(key);
  if (it == cache.end()) {
    QFont f = AliasedFont(DefaultUiFontFamily(), std::max<qreal>(APixel, 1));
    f.setBold(AFett);
    f.setUnderline(AUnterstrichen);
    f.setStyleStrategy(QFont::PreferNoShaping);
    it = cache.insert(key, f);
  }
  return *it;
}

// Moves each channel from A towards B by the share T and always returns an opaque colour. With T =
// 0.45 a channel going from 200 to 100 ends at 155.
QRgb ZeitstrahlMischen(QRgb A, QRgb B, qreal T)
{
  const auto k = [T](int a, int b) { return int(std::lround(a + (b - a) * T)); };
  return qRgba(k(qRed(A), qRed(B)), k(qGreen(A), qGreen(B)), k(qBlue(A), qBlue(B)), 255);
}

// Turns line breaks into spaces so the excerpt flows as one paragraph. Measuring and drawing both
// go through here; if they used different texts, the reserved height would no longer fit.
QString ZeitstrahlAuszug(const QString &AText)
{
  QString s = AText;
  s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return s.trimmed();
}

// Whole days only, without the time, so that TagText can compare days with == and step by exactly
// 1.
TDateTime ZeitstrahlHeute()
{
  return std::floor(KivERPZeitstrahlUhr ? KivERPZeitstrahlUhr() : Now());
}

} // namespace

TKivERPZeitstrahl::TKivERPZeitstrahl(QWidget *AOwner)
    : QWidget(AOwner), FPalette(ERPThemePalette()), FLeerText(ERPUebersetze(QStringLiteral("Keine Einträge vorhanden."))),
      FLayout(std::make_unique<QTextLayout>())
{
  setMouseTracking(true);
  // Qt then does not clear the background first, so paintEvent has to fill the whole widget before
  // anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FLayout->setCacheEnabled(true);
}

TKivERPZeitstrahl::~TKivERPZeitstrahl() = default;

void TKivERPZeitstrahl::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  update();
}

// Starts over at the top with a new list. The load flag is cleared before NachladenPruefen, which
// may at once ask for the next page if the new entries don't fill the window.
void TKivERPZeitstrahl::SetEntries(const TKivERPZeitstrahlEintraege &AEintraege, bool AMehr)
{
  FEintraege = AEintraege;
  FMehr = AMehr;
  FLadeAngefordert = false;
  FScrollY = 0;
  FHover = -1;
  FHoverLink = false;
  Aufbauen();
  update();
  NachladenPruefen();
}

// Adds a page at the end and keeps the scroll position, so the visible rows stay where they are.
// All rows are still rebuilt, since the last day may continue and the row for loading more moves
// down.
void TKivERPZeitstrahl::AppendEntries(const TKivERPZeitstrahlEintraege &AEintraege, bool AMehr)
{
  FEintraege += AEintraege;
  FMehr = AMehr;
  FLadeAngefordert = false;
  Aufbauen();
  update();
  NachladenPruefen();
}

void TKivERPZeitstrahl::Leeren()
{
  SetEntries({}, false);
}

void TKivERPZeitstrahl::SetLeerText(const QString &AText)
{
  FLeerText = AText;
  update();
}

void TKivERPZeitstrahl::SetSchriftgroesse(qreal AWert)
{
  // The lower limit also keeps the derived sizes, such as FSchrift - 1 for the meta line, well
  // above zero.
  FSchrift = std::max<qreal>(AWert, 8);
  Aufbauen();
  update();
}

// Zero when everything fits. Content of 900 px in a window of 600 px can scroll by 300.
qreal TKivERPZeitstrahl::MaxScroll() const
{
  return std::max<qreal>(FInhaltHoehe - height(), 0);
}

void TKivERPZeitstrahl::SetScrollY(qreal AWert)
{
  const qreal neu = std::clamp<qreal>(AWert, 0, MaxScroll());
  if (neu == FScrollY)
    return;
  FScrollY = neu;
  update();
  NachladenPruefen();
}

// ---------------------------------------------------------------------------------------------
QString TKivERPZeitstrahl::TagText(TDateTime ADatum) const
{
  const TDateTime heute = ZeitstrahlHeute();
  const TDateTime tag = std::floor(ADatum);
  if (tag == heute)
    return ERPUebersetze(QStringLiteral("Heute"));
  if (tag == heute - 1)
    return ERPUebersetze(QStringLiteral("Gestern"));
  if (tag == heute + 1)
    return ERPUebersetze(QStringLiteral("Morgen"));
  // Tested after the relative days. A value below 1 is taken as no date, the same limit ZeitText
  // uses to leave out the time.
  if (ADatum < 1)
    return ERPUebersetze(QStringLiteral("Ohne Datum"));
  int j = 0, m = 0, t = 0;
  DecodeDate(ADatum, j, m, t);
  // The day name in the interface language; the date itself always as dd.mm.yyyy.
  static QString spracheCode;
  static QLocale sprache;
  // The locale is built again only when the interface language has changed, as Aufbauen comes here
  // for every day heading.
  if (const QString code = ERPAktuelleSprache(); code != spracheCode) {
    spracheCode = code;
    sprache = QLocale(code);
  }
  return sprache.dayName(QDate(j, m, t).dayOfWeek(), QLocale::LongFormat) + QStringLiteral(", ") +
         QDate(j, m, t).toString(QStringLiteral("dd.MM.yyyy"));
}

qreal TKivERPZeitstrahl::AuszugHoehe(const QString &AText, qreal AT) const
{
  const QString text = ZeitstrahlAuszug(AText);
  if (text.isEmpty() || AT < 20)
    return 0;
  const QFont &f = ZeitstrahlSchrift(FSchrift - 0.5, false);
  // The line height of a font size, measured once.
  static QHash<int, qreal> hoehen;
  const int key = int(std::lround(FSchrift * 10));
  auto it = hoehen.find(key);
  if (it == hoehen.end())
    it = hoehen.insert(key, QFontMetricsF(f).boundingRect(QStringLiteral("Xg")).height());
  const qreal l = std::max(*it, FSchrift + 3);
  // Only whether the text reaches two lines' height matters. Lines of one font are equally
  // high, so once text is left over and one more line would reach it, the answer is known. Long
  // texts are measured on a prefix first; the full text is laid out only when the prefix ends
  // before that point.
  QTextLayout &lay = *FLayout;
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // About two characters per pixel of width, at least 256: a width of 300 px tries the first 600
  // characters.
  const int praefix = std::max(256, int(AT * 2));
  qreal h = 0;
  // Short text takes a single pass, as the first value is already true. Longer text goes through
  // the prefix and reaches the full pass only if the prefix did not settle the answer.
  for (const bool ganz : {text.size() <= praefix, true}) {
    const QString stueck = ganz ? text : text.left(praefix);
    lay.setText(stueck);
    lay.setFont(f);
    lay.setTextOption(opt);
    lay.beginLayout();
    h = 0;
    bool erreicht = false;
    while (h < 10000) {
      QTextLine line = lay.createLine();
      if (!line.isValid())
        break;
      line.setLineWidth(AT);
      h += line.height();
      // Left-over text is judged against the piece being laid out, not the whole text, so a prefix
      // that ends too early leads to the full pass instead of a wrong height.
      if (h >= 2 * l || (line.textStart() + line.textLength() < stueck.size() && h + line.height() >= 2 * l)) {
        erreicht = true;
        break;
      }
    }
    lay.endLayout();
    if (erreicht) {
      h = 2 * l;
      break;
    }
    if (ganz)
      break;
  }
  return std::max(std::min(2 * l, h) + 2, l);
}

// Hours and minutes, or nothing for an entry without a date. An overdue entry that isn't done gets
// the word in front, even when there is no time to show.
QString TKivERPZeitstrahl::ZeitText(const TKivERPZeitstrahlEintrag &AEintrag) const
{
  QString zeit;
  if (AEintrag.Zeitpunkt >= 1) {
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(AEintrag.Zeitpunkt, h, n, s, ms);
    zeit = QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(n, 2, 10, QLatin1Char('0'));
  }
  if (AEintrag.Ueberfaellig && !AEintrag.Erledigt)
    zeit = ERPUebersetze(QStringLiteral("überfällig")) + QStringLiteral("  ") + zeit;
  return zeit;
}

QString TKivERPZeitstrahl::MetaText(const TKivERPZeitstrahlEintrag &AEintrag) const
{
  QString meta = AEintrag.ArtName;
  if (!AEintrag.Autor.isEmpty()) {
    if (!meta.isEmpty())
      meta += QStringLiteral("  •  ");
    meta += AEintrag.Autor;
  }
  if (AEintrag.IstAufgabe && AEintrag.Erledigt)
    meta += QStringLiteral("  ✓ ") + ERPUebersetze(QStringLiteral("erledigt"));
  return meta;
}

// The cap keeps extremely long texts from producing huge rectangles; callers limit the width
// further to the space they have.
qreal TKivERPZeitstrahl::TextBreite(const QString &AText, qreal APixel, bool AFett) const
{
  return std::min<qreal>(QFontMetricsF(ZeitstrahlSchrift(APixel, AFett)).horizontalAdvance(AText), 10000);
}

// The link's place with x in widget coordinates and y relative to the row's top, so users shift it
// by the row's Y minus FScrollY. The figures must match paintEvent: with t = 400 and a meta text
// of 100 px, the link starts 104 + 18 = 122 px right of kRinne, the 18 being the gap for the dot.
QRectF TKivERPZeitstrahl::LinkRechteck(const TKivERPZeitstrahlEintrag &AEintrag) const
{
  if (AEintrag.Link.isEmpty())
    return {};
  const qreal t = width() - kRinne - 22;
  const QString meta = MetaText(AEintrag);
  qreal benutzt = 0;
  if (!meta.isEmpty())
    benutzt = std::min(0.6 * t, TextBreite(meta, FSchrift - 1, false) + 4) + 18;
  const qreal b = std::min(std::max(t - benutzt, 10.0), TextBreite(AEintrag.Link, FSchrift - 1, false) + 4);
  const qreal m = 16 + FSchrift;
  return QRectF(kRinne + benutzt, m, b, FSchrift + 4);
}

// Builds rows without gaps and with rising Y, which paintEvent relies on to stop early. A heading
// appears whenever the day differs from the previous entry's, so the owner has to deliver entries
// grouped by day or headings repeat.
void TKivERPZeitstrahl::Aufbauen()
{
  FZeilen.clear();
  FBauBreite = width();
  const qreal t = width() - kRinne - 22;
  qreal y = 4;
  bool ersterTag = true;
  TDateTime letzterTag = 0;
  for (int i = 0; i < FEintraege.size(); ++i) {
    const TKivERPZeitstrahlEintrag &e = FEintraege[i];
    const TDateTime tag = std::floor(e.Zeitpunkt);
    // The flag is needed because an undated first entry can have day 0, the start value of
    // letzterTag, and would otherwise get no heading.
    if (ersterTag || tag != letzterTag) {
      TZeile z;
      z.Art = TZeilenArt::zaTag;
      z.Y = y;
      z.H = kTagHoehe;
      z.Index = i;
      z.Text = TagText(e.Zeitpunkt);
      FZeilen << z;
      y += kTagHoehe;
    }
    TZeile z;
    z.Art = TZeilenArt::zaEintrag;
    z.Y = y;
    z.Index = i;
    z.AuszugH = AuszugHoehe(e.Text, t);
    // Must cover what paintEvent draws: title line, meta line and excerpt, with 10 px left below
    // it. FSchrift 13 and an excerpt of 34 give 26 + 32 + 34 = 92.
    z.H = 2 * FSchrift + 32 + z.AuszugH;
    z.LinkRect = LinkRechteck(e);
    FZeilen << z;
    y += z.H;
    letzterTag = tag;
    ersterTag = false;
  }
  if (FMehr) {
    TZeile z;
    z.Art = TZeilenArt::zaMehr;
    z.Y = y;
    z.H = kMehrHoehe;
    // Belongs to no entry, so code that reads FEintraege by Index has to deal with this kind of
    // row first.
    z.Index = -1;
    FZeilen << z;
    y += kMehrHoehe;
  }
  FInhaltHoehe = y + 8;
  // The content may have become shorter, which would leave the old position beyond its end.
  FScrollY = std::clamp<qreal>(FScrollY, 0, MaxScroll());
}

// Asks for more once no more than 120 px remain below the visible part, or when the content
// doesn't fill the window. With 2000 px of content and a height of 600, that begins at a scroll
// position of 1280.
void TKivERPZeitstrahl::NachladenPruefen()
{
  if (!FMehr || FLadeAngefordert || !OnLoadMore)
    return;
  if (FInhaltHoehe - 120 > height() + FScrollY)
    return;
  // Set before queuing, so further scrolling can't send a second request while the first is
  // pending.
  FLadeAngefordert = true;
  // Queued, so the owner may change the entries in its handler without disturbing the method that
  // is running now. Qt drops the call if the widget is destroyed first, and the handler is tested
  // again because it may have been removed meanwhile.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (OnLoadMore)
          OnLoadMore(this);
      },
      Qt::QueuedConnection);
}

void TKivERPZeitstrahl::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // Row heights depend on the width only, through the wrapped excerpt and the link. A change of
  // height merely shifts the scroll limit.
  if (std::abs(width() - FBauBreite) > 0.5)
    Aufbauen();
  else
    FScrollY = std::clamp<qreal>(FScrollY, 0, MaxScroll());
  NachladenPruefen();
}

// ---------------------------------------------------------------------------------------------
int TKivERPZeitstrahl::ZeileBei(const QPointF &APunkt) const
{
  const qreal y = APunkt.y() + FScrollY;
  for (int i = 0; i < FZeilen.size(); ++i)
    if (FZeilen[i].Y <= y && y < FZeilen[i].Y + FZeilen[i].H)
      return i;
  return -1;
}

// The scroll thumb, empty when there is nothing to scroll. A height of 600 with 2400 px of content
// gives a length of 150; scrolled to 900 of 1800, it starts at 450 * 900 / 1800 = 225. Below 28 px
// it would be too small to grab.
QRectF TKivERPZeitstrahl::Daumen() const
{
  const qreal max = MaxScroll();
  if (max <= 0)
    return {};
  const qreal h = height();
  const qreal dh = std::max(h * h / FInhaltHoehe, 28.0);
  const qreal top = (h - dh) * FScrollY / max;
  return QRectF(QPointF(width() - 8, top + 2), QPointF(width() - 3, top + dh - 2));
}

const QImage *TKivERPZeitstrahl::Glyph(const QString &AName, int AGroesse)
{
  if (AName.isEmpty() || !ERPGlyphBitmapHook)
    return nullptr;
  const QString key = AName + QLatin1Char('|') + QString::number(AGroesse);
  const auto it = FGlyphs.constFind(key);
  if (it != FGlyphs.constEnd())
    return *it;
  const QImage *bild = ERPGlyphBitmapHook(AName, AGroesse, -1);
  // A missing image is not remembered, so the hook is asked again at the next paint and can
  // deliver it later.
  if (bild != nullptr)
    FGlyphs.insert(key, bild);
  return bild;
}

// Draws either one line, shortened with an ellipsis, or wrapped lines until the rectangle is full.
// It reuses the layout object that AuszugHoehe measures with, so font, options and text are set
// anew on every call.
void TKivERPZeitstrahl::TextZeichnen(QPainter &APainter, const QRectF &ARect, const QString &AText, qreal APixel,
                                     bool AFett, QRgb AFarbe, Qt::Alignment AAusrichtung, bool AUmbruch,
                                     bool AUnterstrichen)
{
  if (AText.isEmpty() || ARect.width() < 4 || ARect.height() < 4)
    return;
  const QFont &f = ZeitstrahlSchrift(APixel, AFett, AUnterstrichen);
  QTextLayout &lay = *FLayout;
  QTextOption opt;
  opt.setWrapMode(AUmbruch ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  lay.setFont(f);
  lay.setTextOption(opt);
  lay.setText(AUmbruch ? AText : QFontMetricsF(f).elidedText(AText, Qt::ElideRight, ARect.width()));
  lay.beginLayout();
  qreal h = 0;
  while (true) {
    QTextLine line = lay.createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(ARect.width());
    line.setPosition(QPointF(0, h));
    h += line.height();
    if (!AUmbruch || h >= ARect.height())
      break;
  }
  lay.endLayout();
  qreal x = ARect.left();
  qreal y = ARect.top();
  // Right and centred alignment apply to a single line only; wrapped text of several lines stays
  // at the left edge.
  if (lay.lineCount() == 1) {
    const qreal w = lay.lineAt(0).naturalTextWidth();
    if (AAusrichtung & Qt::AlignRight)
      x = ARect.right() - w;
    else if (AAusrichtung & Qt::AlignHCenter)
      x = ARect.left() + (ARect.width() - w) / 2;
  }
  if (AAusrichtung & Qt::AlignVCenter)
    y = ARect.top() + (ARect.height() - std::min(h, ARect.height())) / 2;
  APainter.save();
  // Lines are added until the height is reached, so the last one may stick out below and has to be
  // cut off. Intersecting keeps a clip already set on the painter.
  APainter.setClipRect(ARect, Qt::IntersectClip);
  APainter.setPen(QColor::fromRgba(AFarbe));
  lay.draw(&APainter, QPointF(x, y));
  APainter.restore();
}

void TKivERPZeitstrahl::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = width(), h = height();
  p.fillRect(rect(), QColor::fromRgba(FPalette.Inhalt));
  if (FEintraege.isEmpty()) {
    TextZeichnen(p, QRectF(0, 0, w, h), FLeerText, FSchrift + 1, false, FPalette.TextGedaempft, Qt::AlignCenter);
    return;
  }
  const qreal t = w - kRinne - 22;
  // The axis from the first to the last entry row.
  int erste = -1, letzte = -1;
  for (int i = 0; i < FZeilen.size(); ++i)
    if (FZeilen[i].Art == TZeilenArt::zaEintrag) {
      if (erste < 0)
        erste = i;
      letzte = i;
    }
  if (erste >= 0)
    p.fillRect(QRectF(kAchseX - 1, FZeilen[erste].Y + 21 - FScrollY, 2, FZeilen[letzte].Y - FZeilen[erste].Y),
               QColor::fromRgba(FPalette.Linie));

  for (int zi = 0; zi < FZeilen.size(); ++zi) {
    const TZeile &z = FZeilen[zi];
    const qreal s = z.Y - FScrollY;
    if (s + z.H < 0)
      continue;
    if (s > h)
      break;
    if (z.Art == TZeilenArt::zaTag) {
      const qreal pb = TextBreite(z.Text, FSchrift - 0.5, true) + 20;
      const QRectF pille(QPointF(kRinne - 6, s + 8), QPointF(kRinne - 6 + pb, s + 28));
      p.fillRect(QRectF(pille.right() + 6, pille.center().y() - 0.5, std::max(w - 14 - pille.right() - 6, 0.0), 1),
                 QColor::fromRgba(FPalette.Linie));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(FPalette.Sekundaer));
      p.drawRoundedRect(pille, pille.height() / 2, pille.height() / 2);
      TextZeichnen(p, pille, z.Text, FSchrift - 0.5, true, FPalette.TextGedaempft, Qt::AlignCenter);
      continue;
    }
    if (z.Art == TZeilenArt::zaMehr) {
      const QRectF r(QPointF(kRinne, s + 6), QPointF(w - 16, s + z.H - 6));
      if (zi == FHover) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(FPalette.Hover));
        p.drawRoundedRect(r, 6, 6);
      }
      TextZeichnen(p, r, ERPUebersetze(QStringLiteral("Weitere Einträge laden …")), FSchrift, false, FPalette.Akzent,
                   Qt::AlignCenter);
      continue;
    }
    const TKivERPZeitstrahlEintrag &e = FEintraege[z.Index];
    const bool rot = e.Ueberfaellig && !e.Erledigt;
    if (zi == FHover) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(FPalette.Hover));
      p.drawRoundedRect(QRectF(QPointF(kRinne - 8, s + 2), QPointF(w - 12, s + z.H - 2)), 6, 6);
    }
    QRgb punkt = e.Farbe != 0 ? e.Farbe : FPalette.Akzent;
    if (e.Erledigt)
      punkt = ZeitstrahlMischen(punkt, FPalette.Inhalt, 0.45);
    const QRectF kreis(QPointF(17, s + 8), QPointF(43, s + 34));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(FPalette.Inhalt));
    p.drawEllipse(kreis.adjusted(-3, -3, 3, 3));
    p.setBrush(QColor::fromRgba(punkt));
    p.drawEllipse(kreis);
    if (rot) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor::fromRgba(kRot), 2));
      p.drawEllipse(kreis.adjusted(-2, -2, 2, 2));
      p.setPen(Qt::NoPen);
    }
    if (const QImage *g = Glyph(e.Glyph, 16))
      p.drawImage(QRectF(22, s + 13, 16, 16), *g);
    if (e.Erledigt) {
      const QRectF badge(QPointF(33, s + 24), QPointF(45, s + 36));
      p.setBrush(QColor::fromRgba(kGruen));
      p.drawEllipse(badge);
      TextZeichnen(p, badge, QStringLiteral("✓"), 8, true, 0xFFFFFFFF, Qt::AlignCenter);
    }
    const QString zeit = ZeitText(e);
    const qreal zw = zeit.isEmpty() ? 0 : TextBreite(zeit, FSchrift - 1, rot) + 4;
    TextZeichnen(p, QRectF(QPointF(kRinne, s + 8), QPointF(kRinne + t - zw - 8, s + 16 + FSchrift)), e.Titel,
                 FSchrift + 0.5, true, e.Erledigt ? FPalette.TextGedaempft : FPalette.Text,
                 Qt::AlignLeft | Qt::AlignVCenter);
    TextZeichnen(p, QRectF(QPointF(kRinne + t - zw, s + 8), QPointF(kRinne + t, s + 16 + FSchrift)), zeit,
                 FSchrift - 1, rot, rot ? kRot : FPalette.TextGedaempft, Qt::AlignRight | Qt::AlignVCenter);
    const qreal m = s + 16 + FSchrift;
    const QString meta = MetaText(e);
    const qreal mw = std::min(0.6 * t, TextBreite(meta, FSchrift - 1, false) + 4);
    TextZeichnen(p, QRectF(kRinne, m, mw, FSchrift + 4), meta, FSchrift - 1, false, FPalette.TextGedaempft,
                 Qt::AlignLeft | Qt::AlignVCenter);
    if (!e.Link.isEmpty()) {
      if (!meta.isEmpty())
        TextZeichnen(p, QRectF(kRinne + mw, m, 18, FSchrift + 4), QStringLiteral("•"), FSchrift - 1, false,
                     FPalette.TextGedaempft, Qt::AlignCenter);
      const QRectF lr = z.LinkRect.translated(0, s);
      TextZeichnen(p, lr, e.Link, FSchrift - 1, false, FPalette.Akzent, Qt::AlignLeft | Qt::AlignVCenter, false,
                   zi == FHover && FHoverLink);
    }
    if (z.AuszugH > 0) {
      const qreal mb = m + FSchrift + 4;
      TextZeichnen(p, QRectF(kRinne, mb + 2, t, z.AuszugH), ZeitstrahlAuszug(e.Text), FSchrift - 0.5, false,
                   ZeitstrahlMischen(FPalette.Text, FPalette.Inhalt, 0.2), Qt::AlignLeft | Qt::AlignTop, true);
    }
  }

  const QRectF daumen = Daumen();
  if (!daumen.isEmpty()) {
    p.setOpacity(0.85);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(FPalette.Rahmen));
    p.drawRoundedRect(daumen, 2.5, 2.5);
  }
}

// ---------------------------------------------------------------------------------------------
void TKivERPZeitstrahl::Einreihen(const TKivERPZeitstrahlEvent TKivERPZeitstrahl::*AEvent,
                                  const TKivERPZeitstrahlEintrag &AEintrag)
{
  QMetaObject::invokeMethod(
      this,
      [this, AEvent, e = AEintrag] {
        if (this->*AEvent)
          (this->*AEvent)(this, e);
      },
      Qt::QueuedConnection);
}

void TKivERPZeitstrahl::Druecken(const QPointF &APunkt, bool ADoppelt)
{
  const qreal max = MaxScroll();
  if (max > 0 && APunkt.x() >= width() - 12) {
    FLeisteZiehen = true;
    FLeisteStartY = APunkt.y();
    FLeisteScroll = FScrollY;
    const QRectF d = Daumen();
    if (!d.contains(QPointF(width() - 5, APunkt.y()))) {
      // The track outside the thumb: jump there, and keep dragging from the new position.
      FScrollY = std::clamp<qreal>(APunkt.y() * max / std::max<qreal>(height(), 1), 0, max);
      FLeisteScroll = FScrollY;
      update();
      NachladenPruefen();
    }
    return;
  }
  const int zi = ZeileBei(APunkt);
  if (zi < 0)
    return;
  const TZeile &z = FZeilen[zi];
  if (z.Art == TZeilenArt::zaMehr) {
    if (OnLoadMore && !FLadeAngefordert) {
      FLadeAngefordert = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (OnLoadMore)
              OnLoadMore(this);
          },
          Qt::QueuedConnection);
    }
    return;
  }
  if (z.Art != TZeilenArt::zaEintrag)
    return;
  const TKivERPZeitstrahlEintrag &e = FEintraege[z.Index];
  if (!e.Link.isEmpty() && !z.LinkRect.isEmpty() && z.LinkRect.translated(0, z.Y - FScrollY).contains(APunkt))
    Einreihen(&TKivERPZeitstrahl::OnLinkClick, e);
  else if (ADoppelt)
    Einreihen(&TKivERPZeitstrahl::OnEntryDblClick, e);
  else
    Einreihen(&TKivERPZeitstrahl::OnEntryClick, e);
}

void TKivERPZeitstrahl::mousePressEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(AEvent);
    return;
  }
  Druecken(AEvent->position(), false);
}

void TKivERPZeitstrahl::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton) {
    QWidget::mouseDoubleClickEvent(AEvent);
    return;
  }
  Druecken(AEvent->position(), true);
}

void TKivERPZeitstrahl::mouseMoveEvent(QMouseEvent *AEvent)
{
  const QPointF pt = AEvent->position();
  if (FLeisteZiehen) {
    const qreal max = MaxScroll();
    const qreal dh = Daumen().isEmpty() ? 0 : std::max(height() * qreal(height()) / FInhaltHoehe, 28.0);
    if (height() - dh > 0) {
      FScrollY = std::clamp<qreal>(max * (pt.y() - FLeisteStartY) / (height() - dh) + FLeisteScroll, 0, max);
      update();
      NachladenPruefen();
    }
    return;
  }
  int hover = ZeileBei(pt);
  if (hover >= 0 && FZeilen[hover].Art == TZeilenArt::zaTag)
    hover = -1;
  const bool link = hover >= 0 && FZeilen[hover].Art == TZeilenArt::zaEintrag && !FZeilen[hover].LinkRect.isEmpty() &&
                    FZeilen[hover].LinkRect.translated(0, FZeilen[hover].Y - FScrollY).contains(pt);
  if (hover == FHover && link == FHoverLink)
    return;
  FHover = hover;
  FHoverLink = link;
  setCursor(hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void TKivERPZeitstrahl::mouseReleaseEvent(QMouseEvent *AEvent)
{
  FLeisteZiehen = false;
  QWidget::mouseReleaseEvent(AEvent);
}

void TKivERPZeitstrahl::wheelEvent(QWheelEvent *AEvent)
{
  const qreal max = MaxScroll();
  if (max <= 0) {
    QWidget::wheelEvent(AEvent);
    return;
  }
  FScrollY = std::clamp<qreal>(FScrollY - AEvent->angleDelta().y() / 2.0, 0, max);
  FHover = -1;
  FHoverLink = false;
  update();
  NachladenPruefen();
  AEvent->accept();
}

void TKivERPZeitstrahl::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  if (FHover < 0 && !FHoverLink)
    return;
  FHover = -1;
  FHoverLink = false;
  unsetCursor();
  update();
}
