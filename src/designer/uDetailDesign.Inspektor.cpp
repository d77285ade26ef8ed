// What the object inspector shows: the rows of each object kind, of the header, of the section
// menu and of the mask itself, the common rows of several selected objects, the grid column
// rows, and the object chooser. Values are plain texts; the inspector shows them as such.
#include "designer/uDetailDesign.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "controls/kivERP.SpaltenStil.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPSprache.h"
#include "designer/uObjektInspektor.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Ignores case, so a control type or format word picks the same rows however the stored layout
// spells it: Grid and grid both match "grid".
bool InspGleich(const QString &A, const char *B) { return CompareText(A, QLatin1String(B)) == 0; }

// The two words must stay exactly as they are in the option list of InspJaNein. When a row is
// edited, the receiving side compares the text with "True" and takes everything else as false.
QString InspBool(bool A) { return A ? QStringLiteral("True") : QStringLiteral("False"); }

// Built once on first use and handed out by reference, because nearly every object kind has
// several yes/no rows and each of them shares this one option text.
const QString &InspJaNein()
{
  static const QString s = QStringLiteral("True|False");
  return s;
}

// Collects rows into the four parallel lists.
struct TInspZeilen {
  // Position i in each of the four lists describes the same row, so rows should be added through
  // this operator. The brace initialisation at the call sites follows the member order: names,
  // values, options, categories.
  QStringList &N, &W, &O, &K;
  void operator()(const QString &AName, const QString &AWert, const QString &AOption, const QString &AKat) const
  {
    N << AName;
    W << AWert;
    O << AOption;
    K << AKat;
  }
};

} // namespace

// Replaces the system locale when it is set. It is asked again on each call, so a change of the
// language takes effect with the next number that is shown or read.
std::function<QLocale()> InspektorLocaleHook;

// The locale for writing numbers. Grouping is switched off so that a width of 12500 appears as
// 12500 and not with a separator in the middle.
QLocale InspektorLocale()
{
  QLocale l = InspektorLocaleHook ? InspektorLocaleHook() : QLocale::system();
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  return l;
}

// Cuts every character below code 33 at both ends, which covers the space, tabs, line breaks and
// other control characters. A non-breaking space has code 160 and stays. For two spaces, "12" and
// a tab, a stops at 2 and e at 4, and mid(2, 2) yields "12". A text of blanks alone ends with a
// equal to e and gives an empty result.
QString InspektorGetrimmt(const QString &AText)
{
  int a = 0, e = int(AText.size());
  while (a < e && AText[a].unicode() < 33)
    ++a;
  while (e > a && AText[e - 1].unicode() < 33)
    --e;
  return AText.mid(a, e - a);
}

// Reads a typed number by the rules of the current locale, so with a German one "2,5" is two and a
// half. AZahl is written only on success; callers set their own start value and decide whether
// unreadable input is ignored or counts as zero.
bool InspektorZahl(const QString &AText, double &AZahl)
{
  QLocale l = InspektorLocaleHook ? InspektorLocaleHook() : QLocale::system();
  bool ok = false;
  const double d = l.toDouble(InspektorGetrimmt(AText), &ok);
  // QLocale also accepts words for infinity and not-a-number. They are refused here because the
  // values go on into clamping, rounding and control bounds.
  if (!ok || !std::isfinite(d))
    return false;
  AZahl = d;
  return true;
}

// Turns a number into the shortest text with at most AStellen decimals. Infinity and not-a-number
// become "0", so the inspector never shows a word in a number row.
QString InspektorZahlText(double AZahl, int AStellen)
{
  if (!std::isfinite(AZahl))
    return QStringLiteral("0");
  const QLocale l = InspektorLocale();
  if (AStellen <= 0) {
    // nearbyint rounds halves to the even neighbour in the default rounding mode: 2.5 gives 2 and
    // 3.5 gives 4. A value such as -0.3 rounds to negative zero, which would print as "-0"; the
    // comparison with 0 swaps it for a plain zero.
    const double r = std::nearbyint(AZahl);
    return l.toString(r == 0 ? 0.0 : r, 'f', 0);
  }
  QString t = l.toString(AZahl, 'f', AStellen);
  const QString dez = l.decimalPoint();
  // Zeros are cut only behind a decimal point, otherwise 100 would shrink to 1. With two decimals
  // 1.50 becomes 1.5, while 2.00 first becomes "2." and then loses the point as well.
  if (t.contains(dez)) {
    while (t.endsWith(QLatin1Char('0')))
      t.chop(1);
    if (t.endsWith(dez))
      t.chop(dez.size());
  }
  // A tiny negative value such as -0.001 is printed as "-0.00" with two decimals and arrives here
  // as "-0".
  if (t == QLatin1String("-0"))
    t = QStringLiteral("0");
  return t;
}

QString SchriftgroesseAlsText(double AGroesse)
{
  // Written as a negated comparison so that not-a-number falls into this branch together with zero
  // and negative sizes. A stored 0 means that no size was chosen, and the row then reads 11.
  if (!(AGroesse > 0))
    return QStringLiteral("11");
  // A whole number, as the size row always shows it (a stored 11.5 reads "12").
  return QString::number(std::llround(AGroesse));
}

// --- the inspector in the window ------------------------------------------------------------------

