/*
 * Shows one image at a time from a list of Base64 entries, with an optional caption and two arrows
 * that wrap around at the ends. Aktualisieren decodes the entry at FIndex into FBildDaten and
 * builds the caption; BildSkalieren derives the visible pixmap from it. Resizing therefore scales
 * from the full image again, without decoding and without adding up losses. Zurueck and Weiter go
 * through SetIndex, which calls OnGewechselt; SetEintraege does not.
 */
#include "controls/kivERP.Bildanzeige.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

#include "platform/gui/ClassRegistry.h"

namespace {

QString Farbe(QRgb AFarbe) { return QColor::fromRgba(AFarbe).name(QColor::HexArgb); }

// A style sheet has no opacity for a single label, so the 0.85 is folded into the alpha values:
// 0x55 is 85 and becomes 72, 255 becomes 217.
QLabel *Pfeil(QWidget *AOwner, const QString &AText)
{
  auto *l = new QLabel(AText, AOwner);
  l->setAlignment(Qt::AlignCenter);
  l->setCursor(Qt::PointingHandCursor);
  l->setFixedWidth(34);
  // #55000000 at opacity 0.85: the arrows are a dark veil over the image.
  l->setStyleSheet(QStringLiteral("background: rgba(0,0,0,%1); border-radius: 6px; color: rgba(255,255,255,%2); "
                                  "font-size: 18pt;")
                       .arg(qRound(0x55 * 0.85))
                       .arg(qRound(255 * 0.85)));
  return l;
}

} // namespace

TKivERPBildanzeige::TKivERPBildanzeige(QWidget *AOwner) : QWidget(AOwner)
{
  resize(320, 240);
  const TKivERPThemePalette p = ERPThemePalette();
  FRahmen = new QFrame(this);
  // The name limits the style rule to this frame. QLabel derives from QFrame, so a bare QFrame
  // rule would also draw borders on the labels inside.
  FRahmen->setObjectName(QStringLiteral("bildRahmen"));
  FRahmen->setStyleSheet(QStringLiteral("QFrame#bildRahmen { background: %1; border: 1px solid %2; }")
                             .arg(Farbe(p.Inhalt), Farbe(p.Rahmen)));
  FBild = new QLabel(FRahmen);
  FBild->setAlignment(Qt::AlignCenter);
  FBild->setAttribute(Qt::WA_TransparentForMouseEvents);
  FUnterschrift = new QLabel(FRahmen);
  FUnterschrift->setAlignment(Qt::AlignCenter);
  FUnterschrift->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt; border: none;").arg(Farbe(p.TextGedaempft)));
  FUnterschrift->hide();
  FLinks = Pfeil(FRahmen, QStringLiteral("◀"));
  FRechts = Pfeil(FRahmen, QStringLiteral("▶"));
  FLinks->installEventFilter(this);
  FRechts->installEventFilter(this);
  // Must precede Aktualisieren, which scales the image to the size FBild gets here.
  PfeileSetzen();
  Aktualisieren();
}

void TKivERPBildanzeige::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  PfeileSetzen();
  BildSkalieren();
}

void TKivERPBildanzeige::PfeileSetzen()
{
  FRahmen->setGeometry(rect());
  // One pixel is left free on each side so that the image does not cover the frame's border.
  FBild->setGeometry(FRahmen->rect().adjusted(1, 1, -1, -1));
  FUnterschrift->setGeometry(0, FRahmen->height() - 18, FRahmen->width(), 18);
  // The arrows take 30 percent of the height, within 32 to 64: at 240 pixels, 72 is cut to 64 and
  // y is 88.
  const int h = std::clamp(qRound(FRahmen->height() * 0.3), 32, 64);
  const int y = (FRahmen->height() - h) / 2;
  FLinks->setGeometry(6, y, 34, h);
  FRechts->setGeometry(FRahmen->width() - 40, y, 34, h);
  FLinks->raise();
  FRechts->raise();
}

void TKivERPBildanzeige::BildSkalieren()
{
  if (FBildDaten.isNull()) {
    FBild->clear();
    return;
  }
  FBild->setPixmap(QPixmap::fromImage(FBildDaten.scaled(FBild->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TKivERPBildanzeige::SetEintraege(const TKivERPBildEintraege &AEintraege)
{
  FEintraege = AEintraege;
  // For an empty list, index 0 fails the range check in Aktualisieren, which then clears image and
  // caption.
  FIndex = 0;
  Aktualisieren();
}

void TKivERPBildanzeige::SetIndex(int AValue)
{
  if (AValue < 0 || AValue >= Anzahl())
    return;
  FIndex = AValue;
  Aktualisieren();
  if (OnGewechselt)
    OnGewechselt(this);
}

void TKivERPBildanzeige::SetMitUnterschrift(bool AValue)
{
  FMitUnterschrift = AValue;
  Aktualisieren();
}

void TKivERPBildanzeige::Zurueck()
{
  if (Anzahl() < 2)
    return;
  // With three images, going back from index 0 leads to 2. A single image returns above, so no
  // change is reported for it.
  SetIndex(FIndex <= 0 ? Anzahl() - 1 : FIndex - 1);
}

void TKivERPBildanzeige::Weiter()
{
  if (Anzahl() < 2)
    return;
  SetIndex(FIndex >= Anzahl() - 1 ? 0 : FIndex + 1);
}

void TKivERPBildanzeige::Aktualisieren()
{
  FLinks->setVisible(Anzahl() > 1);
  FRechts->setVisible(Anzahl() > 1);
  FBildDaten = QImage();
  QString text;
  if (FIndex >= 0 && FIndex < Anzahl()) {
    const TKivERPBildEintrag &e = FEintraege[FIndex];
    // An entry that cannot be decoded leaves the image area empty, but its caption is still shown.
    if (!TKivERPBilder::BitmapAusBase64(e.Base64, &FBildDaten))
      FBildDaten = QImage();
    text = e.Beschriftung.isEmpty() ? e.Dateiname : e.Beschriftung;
    // The second of three images captioned "A" reads "2/3  A". The caption is inserted last, so a
    // "%1" inside it is not taken for a placeholder.
    if (Anzahl() > 1)
      text = QStringLiteral("%1/%2  %3").arg(FIndex + 1).arg(Anzahl()).arg(text);
  }
  FUnterschrift->setText(text);
  FUnterschrift->setVisible(FMitUnterschrift && !text.isEmpty());
  BildSkalieren();
}

bool TKivERPBildanzeige::eventFilter(QObject *AObject, QEvent *AEvent)
{
  // The arrows are plain labels without a click signal, so their presses are caught here; true
  // ends the handling of the event.
  if (AEvent->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
    if (AObject == FLinks) {
      Zurueck();
      return true;
    }
    if (AObject == FRechts) {
      Weiter();
      return true;
    }
  }
  return QWidget::eventFilter(AObject, AEvent);
}

void TKivERPBildanzeige::ERPAnwenden() { ERPRechtAnwenden(this, FERPRecht, FERPRechteModus); }

void InitializeKivERPBildanzeige()
{
  RegisterControlClass<TKivERPBildanzeige>(QStringLiteral("TKivERPBildanzeige"));
}
