// Sections of the detail mask: the section menu docked at one side of the frame, the visibility
// rules that hide sections by field values, and the switch between sections, which rebuilds the
// mask for the chosen section.
//
// A switch chosen in the menu waits for a 1 ms timer: the menu is freed and built anew by the
// rebuild and must not go away inside its own change signal. Switches made by code rebuild at
// once; the build itself takes the old controls out of the registry before it frees them later,
// so a rebuild that runs inside a field's own signal cannot reach a vanishing control.
#include "mask/uERPDetailFrame.h"

#include <QEvent>
#include <QIcon>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cmath>

#include "controls/kivERP.Basis.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.Rechteck.h"
#include "mask/kivERP.Sektionsmenu.h"
#include "mask/uERPSektionsRegeln.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"
#include "ribbon/kivRibbon.Glyphs.h"

namespace {

// Item data role of a menu node's path (its tag text).
constexpr int kPfadRolle = Qt::UserRole;
constexpr int kIconGroesse = 18;

bool GleichOhneFallSektionen(const QString &A, const QString &B)
{
  return QString::compare(A, B, Qt::CaseInsensitive) == 0;
}

QString KnotenPfad(const QTreeWidgetItem *AKnoten)
{
  return AKnoten ? AKnoten->data(0, kPfadRolle).toString() : QString();
}

TAlignLayout MenuVerankerung(const QString &AText)
{
  const QString v = Trim(AText);
  const auto ist = [&](const char *A, const char *B) {
    return GleichOhneFallSektionen(v, QLatin1String(A)) || GleichOhneFallSektionen(v, QLatin1String(B));
  };
  if (ist("right", "rechts"))
    return TAlignLayout::Right;
  if (ist("top", "oben"))
    return TAlignLayout::Top;
  if (ist("bottom", "unten"))
    return TAlignLayout::Bottom;
  return TAlignLayout::Left;
}

TKivERPSchriftStile SchriftstilVon(const TERPFieldLayout &AFeld)
{
  TKivERPSchriftStile stil;
  stil.setFlag(TKivERPSchriftStil::fsBold, AFeld.Fett);
  stil.setFlag(TKivERPSchriftStil::fsItalic, AFeld.Kursiv);
  stil.setFlag(TKivERPSchriftStil::fsUnderline, AFeld.Unterstrichen);
  stil.setFlag(TKivERPSchriftStil::fsStrikeOut, AFeld.Durchgestrichen);
  return stil;
}

// Calls back when the watched control is moved or resized, so the menu's border follows it.
class TLageBeobachter final : public QObject {
public:
  TLageBeobachter(QWidget *AZiel, std::function<void()> AAufruf) : QObject(AZiel), FAufruf(std::move(AAufruf))
  {
    AZiel->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override
  {
    if (AWatched == parent() &&
        (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::Move))
      FAufruf();
    return false;
  }

private:
  std::function<void()> FAufruf;
};

} // namespace

QStringList TFrameERPDetail::Sektionen() const
{
  return SektionenVon(FLayout);
}

void TFrameERPDetail::SektionsmenuAufbauen(const TERPFieldLayout &AFeld)
{
  auto *nav = new TKivERPSektionsmenu(this);
  nav->setObjectName(QStringLiteral("navSektionen"));
  FNav = nav;
  nav->SetERPRecht(AFeld.Recht);
  // The menu sits beside the content, out of reach of the rights pass over the content: its
  // right is applied here.
  nav->ERPAnwenden();

  // A size of 0 means none was given; any size given (margins included) keeps at least 40.
  const float breite = std::max(40.0f, AFeld.W > 0 ? AFeld.W - AFeld.MarL - AFeld.MarR : 180.0f);
  const float hoehe = std::max(40.0f, AFeld.H > 0 ? AFeld.H - AFeld.MarT - AFeld.MarB : 360.0f);
  nav->resize(int(std::lround(breite)), int(std::lround(hoehe)));
  nav->setIconSize(QSize(kIconGroesse, kIconGroesse));

  const TSektionsTabelle icons = SektionsTabelleAusJson(AFeld.Glyph);
  const qreal skala = kivRibbon::ControlPixelScale(this);
  const TSektionsBaum baum = SektionsBaumAufbauen(SektionenVon(FLayout));
  QVector<QTreeWidgetItem *> knoten(baum.Knoten.size(), nullptr);
  QTreeWidgetItem *auswahl = nullptr;

  nav->setUpdatesEnabled(false);
  for (int i = 0; i < baum.Knoten.size(); ++i) {
    const TSektionsKnoten &k = baum.Knoten[i];
    // Parents come before their children, so a parent's item always exists here.
    auto *item = k.Eltern < 0 ? new QTreeWidgetItem(nav) : new QTreeWidgetItem(knoten[k.Eltern]);
    knoten[i] = item;
    QFont font = item->font(0);
    font.setPixelSize(12);
    item->setFont(0, font);
    item->setText(0, ERPText(k.Teil));
    item->setData(0, kPfadRolle, k.Pfad);
    const QString icon = icons.contains(k.Pfad) ? icons.value(k.Pfad) : SektionsIconSvg(k.Teil);
    const QIcon bild = SektionsIconBild(icon, kIconGroesse, skala);
    if (!bild.isNull())
      item->setIcon(0, bild);
  }
  for (int ende : baum.Endknoten)
    if (ende >= 0 && auswahl == nullptr && GleichOhneFallSektionen(baum.Knoten[ende].Pfad, FAktiveSektion))
      auswahl = knoten[ende];

  SektionsRegelnAnwenden(false);

  nav->collapseAll();
  for (QTreeWidgetItem *k = auswahl; k != nullptr; k = k->parent())
    k->setExpanded(true);
  nav->setUpdatesEnabled(true);

  SetAlign(nav, MenuVerankerung(AFeld.Verankerung), QMarginsF(AFeld.MarL, AFeld.MarT, AFeld.MarR, AFeld.MarB));
  nav->setContentsMargins(int(std::lround(AFeld.PadL)), int(std::lround(AFeld.PadT)), int(std::lround(AFeld.PadR)),
                          int(std::lround(AFeld.PadB)));

  nav->SetERPSchriftname(Trim(AFeld.Schriftname));
  nav->SetERPSchriftstil(SchriftstilVon(AFeld));
  QRgb farbe = 0;
  nav->SetERPSchriftfarbe(FarbeAusHex(AFeld.Schriftfarbe, farbe) ? farbe : 0);
  nav->SetERPSchriftgroesse(AFeld.Schriftgroesse > 0 ? AFeld.Schriftgroesse : 14);
  nav->AnsichtAnwenden();

  // Selected before the handler is attached: building the menu never switches sections.
  if (auswahl != nullptr)
    nav->setCurrentItem(auswahl);
  connect(nav, &QTreeWidget::itemSelectionChanged, this, [this, nav] {
    if (nav == FNav)
      NavGewechselt();
  });
  nav->show();

  auto *rahmen = new TKivERPRechteck(this);
  rahmen->setObjectName(QStringLiteral("navRahmen"));
  FNavRahmen = rahmen;
  rahmen->SetFuellung(0);
  rahmen->SetTrefferTest(false);
  rahmen->SetRandBreite(AFeld.RahmenBreite > 0 ? AFeld.RahmenBreite : 1);
  const TSides seiten = ERPRahmenSeiten(AFeld.RahmenSeiten, AFeld.Rahmen ? kAlleSeiten : TSides());
  rahmen->SetRandSeiten(seiten);
  QRgb randfarbe = 0;
  rahmen->SetRand(FarbeAusHex(AFeld.Rahmenfarbe, randfarbe) ? randfarbe : ERPThemePalette().Rahmen);
  rahmen->setVisible(seiten != TSides());
  new TLageBeobachter(nav, [this, nav] {
    if (nav == FNav)
      NavRahmenAnpassen();
  });
  NavRahmenAnpassen();
}

QTreeWidgetItem *TFrameERPDetail::NavKnotenSuchen(QTreeWidgetItem *AEltern, const QString &APfad) const
{
  if (FNav == nullptr)
    return nullptr;
  // Depth first over the whole tree (or below AEltern), hidden nodes included.
  if (AEltern == nullptr) {
    for (QTreeWidgetItemIterator it(FNav); *it; ++it)
      if (GleichOhneFallSektionen(KnotenPfad(*it), APfad))
        return *it;
    return nullptr;
  }
  for (int i = 0; i < AEltern->childCount(); ++i) {
    QTreeWidgetItem *kind = AEltern->child(i);
    if (GleichOhneFallSektionen(KnotenPfad(kind), APfad))
      return kind;
    if (QTreeWidgetItem *tiefer = NavKnotenSuchen(kind, APfad))
      return tiefer;
  }
  return nullptr;
}

void TFrameERPDetail::NavRahmenAnpassen()
{
  if (FNav == nullptr || FNavRahmen == nullptr)
    return;
  FNavRahmen->setGeometry(FNav->geometry());
  FNavRahmen->raise();
}

void TFrameERPDetail::NavGewechselt()
{
  if (FNav == nullptr)
    return;
  const QList<QTreeWidgetItem *> auswahl = FNav->selectedItems();
  if (!auswahl.isEmpty())
    NavWechseln(KnotenPfad(auswahl.first()));
}

void TFrameERPDetail::NavWechseln(const QString &APfad)
{
  const QString pfad = APfad;
  if (pfad.isEmpty() || GleichOhneFallSektionen(pfad, FAktiveSektion))
    return;
  FValues = CollectValues();
  FAktiveSektion = pfad;
  if (OnSektionGewechselt)
    OnSektionGewechselt(pfad);
  if (FNavTimer == nullptr) {
    FNavTimer = new QTimer(this);
    FNavTimer->setInterval(1);
    connect(FNavTimer, &QTimer::timeout, this, [this] { NavTimerAbgelaufen(); });
  }
  FNavTimer->stop();
  FNavTimer->start();
}

void TFrameERPDetail::NavTimerAbgelaufen()
{
  if (FNavTimer != nullptr)
    FNavTimer->stop();
  if (FWirdZerstoert)
    return;
  struct TLadenZuruecksetzen {
    bool &Laden;
    ~TLadenZuruecksetzen() { Laden = false; }
  } zuruecksetzen{FLoading};
  // What was typed between the choice and now belongs to the record too.
  FValues = CollectValues();
  FLoading = true;
  MaskeAufbauen();
}

QString TFrameERPDetail::SektionsRegel(const QString &APfad) const
{
  return ::SektionsRegel(FLayout, APfad);
}

bool TFrameERPDetail::SektionSichtbar(const QString &APfad) const
{
  return SektionsRegelErfuellt(SektionsRegel(APfad), FLayout, [this](const QString &AKey) { return AktuellerFeldwert(AKey); });
}

bool TFrameERPDetail::SektionsKnotenPruefen(QTreeWidgetItem *AKnoten, QTreeWidgetItem *&AErstesBlatt, bool &AAktivSichtbar)
{
  const QString pfad = KnotenPfad(AKnoten);
  bool sichtbar = SektionSichtbar(pfad);
  if (sichtbar && AKnoten->childCount() > 0) {
    bool einKind = false;
    for (int i = 0; i < AKnoten->childCount(); ++i)
      einKind = SektionsKnotenPruefen(AKnoten->child(i), AErstesBlatt, AAktivSichtbar) || einKind;
    sichtbar = einKind;
  } else if (!sichtbar) {
    for (int i = 0; i < AKnoten->childCount(); ++i)
      AKnoten->child(i)->setHidden(true);
  }
  AKnoten->setHidden(!sichtbar);
  if (sichtbar && AKnoten->childCount() == 0 && AErstesBlatt == nullptr)
    AErstesBlatt = AKnoten;
  if (sichtbar && GleichOhneFallSektionen(pfad, FAktiveSektion))
    AAktivSichtbar = true;
  return sichtbar;
}

void TFrameERPDetail::SektionsRegelnAnwenden(bool AWechseln)
{
  if (FNav == nullptr)
    return;
  QTreeWidgetItem *erstesBlatt = nullptr;
  bool aktivSichtbar = false;
  for (int i = 0; i < FNav->topLevelItemCount(); ++i)
    SektionsKnotenPruefen(FNav->topLevelItem(i), erstesBlatt, aktivSichtbar);
  // Only a section that a rule hid is left: one the menu does not carry (chosen by a script)
  // has no rule and stays.
  if (AWechseln && !FAktiveSektion.isEmpty() && !aktivSichtbar && erstesBlatt != nullptr &&
      !GleichOhneFallSektionen(KnotenPfad(erstesBlatt), FAktiveSektion) && NavKnotenSuchen(nullptr, FAktiveSektion) != nullptr)
    SektionWaehlen(KnotenPfad(erstesBlatt));
}

void TFrameERPDetail::SektionWaehlen(const QString &APfad)
{
  if (APfad.isEmpty() || GleichOhneFallSektionen(APfad, FAktiveSektion))
    return;
  if (QTreeWidgetItem *knoten = NavKnotenSuchen(nullptr, APfad)) {
    knoten->setExpanded(true);
    FNav->setCurrentItem(knoten);
    // A node hidden by a rule, or one that was selected already, raises no change of the
    // selection: the menu's switch then runs directly.
    NavWechseln(KnotenPfad(knoten));
    return;
  }
  FValues = CollectValues();
  FAktiveSektion = APfad;
  MaskeAufbauen();
}

void TFrameERPDetail::lbSektionenClick(QObject *Sender)
{
  Q_UNUSED(Sender);
  if (lbSektionen == nullptr)
    return;
  const QList<QListWidgetItem *> auswahl = lbSektionen->selectedItems();
  if (auswahl.isEmpty())
    return;
  const QString pfad = auswahl.first()->text();
  if (GleichOhneFallSektionen(pfad, FAktiveSektion))
    return;
  FValues = CollectValues();
  FAktiveSektion = pfad;
  MaskeAufbauen();
}
