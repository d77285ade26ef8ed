// Applying what the user typed or chose in the object inspector: each row's rule on a copy of the
// object's layout entry, the side effects on the preview, the header and nested objects, the
// mask object's start focus and size, the grid column rows and the column chooser, and the one
// undo step per edit (also when several objects take the same value).
#include "designer/uDetailDesign.h"

#include <QComboBox>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "controls/kivERP.SpaltenStil.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPSprache.h"
#include "designer/uGlyphAuswahl.h"
#include "designer/uObjektInspektor.h"
#include "designer/uPositionenFormatDialog.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "platform/rtl/SysUtils.h"
#include "workspace/uERPSpaltenAuswahl.h"

namespace {

// The bounds the designer's previews keep: positions and sizes within 20,000 units, margins and
// padding within ±20,000, font sizes 1 to 400 pixels, frame widths up to 100.
constexpr double kInspGrenze = 20000;

// Case does not matter for row names, control types and choice words.
bool InspWGleich(const QString &A, const char *B) { return CompareText(A, QLatin1String(B)) == 0; }

bool InspWEinerVon(const QString &A, std::initializer_list<const char *> AListe)
{
  for (const char *b : AListe)
    if (InspWGleich(A, b))
      return true;
  return false;
}

// Only "True" in any case counts as true; an empty text, as shown for differing values, counts as
// false.
bool InspWahr(const QString &AWert) { return InspWGleich(AWert, "True"); }

// Matches a placeholder or its translation.
bool InspPlatzhalter(const QString &AWert, const char *APlatzhalter)
{
  return TextEntspricht(AWert, QString::fromLatin1(APlatzhalter));
}

double InspKlemmen(double AWert, double AMin, double AMax) { return std::clamp(AWert, AMin, AMax); }

// A whole number, halves to the even neighbour, kept within the 32-bit range.
int InspGanz(double AWert)
{
  // Clamped before the conversion, since turning a double outside the int range into an int is
  // undefined. Plus and minus two billion fit. 2.5 becomes 2 and 3.5 becomes 4.
  const double r = std::nearbyint(InspKlemmen(AWert, -2e9, 2e9));
  return int(r);
}

// A whole number as the rtl reads one: optional sign and decimal digits only.
bool InspGanzzahl(const QString &AText, int &AZahl)
{
  bool ok = false;
  // Read as 64 bits first, so a number too large for an int is recognised and refused instead of
  // wrapping round. Unlike InspektorZahl this takes neither decimals nor the locale's separators,
  // and AZahl stays as it was on failure.
  const qlonglong v = InspektorGetrimmt(AText).toLongLong(&ok, 10);
  if (!ok || v < INT32_MIN || v > INT32_MAX)
    return false;
  AZahl = int(v);
  return true;
}

// Sets a value for a scope and restores the old one on leaving it, including by exception.
// InspektorWert relies on this for its nested calls.
template <typename T> class TInspWSchutz {
public:
  TInspWSchutz(T &AZiel, T AWert) : FZiel(AZiel), FAlt(AZiel) { FZiel = std::move(AWert); }
  ~TInspWSchutz() { FZiel = FAlt; }
  TInspWSchutz(const TInspWSchutz &) = delete;
  TInspWSchutz &operator=(const TInspWSchutz &) = delete;

private:
  T &FZiel;
  T FAlt;
};

} // namespace

// --- InspektorWert ----------------------------------------------------------------------------------