void TfrmDetailDesign::InspektorBauen()
{
  // The form is the Qt parent and destroys the inspector with itself, so the callbacks below can
  // hold a plain this pointer. Methods that may run before this point test FInspektor for null.
  FInspektor = new TfrmObjektInspektor(this);
  FInspektor->setObjectName(QStringLiteral("frmObjektInspektor"));
  FInspektor->FOnWertGeaendert = [this](const QString &N, const QString &W) { InspektorWert(N, W); };
  FInspektor->FOnGridSpaltenBearbeiten = [this](const QString &N, const QString &W) { GridSpaltenBearbeiten(N, W); };
  FInspektor->FOnObjektGewaehlt = [this](const QString &Id) { InspektorObjektGewaehlt(Id); };
  // The object handed over is ignored. The reset finds its target through InspektorZielObjekt, as
  // the other edits do, so both work on the same object.
  FInspektor->FOnZuruecksetzen = [this](QObject *) { InspektorZuruecksetzen(); };
  FInspektor->FOnGlyphBearbeiten = [this](const QString &N, const QString &W) { InspektorGlyphBearbeiten(N, W); };
}

// Joined on first use and then kept in FSchriften, because one fill of the inspector can ask for
// it many times. The leading "(default)" stands for an empty font name and is turned back into one
// when the row is applied.
QString TfrmDetailDesign::SchriftenListe()
{
  if (FSchriften.isEmpty())
    FSchriften = QStringLiteral("(default)|") + SchriftFamilien().join(QLatin1Char('|'));
  return FSchriften;
}

// Single exit for the finished rows. While FSammeln is set the lists are only parked in the
// FSammel fields for MehrfachauswahlZeigen, and neither the title nor the inspector changes;
// otherwise they go to the inspector.
void TfrmDetailDesign::InspektorZeigen(const QString &ATitel, const QStringList &ANamen, const QStringList &AWerte,
                                       const QStringList &AOptionen, const QStringList &AKategorien)
{
  if (FSammeln) {
    FSammelNamen = ANamen;
    FSammelWerte = AWerte;
    FSammelOpt = AOptionen;
    FSammelKat = AKategorien;
    return;
  }
  // Stored even when there is no inspector yet, so the title is known independently of the window.
  FInspektorTitel = ATitel;
  if (FInspektor)
    FInspektor->ZeigeObjekt(ATitel, ANamen, AWerte, AOptionen, AKategorien);
}

void TfrmDetailDesign::ObjektListeFuellen()
{
  if (!FInspektor)
    return;
  // The list the object tree's rebuild hands over: the mask, then every object of the design in
  // its order (those of other sections named with their section, so a pick switches there), each
  // tab object followed by its pages.
  QStringList captions{FDef.Caption + QStringLiteral("  [dialog]")};
  // Each caption needs an id at the same index. An id is the section, a bar and the key; the mask
  // has neither and is a lone bar. InspektorObjektGewaehlt takes these ids apart again, so the two
  // have to change together.
  QStringList ids{QStringLiteral("|")};
  for (const TERPFieldLayout &L : FDesign) {
    // These entries describe a section or the mask and not an object that could be picked. The
    // mask already has its own row at the top.
    if (InspGleich(L.ControlType, "sektion") || InspGleich(L.ControlType, "dialog"))
      continue;
    const QString titel = ObjektTitel(L);
    captions << (L.Sektion.isEmpty() ? titel : titel + QStringLiteral("   (") + L.Sektion + QLatin1Char(')'));
    ids << L.Sektion + QLatin1Char('|') + L.Key;
    if (InspGleich(L.ControlType, "tabs")) {
      const QStringList seiten = SeitenListe(L);
      // Pages are numbered from 0 behind a hash sign. A tab object T1 in section Main with two
      // pages yields Main|T1, Main|T1#0 and Main|T1#1.
      for (int s = 0; s < seiten.size(); ++s) {
        captions << QStringLiteral("    ") + seiten[s] + QStringLiteral("  [page]");
        ids << L.Sektion + QLatin1Char('|') + L.Key + QLatin1Char('#') + QString::number(s);
      }
    }
  }
  // Control characters 1 and 2 serve as separators because captions are not expected to hold them.
  // Without separators, the lists "a", "bc" and "ab", "c" would give the same signature.
  const QString sig = captions.join(QChar(1)) + QChar(2) + ids.join(QChar(1));
  // This method runs on every ordinary fill of the inspector, so an unchanged list is not handed
  // over again.
  if (sig == FObjektListeSig)
    return;
  FObjektListeSig = sig;
  FInspektor->SetzeObjekte(captions, ids);
}

