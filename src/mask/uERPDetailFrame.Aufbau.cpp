// The build of the detail mask: every layout object becomes an item (a placed, possibly docked
// area with margins, padding, background and border) holding its caption part and its control.
#include "mask/uERPDetailFrame.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "controls/kivERP.Belegausgabe.h"
#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.Bildanzeige.h"
#include "controls/kivERP.Bilder.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Eingabepruefung.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.MailView.h"
#include "controls/kivERP.Memo.h"
#include "controls/kivERP.Positionen.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Telefon.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "controls/kivERP.Verknuepfungen.h"
#include "core/uERPBelegAusgabeDef.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"
#include "mask/kivERP.Bild.h"
#include "mask/kivERP.CheckBox.h"
#include "mask/kivERP.GroupBox.h"
#include "mask/kivERP.Kopfzeile.h"
#include "mask/kivERP.Linie.h"
#include "mask/kivERP.Rechteck.h"
#include "mask/kivERP.Sektionsmenu.h"
#include "mask/kivERP.Tabs.h"
#include "mask/kivERP.TicketDashboard.h"
#include "mask/kivERP.VerlaufChat.h"
#include "mask/uERPSuchfeldBindung.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/DeferredDelete.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Ignores case but not blanks, so a type name with surrounding spaces has to be trimmed by the
// caller first.
bool Gleich(const QString &A, const char16_t *B)
{
  return A.compare(QStringView(B), Qt::CaseInsensitive) == 0;
}

bool IstEiner(const QString &A, std::initializer_list<const char16_t *> AListe)
{
  for (const char16_t *b : AListe)
    if (Gleich(A, b))
      return true;
  return false;
}

// Display, container and embedded objects: no caption part, never registered.
bool IstAnzeigeTyp(const QString &ATyp)
{
  // A type named here is built by EmbeddedAufbauen and needs a branch there; without one its item
  // would stay an empty area. A type missing here goes to DatenControlAufbauen, whose last branch
  // makes a plain edit of it.
  return IstEiner(ATyp, {u"label", u"line", u"groupbox", u"tabs", u"bild", u"mailview", u"ticketdashboard",
                         u"stueckliste", u"positionen", u"bilder", u"bildanzeige", u"verknuepfungen", u"grid"});
}

// Gives the horizontal part alone; callers add the vertical one. Empty or unknown words mean
// leading. Leading and trailing swap sides in a right-to-left layout, which fixed left and right
// would not.
Qt::Alignment WertAusrichtung(const QString &AAusrichtung)
{
  if (IstEiner(AAusrichtung, {u"center", u"zentriert"}))
    return Qt::AlignHCenter;
  if (IstEiner(AAusrichtung, {u"right", u"rechts"}))
    return Qt::AlignTrailing;
  return Qt::AlignLeading;
}

TAlignLayout AusrichtungVon(const QString &AVerankerung)
{
  if (IstEiner(AVerankerung, {u"left", u"links"}))
    return TAlignLayout::Left;
  if (IstEiner(AVerankerung, {u"right", u"rechts"}))
    return TAlignLayout::Right;
  if (IstEiner(AVerankerung, {u"top", u"oben"}))
    return TAlignLayout::Top;
  if (IstEiner(AVerankerung, {u"bottom", u"unten"}))
    return TAlignLayout::Bottom;
  if (Gleich(AVerankerung, u"client"))
    return TAlignLayout::Client;
  // An empty or unknown word leaves the item undocked, at the coordinates of the layout.
  return TAlignLayout::None;
}

bool Angekreuzt(const QString &AWert)
{
  // Deliberately not trimmed: a stored " ja" is no yes.
  const QString w = AWert.toLower();
  // Case does not matter, so "JA" and "True" tick the box; any other text, "yes" included, leaves
  // it empty.
  return w == u"ja" || w == u"true" || w == u"1" || w == u"x";
}

void TextFarbeSetzen(QWidget *AControl, QRgb AFarbe)
{
  QPalette pal = AControl->palette();
  const QColor c = QColor::fromRgba(AFarbe);
  // Labels, edits and buttons draw their text from different palette roles; setting all three
  // makes one function serve each kind of control.
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  pal.setColor(QPalette::ButtonText, c);
  AControl->setPalette(pal);
}

// Runs a function whenever the watched widget receives one kind of event.
class TFunktionsFilter : public QObject {
public:
  // The owner also controls the lifetime: created with the watched widget as owner, the filter
  // goes away with it and the function cannot run afterwards.
  TFunktionsFilter(QObject *AOwner, QEvent::Type ATyp, std::function<void()> AFunktion)
      : QObject(AOwner), FTyp(ATyp), FFunktion(std::move(AFunktion))
  {
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override
  {
    // The function runs before the widget handles the event itself, and the event is not consumed.
    // On a resize the widget already has its new geometry at this point.
    if (AEvent->type() == FTyp && FFunktion)
      FFunktion();
    return QObject::eventFilter(AWatched, AEvent);
  }

private:
  QEvent::Type FTyp;
  std::function<void()> FFunktion;
};

// A rectangle covering its whole parent, whatever else is docked there.
void GanzFuellen(QWidget *AControl)
{
  SetAlign(AControl, TAlignLayout::Contents);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::AlteControlsEntsorgen(QWidget *AControl)
{
  if (AControl == nullptr)
    return;
  // Nothing of an outgoing control may reach the frame again: no event filter, no signal, no
  // callback; destroyed() still fires, so guarded pointers elsewhere stay sound.
  QList<QObject *> alle = AControl->findChildren<QObject *>();
  // The search is recursive but leaves out the control itself, which carries callbacks and filters
  // like its children and so joins the list.
  alle.prepend(AControl);
  for (QObject *o : alle) {
    o->removeEventFilter(this);
    o->blockSignals(true);
    // The OnXxx members are plain function objects, not Qt signals, so blocking signals does not
    // silence them and each one has to be emptied by hand. A control kind that gains a new
    // callback into the frame needs it cleared here too.
    if (auto *s = dynamic_cast<TKivERPSuchfeld *>(o)) {
      s->OnWertGeaendert = nullptr;
      s->OnAnzeigeGeaendert = nullptr;
      s->OnVorschlaege = nullptr;
      s->OnSuchDialog = nullptr;
    } else if (auto *d = dynamic_cast<TKivERPDatum *>(o)) {
      d->OnWertGeaendert = nullptr;
    } else if (auto *g = dynamic_cast<TKivERPGtinFeld *>(o)) {
      g->OnWertGeaendert = nullptr;
      g->OnPruefen = nullptr;
    } else if (auto *u = dynamic_cast<TKivERPUStIdFeld *>(o)) {
      u->OnWertGeaendert = nullptr;
      u->OnPruefen = nullptr;
    } else if (auto *b = dynamic_cast<TKivERPBelegausgabe *>(o)) {
      b->OnWertGeaendert = nullptr;
    } else if (auto *t = dynamic_cast<TKivERPTextfeld *>(o)) {
      t->OnWertGeaendert = nullptr;
      t->OnTextDialog = nullptr;
    } else if (auto *tb = dynamic_cast<TKivERPTabs *>(o)) {
      tb->OnSeiteGewechselt = nullptr;
    }
  }
  // The deletion is deferred because a rebuild may have been started from a signal of this very
  // control, whose code still runs after the return.
  DeferredDelete(AControl);
  // Until it is deleted, the control waits hidden under FAblage. Left in the content, it would
  // still be found by the searches through FInhalt, for instance when RechteAnwenden walks the
  // children or the content height is measured.
  if (FAblage != nullptr && AControl->parent() != FAblage) {
    AControl->setParent(FAblage);
    AControl->hide();
  }
}

void TFrameERPDetail::InhaltLeeren()
{
  // The column widths are read from the grids, so this has to come before the grids are disposed
  // of.
  GridsBreitenSpeichern();
  // Queued fill orders point at grids that are about to go, and the timer that works them off must
  // not fire in between.
  FGridAuftraege.clear();
  if (FGridTimer != nullptr)
    FGridTimer->stop();
  if (FInhalt != nullptr) {
    // Direct children are enough, as AlteControlsEntsorgen covers everything below each of them.
    // The list is a copy, because moving a child to another parent changes the list of children
    // being walked.
    const auto kinder = FInhalt->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *k : kinder)
      AlteControlsEntsorgen(k);
  }
  // Row ids and versions belong to the rows of the old grids and would not match the rows loaded
  // next.
  FGridRowIds.clear();
  FGridRowVersions.clear();
}

void TFrameERPDetail::MaskeAufbauen()
{
  // The registry goes first: a rebuild may run inside a control's own signal, and from here on
  // nothing may address the outgoing controls by key.
  FEditorKeys.clear();
  FEditorControls.clear();
  FBezugsfelder.clear();

  // The navigation may sit inside its own frame, in which case disposing of the frame takes it
  // along.
  if (FNavRahmen != nullptr) {
    AlteControlsEntsorgen(FNavRahmen);
    FNavRahmen = nullptr;
  }
  if (FNav != nullptr) {
    // With another parent than the frame, the navigation has gone along with its surrounding
    // control, and just the pointer is dropped. Reading parent() after that is possible because
    // disposal deletes later, not at once.
    if (FNav->parent() == this)
      AlteControlsEntsorgen(FNav);
    FNav = nullptr;
  }
  if (FKopf != nullptr) {
    AlteControlsEntsorgen(FKopf);
    FKopf = nullptr;
  }
  InhaltLeeren();
  // The map holds pointers to group boxes and tab pages of the old build. An item finding its
  // parent there would be created inside a control that is being deleted.
  FContainer.clear();
  FContainerPos.clear();

  const QStringList sektionen = SektionenVon(FLayout);
  // A copy: a handler running during the build may hand the frame a new layout.
  const TERPFieldLayoutArray layout = FLayout;

  // Objects without a section belong to the mask whatever section is active. They are built in
  // layout order in a single pass, so a container among them has to come before the objects that
  // name it as parent.
  for (const TERPFieldLayout &l : layout) {
    if (!l.Sektion.isEmpty())
      continue;
    if (Gleich(l.ControlType, u"sektionsmenu")) {
      // With hiding switched on, a menu of one section offers no choice and is left out; from two
      // sections on it is built.
      if (!(FMenueVerbergen && sektionen.size() < 2))
        SektionsmenuAufbauen(l);
    } else if (Gleich(l.ControlType, u"kopfzeile")) {
      KopfzeileAufbauen(l);
    } else if (IstEiner(l.ControlType, {u"sektion", u"dialog"})) {
      // These objects describe the mask rather than a visible part of it, so no item is made for
      // them.
      continue;
    } else {
      AddLayoutItem(l);
    }
  }
  auto inSektion = [this](const TERPFieldLayout &l) {
    return !l.Sektion.isEmpty() && l.Sektion.compare(FAktiveSektion, Qt::CaseInsensitive) == 0;
  };
  // Three passes, because an item finds its container only if that one is already registered. Tabs
  // come first, as group boxes may lie on their pages, then the group boxes, then everything else.
  // In one pass a field listed before its group box would land directly in the content at its
  // absolute place.
  for (const TERPFieldLayout &l : layout)
    if (inSektion(l) && Gleich(l.ControlType, u"tabs"))
      AddLayoutItem(l);
  for (const TERPFieldLayout &l : layout)
    if (inSektion(l) && Gleich(l.ControlType, u"groupbox"))
      AddLayoutItem(l);
  for (const TERPFieldLayout &l : layout)
    if (inSektion(l) && !IstEiner(l.ControlType, {u"groupbox", u"tabs", u"sektionsmenu", u"sektion"}))
      AddLayoutItem(l);

  // The order counts. Read-only comes after the rights and so has the last word on its fields. The
  // tab order needs the finished list of editors, and the content size is measured last, when
  // visibility is settled.
  RechteAnwenden();
  NurLesenAnwenden();
  TabReihenfolgeAnwenden();
  PartnerNummernAbgleichen();
  InhaltGroesseAnpassen();
}

void TFrameERPDetail::RechteAnwenden()
{
  // The rights pass only takes away: what the build hid or disabled on purpose (a caption
  // without label, the hidden edit of a group choice, the fields of a mask that may not be
  // edited) stays so when the right is granted.
  QList<QPointer<QWidget>> versteckt, gesperrt;
  // Both lists are taken before the rights pass and applied again after it. The guarded pointers
  // allow for a widget being deleted in the meantime.
  const auto alle = FInhalt->findChildren<QWidget *>();
  for (QWidget *w : alle) {
    // Both attributes together mean hidden by an explicit call. isHidden() alone is also true for
    // a widget that has simply not been shown yet, and would keep such widgets hidden for good.
    if (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden))
      versteckt << w;
    // This attribute marks a widget that was disabled itself, not one that is disabled through its
    // parent. The latter must become usable again when the parent does.
    if (w->testAttribute(Qt::WA_ForceDisabled))
      gesperrt << w;
  }
  ERPAnwendenRekursiv(FInhalt);
  for (const QPointer<QWidget> &w : std::as_const(versteckt))
    if (!w.isNull())
      w->hide();
  for (const QPointer<QWidget> &w : std::as_const(gesperrt))
    if (!w.isNull())
      w->setEnabled(false);
}