void TfrmDetailDesign::InspektorWert(const QString &AEigenschaft, const QString &AWert)
{
  if (FNurLesen)
    return;
  // 1. Several objects: each takes the value, the whole edit is one undo step.
  if (FSurface->SelectionCount() > 1 && !FInspektorZiel) {
    // Held as QPointers because applying the value to one object may destroy another. Such a
    // pointer reads as null and is skipped in the loop.
    QList<QPointer<QWidget>> objekte;
    for (int i = 0; i < FSurface->SelectionCount(); ++i)
      if (QWidget *c = FSurface->Selection(i); c && FItemIndex.contains(c))
        objekte << c;
    {
      // Keeps the nested calls from committing on their own. The block ends before
      // AenderungFesthalten, so the flag has its old value again by then.
      TInspWSchutz<bool> s(FCommitSammeln, true);
      for (const QPointer<QWidget> &c : objekte) {
        if (!c)
          continue;
        // With a target set the nested call skips this branch and handles a single object; without
        // it the call would recurse endlessly.
        TInspWSchutz<QPointer<QWidget>> z(FInspektorZiel, c);
        InspektorWert(AEigenschaft, AWert);
      }
    }
    AenderungFesthalten();
    return;
  }
  QWidget *Ziel = InspektorZielObjekt();
  // 2. The mask object.
  if (!Ziel) {
    if (InspWGleich(AEigenschaft, "FocusField")) {
      // The placeholder is stored as an empty field name, which ZeigeDialogInspektor shows as
      // "(automatic)" again.
      StartfokusSetzen(InspPlatzhalter(AWert, "(automatic)") ? QString() : InspektorGetrimmt(AWert));
    } else if (InspWGleich(AEigenschaft, "Width") || InspWGleich(AEigenschaft, "Height")) {
      double z = 0;
      // An unreadable size counts as 0, meaning no size of its own. For ordinary objects such
      // input is ignored instead.
      if (!InspektorZahl(AWert, z))
        z = 0;
      const int n = InspGanz(InspKlemmen(z, 0, kInspGrenze));
      const int d = DialogIndex();
      const bool breite = InspWGleich(AEigenschaft, "Width");
      // The setter takes both sizes, so the one not edited is passed along from the entry. With a
      // stored height of 600, typing a width of 800 calls it with 800 and 600; without an entry
      // the other one is 0.
      if (d < 0)
        DialogGroesseSetzen(breite ? n : 0, breite ? 0 : n);
      else if (breite)
        DialogGroesseSetzen(n, InspGanz(FDesign[d].H));
      else
        DialogGroesseSetzen(InspGanz(FDesign[d].W), n);
    }
    // The setters for focus and size commit by themselves, so nothing is recorded here.
    return;
  }
  const TERPFieldLayout *Item = ItemVon(Ziel);
  if (!Item)
    return;
  // 4. The property on a copy.
  TERPFieldLayout L = *Item;
  // While a menu row is selected, these names belong to that section's entry. All other names
  // still follow the common rules for the menu.
  if (InspWGleich(Item->ControlType, "sektionsmenu") && !FMenuSektion.isEmpty() &&
      InspWEinerVon(AEigenschaft, {"Name", "Index", "Component", "Entry"})) {
    if (!SektionEintragAnwenden(L, AEigenschaft, AWert))
      return;
  } else if (!EigenschaftAnwenden(Ziel, L, AEigenschaft, AWert)) {
    // False means there is nothing left to do here. EigenschaftAnwenden has then stored the copy
    // itself and scheduled a rebuild that also records the change.
    return;
  }
  // 5. Commit.
  if (TERPFieldLayout *S = ItemSchreibbar(Ziel))
    *S = L;
  // Gets only the control and not the copy, so the entry has to be stored before the preview is
  // refreshed.
  VorschauAktualisieren(Ziel);
  KopfzeileVorschau(Ziel, L);
  VerankerteAnordnen();
  ZReihenfolgeNachTiefe();
  FSurface->update();
  // In a multiple selection the outer call records the change after the last object.
  if (!FCommitSammeln)
    AenderungFesthalten();
}