// Decides what the inspector shows, in a fixed order: several objects, the mask, a tab page, then
// the rows of the object's kind. MehrfachauswahlZeigen calls it again for each object with
// FSammeln and FInspektorZiel set. In that mode it must only gather rows and leave the chooser,
// the events and the title alone.
void TfrmDetailDesign::InspektorFuellen()
{
  if (!FInspektor || !FSurface)
    return;
  if (!FSammeln)
    ObjektListeFuellen();
  // 1. Several selected objects.
  if (FSurface->SelectionCount() >= 2 && !FSammeln && !FInspektorZiel) {
    // The tests for FSammeln and FInspektorZiel above end the recursion: the calls that come back
    // from MehrfachauswahlZeigen have a target set and therefore pass this branch by.
    MehrfachauswahlZeigen();
    return;
  }
  // 2. No target: the mask itself.
  QWidget *Ziel = InspektorZielObjekt();
  const TERPFieldLayout *Item = Ziel ? ItemVon(Ziel) : nullptr;
  if (!Item) {
    // While collecting, an object without a layout entry delivers no rows at all. The caller sees
    // the empty lists and leaves the object out of the common rows.
    if (!FSammeln)
      ZeigeDialogInspektor();
    return;
  }
  // 3. A selected page of a tab object.
  const TERPFieldLayout L = *Item;
  if (SeiteGewaehltVon(L)) {
    // A selected page belongs to its tab object, so it adds nothing to the common rows of a
    // multiple selection.
    if (!FSammeln) {
      SeiteImInspektor(L);
      QStringList n, w, o, k;
      for (const TInspektorZeile &Z : FSeitenZeilen) {
        n << Z.Name;
        w << Z.Wert;
        o << Z.Option;
        // Page rows have no category, yet the fourth list gets an empty entry for each so that all
        // four keep the same length.
        k << QString();
      }
      InspektorZeigen(FSeitenObjektTitel, n, w, o, k);
      EreignisseZeigen(QString());
      FInspektor->ZeigeEreignisse({}, {}, {});
      FInspektor->WaehleObjekt(FSeitenObjektEintrag);
    }
    return;
  }
  // 4. and 5. The module list and the lookup columns.
  QString module = QStringLiteral("(none)");
  // Builds "(none)|" followed by the module ids. The first word has to keep its six characters,
  // because ObjektZeilen cuts it off with mid(6) to put "(auto)" in its place.
  for (int i = 0; i < ERPModulAnzahl(); ++i) {
    TERPModulDef M;
    ERPModulAn(i, M);
    module += QLatin1Char('|') + M.Id;
  }
  // Holds more than this first word only for a lookup whose module is known. Here too the six
  // characters matter, since the LookupValue row replaces them with "(id)".
  QString lookupListe = QStringLiteral("(auto)");
  if (InspGleich(L.ControlType, "lookup")) {
    TERPModulDef M;
    const QString lm = LookupModulVon(L);
    if (!lm.isEmpty() && ERPModulSuchen(lm, M))
      for (const TERPColumnDef &C : M.Columns)
        lookupListe += QLatin1Char('|') + C.Key;
  }
  // 6. The rows of the kind.
  QStringList n, w, o, k;
  QString titel;
  QString id = L.Sektion + QLatin1Char('|') + L.Key;
  if (InspGleich(L.ControlType, "kopfzeile")) {
    KopfZeilen(L, Ziel, n, w, o, k);
    titel = QStringLiteral("Header  [kopfzeile]");
    id = QLatin1Char('|') + L.Key;
  } else if (InspGleich(L.ControlType, "sektionsmenu")) {
    // A clicked row of the menu shows its section's entry instead of the menu's own rows.
    if (!FSammeln && !FMenuSektion.isEmpty() && SektionEintragZeigen(FMenuSektion))
      return;
    // Reached when no menu row was clicked, when rows are being collected, or when
    // SektionEintragZeigen reported false for the clicked section.
    SektionsmenueZeilen(L, Ziel, n, w, o, k);
    titel = QStringLiteral("SectionMenu");
  } else {
    ObjektZeilen(L, Ziel, module, lookupListe, n, w, o, k);
    titel = ObjektTitel(L);
  }
  // 7. Hand the rows over.
  InspektorZeigen(titel, n, w, o, k);
  // Events and the marked entry of the chooser belong to the one object on display. During
  // collection they would flicker from object to object and end on the last one.
  if (!FSammeln) {
    EreignisseZeigen(L.Key);
    FInspektor->WaehleObjekt(id);
  }
}

