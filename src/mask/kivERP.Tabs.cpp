/*
 * Builds a header of tab buttons and a page surface for each from a caption list separated by "|".
 * SeitenAufbauen creates both lists in step, so an index means the same page in each.
 * ZustaendeAktualisieren carries FAktiveSeite into buttons and surfaces, and Anordnen sets the
 * buttons side by side by text width. A click runs from the button to SetAktiveSeite, which
 * updates the display before it raises OnSeiteGewechselt.
 */
#include "mask/kivERP.Tabs.h"

#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "mask/kivERP.Schrift.h"
#include "mask/kivERP.TextMesser.h"
#include "platform/gui/EdgeAlign.h"

// ---------------------------------------------------------------------------------------------
// TKivERPTabKnopf

TKivERPTabKnopf::TKivERPTabKnopf(TKivERPTabs *ATabs, int AIndex, const QString &ABeschriftung)
    : TKivERPRechteck(ATabs->Kopf()), FIndex(AIndex), FTabs(ATabs)
{
  // The base rectangle starts white with a black stroke; a tab shows only its text and underline.
  SetFuellung(0);
  SetRand(0);
  setCursor(Qt::PointingHandCursor);

  FText = new QLabel(this);
  FText->setTextFormat(Qt::PlainText);
  FText->setText(ABeschriftung);
  FText->setAlignment(Qt::AlignCenter);
  // The label lies over the button, so it must let the mouse through for press and release to
  // arrive here.
  FText->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The 3 pixels at the bottom keep the text clear of the 2 pixel underline.
  SetAlign(FText, TAlignLayout::Client, QMarginsF(10, 0, 10, 3));

  FStrich = new TKivERPRechteck(this);
  FStrich->SetRand(0);
  FStrich->SetTrefferTest(false);
  FStrich->resize(width(), 2);
  SetAlign(FStrich, TAlignLayout::Bottom);
  FStrich->hide();
}

void TKivERPTabKnopf::ZustandSetzen(bool AAktiv, const TKivERPThemePalette &APalette)
{
  FText->setFont(ERPMaskenSchrift(FTabs->Schriftgroesse(), AAktiv));
  QPalette pal = FText->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(AAktiv ? APalette.Akzent : APalette.Text));
  FText->setPalette(pal);
  FStrich->SetFuellung(APalette.Akzent);
  FStrich->setVisible(AAktiv);
}

qreal TKivERPTabKnopf::TextBreite() const
{
  // The 28 covers the label's side margins of 10 each and leaves 8 spare. A measured text of 40
  // gives 68, one of 20 gives 48 and is raised to 56. Without a measurer, 5 characters give 68,
  // and 3 give 52, raised to 60.
  qreal breite;
  if (const IKivERPTextMesser *messer = FTabs->TextMesser())
    breite = messer->ZeilenBreite(FText->text(), FText->font()) + 28;
  else
    breite = std::max<qreal>(8.0 * FText->text().size() + 28, 60);
  return std::max<qreal>(breite, 56);
}

void TKivERPTabKnopf::mousePressEvent(QMouseEvent *AEvent)
{
  FGedrueckt = AEvent->button() == Qt::LeftButton;
  AEvent->accept();
}

void TKivERPTabKnopf::mouseReleaseEvent(QMouseEvent *AEvent)
{
  // A click needs the left button pressed on this tab and released within it; dragging off before
  // release cancels it.
  const bool klick = FGedrueckt && AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint());
  FGedrueckt = false;
  AEvent->accept();
  if (klick)
    FTabs->SetAktiveSeite(FIndex);
}

// ---------------------------------------------------------------------------------------------
// TKivERPTabs

TKivERPTabs::TKivERPTabs(QWidget *AOwner) : QWidget(AOwner), FPalette(ERPThemePalette()), FMesser(ERPTextMesser())
{
  FKopf = new QWidget(this);
  FKopf->resize(width(), int(FKopfHoehe));
  SetAlign(FKopf, TAlignLayout::Top);

  FLinie = new TKivERPRechteck(this);
  FLinie->SetRand(0);
  FLinie->SetTrefferTest(false);
  FLinie->SetFuellung(FPalette.Rahmen);
  FLinie->resize(width(), 1);
  SetAlign(FLinie, TAlignLayout::Top);

  FInhalt = new QWidget(this);
  SetAlign(FInhalt, TAlignLayout::Client);

  // Comes last because the buttons need the header as parent, the surfaces need FInhalt, and the
  // state update colours FLinie.
  SeitenAufbauen();
}

TKivERPTabs::~TKivERPTabs() = default;

QWidget *TKivERPTabs::SeitenFlaeche(int AIndex) const
{
  return AIndex >= 0 && AIndex < FSeitenFlaechen.size() ? FSeitenFlaechen[AIndex] : nullptr;
}

TKivERPTabKnopf *TKivERPTabs::Knopf(int AIndex) const
{
  return AIndex >= 0 && AIndex < FKnoepfe.size() ? FKnoepfe[AIndex] : nullptr;
}

QString TKivERPTabs::SeitenText(int AIndex) const
{
  const QStringList teile = FSeiten.split(QLatin1Char('|'));
  return AIndex >= 0 && AIndex < teile.size() ? teile[AIndex] : QString();
}

