// The previews of the objects on the design surface: light rectangles and plain texts, never the
// real mask controls. A preview shows the object's frame and fill, its caption, a placeholder
// hinting at the kind of input, and for some kinds a sketch of the content.
#include "designer/uDetailDesign.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPSektionsRegeln.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/DeferredDelete.h"
#include "core/uERPSprache.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace {
// Opaque ARGB. Besides the default frame it also fills line objects and draws the dashed margin
// frame, so a change here recolours all three.
constexpr QRgb kVorschauRand = 0xFF8AA1B8;
// Bound in pixels for positions, sizes and margins. Values are cut to it before they are cast to
// int, because a cast of a float that int can't hold is undefined.
constexpr qreal kVorschauGrenze = 20000;
// Name of the dynamic property that VorschauKind writes and VorschauTag reads. The tag is the only
// thing that tells the otherwise equal child rectangles apart.
const char *const kVorschauTag = "kivTag";

bool VorschauGleich(const QString &A, const char *B) { return CompareText(A, QLatin1String(B)) == 0; }

// An object without the property gives an empty string, which matches none of the tags compared
// here.
QString VorschauTag(const QObject *AObjekt) { return AObjekt->property(kVorschauTag).toString(); }

// Children only draw; the surface hit-tests by bounds.
template <typename T> T *VorschauKind(QWidget *AEltern, const QString &ATag = QString()) {
  // The parent owns the new child, so nothing here deletes one by hand except the side label and
  // the section menu's rows.
  auto *K = new T(AEltern);
  K->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  if (!ATag.isEmpty())
    K->setProperty(kVorschauTag, ATag);
  return K;
}

// Returns an empty 12 pixel label. ObjektErzeugen leaves most texts blank, and VorschauFuellen
// sets them afterwards.
QLabel *VorschauText(QWidget *AEltern) {
  auto *L = VorschauKind<QLabel>(AEltern);
  // Captions and option texts come from stored designs: shown as they are, never as markup.
  L->setTextFormat(Qt::PlainText);
  L->setWordWrap(false);
  L->setFont(AliasedFont(DefaultUiFontFamily(), 12));
  return L;
}

// Looks at direct children only and returns the first one tagged "inner". Lines, tab controls and
// header bars get no such child, so callers must cope with null.
TKivERPRechteck *VorschauInnen(QWidget *AControl) {
  for (QObject *K : AControl->children())
    if (auto *R = dynamic_cast<TKivERPRechteck *>(K); R && CompareText(VorschauTag(R), QStringLiteral("inner")) == 0)
      return R;
  return nullptr;
}

// Default fill by kind; a kind not named here gets the light grey at the end. VorschauFuellen
// overrides it for header, line, group box and tabs, and a stored background colour beats both.
QRgb VorschauFuellung(const QString &AArt) {
  if (VorschauGleich(AArt, "sektionsmenu"))
    return 0xFFEFF3F8;
  if (VorschauGleich(AArt, "checkbox"))
    return 0xFFF2F6FB;
  if (VorschauGleich(AArt, "bild"))
    return 0xFFE9E9E9;
  if (VorschauGleich(AArt, "label"))
    return 0xFFFFFFF0;
  return 0xFFF7F7F7;
}

// With AMin 0, 50000 becomes 20000 and -5 becomes 0. Infinity also ends at AMin, not at the upper
// bound. AMin must not exceed kVorschauGrenze, since std::clamp requires ordered bounds.
qreal VorschauKlemmen(qreal AWert, qreal AMin)
{
  // Values that are no numbers count as the lower bound.
  return std::isfinite(AWert) ? std::clamp(AWert, AMin, kVorschauGrenze) : AMin;
}

// Takes the sides in the order left, top, right, bottom, as QMarginsF does. Negative margins are
// kept down to the negative bound.
QMarginsF VorschauRaender(float L, float T, float R, float B)
{
  return QMarginsF(VorschauKlemmen(L, -kVorschauGrenze), VorschauKlemmen(T, -kVorschauGrenze),
                   VorschauKlemmen(R, -kVorschauGrenze), VorschauKlemmen(B, -kVorschauGrenze));
}

// "bottom" or "unten" in any case.
bool VorschauBodenwort(const QString &A)
{
  return CompareText(A, QStringLiteral("bottom")) == 0 || CompareText(A, QStringLiteral("unten")) == 0;
}

// Padding doesn't count, and neither does a negative margin: the dashed frame is meant for a
// margin area that takes up room.
bool VorschauMitRand(const TERPFieldLayout &L) { return L.MarL > 0 || L.MarT > 0 || L.MarR > 0 || L.MarB > 0; }

// False means the text gave no colour. Callers read AFarbe only after a true result and otherwise
// fall back to a default of their own.
bool VorschauFarbe(const QString &AText, QRgb &AFarbe) { return FarbeAusHex(AText.trimmed(), AFarbe); }

// Font sizes are pixel sizes; a stored size beyond reason is cut to what a screen can show.
int VorschauPixel(qreal AGroesse) { return int(std::lround(std::clamp<qreal>(AGroesse, 1, 400))); }

// Starting font for VorschauSchrift, which then lays the object's own font fields over it.
QFont VorschauGrundschrift(qreal APixel = 12, bool AFett = false)
{
  QFont F = AliasedFont(DefaultUiFontFamily(), APixel);
  F.setBold(AFett);
  return F;
}

