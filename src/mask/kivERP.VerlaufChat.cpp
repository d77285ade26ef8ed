/*
 * Turns a list of history entries into chat bubbles in two steps: a widget-free plan works out
 * positions, colours and texts, then Aufbauen creates one bubble widget per planned entry. Changes
 * of entries, font size, line limit, measurer or theme rebuild everything, as does a new width
 * while there are entries. The plan and the widgets must use the same fonts and widths, since the
 * plan reserves the space the labels fill. A click travels from the bubble to KlickAuf, which
 * hands a copy of the entry to the owner's handler.
 */
#include "mask/kivERP.VerlaufChat.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "mask/kivERP.Bild.h"
#include "mask/kivERP.Schrift.h"
#include "mask/kivERP.TextMesser.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/gui/DeferredDelete.h"
#include "platform/rtl/SysUtils.h"

std::function<QImage(const QString &AName, int AGroesse, QRgb AFarbe)> ERPVerlaufGlyphLader;

namespace {

constexpr qreal kInnen = 12;       // P
constexpr qreal kGlyphKante = 18;
constexpr qreal kZeitBreite = 110;

} // namespace

// ---------------------------------------------------------------------------------------------
// Layout

QString ERPVerlaufKopfText(const TKivERPVerlaufEintrag &AEintrag)
{
  // The parts follow in fixed order, so an internal, finished entry reads: kind, bullet and
  // author, "(intern)", then the check mark with "erledigt". An empty author drops its bullet too.
  QString kopf = AEintrag.Art;
  if (!AEintrag.Autor.isEmpty())
    kopf += QStringLiteral("  \u2022  ") + AEintrag.Autor;
  if (AEintrag.Intern)
    kopf += QStringLiteral("  ") + ERPUebersetze(QStringLiteral("(intern)"));
  if (AEintrag.Erledigt)
    kopf += QStringLiteral("  \u2713 ") + ERPUebersetze(QStringLiteral("erledigt"));
  return kopf;
}

QString ERPVerlaufZeitText(const TKivERPVerlaufEintrag &AEintrag)
{
  return AEintrag.Zeitpunkt > 1.0 ? FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), AEintrag.Zeitpunkt) : QString();
}

void ERPVerlaufFarben(const TKivERPVerlaufEintrag &AEintrag, const TKivERPThemePalette &APalette, QRgb &AFuellung,
                      QRgb &ARand)
{
  // An entry's own colour wins over the side it stands on. The mixed colours are forced to full
  // opacity, whatever alpha the entry's colour carries.
  if (AEintrag.Farbe != 0) {
    AFuellung = ERPFarbeMischen(APalette.Inhalt, AEintrag.Farbe, 0.22f) | 0xFF000000u;
    ARand = ERPFarbeMischen(APalette.Inhalt, AEintrag.Farbe, 0.6f) | 0xFF000000u;
  } else if (AEintrag.VonUns) {
    // The red channel of the content colour decides between dark and light theme: below 100 the
    // accent is darkened, otherwise lightened, so that the fill stays close to the background.
    if (qRed(APalette.Inhalt) < 100) {
      AFuellung = ERPFarbeAufhellen(APalette.Akzent, -0.55f);
      ARand = ERPFarbeAufhellen(APalette.Akzent, -0.25f);
    } else {
      AFuellung = ERPFarbeAufhellen(APalette.Akzent, 0.78f);
      ARand = ERPFarbeAufhellen(APalette.Akzent, 0.45f);
    }
  } else {
    AFuellung = APalette.Sekundaer;
    ARand = APalette.Rahmen;
  }
}