// Builds the rows of an ordinary object from its layout entry. The row names are the keys by which
// EigenschaftAnwenden finds the matching rule, so renaming a row means renaming it there too.
// Unset values are shown as a word in brackets or a default, but nothing is written to the entry.
void TfrmDetailDesign::ObjektZeilen(const TERPFieldLayout &L, QWidget *AControl, const QString &AModulListe,
                                    const QString &ALookupListe, QStringList &ANamen, QStringList &AWerte,
                                    QStringList &AOptionen, QStringList &AKategorien)
{
  const TInspZeilen zeile{ANamen, AWerte, AOptionen, AKategorien};
  const QString &A = L.ControlType;
  // Position and size come from the control on the surface and not from the entry, so a control
  // that was just dragged shows its present bounds. Without a control they are all zero.
  const QRectF G = AControl ? TKivERPDesignSurface::ControlBounds(AControl) : QRectF();
  const QString data = QStringLiteral("Data"), layout = QStringLiteral("Layout"), verhalten = QStringLiteral("Behavior");

  if (IstDatenfeldTyp(A)) {
    QString felder = QStringLiteral("(none)");
    // Remembers whether the bound field is among the offered columns; an unbound object counts as
    // found, since "(none)" is already in the list.
    bool dabei = L.Feld.isEmpty();
    for (const TERPColumnDef &C : FDef.Columns)
      if (BindungPasst(A, C.Key)) {
        felder += QLatin1Char('|') + C.Key;
        dabei = dabei || CompareText(C.Key, L.Feld) == 0;
      }
    // A bound field that is missing from the matching columns is appended so the current value can
    // still be chosen. With Feld old_no and the columns name and no, the list reads
    // (none)|name|no|old_no.
    if (!dabei)
      felder += QLatin1Char('|') + L.Feld;
    zeile(QStringLiteral("Field"), L.Feld.isEmpty() ? QStringLiteral("(none)") : L.Feld, felder, data);
  }
  zeile(QStringLiteral("Caption"), L.Caption, QString(), QString());
  if (InspGleich(A, "lookup")) {
    zeile(QStringLiteral("LookupDisplay"), L.LookupAnzeige.isEmpty() ? QStringLiteral("(auto)") : L.LookupAnzeige,
          ALookupListe, data);
    // mid(6) drops "(auto)" and keeps the bar behind it: (auto)|name|city turns into
    // (id)|name|city. If the list holds nothing but "(auto)", just "(id)" remains.
    zeile(QStringLiteral("LookupValue"), L.LookupWert.isEmpty() ? QStringLiteral("(id)") : L.LookupWert,
          QStringLiteral("(id)") + ALookupListe.mid(6), data);
    // Shows the width of the input part, not of the whole control. When the row is edited, label,
    // padding and margins are added again to get the total width.
    zeile(QStringLiteral("DropdownWidth"), QString::number(EingabeBreite(L, G.width())), QString(), layout);
    zeile(QStringLiteral("DisplayLabel"), InspBool(L.LookupRechts), InspJaNein(), layout);
    zeile(QStringLiteral("DisplayGap"), QString::number(L.LookupAbstand), QString(), layout);
    // The label's own rows appear only while it is switched on. Its stored settings stay in the
    // entry and show up again when it is turned back on.
    if (L.LookupRechts) {
      const QString lk = QStringLiteral("LookupLabel");
      zeile(QStringLiteral("LookupLabel.Width"), QString::number(L.LkBreite), QString(), lk);
      zeile(QStringLiteral("LookupLabel.FontName"),
            InspektorGetrimmt(L.LkSchriftname).isEmpty() ? QStringLiteral("(default)") : L.LkSchriftname, SchriftenListe(),
            lk);
      zeile(QStringLiteral("LookupLabel.FontSize"), SchriftgroesseAlsText(L.LkSchriftgroesse), QString(), lk);
      zeile(QStringLiteral("LookupLabel.FontColor"), L.LkSchriftfarbe, QStringLiteral("@color"), lk);
      zeile(QStringLiteral("LookupLabel.Bold"), InspBool(L.LkFett), InspJaNein(), lk);
      zeile(QStringLiteral("LookupLabel.Italic"), InspBool(L.LkKursiv), InspJaNein(), lk);
      zeile(QStringLiteral("LookupLabel.Border"), InspBool(L.LkRahmen), InspJaNein(), lk);
      zeile(QStringLiteral("LookupLabel.BorderColor"), L.LkRahmenfarbe, QStringLiteral("@color"), lk);
      zeile(QStringLiteral("LookupLabel.BackColor"), L.LkHintergrund, QStringLiteral("@color"), lk);
    }
  }
  if (InspGleich(A, "combo"))
    zeile(QStringLiteral("Options"), L.Optionen, QString(), data);
  if (InspGleich(A, "tabs")) {
    // The page shown is state of the designer and not of the layout; it is kept under the
    // lower-case key, and a tab object without a record stands on page 0.
    const int seite = FTabSeite.value(L.Key.toLower(), 0);
    const QStringList seiten = L.Optionen.split(QLatin1Char('|'));
    zeile(QStringLiteral("Pages"), L.Optionen, QString(), QString());
    zeile(QStringLiteral("ActivePage"), QString::number(seite), QString(), verhalten);
    // The index may lie beyond the list after pages were removed, and the title is then empty.
    // With the options General|Prices and page 1 it is Prices.
    zeile(QStringLiteral("PageTitle"), seite >= 0 && seite < seiten.size() ? seiten[seite] : QString(), QString(),
          QString());
  }
  if (InspGleich(A, "bilder") || InspGleich(A, "bildanzeige")) {
    // The two named modules are treated like an empty one and shown as "(auto)"; the entry itself
    // keeps its text.
    const bool auto_ = L.GridModul.isEmpty() || InspGleich(L.GridModul, "artikel_bilder") ||
                       InspGleich(L.GridModul, "hersteller_bilder");
    zeile(QStringLiteral("ImageOwner"), auto_ ? QStringLiteral("(auto)") : L.GridModul,
          QStringLiteral("(auto)") + AModulListe.mid(6), data);
  }
  if (InspGleich(A, "verknuepfungen")) {
    zeile(QStringLiteral("TargetModule"), L.GridModul.isEmpty() ? QStringLiteral("(none)") : L.GridModul, AModulListe,
          data);
    zeile(QStringLiteral("Role"), L.Rolle, QString(), data);
    zeile(QStringLiteral("GridColumns"), L.GridSpalten, QStringLiteral("@gridcols"), data);
  }
  const bool positionen = InspGleich(A, "positionen");
  if (InspGleich(A, "grid") || positionen) {
    zeile(QStringLiteral("GridModule"), L.GridModul.isEmpty() ? QStringLiteral("(none)") : L.GridModul, AModulListe, data);
    zeile(QStringLiteral("GridParentField"), L.GridParentFeld.isEmpty() ? QStringLiteral("article_id") : L.GridParentFeld,
          QString(), data);
    zeile(QStringLiteral("GridColumns"), L.GridSpalten, QStringLiteral("@gridcols"), data);
    // The line items' column formats: the dialog behind the button edits the options text.
    if (positionen)
      zeile(QStringLiteral("Spaltenformate"), L.Optionen, QStringLiteral("@gridcols"), data);
  }
  if (positionen)
    zeile(QStringLiteral("LookupModule"), L.LookupModul.isEmpty() ? QStringLiteral("(none)") : L.LookupModul, AModulListe,
          data);
  if (InspGleich(A, "grid") || positionen || InspGleich(A, "verknuepfungen")) {
    TERPModulDef D;
    // Column rows need the module's column list. They are left out when no module is set or its id
    // is unknown.
    if (!L.GridModul.isEmpty() && ERPModulSuchen(L.GridModul, D)) {
      if (!FSammeln && FInspektor)
        FInspektor->StandardZu(QStringLiteral("Columns"));
      SpaltenZeilen(L, D, ANamen, AWerte, AOptionen, AKategorien);
    }
  }
  if (InspGleich(A, "edit")) {
    zeile(QStringLiteral("NumberFormat"), L.Zahlformat.isEmpty() ? QStringLiteral("(default)") : L.Zahlformat,
          QStringLiteral("(default)|text|integer|float|currency|percent"), data);
    // A negative number of decimals means unset and is shown as an empty text; emptying the row
    // stores -1 again.
    zeile(QStringLiteral("Decimals"), L.Dezimalstellen < 0 ? QString() : QString::number(L.Dezimalstellen), QString(),
          data);
  }
  zeile(QStringLiteral("TextAlign"), L.Ausrichtung, QStringLiteral("left|center|right"), layout);
  zeile(QStringLiteral("Anchors"), L.Verankerung.isEmpty() ? QStringLiteral("none") : L.Verankerung,
        QStringLiteral("none|left|top|right|bottom|client"), layout);
  zeile(QStringLiteral("Permission"), L.Recht, QString(), verhalten);
  zeile(QStringLiteral("Required"), InspBool(L.Pflichtfeld), InspJaNein(), verhalten);
  zeile(QStringLiteral("ReadOnly"), InspBool(L.NurLesen), InspJaNein(), verhalten);
  zeile(QStringLiteral("Locked"), InspBool(L.Gesperrt), InspJaNein(), verhalten);
  const QString pad = QStringLiteral("Padding"), mar = QStringLiteral("Margins");
  zeile(QStringLiteral("Padding.Left"), InspektorZahlText(L.PadL), QString(), pad);
  zeile(QStringLiteral("Padding.Top"), InspektorZahlText(L.PadT), QString(), pad);
  zeile(QStringLiteral("Padding.Right"), InspektorZahlText(L.PadR), QString(), pad);
  zeile(QStringLiteral("Padding.Bottom"), InspektorZahlText(L.PadB), QString(), pad);
  zeile(QStringLiteral("Margins.Left"), InspektorZahlText(L.MarL), QString(), mar);
  zeile(QStringLiteral("Margins.Top"), InspektorZahlText(L.MarT), QString(), mar);
  zeile(QStringLiteral("Margins.Right"), InspektorZahlText(L.MarR), QString(), mar);
  zeile(QStringLiteral("Margins.Bottom"), InspektorZahlText(L.MarB), QString(), mar);
  zeile(QStringLiteral("BackColor"), L.Hintergrundfarbe, QStringLiteral("@color"), QStringLiteral("Appearance"));
  RahmenSchriftZeilen(L, true, ANamen, AWerte, AOptionen, AKategorien);
  zeile(QStringLiteral("TabStop"), InspBool(L.TabStopp), InspJaNein(), verhalten);
  // The entry stores the opposite, whether the label is missing, so the value is inverted here and
  // once more when it is applied.
  zeile(QStringLiteral("LabelVisible"), InspBool(!L.OhneLabel), InspJaNein(), layout);
  zeile(QStringLiteral("LabelWidth"), InspektorZahlText(L.LabelBreite), QString(), layout);
  // The content offset is taken off so the row shows the position inside the content area. A
  // control at x 130 with an offset of 10 reads 120, and typing 120 adds the 10 again.
  zeile(QStringLiteral("Left"), InspektorZahlText(G.x() - FContentOffset.x()), QString(), layout);
  zeile(QStringLiteral("Top"), InspektorZahlText(G.y() - FContentOffset.y()), QString(), layout);
  zeile(QStringLiteral("Width"), InspektorZahlText(G.width()), QString(), layout);
  zeile(QStringLiteral("Height"), InspektorZahlText(G.height()), QString(), layout);
  // The option text says that the caption stands on the right, and the row says where the box is.
  // Hence "textrechts" is shown as left.
  if (InspGleich(A, "checkbox"))
    zeile(QStringLiteral("CheckBox"), InspGleich(L.Optionen, "textrechts") ? QStringLiteral("left") : QStringLiteral("right"),
          QStringLiteral("left|right"), layout);
}

