// Field companions of the detail mask: the answers the mask gives when a data control hands a
// user action back to it (long-text dialog, GTIN and VAT-id checks) and the side label that
// shows a lookup field's display text next to it.
#include "mask/uERPDetailFrame.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>

#include <cmath>

#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "controls/uERPTextDialog.h"
#include "mask/kivERP.Rechteck.h"
#include "mask/kivERP.TextMesser.h"
#include "mask/uERPPruefDialoge.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Where the frame keeps the fixed width of a side label's rectangle (0 = fit to the text).
constexpr const char *kLkBreite = "kivLkBreite";

void SchriftfarbeSetzen(QWidget *AControl, QRgb AFarbe)
{
  QPalette pal = AControl->palette();
  const QColor c = QColor::fromRgba(AFarbe);
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  AControl->setPalette(pal);
}

// The side label: one line, never wrapped; with a fixed frame width it ends in an ellipsis
// rather than running out of its frame. Its text stays the whole display text.
class TSeitenLabel final : public TKivERPLabel {
public:
  TSeitenLabel(QWidget *AOwner, bool AKuerzen) : TKivERPLabel(AOwner), FKuerzen(AKuerzen) {}

protected:
  void paintEvent(QPaintEvent *AEvent) override
  {
    if (!FKuerzen) {
      TKivERPLabel::paintEvent(AEvent);
      return;
    }
    QPainter p(this);
    const QRect r = contentsRect();
    const QString gekuerzt = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, r.width());
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    p.drawText(r, int(alignment()), gekuerzt);
  }

private:
  bool FKuerzen;
};

} // namespace

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::LookupSeitenlabelAufbauen(const TERPFieldLayout &AFeld, TKivERPSuchfeld *AFeldControl,
                                                QWidget *AItem, const TKivERPLabel *ACaptionLabel)
{
  // The chosen row's text beside the item, in the item's parent, not docked.
  QWidget *eltern = AItem->parentWidget();
  auto *seite = new TKivERPRechteck(eltern);
  seite->setObjectName(QStringLiteral("LookupSeite"));
  const int abstand = qMax(0, int(AFeld.LookupAbstand));
  seite->setGeometry(AItem->x() + AItem->width() + abstand, AItem->y(), 120, AItem->height());
  const int lkBreite = qMax(0, int(AFeld.LkBreite));
  seite->setProperty(kLkBreite, lkBreite);
  seite->SetTrefferTest(false);
  QRgb hg = 0;
  seite->SetFuellung(FarbeAusHex(AFeld.LkHintergrund, hg) || FarbeAusHex(AFeld.Hintergrundfarbe, hg) ? hg : 0);
  if (AFeld.LkRahmen) {
    QRgb r = 0;
    seite->SetRand(FarbeAusHex(AFeld.LkRahmenfarbe, r) ? r : ERPThemePalette().Rahmen);
    seite->SetRandBreite(1);
    SetPadding(seite, QMarginsF(6, 0, 6, 0));
  } else {
    seite->SetRandBreite(0);
    seite->SetRandSeiten(TSides());
  }

  auto *lbl = new TSeitenLabel(seite, lkBreite >= 1);
  lbl->setObjectName(QStringLiteral("LookupSeitenlabel"));
  // The caption's look first (its own font attributes and colours), then the object's font,
  // then the side label's own settings.
  if (ACaptionLabel != nullptr) {
    lbl->setFont(ACaptionLabel->font());
    lbl->setPalette(ACaptionLabel->palette());
  }
  lbl->setWordWrap(false);
  lbl->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  lbl->setAttribute(Qt::WA_TransparentForMouseEvents);
  SchriftAnwenden(lbl, AFeld);
  LookupLabelStil(lbl, AFeld);
  SetAlign(lbl, TAlignLayout::Client);
  ERPSetzeTagObjekt(AFeldControl, lbl);
  AFeldControl->OnAnzeigeGeaendert = [this](QObject *Sender) { LookupSeitenlabel(Sender); };
  seite->show();
}

void TFrameERPDetail::LookupLabelStil(TKivERPLabel *ALabel, const TERPFieldLayout &AObjekt)
{
  if (ALabel == nullptr)
    return;
  // Each attribute set here becomes the label's own (QFont's resolve mask), the counterpart of
  // taking it out of the style's settings.
  QFont f = ALabel->font();
  bool geaendert = false;
  const QString name = AObjekt.LkSchriftname.trimmed();
  if (!name.isEmpty()) {
    f.setFamily(FontFamilyFor(name));
    geaendert = true;
  }
  if (AObjekt.LkSchriftgroesse > 0) {
    f.setPixelSize(qMax(1, qRound(AObjekt.LkSchriftgroesse)));
    geaendert = true;
  }
  if (AObjekt.LkFett || AObjekt.LkKursiv) {
    if (AObjekt.LkFett)
      f.setBold(true);
    if (AObjekt.LkKursiv)
      f.setItalic(true);
    geaendert = true;
  }
  if (geaendert)
    ALabel->setFont(f);
  QRgb farbe = 0;
  if (FarbeAusHex(AObjekt.LkSchriftfarbe, farbe))
    SchriftfarbeSetzen(ALabel, farbe | 0xFF000000u);
}