TVerlaufPlan ERPVerlaufPlanen(const QList<TKivERPVerlaufEintrag> &AEintraege, const TVerlaufPlanParameter &AParameter,
                              const IKivERPTextMesser &AMesser, const QList<bool> &AMitGlyph)
{
  TVerlaufPlan plan;
  const qreal S = AParameter.Schriftgroesse;
  const qreal W = std::max<qreal>(AParameter.ScrollBreite - 18, 120);
  // A bubble takes its share of the width, at most half of what remains after 30 for gaps, and at
  // least 220. A scroll width of 600 gives W 582 and B min(291, 276) = 276; a width of 300 gives W
  // 282 and B 220, so both sides then overlap horizontally.
  const qreal B = std::max<qreal>(220, std::min(W * AParameter.BlasenAnteil, (W - 30) / 2));
  const qreal P = kInnen;
  plan.VerfuegbareBreite = W;
  plan.BlasenBreite = B;

  const QFont textSchrift = ERPMaskenSchrift(S, false);
  // One line of body text; the same for every bubble of this layout.
  const qreal L = std::max(AMesser.TextHoehe(QStringLiteral("Xg"), textSchrift, 1000), S + 4);

  qreal vorigeOben = 0, vorigeHoehe = 0;
  bool vorigeVonUns = false;
  qreal untenLinks = 0, untenRechts = 0, hoechsteUnten = 0;

  for (int i = 0; i < AEintraege.size(); ++i) {
    const TKivERPVerlaufEintrag &e = AEintraege[i];
    TVerlaufBlasenPlan b;
    b.Eintrag = i;
    b.VonUns = e.VonUns;

    // Bubbles of one side stack with a gap of 10. On a change of side the new one starts at half
    // the height of the previous, but below the last of its own side. Ours at 10 with height 100
    // ends at 110; theirs starts at max(60, 10) = 60; with height 80 the next of ours starts at
    // max(100, 120) = 120.
    qreal y;
    if (i == 0)
      y = 10;
    else if (e.VonUns == vorigeVonUns)
      y = vorigeOben + vorigeHoehe + 10;
    else
      y = std::max(vorigeOben + vorigeHoehe / 2, (e.VonUns ? untenLinks : untenRechts) + 10);

    ERPVerlaufFarben(e, AParameter.Palette, b.Fuellung, b.Randfarbe);
    b.Gestrichelt = e.Intern;
    // The upper corner on the bubble's own side is taken out of the set: top left for ours, top
    // right for theirs.
    b.Ecken = kAlleEcken & ~TKivERPEcken(e.VonUns ? TKivERPEcke::ObenLinks : TKivERPEcke::ObenRechts);
    const qreal x = e.VonUns ? 10 : W - B - 10;

    b.MitGlyph = i < AMitGlyph.size() && AMitGlyph[i];
    const qreal g = b.MitGlyph ? 26 : 0;
    if (b.MitGlyph)
      b.GlyphRect = QRectF(12, 9, kGlyphKante, kGlyphKante);
    // Width left for header and time beside the glyph. With B 276 and a glyph it is 226: the
    // header runs from 38 to 154, exactly where the time begins. Subject and text ignore the glyph
    // and use the full inner width.
    const qreal T = B - 2 * P - g;

    b.KopfText = ERPVerlaufKopfText(e);
    b.KopfSchrift = std::max<qreal>(S - 1, 8);
    b.KopfRect = QRectF(P + g, 8, std::max<qreal>(T - kZeitBreite, 0), S + 6);
    b.ZeitText = ERPVerlaufZeitText(e);
    b.ZeitSchrift = std::max<qreal>(S - 2, 8);
    b.ZeitRect = QRectF(B - P - kZeitBreite, 8, kZeitBreite, S + 6);

    // r runs down in content coordinates, while the rectangles inside the bubble subtract y. At
    // font size 12 the header part takes 30, so a bubble without subject and text is 40 high.
    qreal r = y + 8 + (S + 6) + 4;
    if (!e.Betreff.trimmed().isEmpty()) {
      b.MitBetreff = true;
      b.BetreffRect = QRectF(P, r - y, B - 2 * P, S + 8);
      r += S + 8 + 2;
    }
    if (!e.Text.trimmed().isEmpty()) {
      const qreal F = AMesser.TextHoehe(e.Text, textSchrift, B - 2 * P);
      // The measured height of the whole text decides whether it is cut. With lines of 16 and the
      // measurer's extra 2, L is 18 and the limit for three lines is 56: three lines measure 50
      // and stay whole, four measure 66 and are cut.
      const qreal grenze = AParameter.MaxZeilen * L + 2;
      const qreal H = std::max(std::min(grenze, F), L);
      b.MitText = true;
      b.TextRect = QRectF(P, r - y, B - 2 * P, H);
      b.TextZeilen = F > grenze ? AParameter.MaxZeilen : 0;
      r += H;
    }
    b.Rahmen = QRectF(x, y, B, r + 10 - y);

    vorigeOben = y;
    vorigeHoehe = b.Rahmen.height();
    vorigeVonUns = e.VonUns;
    (e.VonUns ? untenLinks : untenRechts) = r + 10;
    // The last bubble need not reach lowest, because a tall one on the other side can end below
    // it. The content height therefore follows the maximum of both sides.
    hoechsteUnten = std::max(hoechsteUnten, r + 10);
    plan.Blasen.append(b);
  }
  plan.InhaltHoehe = hoechsteUnten + 20;
  return plan;
}