// Applies one row to the copy L, and to the control where position or size is concerned. True asks
// the caller to store L and refresh the preview; that is also the answer for unknown names and for
// input that was ignored. False means a rebuild is already scheduled.
bool TfrmDetailDesign::EigenschaftAnwenden(QWidget *AControl, TERPFieldLayout &L, const QString &N, const QString &W)
{
  const QString &A = L.ControlType;
  const bool kopf = InspWGleich(A, "kopfzeile");
  const bool menue = InspWGleich(A, "sektionsmenu");
  // Names, keys and colours use the trimmed text. Captions and option texts take W as typed, since
  // blanks may belong to them.
  const QString t = InspektorGetrimmt(W);
  double z = 0;
  const bool zahl = InspektorZahl(W, z);
  // For changes that need the surface built anew. L is stored first, as the caller no longer does
  // it. The outer lambda runs at once and may use the locals; the inner one may run after this
  // method has returned and therefore captures nothing but this.
  const auto verzoegert = [&] {
    if (TERPFieldLayout *S = ItemSchreibbar(AControl))
      *S = L;
    Verzoegert([this] {
      FlaecheUebernehmen();
      FlaecheAufbauen();
      AenderungFesthalten();
    });
    return false;
  };
  const QRectF G = TKivERPDesignSurface::ControlBounds(AControl);

  if (N.startsWith(QLatin1String("Columns."))) {
    SpaltenWertSetzen(L, N, W);
    return true;
  }
  if (InspWGleich(N, "Field")) {
    // A control type that holds no data cannot be bound, so the entry stays as it is.
    if (!IstDatenfeldTyp(A))
      return true;
    L.Feld = InspPlatzhalter(W, "(none)") ? QString() : t;
    if (InspWGleich(A, "lookup")) {
      TERPBezug B;
      // A known relation of the field brings its module, display, value, filter and extra settings
      // along. Without one only the module is cleared.
      if (!L.Feld.isEmpty() && ERPBezugFuer(FDef.Id, L.Feld, B)) {
        L.LookupModul = B.Modul;
        L.LookupAnzeige = B.Anzeige;
        L.LookupWert = B.Wert;
        L.LookupFilter = B.Filter;
        L.LookupZusatz = B.Zusatz;
      } else {
        L.LookupModul.clear();
      }
    }
    return true;
  }
  if (InspWGleich(N, "Caption")) {
    L.Caption = W;
    return true;
  }
  if (InspWGleich(N, "Options") || InspWGleich(N, "Pages")) {
    L.Optionen = W;
    return true;
  }
  if (InspWGleich(N, "ActivePage")) {
    // Unreadable input selects page 0. The page is kept by SetAktiveSeite and not in L, so it does
    // not become part of the layout entry.
    int s = 0;
    if (!InspGanzzahl(W, s))
      s = 0;
    SetAktiveSeite(L.Key, s);
    SeitenSichtbarkeit();
    return true;
  }
  if (InspWGleich(N, "PageTitle")) {
    L.Optionen = SeitenTitelSetzen(L, AktiveSeite(L.Key), W);
    return true;
  }
  // Box on the left means caption on the right, hence "textrechts". For any other choice the
  // options are cleared only if they hold exactly this word, so a different text survives.
  if (InspWGleich(N, "CheckBox")) {
    if (InspPlatzhalter(W, "left") || InspPlatzhalter(W, "links"))
      L.Optionen = QStringLiteral("textrechts");
    else if (InspWGleich(L.Optionen, "textrechts"))
      L.Optionen.clear();
    return true;
  }
  if (InspWGleich(N, "NumberFormat")) {
    // Only the five known words are stored; everything else, "(default)" included, clears the
    // format.
    const QString f = W.toLower();
    if (f == QLatin1String("text") || f == QLatin1String("integer") || f == QLatin1String("float") ||
        f == QLatin1String("currency") || f == QLatin1String("percent")) {
      L.Zahlformat = f;
      // Number formats also align the content to the right. Clearing the format or choosing text
      // later leaves the alignment as it is.
      if (f != QLatin1String("text"))
        L.Ausrichtung = QStringLiteral("right");
    } else {
      L.Zahlformat.clear();
    }
    return true;
  }
  if (InspWGleich(N, "Decimals")) {
    // An empty row stores -1 for unset, unreadable input keeps the old value, and 2.5 is rounded
    // to 2.
    if (t.isEmpty())
      L.Dezimalstellen = -1;
    else if (zahl)
      L.Dezimalstellen = InspGanz(z);
    return true;
  }
  if (InspWGleich(N, "Permission")) {
    L.Recht = t;
    return true;
  }
  if (InspWGleich(N, "Required") || InspWGleich(N, "ReadOnly") || InspWGleich(N, "Locked") || InspWGleich(N, "TabStop")) {
    // Binds a reference to the one flag the row names, so a single assignment serves all four.
    bool &f = InspWGleich(N, "Required") ? L.Pflichtfeld
              : InspWGleich(N, "ReadOnly") ? L.NurLesen
              : InspWGleich(N, "Locked")   ? L.Gesperrt
                                           : L.TabStopp;
    f = InspWahr(W);
    return true;
  }
  // Lookups, grids and images.
  if (InspWGleich(N, "LookupModule")) {
    L.LookupModul = InspPlatzhalter(W, "(none)") ? QString() : W;
    // The display column belonged to the previous module and may not exist in the new one.
    L.LookupAnzeige.clear();
    return true;
  }
  if (InspWGleich(N, "LookupValue")) {
    L.LookupWert = InspPlatzhalter(W, "(id)") ? QString() : W;
    return true;
  }
  if (InspWGleich(N, "LookupDisplay")) {
    L.LookupAnzeige = InspPlatzhalter(W, "(auto)") ? QString() : W;
    return true;
  }
  if (InspWGleich(N, "DisplayLabel")) {
    L.LookupRechts = InspWahr(W);
    return true;
  }
  if (InspWGleich(N, "DisplayGap")) {
    int g = 0;
    // Unreadable input falls back to a gap of 8. Negative gaps are allowed.
    L.LookupAbstand = InspGanzzahl(W, g) ? std::clamp(g, int(-kInspGrenze), int(kInspGrenze)) : 8;
    return true;
  }
  if (InspWGleich(N, "DropdownWidth")) {
    // The row holds the width of the input part, while the entry stores the total. With a label of
    // 100, an input of 200, padding of 2 and 2 and margins of 3 and 3, L.W becomes 310. Less than
    // 20 is ignored.
    if (zahl && z >= 20) {
      L.LookupListenBreite = 0;
      const double w = LabelBreiteVorschau(L) + InspKlemmen(z, 20, kInspGrenze) + L.PadL + L.PadR + L.MarL + L.MarR;
      L.W = float(InspKlemmen(std::isfinite(w) ? w : 0, 0, kInspGrenze));
      // The control is resized at once, keeping its position and height, so that it agrees with
      // the new L.W.
      TKivERPDesignSurface::SetControlBounds(AControl, QRectF(G.x(), G.y(), L.W, G.height()));
    }
    return true;
  }
  if (InspWGleich(N, "LookupLabel.Width")) {
    int b = 0;
    L.LkBreite = InspGanzzahl(W, b) ? std::clamp(b, 0, int(kInspGrenze)) : 0;
    return true;
  }
  if (InspWGleich(N, "LookupLabel.FontName")) {
    L.LkSchriftname = InspPlatzhalter(W, "(default)") ? QString() : t;
    return true;
  }
  if (InspWGleich(N, "LookupLabel.FontSize")) {
    if (zahl)
      L.LkSchriftgroesse = float(InspKlemmen(z, 0, 400));
    return true;
  }
  if (InspWGleich(N, "LookupLabel.FontColor")) {
    L.LkSchriftfarbe = t;
    return true;
  }
  if (InspWGleich(N, "LookupLabel.BorderColor")) {
    L.LkRahmenfarbe = t;
    return true;
  }
  if (InspWGleich(N, "LookupLabel.BackColor")) {
    L.LkHintergrund = t;
    return true;
  }
  if (InspWGleich(N, "LookupLabel.Bold")) {
    L.LkFett = InspWahr(W);
    return true;
  }
  if (InspWGleich(N, "LookupLabel.Italic")) {
    L.LkKursiv = InspWahr(W);
    return true;
  }
  if (InspWGleich(N, "LookupLabel.Border")) {
    L.LkRahmen = InspWahr(W);
    return true;
  }
  if (InspWGleich(N, "ImageOwner")) {
    L.GridModul = InspPlatzhalter(W, "(auto)") || InspPlatzhalter(W, "(none)") ? QString() : t;
    return true;
  }
  if (InspWGleich(N, "TargetModule") || InspWGleich(N, "GridModule")) {
    if (InspPlatzhalter(W, "(none)")) {
      // Column keys belong to a module, so the selection is dropped when a module is taken away.
      if (!L.GridModul.isEmpty())
        L.GridSpalten.clear();
      L.GridModul.clear();
    } else {
      // Choosing the same module again, even in different case, keeps the column selection;
      // another module drops it.
      if (CompareText(t, L.GridModul) != 0)
        L.GridSpalten.clear();
      L.GridModul = t;
    }
    return true;
  }
  if (InspWGleich(N, "Role")) {
    L.Rolle = t;
    return true;
  }
  if (InspWGleich(N, "GridParentField")) {
    L.GridParentFeld = t;
    return true;
  }
  if (InspWGleich(N, "GridColumns")) {
    L.GridSpalten = t;
    return true;
  }
  if (InspWGleich(N, "Glyph")) {
    L.Glyph = W;
    return true;
  }
  // Layout and appearance.
  if (InspWGleich(N, "TextAlign")) {
    const QString a = W.toLower();
    if (a == QLatin1String("left") || a == QLatin1String("center") || a == QLatin1String("right"))
      L.Ausrichtung = a;
    return true;
  }
  if (InspWGleich(N, "Anchors")) {
    const QString a = W.toLower();
    if (kopf || menue) {
      const bool passt = kopf ? (a == QLatin1String("top") || a == QLatin1String("bottom"))
                              : (a == QLatin1String("left") || a == QLatin1String("top") || a == QLatin1String("right") ||
                                 a == QLatin1String("bottom"));
      // An unchanged edge returns early and so avoids a rebuild of the whole surface.
      if (!passt || CompareText(a, L.Verankerung) == 0)
        return true;
      L.Verankerung = a;
      // Moving the header or the menu to another edge shifts the content around it, so the surface
      // is rebuilt rather than adjusted.
      return verzoegert();
    }
    if (!InspWEinerVon(a, {"none", "left", "top", "right", "bottom", "client"}))
      return true;
    // Taken before the anchoring changes the control, as the starting point for the shift below.
    const QPointF vorher = G.topLeft();
    L.Verankerung = a;
    VerankerungAnwenden(AControl, L);
    if (!L.Parent.isEmpty()) {
      // VerankerteAnordnen is not given the copy, so the entry must already carry the new anchor
      // when it runs.
      if (TERPFieldLayout *S = ItemSchreibbar(AControl))
        *S = L;
      VerankerteAnordnen();
      const QPointF nachher = TKivERPDesignSurface::ControlBounds(AControl).topLeft();
      // Objects inside this one are moved by the same distance. If it jumps from (10, 10) to (0,
      // 40), its content goes 10 to the left and 30 down.
      InhaltVerschieben(L.Key, nachher.x() - vorher.x(), nachher.y() - vorher.y());
    }
    return true;
  }
  // Pairs a row name with a pointer to the member it sets, so all padding and margin rows share
  // one rule with the same limits.
  struct TInspRand {
    const char *Name;
    float TERPFieldLayout::*Feld;
  };
  static const TInspRand kRaender[] = {
      {"Padding.Left", &TERPFieldLayout::PadL},  {"Padding.Top", &TERPFieldLayout::PadT},
      {"Padding.Right", &TERPFieldLayout::PadR}, {"Padding.Bottom", &TERPFieldLayout::PadB},
      {"Margins.Left", &TERPFieldLayout::MarL},  {"Margins.Top", &TERPFieldLayout::MarT},
      {"Margins.Right", &TERPFieldLayout::MarR}, {"Margins.Bottom", &TERPFieldLayout::MarB}};
  for (const TInspRand &R : kRaender)
    if (InspWGleich(N, R.Name)) {
      if (zahl)
        L.*R.Feld = float(InspKlemmen(z, -kInspGrenze, kInspGrenze));
      return true;
    }
  if (InspWGleich(N, "BackColor")) {
    L.Hintergrundfarbe = t;
    return true;
  }
  if (InspWGleich(N, "Border.Color")) {
    L.Rahmenfarbe = t;
    return true;
  }
  if (InspWGleich(N, "Border.Width")) {
    if (zahl)
      L.RahmenBreite = float(InspKlemmen(z, 0, 100));
    return true;
  }
  // Colour and width were handled above, so only the sides arrive here. Moving this prefix test
  // ahead of them would make both act on the bottom side.
  if (N.startsWith(QLatin1String("Border."), Qt::CaseInsensitive)) {
    TSide seite = TSide::Bottom;
    if (InspWGleich(N, "Border.Left"))
      seite = TSide::Left;
    else if (InspWGleich(N, "Border.Top"))
      seite = TSide::Top;
    else if (InspWGleich(N, "Border.Right"))
      seite = TSide::Right;
    // Starts from the sides in effect, so switching one leaves the other three alone.
    TSides S = RahmenSeitenVon(L);
    S.setFlag(seite, InspWahr(W));
    // Rebuilt in the fixed order left, top, right, bottom. Left and bottom with top added give
    // LTB.
    QString b;
    if (S.testFlag(TSide::Left))
      b += QLatin1Char('L');
    if (S.testFlag(TSide::Top))
      b += QLatin1Char('T');
    if (S.testFlag(TSide::Right))
      b += QLatin1Char('R');
    if (S.testFlag(TSide::Bottom))
      b += QLatin1Char('B');
    // No side at all is written as "-" and not as an empty text, and the flag follows. An empty
    // text is what InspektorZuruecksetzen leaves behind.
    L.RahmenSeiten = b.isEmpty() ? QStringLiteral("-") : b;
    L.Rahmen = !b.isEmpty();
    return true;
  }
  if (InspWGleich(N, "Font.Name")) {
    L.Schriftname = InspPlatzhalter(W, "(default)") ? QString() : t;
    return true;
  }
  if (InspWGleich(N, "Font.Size")) {
    if (zahl)
      L.Schriftgroesse = float(InspKlemmen(z, 0, 400));
    return true;
  }
  if (InspWGleich(N, "Font.Color")) {
    L.Schriftfarbe = t;
    return true;
  }
  if (InspWGleich(N, "Style.Bold") || InspWGleich(N, "Style.Italic") || InspWGleich(N, "Style.Underline") ||
      InspWGleich(N, "Style.StrikeOut")) {
    bool &f = InspWGleich(N, "Style.Bold")        ? L.Fett
              : InspWGleich(N, "Style.Italic")    ? L.Kursiv
              : InspWGleich(N, "Style.Underline") ? L.Unterstrichen
                                                  : L.Durchgestrichen;
    f = InspWahr(W);
    return true;
  }
  if (InspWGleich(N, "LabelVisible")) {
    L.OhneLabel = !InspWahr(W);
    return true;
  }
  if (InspWGleich(N, "LabelWidth")) {
    if (zahl)
      L.LabelBreite = float(InspKlemmen(z, 0, kInspGrenze));
    return true;
  }
  if (InspWGleich(N, "Left") || InspWGleich(N, "Top")) {
    if (!zahl)
      return true;
    const bool links = InspWGleich(N, "Left");
    // The row shows the position within the content area, so the offset that ObjektZeilen took off
    // is added again.
    const double v = InspKlemmen(z, -kInspGrenze, kInspGrenze) + (links ? FContentOffset.x() : FContentOffset.y());
    // The distance is needed before the control moves. At x 130 with an offset of 10, typing 150
    // gives v = 160 and d = 30, and the nested objects move by these 30 too.
    const double d = v - (links ? G.x() : G.y());
    InhaltVerschieben(L.Key, links ? d : 0, links ? 0 : d);
    QRectF R = TKivERPDesignSurface::ControlBounds(AControl);
    if (links)
      R.moveLeft(v);
    else
      R.moveTop(v);
    TKivERPDesignSurface::SetControlBounds(AControl, R);
    return true;
  }
  if (InspWGleich(N, "Width")) {
    if (zahl) {
      QRectF R = TKivERPDesignSurface::ControlBounds(AControl);
      // Changes the control's bounds only and leaves L.W alone, whereas the height below is
      // written to the entry as well.
      R.setWidth(InspKlemmen(z, 0, kInspGrenze));
      TKivERPDesignSurface::SetControlBounds(AControl, R);
    }
    return true;
  }
  if (InspWGleich(N, "Height")) {
    if (!zahl)
      return true;
    const double h = InspKlemmen(z, 0, kInspGrenze);
    if (kopf) {
      // Headers lower than 24 are refused, and differences of up to half a unit are ignored so
      // that rounded text does not shift the whole content.
      if (h >= 24 && std::abs(h - L.H) > 0.5)
        KopfzeileHoeheSetzen(AControl, L, h);
      return true;
    }
    QRectF R = TKivERPDesignSurface::ControlBounds(AControl);
    R.setHeight(h);
    TKivERPDesignSurface::SetControlBounds(AControl, R);
    L.H = float(h);
    return true;
  }
  if (N.startsWith(QLatin1String("Field1."), Qt::CaseInsensitive) ||
      N.startsWith(QLatin1String("Field2."), Qt::CaseInsensitive)) {
    // The sixth character is the field number. From Field2.Font.Size this takes 2, and mid(7)
    // leaves Font.Size.
    const int nr = N.size() > 5 && N[5].isDigit() ? N[5].digitValue() : 1;
    const int f = nr == 2 ? 2 : 1;
    const QString eig = N.mid(7);
    if (InspWGleich(eig, "Field")) {
      QStringList felder = L.Optionen.split(QLatin1Char('|'));
      // Filled up to two parts so that either field can be set when the options are still empty.
      // Setting the second one then gives an empty part, a bar and the key.
      while (felder.size() < 2)
        felder << QString();
      felder[f - 1] = t;
      L.Optionen = felder[0] + QLatin1Char('|') + felder[1];
      return true;
    }
    TERPKopfFeldStil S = KopfFeldStilLesen(L.KopfFelder, f - 1);
    // -1 marks the position as unset, which the row shows as empty; the lower clamp of -1 lets
    // that value through.
    if (InspWGleich(eig, "Left"))
      S.Links = zahl ? float(InspKlemmen(z, -1, kInspGrenze)) : -1;
    else if (InspWGleich(eig, "Font.Name"))
      S.Schriftname = InspPlatzhalter(W, "(default)") ? QString() : t;
    else if (InspWGleich(eig, "Font.Size"))
      S.Groesse = zahl ? float(InspKlemmen(z, 0, 400)) : 0;
    else if (InspWGleich(eig, "Font.Bold"))
      S.Fett = InspWahr(W) ? 1 : 0;
    else if (InspWGleich(eig, "Font.Color"))
      S.Farbe = t;
    else
      return true;
    // Reached only for known properties. The style was read in full before, so the other settings
    // of the field are written back unchanged.
    KopfFeldStilSchreiben(L.KopfFelder, f - 1, S);
    return true;
  }
  return true;
}