int TKivERPTabs::ReiterAn(const QPointF &APunkt) const
{
  // The point is in the coordinates of the whole control, and anything outside the header's height
  // hits no tab. Both side edges count, so with tabs at 0 to 60 and 60 to 120, x = 60 belongs to
  // the left one.
  if (FKopf == nullptr || APunkt.y() >= FKopf->height() || APunkt.y() < 0)
    return -1;
  for (const TKivERPTabKnopf *knopf : FKnoepfe) {
    const qreal links = knopf->x();
    if (APunkt.x() >= links && APunkt.x() <= links + knopf->width())
      return knopf->Index();
  }
  return -1;
}

void TKivERPTabs::SetSeiten(const QString &AWert)
{
  if (FSeiten == AWert)
    return;
  FSeiten = AWert;
  SeitenAufbauen();
}

void TKivERPTabs::SetAktiveSeite(int AWert)
{
  // With three pages, 7 becomes 2 and -1 becomes 0. The inner maximum keeps the upper bound from
  // falling below the lower one when there are no pages.
  AWert = std::clamp(AWert, 0, std::max(0, SeitenAnzahl() - 1));
  // Choosing the active page again refreshes the display but raises no event.
  if (AWert == FAktiveSeite) {
    ZustaendeAktualisieren();
    return;
  }
  FAktiveSeite = AWert;
  ZustaendeAktualisieren();
  if (OnSeiteGewechselt)
    OnSeiteGewechselt(this);
}

void TKivERPTabs::SetKopfHoehe(qreal AWert)
{
  if (AWert == FKopfHoehe)
    return;
  FKopfHoehe = std::max<qreal>(AWert, 18);
  Anordnen();
}

void TKivERPTabs::SetSchriftgroesse(qreal AWert)
{
  if (AWert == FSchriftgroesse)
    return;
  FSchriftgroesse = std::max<qreal>(AWert, 6);
  // The labels need their new font first, because Anordnen measures with it.
  ZustaendeAktualisieren();
  Anordnen();
}

void TKivERPTabs::SetTextMesser(std::shared_ptr<const IKivERPTextMesser> AMesser)
{
  // Changes this control only. The constructor took its own pointer to the measurer, so a later
  // ERPSetzeTextMesser does not reach it; null selects the estimate.
  FMesser = std::move(AMesser);
  Anordnen();
}

void TKivERPTabs::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  ZustaendeAktualisieren();
}

void TKivERPTabs::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
}

void TKivERPTabs::SeitenAufbauen()
{
  // Last first, so no surface outlives a button that points at it; what the mask put on the
  // old surfaces goes with them.
  while (!FKnoepfe.isEmpty())
    delete FKnoepfe.takeLast();
  while (!FSeitenFlaechen.isEmpty())
    delete FSeitenFlaechen.takeLast();

  QStringList teile;
  // An empty list still yields one page. Splitting keeps empty parts, so "A||B" makes three pages,
  // the middle one without a caption.
  if (FSeiten.isEmpty())
    teile << ERPUebersetze(QStringLiteral("Seite 1"));
  else
    teile = FSeiten.split(QLatin1Char('|'));

  for (int i = 0; i < teile.size(); ++i) {
    auto *knopf = new TKivERPTabKnopf(this, i, teile[i]);
    knopf->setGeometry(0, 0, knopf->width(), int(std::lround(FKopfHoehe)));
    // Qt leaves a child hidden if it is created after its parent became visible, so the button is
    // shown explicitly.
    knopf->show();
    FKnoepfe.append(knopf);

    auto *flaeche = new QWidget(FInhalt);
    SetAlign(flaeche, TAlignLayout::Client);
    flaeche->setVisible(i == 0);
    FSeitenFlaechen.append(flaeche);
  }
  // If fewer pages remain, the last one becomes active, for example index 3 becomes 1 with two
  // pages. OnSeiteGewechselt is not raised for this.
  if (FAktiveSeite > SeitenAnzahl() - 1)
    FAktiveSeite = SeitenAnzahl() - 1;
  ZustaendeAktualisieren();
  Anordnen();
}

void TKivERPTabs::ZustaendeAktualisieren()
{
  FLinie->SetFuellung(FPalette.Rahmen);
  for (TKivERPTabKnopf *knopf : FKnoepfe)
    knopf->ZustandSetzen(knopf->Index() == FAktiveSeite, FPalette);
  for (int i = 0; i < FSeitenFlaechen.size(); ++i)
    FSeitenFlaechen[i]->setVisible(i == FAktiveSeite);
  NeuZeichnen();
}

void TKivERPTabs::NeuZeichnen()
{
  update();
  // If the control is itself the window, the update above already covers it.
  if (QWidget *aussen = window(); aussen != this)
    aussen->update();
}

void TKivERPTabs::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  Anordnen();
}

void TKivERPTabs::Anordnen()
{
  const int hoehe = int(std::lround(FKopfHoehe));
  // A new header height also moves the rule and the page area, so the whole control is aligned
  // again; otherwise placing the buttons is enough.
  if (FKopf->height() != hoehe) {
    FKopf->resize(FKopf->width(), hoehe);
    Realign(this);
  }
  qreal x = 0;
  for (TKivERPTabKnopf *knopf : FKnoepfe) {
    // The edges are rounded, not the widths, so neighbours meet without gaps and rounding errors
    // do not add up: two widths of 60.4 give edges 0, 60 and 121.
    const qreal breite = knopf->TextBreite();
    const int links = int(std::lround(x));
    knopf->setGeometry(links, 0, int(std::lround(x + breite)) - links, hoehe);
    x += breite;
  }
}