void TFrameERPDetail::LookupSeitenlabel(QObject *Sender)
{
  auto *feld = dynamic_cast<TKivERPSuchfeld *>(Sender);
  if (feld == nullptr)
    return;
  auto *lbl = qobject_cast<QLabel *>(ERPTagObjekt(feld));
  if (lbl == nullptr)
    return;
  const QString anzeige = feld->Anzeige();
  const QString wert = feld->Wert();
  QString text = anzeige;
  if (!wert.isEmpty() && anzeige.startsWith(wert + QStringLiteral("  ")))
    text = anzeige.mid(wert.size() + 2).trimmed();
  else if (anzeige.compare(wert, Qt::CaseInsensitive) == 0)
    text.clear();  // a value without display text is not repeated
  lbl->setText(text);

  auto *rahmen = dynamic_cast<TKivERPRechteck *>(lbl->parentWidget());
  if (rahmen == nullptr)
    return;
  const int fest = rahmen->property(kLkBreite).toInt();
  qreal breite = fest;
  if (fest <= 0) {
    const QMarginsF innen = Padding(rahmen);
    std::shared_ptr<const IKivERPTextMesser> messer = ERPTextMesser();
    if (!messer)
      messer = ERPStandardTextMesser();
    const qreal textBreite = text.isEmpty() ? 0 : messer->ZeilenBreite(text, lbl->font());
    breite = qMax<qreal>(24, std::ceil(textBreite + innen.left() + innen.right() + 6));
  }
  rahmen->resize(qRound(breite), rahmen->height());
}

TDateTime TFrameERPDetail::PruefZeitpunkt(const QString &AText)
{
  QString t = AText;
  const qsizetype pos = t.indexOf(u'T');
  if (pos >= 0)
    t[pos] = u' ';
  t = t.trimmed();
  if (t.isEmpty())
    return 0;
  TFormatSettings fs = GermanFormatSettings();
  fs.DateSeparator = u'.';
  fs.TimeSeparator = u':';
  fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
  fs.ShortTimeFormat = QStringLiteral("hh:nn:ss");
  TDateTime wert = 0;
  if (TryStrToDateTime(t, wert, fs))
    return wert;
  fs.DateSeparator = u'-';
  fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
  if (TryStrToDateTime(t, wert, fs))
    return wert;
  return 0;
}

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::TextDialogBeantworten(TKivERPTextfeld *Sender, const QString &ATitel, QString &AWert,
                                            bool &AUebernommen)
{
  Q_UNUSED(Sender);
  AUebernommen = ERPTextBearbeiten(ATitel, AWert);
}

void TFrameERPDetail::GtinGeprueft(QObject *Sender, const TKivERPGtinBefund &ABefund)
{
  Q_UNUSED(ABefund);
  auto *feld = dynamic_cast<TKivERPGtinFeld *>(Sender);
  if (feld == nullptr)
    return;
  QPointer<TKivERPGtinFeld> wache(feld);
  // The dialog's own loop may have rebuilt the mask: only a field still of this build counts.
  if (ERPGtinDialogZeigen(feld) && wache && FEditorControls.contains(feld))
    EditorGeaendert(feld);
}

void TFrameERPDetail::UStIdGeprueft(QObject *Sender)
{
  auto *feld = dynamic_cast<TKivERPUStIdFeld *>(Sender);
  if (feld == nullptr)
    return;
  QPointer<TFrameERPDetail> selbst(this);
  TERPUStIdOnlineErgebnis ergebnis;
  if (!ERPUStIdDialogZeigen(feld, FModul, FActiveRecordId, ergebnis) || !selbst)
    return;
  const std::pair<const char16_t *, QString> paare[] = {{u"vat_id_check_result", ergebnis.Ergebnis},
                                                        {u"vat_id_checked_at", ergebnis.GeprueftAm},
                                                        {u"vat_id_check_ref", ergebnis.Referenz}};
  bool geschrieben = false;
  {
    // The writes raise no field events; FLoading comes back also when a write raises.
    struct Zurueck {
      bool &Ziel;
      bool Wert;
      ~Zurueck() { Ziel = Wert; }
    } zurueck{FLoading, FLoading};
    FLoading = true;
    for (const auto &[key, wert] : paare) {
      const QString k = QString::fromUtf16(key);
      if (SpaltenIndex(k) < 0)
        continue;
      SkriptSetzeFeld(k, wert);
      geschrieben = true;
    }
  }
  // The record now differs from the stored one: the owner hears of it once, so the check result
  // is saved like any edit rather than dropped when the record is left.
  if (geschrieben && selbst && OnChanged)
    OnChanged(this);
}