void TFrameERPDetail::TabReihenfolgeAnwenden()
{
  // The keyboard walks the value controls by their layout tab order; equal numbers keep the
  // order of registration.
  QList<QPair<int, QWidget *>> folge;
  for (QWidget *c : std::as_const(FEditorControls)) {
    // The order number sits on the widget that really takes the focus, which for composite
    // controls is the inner editor. Controls built without tab settings, such as the belegausgabe,
    // carry no number and are passed over.
    QWidget *f = EditorFokusZiel(c);
    if (f != nullptr && f->property("kivTabReihenfolge").isValid())
      folge.append({f->property("kivTabReihenfolge").toInt(), f});
  }
  std::stable_sort(folge.begin(), folge.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
  // setTabOrder places its second widget directly after the first, so the chain has to be linked
  // from front to back. Numbers 10, 20, 20, 5 give the order 5, 10, 20, 20. Two entries with the
  // same focus widget are not linked to themselves.
  for (qsizetype i = 1; i < folge.size(); ++i)
    if (folge[i - 1].second != folge[i].second)
      QWidget::setTabOrder(folge[i - 1].second, folge[i].second);
}

void TFrameERPDetail::InhaltGroesseAnpassen()
{
  if (FInhalt == nullptr || sbContent == nullptr)
    return;
  const QSize vp = sbContent->viewport()->size();
  int unten = 0;
  const auto kinder = FInhalt->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
  for (QWidget *k : kinder) {
    if (k->isHidden())
      continue;
    // Items docked at the bottom or filling the content follow its height; they cannot push it.
    const TAlignLayout a = Align(k);
    if (a == TAlignLayout::Bottom || a == TAlignLayout::Client || a == TAlignLayout::Contents ||
        a == TAlignLayout::Left || a == TAlignLayout::Right)
      continue;
    // bottom() of a QRect is its last pixel row, hence the plus one: an item at 100 with height 24
    // ends at 123 and needs 124.
    unten = qMax(unten, k->geometry().bottom() + 1);
  }
  // The content is at least as high as the viewport, so docked items can fill it, and grows beyond
  // that when items reach lower. A viewport of 600 with the lowest item ending at 840 gives 840
  // and a scroll range; the width follows the viewport.
  const QSize neu(vp.width(), qMax(vp.height(), unten));
  if (FInhalt->size() != neu)
    FInhalt->resize(neu);
  // Docked items follow at once, also while the frame is not shown yet.
  Realign(FInhalt);
}

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::AddLayoutItem(const TERPFieldLayout &AFeld)
{
  // The type is derived on a copy, so the layout passed in keeps its entry as it was.
  TERPFieldLayout l = AFeld;
  FeldTypAbleiten(l, FModul);
  AddLayoutItemRoh(l);
}

void TFrameERPDetail::ItemRahmenUndHintergrund(const TERPFieldLayout &AFeld, QWidget *AInnen)
{
  QRgb farbe = 0;
  // A missing or unreadable colour makes no background at all. Background and border are created
  // before the control, because later siblings lie on top; created afterwards they would cover it.
  if (FarbeAusHex(AFeld.Hintergrundfarbe, farbe)) {
    auto *hg = new TKivERPRechteck(AInnen);
    hg->setObjectName(QStringLiteral("Hintergrund"));
    hg->SetFuellung(farbe);
    hg->SetRandBreite(0);
    hg->SetRandSeiten(TSides());
    hg->SetTrefferTest(false);
    GanzFuellen(hg);
  }
  const QString seitenText = AFeld.RahmenSeiten;
  // Naming sides is enough for a border, even without the Rahmen switch. The text "-" names none
  // and by itself creates nothing.
  if (AFeld.Rahmen || (!seitenText.isEmpty() && seitenText != u"-")) {
    auto *rahmen = new TKivERPRechteck(AInnen);
    rahmen->setObjectName(QStringLiteral("Rahmen"));
    // A fill of 0 is fully transparent, so the background rectangle below stays visible.
    rahmen->SetFuellung(0);
    const TSides seiten = ERPRahmenSeiten(seitenText, kAlleSeiten);
    rahmen->SetRandSeiten(seiten);
    if (AFeld.RahmenBreite > 0)
      rahmen->SetRandBreite(AFeld.RahmenBreite);
    QRgb rand = 0;
    rahmen->SetRand(FarbeAusHex(AFeld.Rahmenfarbe, rand) ? rand : ERPThemePalette().Rahmen);
    rahmen->SetTrefferTest(false);
    GanzFuellen(rahmen);
    // With no side left to draw, the rectangle is hidden explicitly, which is also what lets
    // RechteAnwenden recognise it and keep it hidden.
    rahmen->setVisible(seiten != TSides());
  }
}

void TFrameERPDetail::AddLayoutItemRoh(const TERPFieldLayout &AFeld)
{
  const QString key = FeldLaufzeitSchluessel(AFeld);
  // The index is negative when the record has no such column. The object is still built, but with
  // an empty value, and it is not registered as an editor.
  const int idx = SpaltenIndex(key);
  const QString wert = (idx >= 0 && idx < FValues.size()) ? FValues[idx] : QString();
  QString caption = AFeld.Caption;
  // An own caption goes first, then the column's title, and for an object without a column the
  // field name.
  if (caption.isEmpty())
    caption = idx >= 0 ? ERPSpaltenTitel(FColumns[idx].Caption) : AFeld.Feld;

  QString typ = AFeld.ControlType.trimmed();
  // A secret column is only ever a masked edit, whatever the layout names.
  const bool geheim = !IstAnzeigeTyp(typ) && idx >= 0 && ERPSpalteGeheim(key, &FColumns[idx]);
  if (geheim)
    typ = QStringLiteral("edit");

  // Item layout: inside its container when the layout names one of this build, else at its
  // absolute place in the content.
  QWidget *eltern = FInhalt;
  QPointF pos(AFeld.X, AFeld.Y);
  // Layout coordinates are absolute even for nested objects, so the container's origin is
  // subtracted: an object at (320, 200) in a group box at (300, 150) lands at (20, 50). A parent
  // name that is not registered leaves the object in the content at its absolute place.
  if (!AFeld.Parent.isEmpty() && FContainer.contains(AFeld.Parent)) {
    eltern = FContainer.value(AFeld.Parent);
    pos -= FContainerPos.value(AFeld.Parent);
  }
  auto *item = new QWidget(eltern);
  item->setObjectName(QStringLiteral("Item"));
  ERPSetzeTagText(item, key);
  // Without a height in the layout, the single-line types get 24 and the rest 26.
  const qreal hoehe = AFeld.H > 0 ? AFeld.H : (IstEiner(typ, {u"edit", u"lookup", u"combo", u"checkbox"}) ? 24 : 26);
  item->setGeometry(qRound(pos.x()), qRound(pos.y()), qMax(0, qRound(AFeld.W)), qRound(hoehe));
  const TAlignLayout anker = AusrichtungVon(AFeld.Verankerung);
  if (anker != TAlignLayout::None)
    SetAlign(item, anker);

  auto *innen = new QWidget(item);
  innen->setObjectName(QStringLiteral("Innen"));
  // Margins lie outside the inner area and padding inside it. Background and border cover the
  // whole inner area, so they extend under the padding but leave the margins free.
  SetAlign(innen, TAlignLayout::Client, QMarginsF(AFeld.MarL, AFeld.MarT, AFeld.MarR, AFeld.MarB));
  SetPadding(innen, QMarginsF(AFeld.PadL, AFeld.PadT, AFeld.PadR, AFeld.PadB));
  ItemRahmenUndHintergrund(AFeld, innen);

  // Display types finish here, before any caption, required mark or editor is made. The explicit
  // show is needed when the mask is rebuilt while visible, since new children of a visible parent
  // start hidden.
  if (IstAnzeigeTyp(typ)) {
    EmbeddedAufbauen(AFeld, key, innen, item);
    item->show();
    return;
  }

  // Caption part of a data control.
  const qreal labelBreite = AFeld.LabelBreite > 0 ? AFeld.LabelBreite : 150;
  TKivERPLabel *lbl = nullptr;
  // A belegausgabe gets neither a caption nor a required mark, so the label pointer handed on is
  // null and later code has to test it.
  if (!Gleich(typ, u"belegausgabe")) {
    lbl = new TKivERPLabel(innen);
    lbl->setObjectName(QStringLiteral("Beschriftung"));
    lbl->setText(caption);
    lbl->SetERPUebersetzung(QStringLiteral("feld.") + key);
    lbl->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    SchriftAnwenden(lbl, AFeld);
    lbl->setFixedWidth(qRound(labelBreite));
    // The label width is fixed by the design: a longer caption is cut with "…", whole as tooltip.
    lbl->SetKuerzen(true);
    SetAlign(lbl, TAlignLayout::Left, QMarginsF(0, 0, 8, 0));
    // The label stays as a widget, but hidden and without width, so the value moves to the left
    // edge. A check box with its text on the right shows the caption itself.
    if (AFeld.OhneLabel || (Gleich(typ, u"checkbox") && Gleich(AFeld.Optionen, u"textrechts"))) {
      lbl->setFixedWidth(0);
      lbl->hide();
    }
    // The label gives up 12 pixels for the star, so required and ordinary fields start their
    // values at the same x: 150 + 8 without the star, 138 + 8 + 12 with it. A hidden label keeps
    // its width of 0.
    if (AFeld.Pflichtfeld) {
      if (!lbl->isHidden())
        lbl->setFixedWidth(qMax(0, qRound(labelBreite - 12)));
      auto *stern = new QLabel(QStringLiteral("*"), innen);
      stern->setObjectName(QStringLiteral("Pflichtstern"));
      stern->setFixedWidth(12);
      QFont f = stern->font();
      f.setBold(true);
      stern->setFont(f);
      TextFarbeSetzen(stern, 0xFFFF0000);
      stern->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
      stern->setAttribute(Qt::WA_TransparentForMouseEvents);
      SetAlign(stern, TAlignLayout::Left);
      auto *fehler = new QLabel(ERPText("Bitte ausfüllen"), innen);
      fehler->setObjectName(QStringLiteral("Pflichtfehler"));
      ERPSetzeTagText(fehler, QStringLiteral("required-error"));
      fehler->setFixedWidth(96);
      fehler->setFont(f);
      TextFarbeSetzen(fehler, 0xFFFF0000);
      fehler->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
      fehler->setAttribute(Qt::WA_TransparentForMouseEvents);
      // The message is created with the field but hidden explicitly, so the rights pass leaves it
      // hidden too.
      fehler->hide();
      SetAlign(fehler, TAlignLayout::Right, QMarginsF(6, 0, 0, 0));
    }
  }
  // For a secret column an empty text is handed on in place of the stored value, so the stored one
  // does not get into the widget, not even masked.
  DatenControlAufbauen(AFeld, typ, key, idx, geheim ? QString() : wert, caption, innen, item, lbl);
  item->show();
}

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::SchriftAnwenden(QWidget *AControl, const TERPFieldLayout &AFeld)
{
  if (AControl == nullptr)
    return;
  // Setting the font and the palette on the widget itself marks them as its own: neither the
  // theme nor the parent's font override them afterwards.
  QFont f = AControl->font();
  // Sizes are pixels. A size of 0 or less keeps the current one, and a tiny one such as 0.4, which
  // would round to 0, becomes 1, as Qt rejects a pixel size of 0.
  if (AFeld.Schriftgroesse > 0)
    f.setPixelSize(qMax(1, qRound(AFeld.Schriftgroesse)));
  // Unlike size and family, these four are set in either case: a style not chosen in the layout is
  // switched off, even if the control's font had it.
  f.setBold(AFeld.Fett);
  f.setItalic(AFeld.Kursiv);
  f.setUnderline(AFeld.Unterstrichen);
  f.setStrikeOut(AFeld.Durchgestrichen);
  const QString name = AFeld.Schriftname.trimmed();
  if (!name.isEmpty())
    f.setFamily(FontFamilyFor(name));
  AControl->setFont(f);
  QRgb farbe = 0;
  if (FarbeAusHex(AFeld.Schriftfarbe, farbe))
    TextFarbeSetzen(AControl, farbe);
}

std::pair<QString, int32_t> TFrameERPDetail::ZahlformatVon(const TERPFieldLayout &AFeld) const
{
  int32_t dezimal = AFeld.Dezimalstellen;
  QString format = AFeld.Zahlformat.trimmed().toLower();
  // The word "text" opts a field out of number formatting, even where the field rules name a
  // number format. An empty format in the result tells the caller to treat the value as plain
  // text.
  if (format == u"text")
    return {QString(), dezimal};
  // Without a format in the layout, the field rules decide. The layout's number of decimals still
  // wins; a negative one counts as not set and takes the rule's.
  if (format.isEmpty()) {
    const TERPFeldVorgabe v = GetFeldVorgabe(FModul, FeldLaufzeitSchluessel(AFeld));
    if (v.IstZahl()) {
      format = v.Format;
      if (dezimal < 0)
        dezimal = v.Dezimal;
    }
  }
  return {format, dezimal};
}

void TFrameERPDetail::ComboFuellen(TKivERPComboBox *ABox, const QString &AOptionen, const QString &AWert)
{
  if (ABox == nullptr)
    return;
  // Clearing and refilling would report several changes of selection, none of them made by the
  // user.
  const QSignalBlocker sperre(ABox);
  ABox->clear();
  int gewaehlt = -1;
  // Options have the form code=text, separated by bars; a part without an equals sign is code and
  // text at once. For "0=Nein|1=Ja" both "1" and "ja" select the second entry. The first match
  // wins.
  const QStringList teile = AOptionen.split(u'|');
  for (const QString &t : teile) {
    const qsizetype gl = t.indexOf(u'=');
    const QString code = gl >= 0 ? t.left(gl) : t;
    const QString text = gl >= 0 ? t.mid(gl + 1) : t;
    ABox->EintragHinzufuegen(code, text);
    if (gewaehlt < 0 &&
        (code.compare(AWert, Qt::CaseInsensitive) == 0 || text.compare(AWert, Qt::CaseInsensitive) == 0))
      gewaehlt = ABox->count() - 1;
  }
  if (gewaehlt < 0 && !AWert.isEmpty()) {
    // A stored code the options do not list is kept, not lost.
    ABox->EintragHinzufuegen(AWert, AWert);
    gewaehlt = ABox->count() - 1;
  }
  // With an empty value and no entry of empty code or text the index stays -1, so the box shows no
  // selection instead of pretending the first entry was chosen.
  ABox->setCurrentIndex(gewaehlt);
}

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::DatenControlAufbauen(const TERPFieldLayout &AFeld, const QString &ATyp, const QString &AKey,
                                           int AIdx, const QString &AWert, const QString &ACaption, QWidget *AInnen,
                                           QWidget *AItem, TKivERPLabel *ACaptionLabel)
{
  // Both have to agree: a mask that may not be edited locks every field, and a single field can be
  // locked within an editable mask.
  const bool editierbar = FBearbeitbar && !AFeld.NurLesen;
  const Qt::Alignment ausrichtung = WertAusrichtung(AFeld.Ausrichtung) | Qt::AlignVCenter;
  auto tabEinstellungen = [&AFeld](QWidget *w) {
    if (w == nullptr)
      return;
    // A field without a tab stop is skipped by the keyboard but still takes the focus on a click.
    // The property is what TabReihenfolgeAnwenden later sorts by.
    w->setFocusPolicy(AFeld.TabStopp ? Qt::StrongFocus : Qt::ClickFocus);
    w->setProperty("kivTabReihenfolge", AFeld.TabReihenfolge);
  };
  auto fuellen = [](QWidget *w) { SetAlign(w, TAlignLayout::Client); };
  // Branches that set this leave the registration to the end of the method. The gruppenwahl
  // registers its own hidden edit and the bezugsfeld is not an editor, so these two return early.
  QWidget *registriert = nullptr;

  if (Gleich(ATyp, u"belegausgabe")) {
    auto *b = new TKivERPBelegausgabe(AInnen);
    b->SetERPFeld(AKey);
    b->SetERPRecht(AFeld.Recht);
    for (const QString &e : ERPBelegartKuerzel()) {
      const qsizetype gl = e.indexOf(u'=');
      const QString buchstabe = e.left(gl);
      b->ZeileHinzufuegen(buchstabe, ERPText(e.mid(gl + 1)), ERPAusgabeFormatOptionen(buchstabe));
    }
    b->SetText(AWert);
    b->SetBearbeitbar(editierbar);
    if (!AFeld.Optionen.contains(u"ohnehinweis", Qt::CaseInsensitive))
      b->SetHinweis(ERPText("E-Rechnungen (ZUGFeRD, XRechnung, ebInterface) gibt es nur für Rechnung und Gutschrift. Die Einstellung wird beim Anlegen eines Belegs übernommen und lässt sich dort je Beleg ändern."));
    fuellen(b);
    registriert = b;
  } else if (Gleich(ATyp, u"gruppenwahl")) {
    // Beside a control of several lines the caption belongs to the first line, so it is aligned to
    // the top instead of the middle.
    if (ACaptionLabel != nullptr)
      ACaptionLabel->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
    GruppenwahlAufbauen(AInnen, AFeld, AIdx, AWert);
    return;
  } else if (Gleich(ATyp, u"memo")) {
    if (ACaptionLabel != nullptr)
      ACaptionLabel->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
    auto *t = new TKivERPTextfeld(AInnen);
    t->SetERPFeld(AKey);
    t->SetERPRecht(AFeld.Recht);
    t->SetTitel(ACaption);
    t->SetHtmlVorschau(AKey.contains(u"html", Qt::CaseInsensitive) ||
                       AFeld.Optionen.contains(u"html", Qt::CaseInsensitive));
    auto *memo = static_cast<QPlainTextEdit *>(t->Memo());
    SchriftAnwenden(memo, AFeld);
    tabEinstellungen(memo);
    t->SetWert(AWert);
    t->SetBearbeitbar(editierbar);
    t->OnTextDialog = [this](TKivERPTextfeld *Sender, const QString &ATitel, QString &AText, bool &AUebernommen) {
      TextDialogBeantworten(Sender, ATitel, AText, AUebernommen);
    };
    fuellen(t);
    registriert = t;
  } else if (Gleich(ATyp, u"checkbox")) {
    auto *c = new TKivERPCheckBox(AInnen);
    c->SetERPFeld(AKey);
    c->SetERPRecht(AFeld.Recht);
    c->setText(Gleich(AFeld.Optionen, u"textrechts") ? ACaption : QString());
    SchriftAnwenden(c, AFeld);
    tabEinstellungen(c);
    c->setChecked(Angekreuzt(AWert));
    c->setEnabled(editierbar);
    SetAlign(c, TAlignLayout::Client, QMarginsF(-2, 0, 0, 0));
    registriert = c;
  } else if (Gleich(ATyp, u"lookup")) {
    auto *s = new TKivERPSuchfeld(AInnen);
    s->SetERPFeld(AKey);
    s->SetERPRecht(AFeld.Recht);
    s->SetListenBreite(AFeld.LookupListenBreite);
    s->setToolTip(ACaption);
    ERPSetzeTagText(s, AFeld.LookupZusatz);
    s->SetBearbeitbar(editierbar);
    s->Edit()->setAlignment(ausrichtung);
    SchriftAnwenden(s->Edit(), AFeld);
    tabEinstellungen(s->Edit());
    s->SetWertImFeld(AFeld.LookupRechts);
    fuellen(s);
    if (AFeld.LookupRechts)
      LookupSeitenlabelAufbauen(AFeld, s, AItem, ACaptionLabel);
    // A dependent lookup offers only the rows matching the current values of its filter keys.
    const QStringList filterKeys = AFeld.LookupFilter.split(u'|', Qt::SkipEmptyParts);
    TERPFilterWerte filter;
    // The filter reads the key fields when it is called, not now, so it follows later input. The
    // values come in the order of the keys: two keys separated by a bar give a list of two texts.
    if (!filterKeys.isEmpty())
      filter = [this, filterKeys] {
        QStringList werte;
        for (const QString &k : filterKeys)
          werte << AktuellerFeldwert(k);
        return werte;
      };
    TERPSuchfeldBindung *bindung = TERPSuchfeldBindung::Anbinden(s, AFeld.LookupModul, AFeld.LookupAnzeige,
                                                                 AFeld.LookupWert, ACaption, filter);
    bindung->Zuordnen(AWert);
    // The side label is created before the binding but filled here, as the display text for the
    // value is known only after the value has been assigned.
    if (AFeld.LookupRechts)
      LookupSeitenlabel(s);
    registriert = s;
  } else if (Gleich(ATyp, u"date")) {
    auto *d = new TKivERPDatum(AInnen);
    d->SetERPFeld(AKey);
    d->SetERPRecht(AFeld.Recht);
    // The time part appears either because of the column's own kind or because the options contain
    // "zeit".
    d->SetMitZeit(ERPDatumsArt(AKey) == u"zeitpunkt" || AFeld.Optionen.contains(u"zeit", Qt::CaseInsensitive));
    SchriftAnwenden(d->Edit(), AFeld);
    tabEinstellungen(d->Edit());
    d->SetText(AWert);
    d->SetBearbeitbar(editierbar);
    fuellen(d);
    registriert = d;
  } else if (Gleich(ATyp, u"gtin") || Gleich(ATyp, u"ustid")) {
    // Both checked fields share a base class. Their own settings and check callbacks are made in
    // the two branches, everything common goes through the base pointer afterwards.
    TKivERPPruefFeld *p = nullptr;
    if (Gleich(ATyp, u"gtin")) {
      auto *g = new TKivERPGtinFeld(AInnen);
      g->OnPruefen = [this](QObject *Sender, const TKivERPGtinBefund &ABefund) { GtinGeprueft(Sender, ABefund); };
      p = g;
    } else {
      auto *u = new TKivERPUStIdFeld(AInnen);
      u->SetStatusAnzeigen(!AFeld.Optionen.contains(u"ohnestatus", Qt::CaseInsensitive));
      u->OnPruefen = [this](QObject *Sender) { UStIdGeprueft(Sender); };
      p = u;
    }
    p->SetERPFeld(AKey);
    p->SetERPRecht(AFeld.Recht);
    p->Edit()->setAlignment(ausrichtung);
    SchriftAnwenden(p->Edit(), AFeld);
    tabEinstellungen(p->Edit());
    p->SetText(AWert);
    p->SetBearbeitbar(editierbar);
    if (auto *u = dynamic_cast<TKivERPUStIdFeld *>(p)) {
      const int iErg = SpaltenIndex(QStringLiteral("vat_id_check_result"));
      // A stored check result is shown again when its column exists and is not blank. Time and
      // reference are optional: a missing column gives 0 and an empty text.
      const QString erg = iErg >= 0 ? Trim(FValues.value(iErg)) : QString();
      if (!erg.isEmpty()) {
        const int iRef = SpaltenIndex(QStringLiteral("vat_id_check_ref"));
        const int iAm = SpaltenIndex(QStringLiteral("vat_id_checked_at"));
        const TDateTime am = iAm >= 0 ? PruefZeitpunkt(FValues.value(iAm)) : 0;
        u->StatusSetzen(erg, am, iRef >= 0 ? FValues.value(iRef) : QString());
      }
    }
    fuellen(p);
    registriert = p;
  } else if (Gleich(ATyp, u"telefon")) {
    auto *t = new TKivERPTelefon(AInnen);
    t->SetERPFeld(AKey);
    t->SetERPRecht(AFeld.Recht);
    SchriftAnwenden(t, AFeld);
    tabEinstellungen(t);
    // The stored text is shown as stored; only what the user types is formatted.
    t->SetAutoFormat(false);
    const int iLand = SpaltenIndex(QStringLiteral("country"));
    if (iLand >= 0)
      t->SetLand(FValues.value(iLand));
    t->setText(AWert);
    t->SetAutoFormat(true);
    t->setReadOnly(!editierbar);
    fuellen(t);
    registriert = t;
  } else if (Gleich(ATyp, u"stuecklistenart") || Gleich(ATyp, u"combo")) {
    auto *c = new TKivERPComboBox(AInnen);
    c->SetERPFeld(AKey);
    c->SetERPRecht(AFeld.Recht);
    SchriftAnwenden(c, AFeld);
    tabEinstellungen(c);
    c->setEnabled(editierbar);
    if (Gleich(ATyp, u"stuecklistenart")) {
      // An empty value stands for the kind with code 0 here, so a new record shows that entry
      // rather than an empty box.
      ComboFuellen(c, ERPStuecklistenArten(), AWert.isEmpty() ? QStringLiteral("0") : AWert);
    } else {
      // The list of output formats is used when the options ask for it by name, or when the
      // edoc_format column has no options of its own. An explicit list in the layout is taken as
      // it stands.
      const bool formate = Gleich(AFeld.Optionen, u"@ausgabeformate") ||
                           (AFeld.Optionen.isEmpty() && Gleich(AKey, u"edoc_format"));
      ComboFuellen(c, formate ? ERPAusgabeFormatOptionen(QString()) : AFeld.Optionen, AWert);
    }
    fuellen(c);
    registriert = c;
  } else if (Gleich(ATyp, u"bezugsfeld")) {
    auto *e = new TKivERPEdit(AInnen);
    e->SetERPFeld(AKey);
    e->SetERPRecht(AFeld.Recht);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(ausrichtung);
    SchriftAnwenden(e, AFeld);
    // A reference to a secret column of the related record shows nothing, masked.
    const qsizetype punkt = AFeld.Feld.indexOf(u'.');
    if (punkt > 0 && ERPSpalteGeheim(AFeld.Feld.mid(punkt + 1), nullptr))
      e->setEchoMode(QLineEdit::Password);
    else
      e->setText(BezugsfeldWert(AFeld.Feld));
    fuellen(e);
    // The field shows a column of a related record and is no editor of this one. It is kept in its
    // own list, through which BezugsfelderAktualisieren refreshes it when the key field changes.
    FBezugsfelder.append(TBezugsfeld{e, AFeld.Feld});
    return;
  } else {
    auto *e = new TKivERPEdit(AInnen);
    e->SetERPFeld(AKey);
    e->SetERPRecht(AFeld.Recht);
    const bool geheim = ERPSpalteGeheim(AKey, AIdx >= 0 ? &FColumns[AIdx] : nullptr);
    if (geheim) {
      e->setEchoMode(QLineEdit::Password);
      e->setProperty("kivGeheim", true);
    }
    e->setReadOnly(!editierbar);
    // A secret field gets no number format, so its text does not run through number formatting and
    // it gets no number tag.
    const auto [format, dezimal] = geheim ? std::pair<QString, int32_t>() : ZahlformatVon(AFeld);
    if (!format.isEmpty()) {
      ERPSetzeTagText(e, QStringLiteral("zahl:%1:%2").arg(format).arg(dezimal));
      // Numbers stand at the trailing edge unless the layout explicitly asks for centre or left;
      // for other texts an empty setting means leading.
      Qt::Alignment a = Qt::AlignTrailing;
      if (IstEiner(AFeld.Ausrichtung, {u"center", u"zentriert"}))
        a = Qt::AlignHCenter;
      else if (IstEiner(AFeld.Ausrichtung, {u"left", u"links"}))
        a = Qt::AlignLeading;
      e->setAlignment(a | Qt::AlignVCenter);
      e->setText(FormatNumberDisplay(AWert, format, dezimal));
    } else {
      e->setAlignment(ausrichtung);
      e->setText(AWert);
    }
    // Setting a text leaves the cursor at its end, which would scroll a long value so that its
    // beginning is out of sight.
    e->setCursorPosition(0);
    tabEinstellungen(e);
    SchriftAnwenden(e, AFeld);
    fuellen(e);
    // Leaving a number or IBAN field with text it cannot take marks it at once; the text stays.
    if (!format.isEmpty() || ERPIstIbanFeld(AKey)) {
      QPointer<TFrameERPDetail> selbst(this);
      connect(e, &QLineEdit::editingFinished, this, [selbst, e] {
        if (!selbst.isNull())
          selbst->FeldEingabeFehler(e);
      });
    }
    registriert = e;
  }
  // Registration wires the change notifications and therefore comes after the value has been set;
  // done earlier, filling the mask would count as an edit by the user. Controls without a column
  // are displayed but not tracked.
  if (registriert != nullptr && AIdx >= 0)
    EditorRegistrieren(AKey, registriert);
}

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::GruppenwahlAufbauen(QWidget *AInnen, const TERPFieldLayout &AFeld, int AIdx,
                                          const QString &AWert)
{
  const QString key = FeldLaufzeitSchluessel(AFeld);
  auto *gruppe = new QWidget(AInnen);
  gruppe->setObjectName(QStringLiteral("Gruppenwahl"));
  SetAlign(gruppe, TAlignLayout::Client);

  // The field's value lives in this invisible edit, and the check boxes are merely a view of it.
  // The edit is what gets registered, so to the rest of the frame the group choice looks like an
  // ordinary text field.
  auto *versteckt = new TKivERPEdit(gruppe);
  versteckt->setObjectName(QStringLiteral("GruppenwahlWert"));
  versteckt->setGeometry(-200, -200, 1, 1);
  versteckt->setFocusPolicy(Qt::NoFocus);
  versteckt->setAttribute(Qt::WA_TransparentForMouseEvents);
  versteckt->hide();
  const QString text = AWert.trimmed();
  versteckt->setText(text);
  versteckt->SetERPFeld(key);
  versteckt->SetERPRecht(AFeld.Recht);

  // An empty value counts as all groups, the same as the star.
  const bool alle = text.isEmpty() || text == u"*";
  static const QRegularExpression trenner(QStringLiteral("[,; ]"));
  // Commas, semicolons and blanks all separate codes, and empty parts vanish: "A, B;C" gives A, B
  // and C.
  QStringList codes = text.split(trenner, Qt::SkipEmptyParts);

  auto box = [&](const QString &ABeschriftung, const QString &ATag, bool AHaken, qreal AY, qreal ALinks) {
    auto *c = new TKivERPCheckBox(gruppe);
    c->setText(ABeschriftung);
    ERPSetzeTagText(c, ATag);
    // Each box carries the hidden edit along as its tag object; GruppenwahlGeaendert finds the
    // value to write through it.
    ERPSetzeTagObjekt(c, versteckt);
    // The tick is set before the signal is connected below, so building the boxes triggers no
    // change.
    c->setChecked(AHaken);
    c->setEnabled(FBearbeitbar);
    c->setFixedHeight(24);
    c->move(0, qRound(AY));
    SetAlign(c, TAlignLayout::Top, QMarginsF(ALinks, 0, 0, 0));
    connect(c, &QCheckBox::toggled, this, [this, c] { GruppenwahlGeaendert(c); });
    return c;
  };
  box(ERPText("Alle Gruppen (*)"), QStringLiteral("*"), alle, 0, -2);
  // Without an installed loader the list is empty and the box for all groups stands alone.
  const TKivERPLookupZeilen zeilen = ERPLookupLader
                                         ? ERPLookupLader(QStringLiteral("ticket_gruppe"),
                                                          QStringLiteral("description"), QStringLiteral("number"))
                                         : TKivERPLookupZeilen();
  for (qsizetype i = 0; i < zeilen.size(); ++i) {
    const TKivERPLookupZeile &z = zeilen[i];
    bool gewaehlt = false;
    if (!alle)
      for (const QString &c : codes)
        if (c.compare(z.Wert, Qt::CaseInsensitive) == 0)
          gewaehlt = true;
    box(z.Anzeige + QStringLiteral("  (") + z.Wert + QStringLiteral(")"), z.Wert, gewaehlt, 24.0 * qreal(i + 1), 18);
  }
  if (AIdx >= 0)
    EditorRegistrieren(key, versteckt);
}

void TFrameERPDetail::GruppenwahlGeaendert(TKivERPCheckBox *ABox)
{
  // Ticking and unticking boxes further down fires this handler again. The counter makes those
  // nested calls return at once; otherwise each would compute a value from a half-finished state.
  if (ABox == nullptr || FGruppenwahlSperre > 0)
    return;
  auto *edit = dynamic_cast<TKivERPEdit *>(ERPTagObjekt(ABox));
  if (edit == nullptr)
    return;
  QList<TKivERPCheckBox *> boxen;
  TKivERPCheckBox *alleBox = nullptr;
  for (QObject *o : ABox->parent()->children())
    if (auto *c = dynamic_cast<TKivERPCheckBox *>(o)) {
      boxen.append(c);
      if (alleBox == nullptr && ERPTagText(c) == u"*")
        alleBox = c;
    }
  // The destructor lowers the counter on every way out of the block, so an early exit cannot leave
  // the handler locked.
  struct Sperre {
    int &Z;
    explicit Sperre(int &AZ) : Z(AZ) { ++Z; }
    ~Sperre() { --Z; }
  };
  QString neu;
  {
    Sperre s(FGruppenwahlSperre);
    // "All" and single groups exclude each other, and the box just ticked wins. Ticking a group
    // clears "all"; ticking "all" clears the groups.
    if (ABox == alleBox && ABox->isChecked()) {
      for (TKivERPCheckBox *c : boxen)
        if (c != alleBox)
          c->setChecked(false);
    } else if (ABox != alleBox && ABox->isChecked() && alleBox != nullptr) {
      alleBox->setChecked(false);
    }
    if (alleBox != nullptr && alleBox->isChecked()) {
      neu = QStringLiteral("*");
    } else {
      QStringList t;
      for (TKivERPCheckBox *c : boxen)
        if (c != alleBox && c->isChecked())
          t.append(ERPTagText(c));
      neu = t.join(u',');
    }
    // No tick at all is not a state of its own. From "A,B", unticking B gives "A"; unticking A as
    // well gives an empty text, which turns into "*" with the box for all ticked again.
    if (neu.isEmpty() && alleBox != nullptr) {
      alleBox->setChecked(true);
      neu = QStringLiteral("*");
    }
  }
  // The edit is written once, after the lock is released, and just when the value differs. Its
  // textChanged signal then reports the change like typed input.
  if (edit->text() != neu)
    edit->setText(neu);
}

// ---------------------------------------------------------------------------------------------
TKivERPLookupZeilen TFrameERPDetail::LookupZeilenGecacht(const QString &AModul, const QString &AAnzeige,
                                                         const QString &AWert)
{
  if (!ERPLookupLader || AModul.isEmpty())
    return {};
  if (!FLookupCache)
    FLookupCache = std::make_unique<QHash<QString, TKivERPLookupZeilen>>();
  // The key joins module, display column and value column, because the same module read through
  // other columns gives other rows.
  const QString k = AModul + u'|' + AAnzeige + u'|' + AWert;
  auto it = FLookupCache->constFind(k);
  if (it != FLookupCache->constEnd())
    return *it;
  const TKivERPLookupZeilen zeilen = ERPLookupLader(AModul, AAnzeige, AWert);
  // An empty result is stored as well, so a module without rows is not queried again for each
  // value.
  FLookupCache->insert(k, zeilen);
  return zeilen;
}

QString TFrameERPDetail::LookupAnzeigeVon(const QString &AModul, const QString &AAnzeige, const QString &AWert,
                                          const QString &AWertSpalte)
{
  if (AWert.trimmed().isEmpty())
    return QString();
  // The stored value is the fallback: when no row matches, the user sees the code itself instead
  // of nothing.
  QString r = AWert;
  const TKivERPLookupZeilen zeilen = LookupZeilenGecacht(AModul, AAnzeige, AWertSpalte);
  for (const TKivERPLookupZeile &z : zeilen) {
    if (z.Wert.compare(AWert, Qt::CaseInsensitive) != 0)
      continue;
    r = z.Anzeige;
    // Display texts may repeat the code in front, separated by two blanks. For the value 10001,
    // "10001  Muster" becomes "Muster", so the code does not appear twice beside its field.
    const QString praefix = AWert + QStringLiteral("  ");
    if (r.startsWith(praefix, Qt::CaseInsensitive))
      r = r.mid(praefix.size()).trimmed();
    break;
  }
  return r;
}

QString TFrameERPDetail::BezugsfeldWert(const QString &AFeld)
{
  const qsizetype punkt = AFeld.indexOf(u'.');
  // A reference needs a key field before the dot, as in "customer.city"; a text without a dot, or
  // starting with one, yields nothing.
  if (punkt <= 0)
    return QString();
  const QString keyFeld = AFeld.left(punkt);
  const QString spalte = AFeld.mid(punkt + 1);
  // The current input counts first, so the field follows a change that is not saved yet. If there
  // is none, for instance because the key has no control in this mask, the loaded value is used.
  QString aktuell = AktuellerFeldwert(keyFeld).trimmed();
  if (aktuell.isEmpty()) {
    const int i = SpaltenIndex(keyFeld);
    aktuell = i >= 0 ? FValues.value(i).trimmed() : QString();
  }
  if (aktuell.isEmpty())
    return QString();
  QString modul, wertSpalte;
  TERPBezug bezug;
  // The field rules name the related module and its key column. If they know nothing about the
  // field, the module is derived from the name of the id column, and the key column defaults to
  // "id".
  if (ERPBezugFuer(FModul, keyFeld, bezug)) {
    modul = bezug.Modul;
    wertSpalte = bezug.Wert;
  } else {
    modul = ERPModulFuerIdSpalte(keyFeld);
  }
  if (modul.isEmpty())
    return QString();
  if (wertSpalte.isEmpty())
    wertSpalte = QStringLiteral("id");
  // The key holds everything the result depends on: module, key column, value and wanted column.
  // It is lower-cased, so spellings that differ in case share one entry.
  const QString k = (modul + u'|' + wertSpalte + u'|' + aktuell + u'|' + spalte).toLower();
  if (!FBezugCache)
    FBezugCache = std::make_unique<QHash<QString, QString>>();
  auto it = FBezugCache->constFind(k);
  if (it != FBezugCache->constEnd())
    return *it;
  QString r;
  QStringList spalten;
  QList<QStringList> zeilen;
  if (ERPDetailTabellenLader && ERPDetailTabellenLader(modul, wertSpalte, aktuell, 1, spalten, zeilen) &&
      !zeilen.isEmpty()) {
    for (qsizetype i = 0; i < spalten.size(); ++i)
      if (spalten[i].compare(spalte, Qt::CaseInsensitive) == 0) {
        r = zeilen.first().value(i);
        break;
      }
  }
  // A search without a hit is stored as an empty text, so the loader is not asked again for it
  // while the cache lives.
  FBezugCache->insert(k, r);
  return r;
}

// An edit whose object names "bezug=<key>.<column>" in its options is an ordinary field of the
// record that takes that column of the related record when the user changes <key>: choosing a
// customer number fills the document's own address, which is then saved with it and can still
// be edited. A value that finds no related record leaves the fields as they are.
void TFrameERPDetail::UebernahmeFelderAktualisieren(QWidget *AControl)
{
  if (!FEditorControls.contains(AControl))
    return;
  const QString key = EditorSchluessel(AControl);
  // Edits and lookup fields (country, payment term) alike.
  QList<QPair<QWidget *, QString>> ziele;
  // Looks for fields that want a column from this key. Read-only edits and disabled lookup fields
  // are left out, as is the changed control itself, which must not overwrite its own input.
  for (qsizetype i = 0; i < FEditorControls.size(); ++i) {
    auto *e = dynamic_cast<QLineEdit *>(FEditorControls[i]);
    auto *s = e == nullptr ? dynamic_cast<TKivERPSuchfeld *>(FEditorControls[i]) : nullptr;
    const TERPFieldLayout *l = e != nullptr || s != nullptr ? LayoutObjektVon(FEditorKeys[i]) : nullptr;
    if (l == nullptr || (e != nullptr && e->isReadOnly()) || (s != nullptr && !s->isEnabled()) || FEditorControls[i] == AControl)
      continue;
    static const QRegularExpression trenner(QStringLiteral("[;|,\\s]+"));
    // Options are split at semicolons, bars, commas and white space: "html;bezug=customer.city"
    // yields the reference customer.city. It counts when the part before the dot is the changed
    // key and a column follows the dot.
    for (const QString &teil : l->Optionen.split(trenner, Qt::SkipEmptyParts)) {
      if (!teil.startsWith(u"bezug=", Qt::CaseInsensitive))
        continue;
      const QString ref = teil.mid(6);
      const qsizetype punkt = ref.indexOf(u'.');
      if (punkt > 0 && ref.left(punkt).compare(key, Qt::CaseInsensitive) == 0 && punkt + 1 < ref.size())
        ziele.append({FEditorControls[i], ref.mid(punkt + 1)});
    }
  }
  const QString wert = AktuellerFeldwert(key).trimmed();
  // Cheap tests come before the database: with no field to fill, or with the key emptied, nothing
  // is loaded and the fields keep their contents.
  if (ziele.isEmpty() || wert.isEmpty() || !ERPDetailTabellenLader)
    return;
  // The relation by the field rules; else the one the key's own lookup is bound to.
  QString modul, wertSpalte;
  TERPBezug bezug;
  if (ERPBezugFuer(FModul, key, bezug)) {
    modul = bezug.Modul;
    wertSpalte = bezug.Wert;
  } else if (auto *s = dynamic_cast<TKivERPSuchfeld *>(AControl); s != nullptr && TERPSuchfeldBindung::Von(s) != nullptr) {
    modul = TERPSuchfeldBindung::Von(s)->Modul();
    wertSpalte = TERPSuchfeldBindung::Von(s)->WertSpalte();
  } else {
    modul = ERPModulFuerIdSpalte(key);
  }
  if (modul.isEmpty())
    return;
  if (wertSpalte.isEmpty())
    wertSpalte = QStringLiteral("id");
  QStringList spalten;
  QList<QStringList> zeilen;
  // One related record serves all target fields, so it is loaded once before the loop.
  if (!ERPDetailTabellenLader(modul, wertSpalte, wert, 1, spalten, zeilen) || zeilen.isEmpty())
    return;
  // Each assignment below runs change handlers, which may rebuild the mask or remove the frame.
  // The guarded pointers are therefore tested again after each step that can do so, before the
  // frame or a target is touched.
  QPointer<TFrameERPDetail> selbst(this);
  for (const auto &[ziel, spalte] : std::as_const(ziele)) {
    QPointer<QWidget> z(ziel);
    qsizetype i = 0;
    while (i < spalten.size() && spalten[i].compare(spalte, Qt::CaseInsensitive) != 0)
      ++i;
    // A column that the loader did not return leaves its field unchanged instead of emptying it.
    if (i == spalten.size() || !z)
      continue;
    const QString neu = zeilen.first().value(i);
    if (auto *e = dynamic_cast<QLineEdit *>(z.data())) {
      // For an edit the textChanged signal already reports the change. The lookup field below gets
      // no such report from its assignment, which is why EditorGeaendert is called there
      // explicitly.
      e->setText(neu);
    } else if (auto *s = dynamic_cast<TKivERPSuchfeld *>(z.data())) {
      // The value with its display text, then recorded as a change of the field like a choice.
      TERPSuchfeldBindung *b = TERPSuchfeldBindung::Von(s);
      s->Zuordnen(neu, b != nullptr && !neu.isEmpty() ? b->AnzeigeFuer(neu) : neu);
      if (!selbst || !z)
        return;
      EditorGeaendert(s);
    }
    if (!selbst)
      return;
  }
}

void TFrameERPDetail::BezugsfelderAktualisieren(QWidget *AControl)
{
  if (FBezugsfelder.isEmpty() || !FEditorControls.contains(AControl))
    return;
  const QString key = EditorSchluessel(AControl);
  for (const TBezugsfeld &b : std::as_const(FBezugsfelder)) {
    const qsizetype punkt = b.Feld.indexOf(u'.');
    if (punkt <= 0 || b.Feld.left(punkt).compare(key, Qt::CaseInsensitive) != 0 || b.Edit.isNull())
      continue;
    // Masked references stay empty; without this test a change of the key would load the column's
    // text into them.
    if (b.Edit->echoMode() == QLineEdit::Password)
      continue;
    b.Edit->setText(BezugsfeldWert(b.Feld));
  }
}

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::EditorRegistrieren(const QString &AKey, QWidget *AControl)
{
  if (AControl == nullptr)
    return;
  // The two lists run in parallel: the key at index i belongs to the control at index i. Both must
  // be extended and cleared together.
  FEditorKeys.append(AKey);
  FEditorControls.append(AControl);
  // Enter and exit: focus events of the control or of its inner editor, seen by the frame.
  AControl->installEventFilter(this);
  // In composite controls the focus goes to an inner editor, so the outer widget would not see the
  // focus events by itself.
  if (QWidget *f = EditorFokusZiel(AControl); f != nullptr && f != AControl)
    f->installEventFilter(this);
  ControlVerdrahten(AControl);
}

namespace {

// Hands AHandler to the change notification of the first of the control kinds AControl is.
template <class... TArten>
bool WertGeaendertBinden(QWidget *AControl, const std::function<void(QObject *Sender)> &AHandler)
{
  // A failed cast arrives as a null pointer and means that the control is not of this kind; the
  // result says whether the handler was placed.
  const auto binden = [&](auto *AArt) {
    if (AArt == nullptr)
      return false;
    AArt->OnWertGeaendert = AHandler;
    return true;
  };
  // The fold tries the kinds from left to right and stops at the first hit, so a control gets the
  // handler once even if it matched several kinds.
  return (binden(dynamic_cast<TArten *>(AControl)) || ...);
}

} // namespace

void TFrameERPDetail::ControlVerdrahten(QWidget *AControl)
{
  // Lookup fields have a handler of their own, SuchfeldGeaendert, and are sorted out before the
  // kinds that share EditorGeaendert.
  if (auto *s = dynamic_cast<TKivERPSuchfeld *>(AControl)) {
    s->OnWertGeaendert = [this](QObject *Sender) { SuchfeldGeaendert(Sender); };
    return;
  }
  // TKivERPPruefFeld is the common base of the GTIN and VAT id fields, so both are covered by the
  // one name.
  if (WertGeaendertBinden<TKivERPDatum, TKivERPPruefFeld, TKivERPBelegausgabe, TKivERPTextfeld>(
          AControl, [this](QObject *Sender) { EditorGeaendert(Sender); }))
    return;
  if (auto *e = dynamic_cast<TKivERPEdit *>(AControl)) {
    // While typing, like the change-tracking notification; programmatic text changes as well.
    connect(e, &QLineEdit::textChanged, this, [this, e] { EditorGeaendert(e); });
    return;
  }
  if (auto *c = dynamic_cast<TKivERPCheckBox *>(AControl)) {
    connect(c, &QCheckBox::toggled, this, [this, c] { EditorGeaendert(c); });
    return;
  }
  if (auto *c = dynamic_cast<TKivERPComboBox *>(AControl)) {
    // The closing of the drop-down reports only a selection the change notification has not
    // reported yet: one pick is one change.
    c->setProperty("kivGemeldet", c->currentIndex());
    // The new index is noted before the change is reported, so that the activated signal, which
    // follows a pick and also comes when the same entry is picked again, finds it already marked
    // as reported.
    connect(c, &QComboBox::currentIndexChanged, this, [this, c](int AIndex) {
      c->setProperty("kivGemeldet", AIndex);
      EditorGeaendert(c);
    });
    connect(c, &QComboBox::activated, this, [this, c] { ComboPopupGeschlossen(c); });
    return;
  }
  if (auto *m = dynamic_cast<TKivERPMemo *>(AControl)) {
    connect(m, &QPlainTextEdit::textChanged, this, [this, m] { EditorGeaendert(m); });
    return;
  }
}

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::NurLesenAnwenden()
{
  for (qsizetype i = 0; i < FEditorControls.size(); ++i) {
    // Covers the fields that the layout itself marks as read-only. Fields locked because the whole
    // mask may not be edited were already handled while they were built.
    const TERPFieldLayout *l = LayoutObjektVon(FEditorKeys[i]);
    if (l == nullptr || !l->NurLesen)
      continue;
    QWidget *c = FEditorControls[i];
    // The composite controls are tested first, because they have a switch of their own that also
    // takes care of their inner parts. Plain line edits follow as the general case, and kinds
    // without a read-only state are disabled instead.
    if (auto *t = dynamic_cast<TKivERPTextfeld *>(c))
      t->SetBearbeitbar(false);
    else if (auto *s = dynamic_cast<TKivERPSuchfeld *>(c))
      s->SetBearbeitbar(false);
    else if (auto *d = dynamic_cast<TKivERPDatum *>(c))
      d->SetBearbeitbar(false);
    else if (auto *p = dynamic_cast<TKivERPPruefFeld *>(c))
      p->SetBearbeitbar(false);
    else if (auto *b = dynamic_cast<TKivERPBelegausgabe *>(c))
      b->SetBearbeitbar(false);
    else if (auto *e = dynamic_cast<QLineEdit *>(c))
      e->setReadOnly(true);
    else if (dynamic_cast<QCheckBox *>(c) != nullptr || dynamic_cast<QComboBox *>(c) != nullptr)
      c->setEnabled(false);
    // Neither the control nor its inner editor takes the focus, so both the keyboard and the mouse
    // pass over the field.
    c->setFocusPolicy(Qt::NoFocus);
    if (QWidget *f = EditorFokusZiel(c); f != nullptr)
      f->setFocusPolicy(Qt::NoFocus);
    NurLesenSchattieren(c);
  }
}

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::KopfzeileAufbauen(const TERPFieldLayout &AFeld)
{
  // The options name two columns separated by a bar, as in "number|company". A missing second name
  // gives an empty key and thus an empty second value.
  const QStringList teile = AFeld.Optionen.split(u'|');
  const QString key1 = teile.value(0);
  const QString key2 = teile.value(1);
  auto wertVon = [this](const QString &AKey) {
    const int i = SpaltenIndex(AKey);
    // A secret column yields an empty text here too, since the header would otherwise show it in
    // plain sight.
    if (i < 0 || ERPSpalteGeheim(AKey, &FColumns[i]))
      return QString();
    return FValues.value(i);
  };
  auto *k = new TKivERPKopfzeile(this);
  k->setObjectName(QStringLiteral("Kopfzeile"));
  FKopf = k;
  // Heights below 24 count as not set and leave the header at its own height.
  if (AFeld.H >= 24)
    k->setFixedHeight(qRound(AFeld.H));
  k->SetERPFeld(key1);
  k->SetERPFeld2(key2);
  k->SetERPRecht(AFeld.Recht);
  if (AFeld.Schriftgroesse > 0)
    k->SetzeSchriftgroesse(AFeld.Schriftgroesse);
  k->SetzeRahmenSeiten(AFeld.RahmenSeiten);
  for (int i = 0; i < 2; ++i) {
    const TERPKopfFeldStil s = KopfFeldStilLesen(AFeld.KopfFelder, i);
    k->SetzeFeldStil(i, s.Links, s.Schriftname, s.Groesse, s.Fett, s.Farbe);
  }
  if (AFeld.RahmenBreite > 0)
    k->SetRandBreite(AFeld.RahmenBreite);
  QRgb farbe = 0;
  if (FarbeAusHex(AFeld.Rahmenfarbe, farbe))
    k->SetRand(farbe);
  QString wert2 = wertVon(key2);
  // A private customer has no company: the header then names the person.
  if (wert2.trimmed().isEmpty() && Gleich(key2, u"company")) {
    QStringList person;
    // First name and name are joined by one blank; if one of them is missing, no stray blank
    // remains.
    for (const char *teil : {"first_name", "name"})
      if (const QString t = wertVon(QLatin1String(teil)).trimmed(); !t.isEmpty())
        person << t;
    wert2 = person.join(QLatin1Char(' '));
  }
  k->SetzeWerte(wertVon(key1), wert2);
  // The header docks at the bottom if the layout says so and at the top in every other case,
  // whatever else the anchor names.
  SetAlign(k, IstEiner(AFeld.Verankerung, {u"bottom", u"unten"}) ? TAlignLayout::Bottom : TAlignLayout::Top);
  k->show();
}

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::EmbeddedAufbauen(const TERPFieldLayout &AFeld, const QString &AKey, QWidget *AInnen,
                                       QWidget *AItem)
{
  Q_UNUSED(AItem);
  const QString typ = AFeld.ControlType.trimmed();
  // A new record has no id yet. What hangs on a saved record, such as mails, pictures and links,
  // stays unbound or locked until there is one.
  const bool hatId = !FActiveRecordId.isEmpty();
  auto fuellen = [](QWidget *w) { SetAlign(w, TAlignLayout::Client); };
  auto gridOptionen = [](TKivERPGrid *g) {
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The selection stays visible without the focus.
    QPalette pal = g->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    g->setPalette(pal);
  };

  if (Gleich(typ, u"label")) {
    auto *l = new TKivERPLabel(AInnen);
    QString caption = AFeld.Caption;
    if (caption.isEmpty()) {
      const int idx = SpaltenIndex(AKey);
      caption = idx >= 0 ? ERPSpaltenTitel(FColumns[idx].Caption) : AFeld.Feld;
    }
    l->setText(caption);
    l->SetERPFeld(AKey);
    l->SetERPRecht(AFeld.Recht);
    l->SetERPUebersetzung(QStringLiteral("feld.") + AKey);
    l->setAlignment(WertAusrichtung(AFeld.Ausrichtung) | Qt::AlignVCenter);
    SchriftAnwenden(l, AFeld);
    fuellen(l);
  } else if (Gleich(typ, u"line")) {
    auto *l = new TKivERPLinie(AInnen);
    l->SetERPFeld(AKey);
    l->SetERPRecht(AFeld.Recht);
    l->SetFuellung(ERPThemePalette().Linie);
    l->SetRandBreite(0);
    l->SetRandSeiten(TSides());
    fuellen(l);
  } else if (Gleich(typ, u"groupbox")) {
    auto *g = new TKivERPGroupBox(AInnen);
    g->setTitle(AFeld.Caption);
    g->SetERPFeld(AKey);
    g->SetERPRecht(AFeld.Recht);
    g->SetERPUebersetzung(QStringLiteral("feld.") + AKey);
    SchriftAnwenden(g, AFeld);
    fuellen(g);
    // Objects built later find the group box under its layout key. Its layout position is stored
    // beside it and is subtracted from theirs, as their coordinates are absolute.
    FContainer.insert(AFeld.Key, g);
    FContainerPos.insert(AFeld.Key, QPointF(AFeld.X, AFeld.Y));
  } else if (Gleich(typ, u"tabs")) {
    auto *t = new TKivERPTabs(AInnen);
    t->SetERPFeld(AKey);
    t->SetERPRecht(AFeld.Recht);
    // Pages and font size are settled before the loop below, which registers each page and uses
    // the height of the tab head.
    if (!AFeld.Optionen.trimmed().isEmpty())
      t->SetSeiten(AFeld.Optionen);
    if (AFeld.Schriftgroesse >= 6)
      t->SetSchriftgroesse(AFeld.Schriftgroesse);
    fuellen(t);
    for (int i = 0; i < t->SeitenAnzahl(); ++i) {
      // Each page is a container of its own, named by the key of the tabs and the page index from
      // 0: the second page of "t" is "t#1".
      const QString k = AFeld.Key + u'#' + QString::number(i);
      FContainer.insert(k, t->SeitenFlaeche(i));
      // The origin of a page lies below the tab head. Tabs at (10, 20) with margins 4 and 6 and a
      // head of 30 give (14, 57), so an object at (24, 67) lands at (10, 10) on the page.
      FContainerPos.insert(k, QPointF(AFeld.X + AFeld.MarL, AFeld.Y + AFeld.MarT + t->KopfHoehe() + 1));
    }
  } else if (Gleich(typ, u"bild")) {
    auto *b = new TKivERPBild(AInnen);
    b->SetERPFeld(AKey);
    b->SetERPRecht(AFeld.Recht);
    fuellen(b);
  } else if (Gleich(typ, u"mailview")) {
    auto *m = new TKivERPMailView(AInnen);
    m->SetListeBreite(420);
    fuellen(m);
    // The mail view is bound through a hook, and just when it is installed and the record has an
    // id; otherwise the view stays as created.
    if (ERPDetailMailAnsichtBinden && hatId)
      ERPDetailMailAnsichtBinden(m, FActiveRecordId);
  } else if (Gleich(typ, u"ticketdashboard")) {
    auto *d = new TKivERPTicketDashboard(AInnen);
    d->SetERPFeld(AKey);
    d->SetERPRecht(AFeld.Recht);
    if (AFeld.Schriftgroesse > 0 && d->Chat() != nullptr)
      d->Chat()->SetSchriftgroesse(AFeld.Schriftgroesse);
    fuellen(d);
    TicketDashboardEinrichten(d);
  } else if (Gleich(typ, u"stueckliste")) {
    auto *g = new TKivERPGrid(AInnen);
    g->SetERPFeld(AKey);
    g->SetERPSpaltenformate(AFeld.Optionen);
    g->SetERPRecht(AFeld.Recht);
    if (AFeld.Schriftgroesse > 0)
      g->SetERPSchriftgroesse(AFeld.Schriftgroesse);
    gridOptionen(g);
    fuellen(g);
    StuecklisteFuellen(g);
  } else if (Gleich(typ, u"positionen")) {
    auto *p = new TKivERPPositionen(AInnen);
    fuellen(p);
    PositionenAufbauen(p, AFeld);
  } else if (Gleich(typ, u"bilder") || Gleich(typ, u"bildanzeige")) {
    const QString bildModul = BildModul(AFeld);
    if (Gleich(typ, u"bilder")) {
      auto *b = new TKivERPBilder(AInnen);
      b->SetERPRecht(AFeld.Recht);
      // The tag tells the setup code which module the pictures belong to, so it has to be set
      // before BilderEinrichten runs.
      ERPSetzeTagText(b, bildModul);
      b->SetBearbeitbar(FBearbeitbar && !AFeld.NurLesen && hatId);
      if (!hatId)
        b->SetHinweis(ERPText("Bitte den Datensatz zuerst speichern, danach lassen sich Bilder hinzufügen."));
      fuellen(b);
      BilderEinrichten(b);
    } else {
      auto *b = new TKivERPBildanzeige(AInnen);
      b->SetERPRecht(AFeld.Recht);
      ERPSetzeTagText(b, bildModul);
      b->SetMitUnterschrift(AFeld.Optionen.contains(u"unterschrift", Qt::CaseInsensitive));
      fuellen(b);
      BildanzeigeEinrichten(b);
    }
  } else if (Gleich(typ, u"verknuepfungen")) {
    auto *v = new TKivERPVerknuepfungen(AInnen);
    v->SetERPFeld(AKey);
    v->SetERPRecht(AFeld.Recht);
    if (v->Grid() != nullptr) {
      v->Grid()->SetERPFeld(AKey);
      v->Grid()->SetERPSpaltenformate(AFeld.Optionen);
      if (AFeld.Schriftgroesse > 0)
        v->Grid()->SetERPSchriftgroesse(AFeld.Schriftgroesse);
      ERPSetzeTagText(v->Grid(), AFeld.GridSpalten);
    }
    v->SetZielmodul(AFeld.GridModul);
    v->SetRolle(AFeld.Rolle);
    // Linking needs an editable mask and field, a saved record to link from, a target module to
    // link to, and the right for it. Any one of them missing makes the list read-only.
    v->SetBearbeitbar(FBearbeitbar && hatId && !AFeld.NurLesen && !AFeld.GridModul.isEmpty() &&
                      ERPHatRecht(AFeld.Recht));
    // A missing target module is reported first, since saving the record would not help in that
    // case.
    if (AFeld.GridModul.isEmpty())
      v->SetHinweis(ERPText("Kein Zielmodul gewählt (Designer: TargetModule)."));
    else if (!hatId)
      v->SetHinweis(ERPText("Bitte den Datensatz zuerst speichern, danach lassen sich Datensätze verknüpfen."));
    fuellen(v);
    VerknuepfungenEinrichten(v);
  } else if (Gleich(typ, u"grid")) {
    // Grid and buttons share this widget as parent. The buttons are created after the grid and
    // therefore lie above it, where GridKnoepfeAusrichten places them.
    auto *lay = new QWidget(AInnen);
    lay->setObjectName(QStringLiteral("GridLayout"));
    SetAlign(lay, TAlignLayout::Client, QMarginsF(-2, 0, 0, 0));
    auto *g = new TKivERPGrid(lay);
    g->SetERPFeld(AKey);
    g->SetERPSpaltenformate(AFeld.Optionen);
    g->SetERPRecht(AFeld.Recht);
    if (AFeld.Schriftgroesse > 0)
      g->SetERPSchriftgroesse(AFeld.Schriftgroesse);
    gridOptionen(g);
    ERPSetzeTagText(g, AFeld.GridSpalten);
    fuellen(g);
    auto knopf = [&](const QString &AText, const QString &AHinweis) {
      auto *k = new QPushButton(AText, lay);
      k->setFixedSize(26, 22);
      k->setToolTip(AHinweis);
      k->setCursor(Qt::PointingHandCursor);
      // The buttons take no focus, so a click on them does not pull the keyboard away from the
      // field being edited.
      k->setFocusPolicy(Qt::NoFocus);
      ERPSetzeTagObjekt(k, g);
      return k;
    };
    auto *spalten = knopf(QStringLiteral("☰"), ERPText("Spalten der Tabelle anpassen"));
    spalten->setObjectName(QStringLiteral("GridSpaltenKnopf"));
    // Module, parent field and columns are packed into the tag with bars between them, so the
    // click handler needs nothing but the button; the grid itself is its tag object.
    ERPSetzeTagText(spalten, AFeld.GridModul + u'|' + AFeld.GridParentFeld + u'|' + AFeld.GridSpalten);
    spalten->setEnabled(bool(ERPDetailSpaltenAuswahl) && !AFeld.GridModul.isEmpty());
    auto *neu = knopf(QStringLiteral("+"), ERPText("Neu anlegen"));
    neu->setObjectName(QStringLiteral("GridNeuKnopf"));
    // Adding a row needs the dialog hook, an editable mask and field, a module, and a saved record
    // the new row can belong to. For a read-only field the button is hidden as well, not just
    // disabled.
    neu->setEnabled(bool(ERPDatensatzDialogOeffner) && FBearbeitbar && !AFeld.GridModul.isEmpty() && hatId &&
                    !AFeld.NurLesen);
    neu->setVisible(!AFeld.NurLesen);
    connect(spalten, &QPushButton::clicked, this, [this, spalten] { GridSpaltenWaehlen(spalten); });
    connect(neu, &QPushButton::clicked, this, [this, neu] { GridNeuKlick(neu); });
    // Double click and header click refill the grid: they run after the grid's own signal has
    // returned, and only while the grid still exists.
    if (!AFeld.NurLesen)
      connect(g, &QAbstractItemView::doubleClicked, g,
              [this, g] { QTimer::singleShot(0, g, [this, g] { GridDoppelklick(g); }); });
    g->OnKopfKlick = [this, g](QObject *, int ASpalte) {
      QTimer::singleShot(0, g, [this, g, ASpalte] { GridKopfKlick(g, ASpalte); });
    };
    // The buttons are placed by hand and not docked, so they have to follow each change of the
    // grid's size. The filter belongs to the grid and ends with it.
    g->installEventFilter(new TFunktionsFilter(g, QEvent::Resize, [this, g] { GridKnoepfeAusrichten(g); }));
    GridKnoepfeAusrichten(g);
    // The grid is queued here with what it needs for loading, not filled at once. InhaltLeeren can
    // thus drop the order if the mask is rebuilt before its turn comes.
    GridAuftragEinreihen(g, AFeld.GridModul, AFeld.GridParentFeld, AFeld.GridSpalten);
  }
}