QString ERPTextZeilenKuerzen(const QString &AText, const QFont &AFont, qreal ABreite, int AMaxZeilen)
{
  QString text = AText;
  // QTextLayout breaks a paragraph at line separators but not at plain line feeds, so these are
  // replaced before the layout.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, AFont);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList zeilen;
  bool gekuerzt = false;
  int restAb = 0;
  qsizetype laengste = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max<qreal>(ABreite, 1));
    // One line more than allowed is requested; that it exists proves that text was left over. It
    // is not added to the result.
    if (AMaxZeilen > 0 && zeilen.size() == AMaxZeilen) {
      gekuerzt = true;
      break;
    }
    restAb = line.textStart();
    laengste = std::max<qsizetype>(laengste, line.textLength());
    QString zeile = text.mid(line.textStart(), line.textLength());
    // A line's range includes its separator and trailing blanks. Kept, the separator would give a
    // second break when the lines are joined.
    while (!zeile.isEmpty() && (zeile.back() == QChar::LineSeparator || zeile.back() == QLatin1Char(' ')))
      zeile.chop(1);
    zeilen << zeile;
  }
  layout.endLayout();
  if (gekuerzt && !zeilen.isEmpty()) {
    // The text from the start of the last shown line to the very end is elided as one line, so the
    // ellipsis falls where the width runs out.
    QString rest = text.mid(restAb);
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    // Only the start of the rest can show on one line; shaping a long rest whole would be wasted.
    // When the start fits whole after all, the whole rest decides.
    const QFontMetricsF fm(AFont);
    // With a longest line of 40 characters the first 112 characters of the rest are tried.
    const QString kopf = rest.left(2 * laengste + 32);
    const auto kuerzen = [&](qreal ABis) {
      QString k = fm.elidedText(kopf, Qt::ElideRight, ABis);
      if (kopf.size() < rest.size() && k == kopf)
        k = fm.elidedText(rest, Qt::ElideRight, ABis);
      return k;
    };
    // The ellipsis must show even when the last line fits exactly.
    const QChar ellipse(0x2026);
    QString letzte = kuerzen(ABreite);
    if (!letzte.endsWith(ellipse)) {
      // When the rest fits without being cut, it is shortened once more with room kept for the
      // ellipsis, which is then appended if it is still absent.
      letzte = kuerzen(ABreite - fm.horizontalAdvance(ellipse));
      if (!letzte.endsWith(ellipse))
        letzte += ellipse;
    }
    zeilen.back() = letzte;
  }
  return zeilen.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------------
// TVerlaufBlase

TVerlaufBlase::TVerlaufBlase(TKivERPVerlaufChat *AChat, QWidget *AParent, const TKivERPVerlaufEintrag &AEintrag)
    : TKivERPRechteck(AParent), Eintrag(AEintrag), FChat(AChat)
{
  setCursor(Qt::PointingHandCursor);
}