void TfrmDetailDesign::KopfZeilen(const TERPFieldLayout &L, QWidget *AControl, QStringList &ANamen, QStringList &AWerte,
                                  QStringList &AOptionen, QStringList &AKategorien)
{
  const TInspZeilen zeile{ANamen, AWerte, AOptionen, AKategorien};
  // Both spellings count as the lower edge; everything else, an empty text included, is shown as
  // top.
  const bool unten = InspGleich(L.Verankerung, "bottom") || InspGleich(L.Verankerung, "unten");
  zeile(QStringLiteral("Anchors"), unten ? QStringLiteral("bottom") : QStringLiteral("top"), QStringLiteral("top|bottom"),
        QStringLiteral("Layout"));
  QStringList spalten;
  for (const TERPColumnDef &C : FDef.Columns)
    spalten << C.Key;
  const QStringList felder = L.Optionen.split(QLatin1Char('|'));
  // The rows count the fields from 1, while the options and the style storage count from 0, hence
  // f - 1. The options name|number give Field1.Field the value name and Field2.Field the value
  // number.
  for (int f = 1; f <= 2; ++f) {
    const QString p = QStringLiteral("Field%1.").arg(f);
    const QString kat = QStringLiteral("Field %1").arg(f);
    const TERPKopfFeldStil S = KopfFeldStilLesen(L.KopfFelder, f - 1);
    zeile(p + QStringLiteral("Field"), f - 1 < felder.size() ? felder[f - 1] : QString(), spalten.join(QLatin1Char('|')),
          kat);
    // 0 is a valid position, so a negative value stands for unset and is shown as empty.
    zeile(p + QStringLiteral("Left"), S.Links >= 0 ? InspektorZahlText(S.Links) : QString(), QString(), kat);
    zeile(p + QStringLiteral("Font.Name"), InspektorGetrimmt(S.Schriftname).isEmpty() ? QStringLiteral("(default)") : S.Schriftname,
          SchriftenListe(), kat);
    // Without a stored size the first field shows 18 and the second 14.
    zeile(p + QStringLiteral("Font.Size"),
          S.Groesse > 0 ? InspektorZahlText(S.Groesse) : (f == 1 ? QStringLiteral("18") : QStringLiteral("14")), QString(),
          kat);
    // Fett has three states: below 0 is unset, 1 is bold, and other values are not bold. Unset
    // shows True for the first field and False for the second.
    zeile(p + QStringLiteral("Font.Bold"), S.Fett < 0 ? InspBool(f == 1) : InspBool(S.Fett == 1), InspJaNein(), kat);
    zeile(p + QStringLiteral("Font.Color"), S.Farbe, QStringLiteral("@color"), kat);
  }
  // With false the helper ends on exactly one font row, and the removal below relies on that. It
  // has to take the last entry from all four lists, or names and values would no longer match.
  RahmenSchriftZeilen(L, false, ANamen, AWerte, AOptionen, AKategorien);
  // The header has no font rows of its own: the single size row goes again.
  ANamen.removeLast();
  AWerte.removeLast();
  AOptionen.removeLast();
  AKategorien.removeLast();
  const QRectF G = AControl ? TKivERPDesignSurface::ControlBounds(AControl) : QRectF();
  zeile(QStringLiteral("Permission"), L.Recht, QString(), QStringLiteral("Behavior"));
  zeile(QStringLiteral("Height"), InspektorZahlText(G.height()), QString(), QStringLiteral("Layout"));
}