// --- the header ---------------------------------------------------------------------------------------

void TfrmDetailDesign::KopfzeileHoeheSetzen(QWidget *AControl, TERPFieldLayout &ALayout, qreal AHoehe)
{
  // Must be taken before the new height is stored in the next line, otherwise the difference would
  // be 0.
  const qreal diff = AHoehe - ALayout.H;
  ALayout.H = float(AHoehe);
  QRectF R = TKivERPDesignSurface::ControlBounds(AControl);
  R.setHeight(AHoehe);
  TKivERPDesignSurface::SetControlBounds(AControl, R);
  const bool unten = InspWEinerVon(ALayout.Verankerung, {"bottom", "unten"});
  // A header at the bottom has no content below it, so only one at the top pushes the objects.
  if (!unten && std::abs(diff) > 0.5) {
    for (const TItem &I : FItems) {
      // Moves top-level objects only, and leaves out the header itself, the section menu and any
      // other header.
      if (!I.Control || I.Control == AControl || !I.Layout.Parent.isEmpty() ||
          InspWEinerVon(I.Layout.ControlType, {"sektionsmenu", "kopfzeile"}))
        continue;
      QRectF B = TKivERPDesignSurface::ControlBounds(I.Control);
      B.translate(0, diff);
      TKivERPDesignSurface::SetControlBounds(I.Control, B);
    }
    // Moving the offset along keeps the Top rows unchanged. Growing from 40 to 60 takes an object
    // from 100 to 120 and the offset from 50 to 70, and the row still reads 50.
    FContentOffset.ry() += diff;
  }
  // FDesign holds its own entry for this header, which gets the new height too.
  for (TERPFieldLayout &D : FDesign)
    if (InspWGleich(D.ControlType, "kopfzeile") && D.Key == ALayout.Key)
      D.H = ALayout.H;
  FlaecheAnpassen();
}