void TVerlaufBlase::mousePressEvent(QMouseEvent *AEvent)
{
  FGedrueckt = AEvent->button() == Qt::LeftButton;
  AEvent->accept();
}

void TVerlaufBlase::mouseReleaseEvent(QMouseEvent *AEvent)
{
  // Pressing a bubble and releasing outside it is no click; neither is releasing a button other
  // than the left.
  const bool klick = FGedrueckt && AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint());
  FGedrueckt = false;
  AEvent->accept();
  if (klick)
    FChat->KlickAuf(this);
}

// ---------------------------------------------------------------------------------------------
// TKivERPVerlaufChat

TKivERPVerlaufChat::TKivERPVerlaufChat(QWidget *AOwner)
    : QWidget(AOwner), FPalette(ERPThemePalette()),
      FLeerText(ERPUebersetze(QStringLiteral("Noch keine Einträge zu diesem Ticket."))), FMesser(ERPTextMesser())
{
  FScroll = new QScrollArea(this);
  FScroll->setFrameShape(QFrame::NoFrame);
  FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Aufbauen sizes the content itself from the plan; the scroll area must not stretch it to the
  // viewport.
  FScroll->setWidgetResizable(false);
  FScroll->installEventFilter(this);
  FInhalt = new QWidget;
  FInhalt->setAutoFillBackground(false);
  FScroll->setWidget(FInhalt);
  FScroll->viewport()->setAutoFillBackground(false);

  FLeer = new QLabel(this);
  FLeer->setTextFormat(Qt::PlainText);
  FLeer->setAlignment(Qt::AlignCenter);
  FLeer->setWordWrap(true);
  // The label covers the whole chat and lies on top, so it must let the mouse through to the
  // scroll area.
  FLeer->setAttribute(Qt::WA_TransparentForMouseEvents);
  FLeer->setText(FLeerText);
  QPalette pal = FLeer->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(FPalette.TextGedaempft));
  FLeer->setPalette(pal);
  FLeer->raise();
  Aufbauen();
}

TKivERPVerlaufChat::~TKivERPVerlaufChat() = default;

void TKivERPVerlaufChat::SetEintraege(const QList<TKivERPVerlaufEintrag> &AEintraege)
{
  FEintraege = AEintraege;
  // The stable sort keeps entries with the same time in the order they were handed over.
  std::stable_sort(FEintraege.begin(), FEintraege.end(),
                   [](const TKivERPVerlaufEintrag &A, const TKivERPVerlaufEintrag &B) { return A.Zeitpunkt > B.Zeitpunkt; });
  Aufbauen();
}

void TKivERPVerlaufChat::SetSchriftgroesse(qreal AWert)
{
  if (AWert == FSchriftgroesse)
    return;
  FSchriftgroesse = std::max<qreal>(AWert, 8);
  Aufbauen();
}

void TKivERPVerlaufChat::SetMaxZeilen(int AWert)
{
  if (AWert == FMaxZeilen)
    return;
  FMaxZeilen = std::max(AWert, 1);
  Aufbauen();
}

void TKivERPVerlaufChat::SetLeerText(const QString &AWert)
{
  FLeerText = AWert;
  FLeer->setText(AWert);
}

void TKivERPVerlaufChat::SetTextMesser(std::shared_ptr<const IKivERPTextMesser> AMesser)
{
  // Aufbauen dereferences the measurer, so passing none switches to the standard one.
  FMesser = AMesser ? std::move(AMesser) : ERPStandardTextMesser();
  Aufbauen();
}

void TKivERPVerlaufChat::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  // The cached glyphs are drawn in the old muted text colour; the rebuild below renders them anew.
  FGlyphs.clear();
  QPalette pal = FLeer->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(FPalette.TextGedaempft));
  FLeer->setPalette(pal);
  Aufbauen();
}