void TfrmDetailDesign::SektionsmenueZeilen(const TERPFieldLayout &L, QWidget *AControl, QStringList &ANamen,
                                           QStringList &AWerte, QStringList &AOptionen, QStringList &AKategorien)
{
  const TInspZeilen zeile{ANamen, AWerte, AOptionen, AKategorien};
  const QString layout = QStringLiteral("Layout");
  // Offers just the four sides, without none and client, in line with what EigenschaftAnwenden
  // accepts for the menu.
  zeile(QStringLiteral("Anchors"), L.Verankerung, QStringLiteral("left|top|right|bottom"), layout);
  const QString pad = QStringLiteral("Padding"), mar = QStringLiteral("Margins");
  zeile(QStringLiteral("Padding.Left"), InspektorZahlText(L.PadL), QString(), pad);
  zeile(QStringLiteral("Padding.Top"), InspektorZahlText(L.PadT), QString(), pad);
  zeile(QStringLiteral("Padding.Right"), InspektorZahlText(L.PadR), QString(), pad);
  zeile(QStringLiteral("Padding.Bottom"), InspektorZahlText(L.PadB), QString(), pad);
  zeile(QStringLiteral("Margins.Left"), InspektorZahlText(L.MarL), QString(), mar);
  zeile(QStringLiteral("Margins.Top"), InspektorZahlText(L.MarT), QString(), mar);
  zeile(QStringLiteral("Margins.Right"), InspektorZahlText(L.MarR), QString(), mar);
  zeile(QStringLiteral("Margins.Bottom"), InspektorZahlText(L.MarB), QString(), mar);
  RahmenSchriftZeilen(L, true, ANamen, AWerte, AOptionen, AKategorien);
  const QRectF G = AControl ? TKivERPDesignSurface::ControlBounds(AControl) : QRectF();
  zeile(QStringLiteral("Left"), InspektorZahlText(G.x()), QString(), layout);
  zeile(QStringLiteral("Top"), InspektorZahlText(G.y()), QString(), layout);
  zeile(QStringLiteral("Width"), InspektorZahlText(G.width()), QString(), layout);
  zeile(QStringLiteral("Height"), InspektorZahlText(G.height()), QString(), layout);
}

