/*
 * Shows a strip of tab heads above a stack of pages, one page visible at a time. FReiter holds the
 * tabs in strip order and FAktiv the index of the shown one, or -1 once the last tab is closed.
 * Clicks arrive through event filters on the heads and are queued, so Aktivieren and Schliessen
 * run after the mouse event is done. Adding, closing or renaming a tab lays the strip out again in
 * KoepfeAnordnen, and a change of tab or palette goes through FarbenAnwenden. Closed tabs wait in
 * FGeschlossen until a queued call frees them.
 */
#include "crm/uERPCrmReiter.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>

#include "platform/fonts/FontAliases.h"

namespace {

QFont CrmReiterSchrift(qreal APixel, bool AFett)
{
  QFont f = AliasedFont(DefaultUiFontFamily(), APixel);
  f.setBold(AFett);
  return f;
}

// The strip: a filled rectangle with a line on its bottom side only.
class TCrmReiterLeiste : public QWidget {
public:
  using QWidget::QWidget;
  QRgb Fuellung = 0xFFF3F6FA;
  QRgb Strich = 0xFFD5DCE5;

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(Fuellung));
    p.fillRect(QRectF(0, height() - 1, width(), 1), QColor::fromRgba(Strich));
  }
};

} // namespace

void TERPCrmReiterKopf::paintEvent(QPaintEvent *)
{
  {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath pfad;
    pfad.moveTo(r.left(), r.bottom() + 1);
    pfad.lineTo(r.left(), r.top() + 4);
    pfad.quadTo(r.left(), r.top(), r.left() + 4, r.top());
    pfad.lineTo(r.right() + 1 - 4, r.top());
    pfad.quadTo(r.right() + 1, r.top(), r.right() + 1, r.top() + 4);
    pfad.lineTo(r.right() + 1, r.bottom() + 1);
    pfad.closeSubpath();
    p.fillPath(pfad, QColor::fromRgba(Fuellung));
  }
}

TERPCrmReiter::TERPCrmReiter(QWidget *AOwner) : QWidget(AOwner), FPalette(ERPThemePalette())
{
  FLeiste = new TCrmReiterLeiste(this);
  FKoepfe = new QWidget(FLeiste);
  FSeiten = new QWidget(this);
  FKoepfe->installEventFilter(this);
  resize(400, 300);
  FarbenAnwenden();
}

TERPCrmReiter::~TERPCrmReiter()
{
  // Only the tab records are freed here; their heads and pages are child widgets and go with the
  // control. Qt drops queued calls whose context object is gone, so no record is freed twice.
  qDeleteAll(FReiter);
  // Closed tabs whose queued release did not run before the control went away.
  qDeleteAll(FGeschlossen);
}

void TERPCrmReiter::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  FarbenAnwenden();
}

void TERPCrmReiter::SetLeistenHoehe(int AWert)
{
  if (AWert == FLeistenHoehe)
    return;
  FLeistenHoehe = AWert;
  // The control's own size is unchanged, so Qt sends no resize event; this one makes Geometrie run
  // with the new strip height.
  QResizeEvent e(size(), size());
  resizeEvent(&e);
}

void TERPCrmReiter::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  Geometrie();
}

void TERPCrmReiter::Geometrie()
{
  FLeiste->setGeometry(0, 0, width(), FLeistenHoehe);
  FKoepfe->setGeometry(2, 0, std::max(width() - 2, 0), FLeistenHoehe);
  FSeiten->setGeometry(0, FLeistenHoehe, width(), std::max(height() - FLeistenHoehe, 0));
  for (TReiter *r : FReiter)
    r->Seite->setGeometry(FSeiten->rect());
}