void TfrmDetailDesign::KopfzeileVorschau(QWidget *AControl, const TERPFieldLayout &ALayout)
{
  // The header's preview follows its layout entry in the common preview step.
  if (!AControl || !InspWGleich(ALayout.ControlType, "kopfzeile"))
    return;
  if (ALayout.H >= 24) {
    QRectF R = TKivERPDesignSurface::ControlBounds(AControl);
    // Sets the bounds only when they really differ, as this runs after every edit of the header.
    if (std::abs(R.height() - ALayout.H) > 0.01) {
      R.setHeight(ALayout.H);
      TKivERPDesignSurface::SetControlBounds(AControl, R);
    }
  }
}

void TfrmDetailDesign::FensterAktivieren()
{
  // Called after a dialog has closed to bring the designer to the front again; a hidden window is
  // left hidden.
  if (!isVisible())
    return;
  raise();
  activateWindow();
}

// --- the mask object ----------------------------------------------------------------------------------

void TfrmDetailDesign::StartfokusSetzen(const QString &AFeld)
{
  // Takes the surface's state into FDesign first. The index is looked up afterwards, since the
  // list may have changed by then.
  FlaecheUebernehmen();
  const int d = DialogIndex();
  if (d >= 0) {
    FDesign[d].Optionen = AFeld;
    // The dialog entry exists only to hold focus and size. Once it carries neither, it is removed.
    if (AFeld.isEmpty() && FDesign[d].W <= 0 && FDesign[d].H <= 0)
      FDesign.removeAt(d);
  } else if (!AFeld.isEmpty()) {
    TERPFieldLayout M;
    M.Key = QStringLiteral("dialog");
    M.ControlType = QStringLiteral("dialog");
    M.Optionen = AFeld;
    FDesign.push_back(M);
  }
  AenderungFesthalten();
}