// Frame and font rows shared by objects, header and menu. With AMitSchrift false the font part
// shrinks to the single size row, which KopfZeilen expects as the last one.
void TfrmDetailDesign::RahmenSchriftZeilen(const TERPFieldLayout &L, bool AMitSchrift, QStringList &ANamen,
                                           QStringList &AWerte, QStringList &AOptionen, QStringList &AKategorien)
{
  const TInspZeilen zeile{ANamen, AWerte, AOptionen, AKategorien};
  const TSides S = RahmenSeitenVon(L);
  const QString rahmen = QStringLiteral("Appearance.Border");
  zeile(QStringLiteral("Border.Left"), InspBool(S.testFlag(TSide::Left)), InspJaNein(), rahmen);
  zeile(QStringLiteral("Border.Top"), InspBool(S.testFlag(TSide::Top)), InspJaNein(), rahmen);
  zeile(QStringLiteral("Border.Right"), InspBool(S.testFlag(TSide::Right)), InspJaNein(), rahmen);
  zeile(QStringLiteral("Border.Bottom"), InspBool(S.testFlag(TSide::Bottom)), InspJaNein(), rahmen);
  // A width of 0 or less means unset and is shown as 1. Up to two decimals are kept, so 1.5 stays
  // 1.5.
  zeile(QStringLiteral("Border.Width"), L.RahmenBreite > 0 ? InspektorZahlText(L.RahmenBreite, 2) : QStringLiteral("1"),
        QString(), rahmen);
  zeile(QStringLiteral("Border.Color"), L.Rahmenfarbe, QStringLiteral("@color"), rahmen);
  const QString schrift = QStringLiteral("Appearance.Font");
  if (!AMitSchrift) {
    zeile(QStringLiteral("Font.Size"), SchriftgroesseAlsText(L.Schriftgroesse), QString(), schrift);
    return;
  }
  zeile(QStringLiteral("Font.Name"), InspektorGetrimmt(L.Schriftname).isEmpty() ? QStringLiteral("(default)") : L.Schriftname,
        SchriftenListe(), schrift);
  zeile(QStringLiteral("Font.Size"), SchriftgroesseAlsText(L.Schriftgroesse), QString(), schrift);
  zeile(QStringLiteral("Font.Color"), L.Schriftfarbe, QStringLiteral("@color"), schrift);
  const QString stil = QStringLiteral("Appearance.Font.Style");
  zeile(QStringLiteral("Style.Bold"), InspBool(L.Fett), InspJaNein(), stil);
  zeile(QStringLiteral("Style.Italic"), InspBool(L.Kursiv), InspJaNein(), stil);
  zeile(QStringLiteral("Style.Underline"), InspBool(L.Unterstrichen), InspJaNein(), stil);
  zeile(QStringLiteral("Style.StrikeOut"), InspBool(L.Durchgestrichen), InspJaNein(), stil);
}

void TfrmDetailDesign::SpaltenZeilen(const TERPFieldLayout &L, const TERPModulDef &ADetail, QStringList &ANamen,
                                     QStringList &AWerte, QStringList &AOptionen, QStringList &AKategorien)
{
  const TInspZeilen zeile{ANamen, AWerte, AOptionen, AKategorien};
  QSet<QString> sichtbar;
  // An empty column text means that all columns are shown, not none.
  const bool alle = L.GridSpalten.trimmed().isEmpty();
  for (const QString &s : L.GridSpalten.split(QLatin1Char('|'), Qt::SkipEmptyParts))
    sichtbar.insert(s.toLower());
  const QString schriften = SchriftenListe();
  for (const TERPColumnDef &C : ADetail.Columns) {
    // The parent field links the rows to the record of the mask and gets no rows of its own.
    if (CompareText(C.Key, L.GridParentFeld) == 0)
      continue;
    // The column key becomes the second part of a dotted row name, such as
    // Columns.price.Font.Size. SpaltenWertSetzen splits this name at the dots again, so a key must
    // not contain one.
    const QString P = QStringLiteral("Columns.") + C.Key;
    const QString F = P + QStringLiteral(".Font");
    const TKivERPSpaltenStil S = SpaltenStilLesen(SpaltenStilVon(L.Optionen, C.Key));
    zeile(P + QStringLiteral(".Visible"), InspBool(alle || sichtbar.contains(C.Key.toLower())), InspJaNein(), P);
    zeile(P + QStringLiteral(".Alignment"), S.Ausrichtung.isEmpty() ? QStringLiteral("(default)") : S.Ausrichtung,
          QStringLiteral("(default)|left|center|right"), P);
    zeile(P + QStringLiteral(".NumberFormat"),
          S.Format.isEmpty() || InspGleich(S.Format, "auto") ? QStringLiteral("(default)") : S.Format,
          QStringLiteral("(default)|text|integer|float|currency|percent"), P);
    zeile(P + QStringLiteral(".Decimals"), S.Dezimal < 0 ? QString() : QString::number(S.Dezimal), QString(), P);
    zeile(P + QStringLiteral(".Width"), S.Breite > 0 ? InspektorZahlText(S.Breite) : QString(), QString(), P);
    zeile(F + QStringLiteral(".Name"), S.Schriftname.isEmpty() ? QStringLiteral("(default)") : S.Schriftname, schriften, F);
    // Sizes below 6 are shown as empty, like an unset one.
    zeile(F + QStringLiteral(".Size"), S.Schriftgroesse >= 6 ? InspektorZahlText(S.Schriftgroesse, 1) : QString(),
          QString(), F);
    zeile(F + QStringLiteral(".Bold"), InspBool(S.Fett), InspJaNein(), F);
    zeile(F + QStringLiteral(".Italic"), InspBool(S.Kursiv), InspJaNein(), F);
    zeile(F + QStringLiteral(".Underline"), InspBool(S.Unterstrichen), InspJaNein(), F);
    zeile(F + QStringLiteral(".Color"), S.Farbe, QStringLiteral("@color"), F);
  }
}

// --- several selected objects ------------------------------------------------------------------------