QImage TKivERPVerlaufChat::GlyphFuer(const QString &AName)
{
  if (AName.isEmpty() || !ERPVerlaufGlyphLader)
    return QImage();
  // The colour is part of the key, as the image is rendered in it: the same name in two colours
  // makes two entries.
  const QString schluessel = AName + QLatin1Char('|') + QString::asprintf("%08X", unsigned(FPalette.TextGedaempft));
  auto it = FGlyphs.constFind(schluessel);
  if (it != FGlyphs.constEnd())
    return *it;
  QImage bild = ERPVerlaufGlyphLader(AName, int(kGlyphKante), FPalette.TextGedaempft);
  // A glyph that could not be rendered is not remembered, so the next rebuild asks the loader
  // again.
  if (!bild.isNull())
    FGlyphs.insert(schluessel, bild);
  return bild;
}

namespace {

QLabel *NeuesLabel(QWidget *AParent, const QFont &AFont, QRgb AFarbe, const QRectF &ARect, Qt::Alignment AAusrichtung)
{
  auto *label = new QLabel(AParent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(AFont);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  label->setPalette(pal);
  label->setAlignment(AAusrichtung);
  label->setGeometry(ARect.toAlignedRect().x(), int(std::lround(ARect.y())), int(std::lround(ARect.width())),
                     int(std::lround(ARect.height())));
  return label;
}

QString Einzeilig(const QString &AText, const QFont &AFont, qreal ABreite)
{
  QString text = AText;
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return QFontMetricsF(AFont).elidedText(text, Qt::ElideRight, std::max<qreal>(ABreite, 0));
}

} // namespace

void TKivERPVerlaufChat::Aufbauen()
{
  if (FScroll == nullptr || FInhalt == nullptr)
    return;
  ++FAufbauten;
  // Painting is held back until all bubbles stand, which avoids showing half-built states.
  FInhalt->setUpdatesEnabled(false);
  // A bubble may be what the user just clicked: it goes once control is back in the event loop.
  for (TVerlaufBlase *blase : std::as_const(FBlasen))
    DeferredDelete(blase);
  FBlasen.clear();
  FLeer->setVisible(FEintraege.isEmpty());

  // The width used for this build is recorded, since BreiteGeaendert compares against it to decide
  // on the next one.
  FBauBreite = FScroll->width();
  TVerlaufPlanParameter parameter;
  parameter.ScrollBreite = FBauBreite;
  parameter.Schriftgroesse = FSchriftgroesse;
  parameter.MaxZeilen = FMaxZeilen;
  parameter.BlasenAnteil = FBlasenBreite;
  parameter.Palette = FPalette;
  QList<QImage> glyphen;
  QList<bool> mitGlyph;
  glyphen.reserve(FEintraege.size());
  mitGlyph.reserve(FEintraege.size());
  // The glyphs are rendered before planning, so the plan reserves room just for those that really
  // yielded an image.
  for (const TKivERPVerlaufEintrag &e : std::as_const(FEintraege)) {
    glyphen.append(GlyphFuer(e.Glyph));
    mitGlyph.append(!glyphen.back().isNull());
  }
  FPlan = ERPVerlaufPlanen(FEintraege, parameter, *FMesser, mitGlyph);

  const qreal S = FSchriftgroesse;
  // These sizes repeat the formulas for KopfSchrift and ZeitSchrift in the plan; a change in one
  // place needs the same in the other.
  const QFont kopfSchrift = ERPMaskenSchrift(std::max<qreal>(S - 1, 8), true);
  const QFont zeitSchrift = ERPMaskenSchrift(std::max<qreal>(S - 2, 8), false);
  const QFont betreffSchrift = ERPMaskenSchrift(S, true);
  const QFont textSchrift = ERPMaskenSchrift(S, false);

  // As wide as the bubbles need; the 18 pixels kept free leave room for the vertical scroll bar.
  const qreal inhaltBreite = std::max(FPlan.VerfuegbareBreite, FPlan.BlasenBreite + 20);
  FInhalt->resize(int(std::ceil(inhaltBreite)), int(std::ceil(FPlan.InhaltHoehe)));
  for (const TVerlaufBlasenPlan &b : std::as_const(FPlan.Blasen)) {
    const TKivERPVerlaufEintrag &e = FEintraege[b.Eintrag];
    auto *blase = new TVerlaufBlase(this, FInhalt, e);
    blase->SetRadius(10);
    blase->SetRandBreite(1);
    blase->SetFuellung(b.Fuellung);
    blase->SetRand(b.Randfarbe);
    blase->SetGestrichelt(b.Gestrichelt);
    blase->SetEcken(b.Ecken);
    blase->setGeometry(int(std::lround(b.Rahmen.x())), int(std::lround(b.Rahmen.y())),
                       int(std::lround(b.Rahmen.width())), int(std::lround(b.Rahmen.height())));
    if (b.MitGlyph) {
      blase->Glyph = new TKivERPBildFlaeche(blase);
      blase->Glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
      blase->Glyph->SetBild(glyphen[b.Eintrag].copy());
      blase->Glyph->setGeometry(b.GlyphRect.toRect());
    }
    blase->Kopf = NeuesLabel(blase, kopfSchrift, FPalette.TextGedaempft, b.KopfRect, Qt::AlignLeft | Qt::AlignVCenter);
    blase->Kopf->setText(Einzeilig(b.KopfText, kopfSchrift, b.KopfRect.width()));
    blase->Zeit = NeuesLabel(blase, zeitSchrift, FPalette.TextGedaempft, b.ZeitRect, Qt::AlignRight | Qt::AlignVCenter);
    blase->Zeit->setText(b.ZeitText);
    if (b.MitBetreff) {
      blase->Betreff = NeuesLabel(blase, betreffSchrift, FPalette.Text, b.BetreffRect, Qt::AlignLeft | Qt::AlignVCenter);
      blase->Betreff->setText(Einzeilig(e.Betreff, betreffSchrift, b.BetreffRect.width()));
    }
    if (b.MitText) {
      blase->Text = NeuesLabel(blase, textSchrift, FPalette.Text, b.TextRect, Qt::AlignLeft | Qt::AlignTop);
      blase->Text->setText(ERPTextZeilenKuerzen(e.Text, textSchrift, b.TextRect.width(), b.TextZeilen));
    }
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    blase->show();
    FBlasen.append(blase);
  }
  FInhalt->setUpdatesEnabled(true);
  // A rebuild returns to the top, where the newest entry stands.
  FScroll->verticalScrollBar()->setValue(0);
}

void TKivERPVerlaufChat::KlickAuf(QWidget *AQuelle)
{
  for (QWidget *w = AQuelle; w != nullptr; w = w->parentWidget()) {
    if (auto *blase = dynamic_cast<TVerlaufBlase *>(w)) {
      if (OnEintragKlick) {
        // A copy: the handler may rebuild the chat and with it this bubble.
        const TKivERPVerlaufEintrag eintrag = blase->Eintrag;
        OnEintragKlick(this, eintrag);
      }
      return;
    }
  }
}

void TKivERPVerlaufChat::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FScroll->setGeometry(rect());
  FLeer->setGeometry(rect());
  BreiteGeaendert();
}

bool TKivERPVerlaufChat::eventFilter(QObject *AObjekt, QEvent *AEvent)
{
  if (AObjekt == FScroll && AEvent->type() == QEvent::Resize)
    BreiteGeaendert();
  return QWidget::eventFilter(AObjekt, AEvent);
}

void TKivERPVerlaufChat::BreiteGeaendert()
{
  // resizeEvent and the event filter can both report one change of width; the second finds the
  // recorded width already matching and does nothing. With no entries there is nothing to place,
  // and SetEintraege builds anyway.
  if (!FEintraege.isEmpty() && std::abs(FScroll->width() - FBauBreite) > 0.5)
    Aufbauen();
}

void InitializeKivERPVerlaufChat()
{
  if (!IsControlClassRegistered(QStringLiteral("TKivERPVerlaufChat")))
    RegisterControlClass<TKivERPVerlaufChat>(QStringLiteral("TKivERPVerlaufChat"));
}