void TfrmDetailDesign::DialogGroesseSetzen(int ABreite, int AHoehe)
{
  FlaecheUebernehmen();
  const int d = DialogIndex();
  // One positive value is enough to keep the entry; the other is then stored as 0 for unset.
  if (ABreite > 0 || AHoehe > 0) {
    if (d >= 0) {
      FDesign[d].W = float(std::max(0, ABreite));
      FDesign[d].H = float(std::max(0, AHoehe));
    } else {
      TERPFieldLayout M;
      M.Key = QStringLiteral("dialog");
      M.ControlType = QStringLiteral("dialog");
      M.W = float(std::max(0, ABreite));
      M.H = float(std::max(0, AHoehe));
      FDesign.push_back(M);
    }
  } else if (d >= 0) {
    // Without any size the entry goes, unless it still holds a start focus. In that case only its
    // sizes are reset.
    if (FDesign[d].Optionen.isEmpty())
      FDesign.removeAt(d);
    else
      FDesign[d].W = FDesign[d].H = 0;
  }
  AenderungFesthalten();
}

// --- grid columns ---------------------------------------------------------------------------------

void TfrmDetailDesign::SpaltenWertSetzen(TERPFieldLayout &L, const QString &AEigenschaft, const QString &AWert)
{
  // Columns.price.Font.Size is split into four parts: the key is price, and the rest is joined
  // again to Font.Size. Names with fewer than three parts are ignored.
  const QStringList teile = AEigenschaft.split(QLatin1Char('.'));
  if (teile.size() <= 2 || !InspWGleich(teile[0], "Columns"))
    return;
  const QString key = teile[1];
  const QString eig = teile.mid(2).join(QLatin1Char('.'));
  const QString t = InspektorGetrimmt(AWert);
  if (InspWGleich(eig, "Visible")) {
    QStringList liste;
    // An empty text stands for all columns, so it is written out before one can be taken away.
    // Hiding name among id, name and price gives id|price.
    if (!L.GridSpalten.trimmed().isEmpty()) {
      liste = L.GridSpalten.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    } else {
      TERPModulDef D;
      if (ERPModulSuchen(L.GridModul, D))
        for (const TERPColumnDef &C : D.Columns)
          if (CompareText(C.Key, L.GridParentFeld) != 0)
            liste << C.Key;
    }
    QStringList neu;
    // The column is always taken out first and appended again if it is to be visible. This
    // prevents duplicates and puts a shown column at the end.
    for (const QString &e : liste)
      if (CompareText(e.trimmed(), key) != 0)
        neu << e.trimmed();
    if (InspWahr(AWert))
      neu << key;
    L.GridSpalten = neu.join(QLatin1Char('|'));
    return;
  }
  // The style is read in full, changed in one place and written back, so the column's other
  // settings survive.
  TKivERPSpaltenStil S = SpaltenStilLesen(SpaltenStilVon(L.Optionen, key));
  if (InspWGleich(eig, "Alignment"))
    S.Ausrichtung = InspPlatzhalter(AWert, "(default)") ? QString() : t.toLower();
  else if (InspWGleich(eig, "NumberFormat"))
    S.Format = InspPlatzhalter(AWert, "(default)") ? QString() : t.toLower();
  else if (InspWGleich(eig, "Decimals")) {
    int d = -1;
    S.Dezimal = InspGanzzahl(AWert, d) ? d : -1;
  } else if (InspWGleich(eig, "Width")) {
    double z = 0;
    // Unreadable or empty input stores 0, which the row shows as empty.
    S.Breite = InspektorZahl(AWert, z) ? float(InspKlemmen(z, 0, kInspGrenze)) : 0;
  } else if (InspWGleich(eig, "Font.Name"))
    S.Schriftname = InspPlatzhalter(AWert, "(default)") ? QString() : t;
  else if (InspWGleich(eig, "Font.Size")) {
    double z = 0;
    S.Schriftgroesse = InspektorZahl(AWert, z) ? float(InspKlemmen(z, 0, 400)) : 0;
  } else if (InspWGleich(eig, "Font.Bold"))
    S.Fett = InspWahr(AWert);
  else if (InspWGleich(eig, "Font.Italic"))
    S.Kursiv = InspWahr(AWert);
  else if (InspWGleich(eig, "Font.Underline"))
    S.Unterstrichen = InspWahr(AWert);
  else if (InspWGleich(eig, "Font.Color"))
    S.Farbe = t;
  else
    return;
  // Replaces this column's style within the options text. An unknown property has already returned
  // and leaves the text untouched.
  L.Optionen = SpaltenStilSetzen(L.Optionen, key, SpaltenStilText(S));
}