namespace {
// Sets a value for a scope and puts the old one back, also when an exception passes.
template <typename T> class TInspSchutz {
public:
  // FAlt copies the old value before the body overwrites the target. The target is held by
  // reference and must outlive the guard.
  TInspSchutz(T &AZiel, T AWert) : FZiel(AZiel), FAlt(AZiel) { FZiel = std::move(AWert); }
  ~TInspSchutz() { FZiel = FAlt; }
  // A copied guard would put the old value back twice, the second time perhaps over a newer one.
  TInspSchutz(const TInspSchutz &) = delete;
  TInspSchutz &operator=(const TInspSchutz &) = delete;

private:
  T &FZiel;
  T FAlt;
};
} // namespace

void TfrmDetailDesign::MehrfachauswahlZeigen()
{
  // Only selected controls with a layout entry count. The remaining number decides below between
  // the rows of one object, the mask, and the common rows.
  QList<QWidget *> objekte;
  for (int i = 0; i < FSurface->SelectionCount(); ++i)
    if (QWidget *c = FSurface->Selection(i); c && FItemIndex.contains(c))
      objekte << c;
  if (objekte.size() == 1) {
    // With the target set, InspektorFuellen takes the path for a single object although the
    // surface still reports several selected ones.
    TInspSchutz<QPointer<QWidget>> z(FInspektorZiel, objekte.first());
    InspektorFuellen();
    return;
  }
  if (objekte.isEmpty()) {
    ZeigeDialogInspektor();
    return;
  }
  QStringList rn, rw, ro, rk;
  int gezaehlt = 0;
  for (QWidget *c : objekte) {
    {
      // The inner block ends both guards before the comparison, so target and collecting mode are
      // restored even if a fill throws.
      TInspSchutz<QPointer<QWidget>> z(FInspektorZiel, c);
      TInspSchutz<bool> s(FSammeln, true);
      // Cleared for every object, because a fill that returns early would otherwise leave the
      // previous object's rows to be compared again.
      FSammelNamen.clear();
      FSammelWerte.clear();
      FSammelOpt.clear();
      FSammelKat.clear();
      InspektorFuellen();
    }
    if (FSammelNamen.isEmpty())
      continue;
    // The first object with rows sets the order, the options and the categories. Later ones can
    // only remove rows or blank out values.
    if (gezaehlt++ == 0) {
      rn = FSammelNamen;
      rw = FSammelWerte;
      ro = FSammelOpt;
      rk = FSammelKat;
      continue;
    }
    QHash<QString, int> index;
    // Runs backwards so that, if a name occurs twice, the first position is inserted last and
    // wins.
    for (int i = int(FSammelNamen.size()) - 1; i >= 0; --i)
      index.insert(FSammelNamen[i].toLower(), i);
    QStringList nn, nw, no, nk;
    for (int i = 0; i < rn.size(); ++i) {
      const int j = index.value(rn[i].toLower(), -1);
      if (j < 0)
        continue;
      nn << rn[i];
      // Differing values are shown as empty: widths of 120 and 80 give an empty row, twice 120
      // gives 120. A blanked value stays blank whatever the following objects hold.
      nw << (CompareText(rw[i], FSammelWerte[j]) == 0 ? rw[i] : QString());
      no << ro[i];
      nk << rk[i];
    }
    rn = nn;
    rw = nw;
    ro = no;
    rk = nk;
  }
  // Counts the objects that delivered rows, which can be fewer than are selected.
  const QString titel = ERPTextFmt("%d objects", {gezaehlt});
  InspektorZeigen(titel, rn, rw, ro, rk);
  EreignisseZeigen(QString());
  FInspektor->ZeigeTitelFrei(titel);
}

// --- the mask object ------------------------------------------------------------------------------

int TfrmDetailDesign::DialogIndex() const
{
  // Returns the first dialog entry, or -1 when the mask has no settings of its own. The index
  // holds only until FDesign gains or loses an entry.
  for (int i = 0; i < FDesign.size(); ++i)
    if (InspGleich(FDesign[i].ControlType, "dialog"))
      return i;
  return -1;
}

void TfrmDetailDesign::ZeigeDialogInspektor()
{
  const int d = DialogIndex();
  QString fokus = QStringLiteral("(automatic)");
  for (const TERPColumnDef &C : FDef.Columns)
    fokus += QLatin1Char('|') + C.Key;
  // Both a missing entry and an empty focus field are shown as "(automatic)". The same word heads
  // the option list, so the choice can be undone there.
  const QString wert = d >= 0 && !FDesign[d].Optionen.isEmpty() ? FDesign[d].Optionen : QStringLiteral("(automatic)");
  const QStringList n{QStringLiteral("Name"), QStringLiteral("Module"), QStringLiteral("FocusField"), QStringLiteral("Width"),
                      QStringLiteral("Height")};
  const QStringList w{FDef.Caption, FDef.Id, wert, d >= 0 ? InspektorZahlText(FDesign[d].W) : QStringLiteral("0"),
                      d >= 0 ? InspektorZahlText(FDesign[d].H) : QStringLiteral("0")};
  // Name and module are marked "@ro"; InspektorWert has no rule for them on the mask either.
  const QStringList o{QStringLiteral("@ro"), QStringLiteral("@ro"), fokus, QString(), QString()};
  const QStringList k{QString(), QStringLiteral("Data"), QStringLiteral("Behavior"), QStringLiteral("Layout"),
                      QStringLiteral("Layout")};
  InspektorZeigen(FDef.Caption + QStringLiteral("  [dialog]"), n, w, o, k);
  if (FInspektor) {
    EreignisseZeigen(QString());
    // The lone bar is the mask's id in ObjektListeFuellen.
    FInspektor->WaehleObjekt(QStringLiteral("|"));
  }
}