bool TERPCrmReiter::eventFilter(QObject *AObject, QEvent *AEvent)
{
  if (AObject == FKoepfe && AEvent->type() == QEvent::Resize) {
    KoepfeAnordnen();
    return false;
  }
  if (AEvent->type() == QEvent::MouseButtonRelease) {
    auto *me = static_cast<QMouseEvent *>(AEvent);
    if (me->button() != Qt::LeftButton)
      return false;
    for (TReiter *r : FReiter) {
      const bool schliessen = r->XBereich != nullptr && AObject == r->XBereich;
      if (!schliessen && AObject != r->Kopf)
        continue;
      // The tab is looked up again when the queued call runs: earlier calls may have moved it.
      QPointer<QWidget> kopf = r->Kopf;
      QMetaObject::invokeMethod(
          this,
          [this, kopf, schliessen] {
            const int i = kopf ? IndexVonKopf(kopf) : -1;
            if (i < 0)
              return;
            if (schliessen)
              Schliessen(i);
            else
              Aktivieren(i);
          },
          Qt::QueuedConnection);
      // Swallowing the release keeps it from passing on from the close area to the head, which
      // would queue an activation of the tab as well.
      return true;
    }
  }
  return QWidget::eventFilter(AObject, AEvent);
}

int TERPCrmReiter::IndexVonKopf(const QObject *AKopf) const
{
  for (int i = 0; i < FReiter.size(); ++i)
    if (FReiter[i]->Kopf == AKopf)
      return i;
  return -1;
}

const TERPCrmReiter::TReiter *TERPCrmReiter::Reiter(int AIndex) const
{
  return AIndex >= 0 && AIndex < FReiter.size() ? FReiter[AIndex] : nullptr;
}

// Returns the empty page for the caller to fill; it stays a child of the control. The new tab is
// activated before the return, so OnWechsel runs while the page is still empty. Tags are not
// checked for duplicates: Finden reports the first match.
QWidget *TERPCrmReiter::Hinzufuegen(const QString &ATag, const QString &ACaption, bool ASchliessbar)
{
  auto *r = new TReiter;
  r->Tag = ATag;
  r->Caption = ACaption;
  r->Schliessbar = ASchliessbar;
  r->Kopf = new TERPCrmReiterKopf(FKoepfe);
  r->Kopf->setCursor(Qt::PointingHandCursor);
  r->Kopf->installEventFilter(this);
  r->Text = new QLabel(ACaption, r->Kopf);
  r->Text->setAttribute(Qt::WA_TransparentForMouseEvents);
  r->Text->setAlignment(Qt::AlignCenter);
  r->Text->setWordWrap(false);
  if (ASchliessbar) {
    r->XBereich = new QWidget(r->Kopf);
    r->XBereich->setCursor(Qt::PointingHandCursor);
    r->XBereich->setToolTip(ERPUebersetze(QStringLiteral("Reiter schließen")));
    r->XBereich->installEventFilter(this);
    r->XText = new QLabel(QStringLiteral("✕"), r->XBereich);
    r->XText->setAttribute(Qt::WA_TransparentForMouseEvents);
    r->XText->setAlignment(Qt::AlignCenter);
    r->XText->setFont(CrmReiterSchrift(11, false));
  }
  r->Linie = new QWidget(r->Kopf);
  r->Linie->setAttribute(Qt::WA_TransparentForMouseEvents);
  r->Linie->setAutoFillBackground(true);
  r->Seite = new QWidget(FSeiten);
  r->Seite->setGeometry(FSeiten->rect());
  r->Kopf->show();
  FReiter << r;
  KoepfeAnordnen();
  Aktivieren(int(FReiter.size()) - 1);
  return r->Seite;
}