// The font of a text from the object's font fields: its family through the alias table, its
// size in pixels, and the four style flags set or cleared. A header bar stays bold by default.
QFont VorschauSchrift(const TERPFieldLayout &L, const QFont &ABasis, bool AFettVorgabe = false)
{
  QFont F = ABasis;
  // A stored size counts only when it is finite and above zero; otherwise the base font's size is
  // taken. QFont reports -1 as pixel size when it was set in points, hence the last fallback of
  // 12.
  const qreal Pixel = L.Schriftgroesse > 0 && std::isfinite(L.Schriftgroesse) ? qreal(VorschauPixel(L.Schriftgroesse))
                                                                             : qreal(ABasis.pixelSize() > 0 ? ABasis.pixelSize() : 12);
  const QString Name = L.Schriftname.trimmed();
  // A named family replaces the whole font, so the size has to be passed along. Without a name the
  // base family stays and only the size changes.
  if (!Name.isEmpty())
    F = AliasedFont(Name, Pixel);
  else
    F.setPixelSize(int(Pixel));
  // The styles are assigned in both directions, so a style switched off in the inspector also
  // disappears from the preview. With AFettVorgabe set, L.Fett = false can't remove the bold.
  F.setBold(L.Fett || AFettVorgabe);
  F.setItalic(L.Kursiv);
  F.setUnderline(L.Unterstrichen);
  F.setStrikeOut(L.Durchgestrichen);
  return F;
}

void VorschauTextfarbe(QLabel *T, QRgb AFarbe)
{
  // Changes a copy of the label's palette and only the WindowText role, which is the one QLabel
  // draws its text with.
  QPalette P = T->palette();
  P.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  T->setPalette(P);
}

// A header bar's text starts from 16 pixels bold, every other text from 12 pixels.
void VorschauSchriftSetzen(QLabel *T, const TERPFieldLayout &L, bool AKopf = false)
{
  T->setFont(VorschauSchrift(L, AKopf ? VorschauGrundschrift(16, true) : VorschauGrundschrift(12), AKopf));
  QRgb Farbe = 0;
  VorschauTextfarbe(T, VorschauFarbe(L.Schriftfarbe, Farbe) ? Farbe : ERPThemePalette().Text);
}

// Accepts the English and the German word in any case; all other values, the empty one included,
// mean left. The result is only the horizontal part, and callers add the vertical flag.
Qt::Alignment VorschauWaagrecht(const QString &AAusrichtung)
{
  if (CompareText(AAusrichtung, QStringLiteral("center")) == 0 || CompareText(AAusrichtung, QStringLiteral("zentriert")) == 0)
    return Qt::AlignHCenter;
  if (CompareText(AAusrichtung, QStringLiteral("right")) == 0 || CompareText(AAusrichtung, QStringLiteral("rechts")) == 0)
    return Qt::AlignRight;
  return Qt::AlignLeft;
}

// Keeps a lookup's side label beside its preview. The label lies on the canvas next to the
// surface rather than inside the preview, whose bounds would clip it, and it is not a child of
// the surface, which would take it for an object of its own. It follows every move, resize,
// showing and hiding of the preview and goes with it.
class TVorschauNebenFolger : public QObject {
public:
  // The preview is the QObject parent, so the follower dies with it and needs no owner elsewhere.
  // Both widgets are held in QPointers because the canvas may delete the label first.
  TVorschauNebenFolger(QWidget *AVorschau, QWidget *ANeben) : QObject(AVorschau), FVorschau(AVorschau), FNeben(ANeben)
  {
    // VorschauFolger finds the follower by this name. If the two differed, each refresh would
    // create another follower and another label.
    setObjectName(QStringLiteral("kivNebenFolger"));
    AVorschau->installEventFilter(this);
  }
  // The label's parent is the canvas, so it would outlive the preview without this. If the canvas
  // already deleted it, the QPointer is null and delete does nothing.
  ~TVorschauNebenFolger() override { delete FNeben.data(); }

  QWidget *Neben() const { return FNeben.data(); }
  // Stores the values and applies them at once. Switching off only hides the label, so a later
  // call with AAktiv true uses the same widget again.
  void Setzen(bool AAktiv, int AAbstand, int ABreite)
  {
    FAktiv = AAktiv;
    FAbstand = AAbstand;
    FBreite = ABreite;
    Folgen();
  }
  void Folgen()
  {
    if (!FNeben || !FVorschau)
      return;
    QWidget *Ziel = FNeben->parentWidget();
    // isHidden reports only an explicit hide, so a preview in a window that isn't shown yet still
    // gets its label placed. The ancestor test is needed because mapTo works only towards a parent
    // of the preview; after a move to another parent the label is hidden instead.
    const bool Sichtbar = FAktiv && !FVorschau->isHidden() && Ziel && (Ziel == FVorschau || Ziel->isAncestorOf(FVorschau));
    if (!Sichtbar) {
      FNeben->hide();
      return;
    }
    const QPoint O = Ziel == FVorschau ? QPoint() : FVorschau->mapTo(Ziel, QPoint());
    // Example: a preview at (100, 50) of size 220 x 26 with distance 4 and width 80 puts the label
    // at (324, 50) with size 80 x 26. The height always follows the preview.
    FNeben->setGeometry(O.x() + FVorschau->width() + FAbstand, O.y(), FBreite, FVorschau->height());
    FNeben->show();
    // The label is a sibling of the surface or lies among the preview's own children, and either
    // could cover it.
    FNeben->raise();
  }

protected:
  bool eventFilter(QObject *, QEvent *AEvent) override
  {
    switch (AEvent->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
      Folgen();
      break;
    default:
      break;
    }
    // The filter only watches; returning true would keep the preview from handling its own move,
    // resize and show events.
    return false;
  }

private:
  QPointer<QWidget> FVorschau;
  QPointer<QWidget> FNeben;
  // Until the first Setzen the follower keeps its label hidden, whatever the preview does.
  bool FAktiv = false;
  int FAbstand = 0;
  int FBreite = 24;
};