void TfrmDetailDesign::GridSpaltenBearbeiten(const QString &AEigenschaft, const QString &AWert)
{
  QWidget *Ziel = InspektorZielObjekt();
  const TERPFieldLayout *Item = Ziel ? ItemVon(Ziel) : nullptr;
  if (!Item || !InspWEinerVon(Item->ControlType, {"grid", "positionen", "verknuepfungen"}))
    return;
  // A copy, because the calls of InspektorWert below replace the entry that Item points to.
  const TERPFieldLayout L = *Item;
  TERPModulDef D;
  if (L.GridModul.isEmpty() || !ERPModulSuchen(L.GridModul, D)) {
    ERPInfoDialog(ERPText("Hinweis"), ERPText("Bitte zuerst ein Detailmodul (GridModul) wählen."));
    FensterAktivieren();
    return;
  }
  // The line items' column formats.
  if (InspWGleich(AEigenschaft, "Spaltenformate")) {
    QString text = AWert;
    if (SpaltenformateBearbeiten(this, L.GridModul, text))
      InspektorWert(QStringLiteral("Options"), text);
    FensterAktivieren();
    return;
  }
  QStringList keys, captions;
  for (const TERPColumnDef &C : D.Columns) {
    keys << C.Key;
    captions << C.Caption;
  }
  // An empty selection means all columns, so all keys start out ticked.
  QStringList gewaehlt = L.GridSpalten.trimmed().isEmpty() ? keys : L.GridSpalten.split(QLatin1Char('|'));
  TListenAnsicht ansicht;
  ansicht.FromText(QString());
  const TSpaltenAuswahlErgebnis E =
      SpaltenAuswahlAusfuehren(ERPTextFmt("Tabelle %s", {D.Caption}), keys, captions, gewaehlt, ansicht, false);
  // Taking over and saving as standard both store the chosen columns here; a reset stores an empty
  // text and with it all columns again.
  if (E == TSpaltenAuswahlErgebnis::saUebernehmen || E == TSpaltenAuswahlErgebnis::saAlsStandard)
    InspektorWert(QStringLiteral("GridColumns"), gewaehlt.join(QLatin1Char('|')));
  else if (E == TSpaltenAuswahlErgebnis::saZuruecksetzen)
    InspektorWert(QStringLiteral("GridColumns"), QString());
  FensterAktivieren();
}