int TERPCrmReiter::Finden(const QString &ATag) const
{
  for (int i = 0; i < FReiter.size(); ++i)
    if (FReiter[i]->Tag.compare(ATag, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// OnWechsel also fires when the tab was already the active one, so handlers must cope with
// repeats.
void TERPCrmReiter::Aktivieren(int AIndex)
{
  if (AIndex < 0 || AIndex >= FReiter.size())
    return;
  FAktiv = AIndex;
  for (int i = 0; i < FReiter.size(); ++i)
    FReiter[i]->Seite->setVisible(i == FAktiv);
  FarbenAnwenden();
  if (OnWechsel)
    OnWechsel(this);
}

void TERPCrmReiter::Schliessen(int AIndex)
{
  if (AIndex < 0 || AIndex >= FReiter.size() || !FReiter[AIndex]->Schliessbar)
    return;
  TReiter *r = FReiter[AIndex];
  bool erlaubt = true;
  if (OnVorSchliessen)
    OnVorSchliessen(this, r->Seite, erlaubt);
  if (!erlaubt)
    return;
  // The handler may have changed the tabs: close the tab it was asked about, wherever it is now.
  AIndex = int(FReiter.indexOf(r));
  if (AIndex < 0)
    return;
  FReiter.removeAt(AIndex);
  r->Kopf->hide();
  r->Seite->hide();
  r->Kopf->removeEventFilter(this);
  if (r->XBereich)
    r->XBereich->removeEventFilter(this);
  FGeschlossen << r;
  // Head and page are hidden now but deleted later, so that code still running in them can return
  // first. The guarded pointers cover widgets deleted elsewhere in the meantime.
  QPointer<QWidget> seite = r->Seite, kopf = r->Kopf;
  QMetaObject::invokeMethod(
      this,
      [this, r, seite, kopf] {
        if (seite)
          seite->deleteLater();
        if (kopf)
          kopf->deleteLater();
        FGeschlossen.removeOne(r);
        delete r;
      },
      Qt::QueuedConnection);

  const int n = int(FReiter.size());
  // Keeps FAktiv on the same tab where possible. With four tabs, closing 0 while 2 is active gives
  // 1; closing the active 1 leaves 1, now the next tab; closing the active 3 gives 2.
  if (FAktiv >= n)
    FAktiv = n - 1;
  else if (AIndex < FAktiv)
    --FAktiv;
  else if (AIndex == FAktiv)
    FAktiv = std::min(AIndex, n - 1);
  KoepfeAnordnen();
  if (n == 0) {
    // Aktivieren ignores an index of -1, so the empty strip has to recolour and notify by itself.
    FAktiv = -1;
    FarbenAnwenden();
    if (OnWechsel)
      OnWechsel(this);
    return;
  }
  Aktivieren(FAktiv);
}

void TERPCrmReiter::SetzeCaption(int AIndex, const QString &ACaption)
{
  if (AIndex < 0 || AIndex >= FReiter.size())
    return;
  // Caption keeps the full text; the label may show a shortened one, which the layout derives from
  // Caption again each time.
  FReiter[AIndex]->Caption = ACaption;
  FReiter[AIndex]->Text->setText(ACaption);
  KoepfeAnordnen();
}

void TERPCrmReiter::SetzeTag(int AIndex, const QString &ATag)
{
  if (AIndex >= 0 && AIndex < FReiter.size())
    FReiter[AIndex]->Tag = ATag;
}

QWidget *TERPCrmReiter::Seite(int AIndex) const
{
  return AIndex >= 0 && AIndex < FReiter.size() ? FReiter[AIndex]->Seite : nullptr;
}

QString TERPCrmReiter::Tag(int AIndex) const
{
  return AIndex >= 0 && AIndex < FReiter.size() ? FReiter[AIndex]->Tag : QString();
}

// 28 is the margin of 14 on each side, and a closable tab swaps the right one for the 24 pixels of
// its close area. A caption 60 wide gives 92, or 102 when closable; one 20 wide is raised to 90
// and one 300 wide cut to 240.
qreal TERPCrmReiter::KopfBreite(const QString &ACaption, bool ASchliessbar)
{
  const QFontMetricsF fm(CrmReiterSchrift(12, false));
  qreal b = std::min<qreal>(fm.horizontalAdvance(ACaption), 4000) + 28 + 4;
  if (ASchliessbar)
    b += 24 - 14;
  return std::clamp<qreal>(b, 90, 240);
}

// Geometrie may resize FKoepfe and so enter this method again through the event filter; by then
// the sizes match, so it goes no deeper.
void TERPCrmReiter::KoepfeAnordnen()
{
  // A hidden control gets its resize events only when shown: take the current size here.
  if (FKoepfe->width() != std::max(width() - 2, 0) || FLeiste->height() != FLeistenHoehe)
    Geometrie();
  QVector<qreal> breiten;
  qreal noetig = 0;
  for (const TReiter *r : FReiter) {
    breiten << KopfBreite(r->Caption, r->Schliessbar);
    noetig += breiten.last() + 2;
  }
  const qreal verfuegbar = FKoepfe->width();
  // Too many tabs share the width in proportion: five tabs of 118 need 600 with their gaps, so 398
  // available gives a factor of 0.66 and tabs of 78. At 50 or less the factor stays 1.
  const qreal faktor = (noetig > verfuegbar && verfuegbar > 50) ? verfuegbar / noetig : 1.0;
  qreal x = 0;
  for (int i = 0; i < FReiter.size(); ++i) {
    TReiter *r = FReiter[i];
    // The floor of 48 beats the factor, so with many tabs the row runs past the right edge.
    const qreal b = std::max(breiten[i] * faktor, 48.0);
    // Heads start 3 pixels down and reach the strip's lower edge, so they cover its bottom line
    // and meet the page.
    const int h = FLeistenHoehe - 3;
    r->Kopf->setGeometry(QRectF(x, 3, b, h).toRect());
    const int rechts = r->Schliessbar ? 2 : 14;
    const int xb = r->Schliessbar ? 24 : 0;
    r->Text->setGeometry(14, 0, std::max(r->Kopf->width() - 14 - rechts - xb, 0), h);
    const QFontMetricsF fm(r->Text->font());
    r->Text->setText(fm.elidedText(r->Caption, Qt::ElideRight, r->Text->width(), Qt::TextSingleLine));
    if (r->XBereich) {
      r->XBereich->setGeometry(r->Kopf->width() - 24, 0, 24, h);
      r->XText->setGeometry(r->XBereich->rect());
    }
    r->Linie->setGeometry(0, h - 2, r->Kopf->width(), 2);
    x += r->Kopf->width() + 2;
  }
}

// Has to run after a change of FAktiv or FPalette, since the heads hold their own colours and
// fonts and do not look them up when painting.
void TERPCrmReiter::FarbenAnwenden()
{
  auto *leiste = static_cast<TCrmReiterLeiste *>(FLeiste);
  leiste->Fuellung = FPalette.Sekundaer;
  leiste->Strich = FPalette.Linie;
  leiste->update();
  for (int i = 0; i < FReiter.size(); ++i) {
    TReiter *r = FReiter[i];
    const bool aktiv = i == FAktiv;
    r->Kopf->Fuellung = aktiv ? FPalette.Inhalt : FPalette.Sekundaer;
    r->Kopf->update();
    r->Linie->setVisible(aktiv);
    QPalette pl = r->Linie->palette();
    pl.setColor(QPalette::Window, QColor::fromRgba(FPalette.Akzent));
    r->Linie->setPalette(pl);
    r->Text->setFont(CrmReiterSchrift(12, aktiv));
    QPalette pt = r->Text->palette();
    pt.setColor(QPalette::WindowText, QColor::fromRgba(aktiv ? FPalette.Text : FPalette.TextGedaempft));
    r->Text->setPalette(pt);
    if (r->XText) {
      QPalette px = r->XText->palette();
      px.setColor(QPalette::WindowText, QColor::fromRgba(FPalette.TextGedaempft));
      r->XText->setPalette(px);
    }
  }
}