// Searches direct children only, so a follower belonging to a nested preview isn't mistaken for
// this one. Null when the control never had a side label.
TVorschauNebenFolger *VorschauFolger(QWidget *AControl)
{
  return AControl ? dynamic_cast<TVorschauNebenFolger *>(AControl->findChild<QObject *>(QStringLiteral("kivNebenFolger"),
                                                                                      Qt::FindDirectChildrenOnly))
                  : nullptr;
}
} // namespace

QWidget *TfrmDetailDesign::InhaltsRechteck(QWidget *AControl) { return AControl ? VorschauInnen(AControl) : nullptr; }

// A label that was switched off is still returned, though hidden; null means none was created or
// it is already gone.
QWidget *TfrmDetailDesign::LookupNebenfeldVon(QWidget *AControl)
{
  TVorschauNebenFolger *F = VorschauFolger(AControl);
  return F ? F->Neben() : nullptr;
}

// Decides between two child structures: caption plus input box for these kinds, a single text for
// the others. ObjektErzeugen builds the structure and VorschauFuellen fills it by the same test,
// so a kind added here changes both.
bool TfrmDetailDesign::IstEingabeArt(const QString &AArt) {
  for (const char *A : {"edit", "memo", "checkbox", "lookup", "combo", "date", "telefon", "gtin", "ustid",
                        "stuecklistenart", "bezugsfeld"})
    if (VorschauGleich(AArt, A))
      return true;
  return false;
}

// The object's own caption comes first, then the caption of the column whose key equals the field
// in any case, then the field name. A matching column ends the search even if its caption is
// empty.
QString TfrmDetailDesign::ObjektBeschriftung(const TERPFieldLayout &ALayout) const {
  if (!ALayout.Caption.isEmpty())
    return ALayout.Caption;
  for (const TERPColumnDef &C : FDef.Columns)
    if (CompareText(C.Key, ALayout.Feld) == 0)
      return C.Caption;
  return ALayout.Feld;
}

// One-line description of an object, also used as the preview text for kinds without a sketch. An
// edit captioned "Name" gives "Name  [edit]".
QString TfrmDetailDesign::ObjektTitel(const TERPFieldLayout &ALayout) const {
  if (VorschauGleich(ALayout.ControlType, "sektionsmenu"))
    return FSektionen.isEmpty() ? QStringLiteral("Section menu  [navigation]")
                                : QStringLiteral("Section menu:  ") + FSektionen.join(QStringLiteral(" | "));
  // QString::replace changes its object in place, so it works on a copy of the options.
  if (VorschauGleich(ALayout.ControlType, "kopfzeile"))
    return QStringLiteral("Header:  ") + QString(ALayout.Optionen).replace(QLatin1Char('|'), QStringLiteral("  |  ")) +
           QStringLiteral("  [kopfzeile]");
  QString T = ObjektBeschriftung(ALayout);
  if (T.isEmpty())
    T = ERPText("(ohne Beschriftung)");
  // Example: a grid captioned "Preise" with module "artikel" and role "haupt" gives "Preise
  // [grid: artikel / haupt]". Without a module the plain form below is used.
  if ((VorschauGleich(ALayout.ControlType, "grid") || VorschauGleich(ALayout.ControlType, "verknuepfungen")) &&
      !ALayout.GridModul.isEmpty())
    return T + QStringLiteral("  [") + ALayout.ControlType + QStringLiteral(": ") + ALayout.GridModul +
           (ALayout.Rolle.isEmpty() ? QString() : QStringLiteral(" / ") + ALayout.Rolle) + QLatin1Char(']');
  return T + QStringLiteral("  [") + ALayout.ControlType + QLatin1Char(']');
}

// Text for the white input box, with ASCII marks in place of arrows and buttons. Kinds without a
// case of their own, such as edit and memo, show just the field name.
QString TfrmDetailDesign::Platzhaltertext(const TERPFieldLayout &ALayout) const {
  const QString &F = ALayout.Feld;
  const QString &A = ALayout.ControlType;
  if (VorschauGleich(A, "lookup"))
    return F + QStringLiteral("        \\/      [...]");
  if (VorschauGleich(A, "combo"))
    return F + QStringLiteral("        \\/");
  if (VorschauGleich(A, "bezugsfeld"))
    return F + QStringLiteral("   (") + ERPText("Anzeige aus dem Bezug, nur lesen") + QLatin1Char(')');
  if (VorschauGleich(A, "gtin"))
    return F + QStringLiteral("   4006381333931  [...]");
  if (VorschauGleich(A, "ustid"))
    return F + QStringLiteral("   DE123456789  [...]");
  if (VorschauGleich(A, "stuecklistenart"))
    return F + QStringLiteral("   ") + ERPText("Handel") + QStringLiteral("        \\/");
  if (VorschauGleich(A, "date"))
    return F + QStringLiteral("   dd.mm.yyyy  [v]");
  if (VorschauGleich(A, "telefon"))
    return F + QStringLiteral("   +49 (30) 1234567");
  // With "textrechts" the caption stands behind the box mark. VorschauFuellen hides the left
  // caption under the same condition, so it doesn't appear twice.
  if (VorschauGleich(A, "checkbox"))
    return VorschauGleich(ALayout.Optionen, "textrechts") ? QStringLiteral("[ ]  ") + ObjektBeschriftung(ALayout)
                                                          : QStringLiteral("[ ]");
  return F;
}