// --- the glyph event, the object chooser and the reset ---------------------------------------------------

void TfrmDetailDesign::InspektorGlyphBearbeiten(const QString &AEigenschaft, const QString &AAktuell)
{
  QWidget *Ziel = InspektorZielObjekt();
  const TERPFieldLayout *Item = Ziel ? ItemVon(Ziel) : nullptr;
  if (Item && InspWGleich(Item->ControlType, "sektionsmenu") && InspWGleich(AEigenschaft, "Glyph")) {
    QString ergebnis;
    // The menu's glyph text covers its sections together, so it gets the editor for all of them
    // instead of the picker for a single glyph.
    if (TfrmGlyphAuswahl::SektionenBearbeiten(FSektionen, Item->Glyph, FAktiveSektion, ergebnis, this)) {
      InspektorWert(QStringLiteral("Glyph"), ergebnis);
      InspektorFuellen();
    }
  } else if (Item && InspWGleich(AEigenschaft, "Glyph")) {
    QString glyph = AAktuell;
    if (GlyphAuswaehlen(this, glyph)) {
      InspektorWert(QStringLiteral("Glyph"), glyph);
      // InspektorWert does not refill the rows itself, so this brings the new glyph into view.
      InspektorFuellen();
    }
  }
  FensterAktivieren();
}

void TfrmDetailDesign::InspektorObjektGewaehlt(const QString &AObjektId)
{
  // The first bar ends the section name. An id without a bar does not come from ObjektListeFuellen
  // and is ignored.
  const int p = int(AObjektId.indexOf(QLatin1Char('|')));
  if (p < 0)
    return;
  const QString sektion = AObjektId.left(p);
  const QString key = AObjektId.mid(p + 1);
  if (key.isEmpty()) {
    FSurface->ClearSelection();
    // Clears the chosen page as well; if it were kept, the designer would still hold a page choice
    // after the mask was picked.
    FSeiteGewaehlt.clear();
    InspektorFuellen();
    return;
  }
  // A hash sign marks a page, so this test has to come before the key is taken for an ordinary
  // object.
  if (key.contains(QLatin1Char('#'))) {
    SeiteWaehlen(sektion, key);
    return;
  }
  ObjektWaehlen(sektion, key);
}

void TfrmDetailDesign::InspektorZuruecksetzen()
{
  QWidget *Ziel = InspektorZielObjekt();
  // Works directly on the entry and not on a copy, so the read-only test must stay ahead of the
  // first assignment.
  TERPFieldLayout *L = Ziel ? ItemSchreibbar(Ziel) : nullptr;
  if (!L || FNurLesen)
    return;
  // Resets layout, appearance and number format. Caption, bound field, module settings and the
  // flags for required and read-only are kept.
  L->Ausrichtung = QStringLiteral("left");
  L->Verankerung = QStringLiteral("none");
  L->Recht.clear();
  L->Gesperrt = false;
  L->PadL = L->PadT = L->PadR = L->PadB = 0;
  L->MarL = L->MarT = L->MarR = L->MarB = 0;
  L->Rahmen = false;
  L->RahmenSeiten.clear();
  L->Rahmenfarbe.clear();
  L->RahmenBreite = 0;
  // 0 stands for unset, and SchriftgroesseAlsText shows it as 11.
  L->Schriftgroesse = 0;
  L->Schriftname.clear();
  L->Fett = L->Kursiv = L->Unterstrichen = L->Durchgestrichen = false;
  L->Schriftfarbe.clear();
  L->Hintergrundfarbe.clear();
  L->TabStopp = true;
  L->LabelBreite = 0;
  L->Zahlformat.clear();
  L->Dezimalstellen = -1;
  // The lambda captures only this, since L and Ziel may no longer be valid when the surface is
  // rebuilt later. The change is recorded after the rebuild.
  Verzoegert([this] {
    FlaecheUebernehmen();
    FlaecheAufbauen();
    AenderungFesthalten();
  });
}