QStringList TfrmDetailDesign::SchriftFamilien() {
  QStringList R;
  QSet<QString> Gesehen;
  for (const QString &F : QFontDatabase::families()) {
    // On Windows a leading @ marks the variant of a family for vertical text. The lower-case set
    // merges names that differ only in case, and the first spelling met is kept.
    if (F.isEmpty() || F.startsWith(QLatin1Char('@')) || Gesehen.contains(F.toLower()))
      continue;
    Gesehen.insert(F.toLower());
    R << F;
  }
  std::sort(R.begin(), R.end(), [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
  return R;
}

// Builds the frame and the children for the kind, hands the preview to the surface, places and
// docks it, and fills in texts and colours last. The child structure is settled here;
// VorschauFuellen later only updates it, apart from section menus and tabs.
QWidget *TfrmDetailDesign::ObjektErzeugen(const TERPFieldLayout &ALayout) {
  // A refers into this copy, so the kind stays readable even if the caller's object changes during
  // the calls into the surface.
  TERPFieldLayout L = ALayout;
  auto *V = new TKivERPRechteck(FSurface);
  V->SetRand(kVorschauRand);
  V->SetRandBreite(1);
  const QString &A = L.ControlType;
  const bool Menue = VorschauGleich(A, "sektionsmenu");
  const bool Kopf = VorschauGleich(A, "kopfzeile");
  // Section menu and header keep X and Y at 0, whatever position is stored, because docking places
  // them.
  qreal X = 0, Y = 0, W = 0, H = 0;
  if (Menue) {
    W = L.W > 0 ? L.W : 150;
    H = L.H > 0 ? L.H : 320;
  } else if (Kopf) {
    W = L.W > 0 ? L.W : 220;
    // A header lower than 24 pixels gets the default height: 20 becomes 48, while 24 stays 24.
    H = L.H < 24 ? 48 : L.H;
  } else {
    // Stored positions leave out FContentOffset, the surface's coordinates include it: a stored 10
    // with an offset of 150 lands at 160.
    X = VorschauKlemmen(L.X, -kVorschauGrenze) + FContentOffset.x();
    Y = VorschauKlemmen(L.Y, -kVorschauGrenze) + FContentOffset.y();
    W = L.W > 0 ? L.W : 220;
    H = L.H > 0 ? L.H : 26;
  }
  // Runs after the defaults, since an infinite size passes the test for greater than zero and only
  // becomes 0 here.
  W = VorschauKlemmen(W, 0);
  H = VorschauKlemmen(H, 0);
  V->SetFuellung(VorschauFuellung(A));
  if (VorschauGleich(A, "line")) {
    V->SetFuellung(kVorschauRand);
    V->SetRand(0);
  } else if (VorschauGleich(A, "groupbox")) {
    // The outer rectangle of a group box stays transparent and the inner one draws the frame. The
    // title hangs on the outer one, which is why VorschauFuellen has to look for labels in both
    // places.
    V->SetFuellung(0);
    V->SetRand(0);
    auto *I = VorschauKind<TKivERPRechteck>(V, QStringLiteral("inner"));
    I->SetFuellung(0);
    I->SetRand(0xFF6E86A0);
    SetAlign(I, TAlignLayout::Client);
    QLabel *T = VorschauText(V);
    // Leaves 8 pixels on both sides; a box narrower than 16 gets a width of 0 rather than a
    // negative one.
    T->setGeometry(8, 2, std::max(0, int(W) - 16), 20);
  } else if (VorschauGleich(A, "tabs")) {
    V->SetFuellung(0);
    V->SetRand(0);
  } else if (Kopf) {
    V->SetFuellung(0xFFE6EDF5);
    V->SetRand(0xFFB8C4D2);
    QLabel *T = VorschauText(V);
    SetAlign(T, TAlignLayout::Client, QMarginsF(16, 0, 0, 0));
    T->setFont(VorschauGrundschrift(16, true));
  } else if (!Menue) {
    // The remaining kinds get an inner rectangle that fills the outer one. It starts without frame
    // and fill and later takes the margins and padding.
    auto *I = VorschauKind<TKivERPRechteck>(V, QStringLiteral("inner"));
    I->SetFuellung(0);
    I->SetRand(0);
    SetAlign(I, TAlignLayout::Client);
    QLabel *T = VorschauText(I);
    if (IstEingabeArt(A)) {
      // A left-docked label keeps its own width, so the width is set first; the box takes what
      // remains. VorschauFuellen replaces the 150 when the object stores a label width.
      T->resize(150, T->height());
      SetAlign(T, TAlignLayout::Left, QMarginsF(0, 0, 8, 0));
      T->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      auto *Box = VorschauKind<TKivERPRechteck>(I);
      Box->SetFuellung(0xFFFFFFFF);
      Box->SetRand(0xFFB0B8C4);
      SetAlign(Box, TAlignLayout::Client);
      // This label is a child of the box, not of the inner rectangle. So the search among the
      // inner rectangle's direct children finds the caption alone.
      QLabel *BT = VorschauText(Box);
      SetAlign(BT, TAlignLayout::Client, QMarginsF(6, 0, 0, 0));
      VorschauTextfarbe(BT, 0xFF8A8A8A);
    } else {
      SetAlign(T, TAlignLayout::Client, QMarginsF(8, 0, 0, 0));
    }
  }
  FSurface->AddDesignControl(V, X, Y);
  TKivERPDesignSurface::SetControlBounds(V, QRectF(X, Y, W, H));
  V->show();
  // A header bar docks at the top unless it is anchored at the bottom; the others follow their
  // anchoring, and lines and tab controls get no content here.
  if (Kopf)
    AusrichtungAnwenden(V, VorschauBodenwort(L.Verankerung) ? QStringLiteral("bottom") : QStringLiteral("top"));
  else
    VerankerungAnwenden(V, L);
  if (Align(V) != TAlignLayout::None)
    Realign(FSurface);
  // Must come after bounds and docking, because the section menu derives its row width from the
  // control's current width.
  VorschauFuellen(V, L);
  return V;
}

// Does nothing for null or for a control without an item.
void TfrmDetailDesign::VorschauAktualisieren(QWidget *AControl) {
  if (const TERPFieldLayout *L = AControl ? ItemVon(AControl) : nullptr)
    VorschauFuellen(AControl, *L);
}

// Sets each property anew from the layout, so it can run any number of times on the same preview.
// Callers may pass any control; one that isn't a TKivERPRechteck is left alone.
void TfrmDetailDesign::VorschauFuellen(QWidget *AControl, const TERPFieldLayout &L) {
  auto *V = dynamic_cast<TKivERPRechteck *>(AControl);
  if (!V)
    return;
  const QString &A = L.ControlType;
  const bool Menue = VorschauGleich(A, "sektionsmenu");
  const bool Kopf = VorschauGleich(A, "kopfzeile");
  const bool Linie = VorschauGleich(A, "line");
  const bool Gruppe = VorschauGleich(A, "groupbox");
  const bool Reiter = VorschauGleich(A, "tabs");

  // Frame and fill of the object itself.
  QRgb Farbe = 0;
  QRgb Fuellung = Kopf ? 0xFFE6EDF5 : Linie ? kVorschauRand : (Gruppe || Reiter) ? 0 : VorschauFuellung(A);
  if (VorschauFarbe(L.Hintergrundfarbe, Farbe))
    Fuellung = Farbe;
  V->SetFuellung(Fuellung);
  QRgb Rand = L.Rahmen ? 0xFF303030 : Kopf ? 0xFFB8C4D2 : kVorschauRand;
  // A frame without a stored width is drawn 1.5 wide here, on the outer rectangle, but 1 wide on
  // the inner one below.
  const qreal RandBreite = L.Rahmen ? (L.RahmenBreite > 0 ? VorschauKlemmen(L.RahmenBreite, 0) : 1.5) : 1;
  TSides Seiten = kAlleSeiten;
  // The stored sides and frame colour apply to menu and header even with Rahmen off; other kinds
  // need the flag. When no side is chosen, the frame colour becomes transparent.
  if (Menue || Kopf || L.Rahmen) {
    Seiten = RahmenSeitenVon(L);
    if (VorschauFarbe(L.Rahmenfarbe, Farbe))
      Rand = Farbe;
    if (!Seiten)
      Rand = 0;
  } else if (Linie || Gruppe || Reiter) {
    Rand = 0;
  }
  V->SetRand(Rand);
  V->SetRandBreite(std::min<qreal>(RandBreite, 100));
  V->SetRandSeiten(Seiten);
  // Clears the dashes of an earlier fill; they return below if the object still has a margin.
  V->SetGestrichelt(false);

  if (Menue) {
    SektionsmenuVorschau(V, L);
    return;
  }
  if (Reiter) {
    ReiterKopfAufbauen(V, L);
    return;
  }
  if (Linie)
    return;

  // Margins and padding show on the inner rectangle; a dashed outer frame marks the margin area.
  auto *I = VorschauInnen(V);
  // The margin moves the inner rectangle within the outer one, while the padding moves the
  // children within the inner one.
  if (I) {
    SetAlign(I, TAlignLayout::Client, VorschauRaender(L.MarL, L.MarT, L.MarR, L.MarB));
    SetPadding(I, VorschauRaender(L.PadL, L.PadT, L.PadR, L.PadB));
    const bool MitRand = VorschauMitRand(L);
    I->SetGestrichelt(false);
    if (L.Rahmen) {
      const TSides S = RahmenSeitenVon(L);
      I->SetRand(!S ? 0 : VorschauFarbe(L.Rahmenfarbe, Farbe) ? Farbe : 0xFF303030);
      I->SetRandBreite(L.RahmenBreite > 0 ? std::min<qreal>(VorschauKlemmen(L.RahmenBreite, 0), 100) : 1);
      I->SetRandSeiten(S);
    } else {
      I->SetRand(Gruppe ? 0xFF6E86A0 : MitRand ? 0xFFB8C4D2 : 0);
      I->SetRandBreite(1);
      I->SetRandSeiten(kAlleSeiten);
    }
    I->SetFuellung(VorschauFarbe(L.Hintergrundfarbe, Farbe) ? Farbe : 0);
    V->SetGestrichelt(MitRand);
    if (Gruppe)
      V->SetRand(0);
  }
  // Where the labels hang: on the inner rectangle normally, on the outer one for group boxes and
  // for kinds without an inner rectangle.
  QWidget *Ort = I;
  if (!Ort || Ort->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).isEmpty())
    Ort = V;
  if (IstEingabeArt(A)) {
    const QList<QLabel *> Texte = Ort->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    if (!Texte.isEmpty()) {
      QLabel *T = Texte.first();
      T->setText(ObjektBeschriftung(L));
      // The label gets width 0 and is hidden as well, so that no reserved width remains to the
      // left of the box.
      const bool Ohne = L.OhneLabel || (VorschauGleich(A, "checkbox") && VorschauGleich(L.Optionen, "textrechts"));
      T->resize(Ohne ? 0 : (L.LabelBreite > 0 ? int(VorschauKlemmen(L.LabelBreite, 0)) : 150), T->height());
      T->setVisible(!Ohne);
      T->setAlignment(Qt::AlignRight | (VorschauGleich(A, "memo") ? Qt::AlignTop : Qt::AlignVCenter));
      VorschauSchriftSetzen(T, L);
    }
    for (QObject *K : Ort->children()) {
      auto *Box = dynamic_cast<TKivERPRechteck *>(K);
      if (!Box)
        continue;
      // The side label's rectangle can lie inside the preview when there is no canvas. Without
      // this check its text would be overwritten with the placeholder.
      const QString Tag = VorschauTag(Box);
      if (CompareText(Tag, QStringLiteral("inner")) == 0 || CompareText(Tag, QStringLiteral("lkneben")) == 0 ||
          CompareText(Tag, QStringLiteral("lkdrop")) == 0)
        continue;
      for (QLabel *BT : Box->findChildren<QLabel *>()) {
        BT->setText(Platzhaltertext(L));
        BT->setAlignment(VorschauWaagrecht(L.Ausrichtung) | Qt::AlignVCenter);
      }
    }
    // The box only takes up the changed label width once the children are laid out again.
    Realign(Ort);
    // Comes last because the side label copies font and colour from the caption label set above.
    LookupNebenfeld(V, L);
    return;
  }
  const QList<QLabel *> Texte = Ort->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
  QLabel *T = Texte.isEmpty() ? nullptr : Texte.first();
  // Lookups have already returned, so for the remaining kinds this call can only switch off a side
  // label that is still there.
  if (!T) {
    LookupNebenfeld(V, L);
    return;
  }
  const auto Klammer = [](const QString &AText) { return QLatin1Char('[') + AText + QLatin1Char(']'); };
  const QString Modul = L.GridModul.isEmpty() ? ERPText("(kein Modul)") : L.GridModul;
  QString Text;
  // True places the text at the top with a gap of 4 pixels, false centres it vertically.
  bool Oben = true;
  if (VorschauGleich(A, "ticketdashboard")) {
    Text = Klammer(ERPText("Ticket-Dashboard: 3 Kacheln (Status, Bearbeiter, Fälligkeit) + Verlauf als Chat"));
    Oben = false;
  } else if (VorschauGleich(A, "stueckliste"))
    Text = Klammer(ERPText("Stückliste aufgelöst: alle Ebenen des Artikels (Pos., Ebene, Komponente, Menge, Preis)"));
  else if (VorschauGleich(A, "positionen"))
    Text = Klammer(ERPTextFmt("Positionen: %s - Artikelsuche (%s), Erfassung, Positionsart, Tabelle, Summen/MwSt",
                              {Modul, L.LookupModul.isEmpty() ? QStringLiteral("artikel") : L.LookupModul}));
  else if (VorschauGleich(A, "belegausgabe"))
    Text = Klammer(ERPTextFmt("Belegausgabe (%s): je Belegart Versandformat (Druck, PDF, ZUGFeRD, XRechnung, ebInterface) "
                              "und E-Mail-Adresse",
                              {L.Feld.isEmpty() ? QStringLiteral("doc_output") : L.Feld}));
  else if (VorschauGleich(A, "bildanzeige")) {
    Text = Klammer(ERPText("Bildanzeige: Standardbild, bei mehreren Bildern Pfeile zum Blättern"));
    Oben = false;
  } else if (VorschauGleich(A, "bilder"))
    Text = Klammer(ERPText("Bilder: Werkzeugleiste, große Vorschau, Leiste mit Vorschaukacheln - das erste Bild ist das "
                           "Standardbild"));
  else if (VorschauGleich(A, "verknuepfungen"))
    Text = Klammer(ERPTextFmt("Verknüpfungen: %s%s - Hinzufügen, Entfernen, Reihenfolge, Öffnen (Tabelle ov_record_link)",
                              {L.GridModul.isEmpty() ? ERPText("(kein Zielmodul)") : L.GridModul,
                               L.Rolle.isEmpty() ? QString() : QStringLiteral(" [") + L.Rolle + QLatin1Char(']')}));
  else if (VorschauGleich(A, "grid")) {
    // Column names are separated by "|": "a|b|c" counts as 3. An empty part counts too.
    if (!L.GridSpalten.trimmed().isEmpty())
      Text = Klammer(ERPTextFmt("Tabelle: %s (%d Spalten)", {Modul, int(L.GridSpalten.split(QLatin1Char('|')).size())}));
    else
      Text = Klammer(ERPTextFmt("Tabelle: %s (alle Spalten)", {Modul}));
  } else {
    Text = ObjektTitel(L);
    Oben = false;
  }
  T->setText(Text);
  // The title of a group box isn't docked; it keeps the geometry given to it in ObjektErzeugen.
  const bool Client = Align(T) == TAlignLayout::Client;
  if (Client && !I) {
    // Without an inner rectangle the text itself keeps the margins and padding; a header bar
    // keeps its wider left margin.
    const QMarginsF M = VorschauRaender(L.MarL, L.MarT, L.MarR, L.MarB);
    const QMarginsF P = VorschauRaender(L.PadL, L.PadT, L.PadR, L.PadB);
    // Example: a header with left padding 4 and left margin 10 starts its text at 4 + 16 + 10 =
    // 30.
    SetAlign(T, TAlignLayout::Client,
             QMarginsF(P.left() + (Kopf ? 16 : 8) + M.left(), P.top() + M.top(), P.right() + M.right(), P.bottom() + M.bottom()));
  } else if (Client) {
    SetAlign(T, TAlignLayout::Client, QMarginsF(8, Oben ? 4 : 0, 0, 0));
  }
  VorschauSchriftSetzen(T, L, Kopf);
  Qt::Alignment H = VorschauWaagrecht(L.Ausrichtung);
  // The picture display is centred regardless of the stored alignment.
  if (VorschauGleich(A, "bildanzeige"))
    H = Qt::AlignHCenter;
  T->setAlignment(H | (Oben ? Qt::AlignTop : Qt::AlignVCenter));
  if (Client)
    Realign(T->parentWidget());
  LookupNebenfeld(V, L);
}

// Creates the text beside a lookup on first need and reuses it afterwards. Font and colour start
// from the caption label, then the object's Lk fields go on top.
void TfrmDetailDesign::LookupNebenfeld(QWidget *AControl, const TERPFieldLayout &L) {
  for (QObject *K : AControl->children())
    if (auto *W = qobject_cast<QWidget *>(K); W && CompareText(VorschauTag(W), QStringLiteral("lkdrop")) == 0)
      W->hide();
  TVorschauNebenFolger *Folger = VorschauFolger(AControl);
  // Switching off keeps the follower and its label, so switching on again needs no new widgets.
  if (!VorschauGleich(L.ControlType, "lookup") || !L.LookupRechts) {
    if (Folger)
      Folger->Setzen(false, 0, 0);
    return;
  }
  if (!Folger) {
    // On the canvas beside the surface when there is one, else inside the preview itself.
    QWidget *Eltern = AControl->parentWidget() && AControl->parentWidget()->parentWidget()
                          ? AControl->parentWidget()->parentWidget()
                          : AControl;
    auto *Neu = VorschauKind<TKivERPRechteck>(Eltern, QStringLiteral("lkneben"));
    Neu->hide();
    VorschauText(Neu);
    // No variable needs to keep the follower, since it registers itself as a child of AControl.
    Folger = new TVorschauNebenFolger(AControl, Neu);
  }
  auto *Neben = static_cast<TKivERPRechteck *>(Folger->Neben());
  QLabel *T = Neben->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
  QWidget *Ort = VorschauInnen(AControl);
  QLabel *Vorbild = Ort ? Ort->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!Vorbild)
    Vorbild = AControl->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
  QFont F = Vorbild ? Vorbild->font() : T->font();
  if (Vorbild)
    T->setPalette(Vorbild->palette());
  // A family of its own builds a new font at the current size; bold and italic taken over from the
  // caption are lost with it.
  if (!L.LkSchriftname.trimmed().isEmpty())
    F = AliasedFont(L.LkSchriftname.trimmed(), F.pixelSize() > 0 ? F.pixelSize() : 12);
  if (L.LkSchriftgroesse > 0 && std::isfinite(L.LkSchriftgroesse))
    F.setPixelSize(VorschauPixel(L.LkSchriftgroesse));
  // These flags only add a style. A caption that is bold makes the side text bold even with LkFett
  // off, unless a family of its own was set.
  if (L.LkFett)
    F.setBold(true);
  if (L.LkKursiv)
    F.setItalic(true);
  T->setFont(F);
  QRgb Farbe = 0;
  if (VorschauFarbe(L.LkSchriftfarbe, Farbe))
    VorschauTextfarbe(T, Farbe);
  T->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  T->setWordWrap(false);
  T->setText(L.LookupAnzeige.isEmpty() ? ERPText("Bezeichnung") : L.LookupAnzeige);
  // The label's own background comes first, then that of the object; with neither it stays
  // transparent.
  if (VorschauFarbe(L.LkHintergrund, Farbe) || VorschauFarbe(L.Hintergrundfarbe, Farbe))
    Neben->SetFuellung(Farbe);
  else
    Neben->SetFuellung(0);
  const qreal Pad = L.LkRahmen ? 6 : 0;
  if (L.LkRahmen) {
    Neben->SetRand(VorschauFarbe(L.LkRahmenfarbe, Farbe) ? Farbe : ERPThemePalette().Rahmen);
    Neben->SetRandBreite(1);
  } else {
    Neben->SetRand(0);
  }
  SetPadding(Neben, QMarginsF(Pad, 0, Pad, 0));
  SetAlign(T, TAlignLayout::Client);
  // A stored width of at least 1 wins. Otherwise the text is measured: 50.3 pixels with a frame
  // give 51 + 2 * 6 + 6 = 69, and the result is never below 24.
  const qreal Breite = L.LkBreite >= 1 ? VorschauKlemmen(L.LkBreite, 1)
                                       : std::max<qreal>(24, std::ceil(QFontMetricsF(F).horizontalAdvance(T->text())) + 2 * Pad + 6);
  Folger->Setzen(true, int(VorschauKlemmen(L.LookupAbstand, 0)), int(std::min<qreal>(Breite, kVorschauGrenze)));
  // The text fills the label only after Setzen has given it its final size.
  Realign(Neben);
}

void TfrmDetailDesign::SektionsmenuVorschau(QWidget *AControl, const TERPFieldLayout &L) {
  for (QObject *K : AControl->children())
    if (auto *W = qobject_cast<QWidget *>(K)) {
      W->hide();
      W->setParent(nullptr);
      DeferredDelete(W);
    }
  const QMarginsF M = VorschauRaender(L.MarL, L.MarT, L.MarR, L.MarB);
  const QMarginsF P = VorschauRaender(L.PadL, L.PadT, L.PadR, L.PadB);
  // VorschauFuellen must have set frame and fill just before: they are copied to the inner
  // rectangle and then cleared on the outer one. A second run without it would copy the cleared
  // values.
  if (auto *V = dynamic_cast<TKivERPRechteck *>(AControl)) {
    // The inner rectangle takes over frame and fill; the outer one shows the margin area.
    auto *I = VorschauKind<TKivERPRechteck>(V, QStringLiteral("inner"));
    I->SetRand(V->Rand());
    I->SetRandBreite(V->RandBreite());
    I->SetRandSeiten(V->RandSeiten());
    I->SetFuellung(V->Fuellung());
    SetAlign(I, TAlignLayout::Client, M);
    I->show();
    V->SetFuellung(0);
    if (VorschauMitRand(L)) {
      V->SetRand(kVorschauRand);
      V->SetRandBreite(1);
      V->SetRandSeiten(kAlleSeiten);
      V->SetGestrichelt(true);
    } else {
      V->SetRand(0);
    }
    Realign(V);
  }
  const TSektionsTabelle Glyphen = SektionsTabelleAusJson(L.Glyph);
  // The object's own list, separated by "|", takes precedence; a blank one shows the designer's
  // sections.
  const QStringList Zeilen = L.Sektionen.trimmed().isEmpty() ? FSektionen : L.Sektionen.split(QLatin1Char('|'));
  const qreal Links = M.left() + P.left();
  // Example: a width of 150 with margins of 5 and padding of 3 on both sides leaves 134.
  const qreal Breite =
      VorschauKlemmen(std::max<qreal>(20, AControl->width() - M.left() - M.right() - P.left() - P.right()), 20);
  const qreal Oben = M.top() + P.top();
  // Title and rows are children of the outer control, not of the inner rectangle, so margin and
  // padding have to be added to their positions by hand.
  QLabel *Titel = VorschauText(AControl);
  Titel->setText(ERPText("Bereiche"));
  Titel->setFont(VorschauGrundschrift(12, true));
  Titel->setGeometry(int(Links + 6), int(Oben + 4), std::max(0, int(Breite) - 12), 20);
  Titel->show();
  // The row height grows with the font: 14 pixels give 26.6, rounded to 27. Without a stored size
  // it is 24.
  const int Hoehe = L.Schriftgroesse > 0 && std::isfinite(L.Schriftgroesse)
                        ? int(std::min<qreal>(std::lround(qreal(L.Schriftgroesse) * 1.9), kVorschauGrenze))
                        : 24;
  const QFont Schrift = VorschauSchrift(L, VorschauGrundschrift());
  QRgb Schriftfarbe = 0;
  if (!VorschauFarbe(L.Schriftfarbe, Schriftfarbe))
    Schriftfarbe = ERPThemePalette().Text;
  // The title ends 24 pixels below the top, so the first row starts 2 pixels under it.
  qreal Y = Oben + 26;
  for (const QString &Pfad : Zeilen) {
    // Rows past the largest object size could never be seen.
    if (Y > kVorschauGrenze)
      break;
    // The tag keeps the whole path, since the row itself shows only its last part.
    auto *Z = VorschauKind<TKivERPRechteck>(AControl, QStringLiteral("sek:") + Pfad);
    Z->SetRand(0);
    const bool Aktiv = CompareText(Pfad, FAktiveSektion) == 0;
    Z->SetFuellung(Aktiv ? 0xFF3A6EA5 : 0);
    Z->setGeometry(int(Links + 3), int(Y), std::max(0, int(Breite) - 6), Hoehe);
    QLabel *T = VorschauText(Z);
    const QString Teil = Pfad.section(QLatin1Char('/'), -1);
    T->setText(Teil);
    // Each level indents by 16: "Verkauf/Preise" shows "Preise" and starts at 24.
    qreal Rand = 8 + 16 * Pfad.count(QLatin1Char('/'));
    // An entry in the object's glyph table counts as soon as the path is present; otherwise the
    // icon follows from the section's name.
    const QString Icon = Glyphen.contains(Pfad) ? Glyphen.value(Pfad) : TFrameERPDetail::SektionsIconSvg(Teil);
    if (QWidget *Bild = TFrameERPDetail::IconErzeugen(Z, Icon, 18)) {
      Bild->setAttribute(Qt::WA_TransparentForMouseEvents, true);
      // The icon is centred in the row and starts 4 pixels left of the indent. The text then moves
      // right by 20; without an icon it stays where it was.
      Bild->move(int(Rand - 4), (Hoehe - 18) / 2);
      Rand += 20;
    }
    SetAlign(T, TAlignLayout::Client, QMarginsF(Rand, 0, 0, 0));
    T->setFont(Schrift);
    VorschauTextfarbe(T, Aktiv ? 0xFFFFFFFF : Schriftfarbe);
    Z->show();
    Realign(Z);
    Y += Hoehe + 2;
  }
}
