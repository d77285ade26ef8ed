// Tab pages of tab objects: the titles kept in the object's options, the current page of each tab
// object (designer state only, never stored), the header row and page frame of the preview, the
// tab under a point, the page commands of the page menu with the renumbering of the contents, and
// the page as a pseudo object of the inspector.
#include "designer/uDetailDesign.h"

#include <QAction>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace {
// Page titles are stored joined by '|', so a bar typed into a title would split it into two pages:
// "A|B" becomes "A/B". Blank input comes back empty, which the callers take as no title at all.
QString RtTitelBereinigen(const QString &ATitel)
{
  QString t = ATitel;
  t.replace(QLatin1Char('|'), QLatin1Char('/'));
  return t.trimmed();
}

// Sizes under 6, the unset 0 included, count as 12 pixels.
qreal RtSchriftPixel(const TERPFieldLayout &L) { return L.Schriftgroesse >= 6 ? qreal(L.Schriftgroesse) : 12; }

// Measuring in ReiterBreite and drawing in ReiterKopfAufbauen both start from this font, so tab
// widths follow the titles shown. The 400 pixel cap keeps an oversized stored value from producing
// a giant font.
QFont RtSchrift(const TERPFieldLayout &L)
{
  return AliasedFont(L.Schriftname.trimmed().isEmpty() ? DefaultUiFontFamily() : L.Schriftname, std::min<qreal>(RtSchriftPixel(L), 400));
}
} // namespace

// Keys are looked up in lower case, and an object without an entry is on page 0. The number is not
// checked against the titles here; whoever uses it as an index has to limit it.
int TfrmDetailDesign::AktiveSeite(const QString &AKey) const { return FTabSeite.value(AKey.toLower(), 0); }

QStringList TfrmDetailDesign::SeitenListe(const TERPFieldLayout &ALayout)
{
  // Splitting an empty text would give one empty title, so "no titles" is returned as an empty
  // list, for which the header and the hit test put in a single "Page 1". Empty parts in between
  // stay pages: "A||B" has three.
  if (ALayout.Optionen.isEmpty())
    return {};
  return ALayout.Optionen.split(QLatin1Char('|'));
}

// An index outside the list gives an empty title instead of an invalid access, also when the
// object has no stored titles.
QString TfrmDetailDesign::SeitenTitel(const TERPFieldLayout &ALayout, int N)
{
  const QStringList t = SeitenListe(ALayout);
  return N >= 0 && N < t.size() ? t[N] : QString();
}

qreal TfrmDetailDesign::ReiterKopfHoehe(const TERPFieldLayout &ALayout)
{
  // Top margin plus row height: with MarT 4 and font size 14 this is 4 + 30 = 34, and sizes under
  // 8 give a 28 pixel row. ReiterKopfAufbauen computes the same row height as hh, so both have to
  // change together.
  return ALayout.MarT + (ALayout.Schriftgroesse >= 8 ? qreal(ALayout.Schriftgroesse) + 16 : 28);
}

// Rounded-up text width plus 28 pixels of padding, at least 56: a text 40.3 wide gives 41 + 28 =
// 69, one 20 wide gives 48 and so 56. Drawing and hit testing both rely on this value.
qreal TfrmDetailDesign::ReiterBreite(const QString &ATitel, const TERPFieldLayout &ALayout)
{
  const QFontMetricsF fm(RtSchrift(ALayout));
  const qreal w = fm.boundingRect(QRectF(0, 0, 10000, 200), Qt::TextSingleLine, ATitel.trimmed()).width();
  return std::max<qreal>(std::ceil(w) + 28, 56);
}

// Returns the index of the tab at X, or -1 left of the first tab, right of the last one or without
// a control. Only the horizontal position is tested; the height is not looked at here.
int TfrmDetailDesign::ReiterAnPunkt(QWidget *AControl, const TERPFieldLayout &ALayout, qreal X) const
{
  if (!AControl)
    return -1;
  // X and the control's bounds share one coordinate system; from here on x counts from the
  // control's left edge.
  const qreal x = X - TKivERPDesignSurface::ControlBounds(AControl).x();
  QStringList titel = SeitenListe(ALayout);
  if (titel.isEmpty())
    titel << ERPTextFmt("Page %d", {1});
  // Walks the tabs just as ReiterKopfAufbauen lays them out, from the left margin on. The ranges
  // are half open: with MarL 5 and widths 60 and 80, tab 0 covers 5 up to 65 and x = 65 already
  // belongs to tab 1.
  qreal start = ALayout.MarL;
  for (int i = 0; i < titel.size(); ++i) {
    const qreal w = ReiterBreite(titel[i], ALayout);
    if (x >= start && x < start + w)
      return i;
    start += w;
  }
  return -1;
}

// Takes the layout from the control's own item; a null control or one without an item is left as
// it is.
void TfrmDetailDesign::ReiterKopfAufbauen(QWidget *AControl)
{
  if (const TERPFieldLayout *L = AControl ? ItemVon(AControl) : nullptr)
    ReiterKopfAufbauen(AControl, *L);
}

// Builds the preview from scratch: the old child widgets go, then come one box per tab, the line
// under the row and the dashed page frame. The layout is passed in, so it need not be the one
// stored for the control.
void TfrmDetailDesign::ReiterKopfAufbauen(QWidget *AControl, const TERPFieldLayout &ALayout)
{
  if (!AControl)
    return;
  const TERPFieldLayout *L = &ALayout;
  // A copy of the list, because deleting a child takes it out of the parent's own list during the
  // loop.
  const QObjectList kinder = AControl->children();
  for (QObject *k : kinder)
    if (k->isWidgetType())
      delete k;
  QStringList titel = SeitenListe(*L);
  if (titel.isEmpty())
    titel << ERPTextFmt("Page %d", {1});
  // The remembered page can lie past the end once there are fewer titles: with two titles and a
  // remembered 4, page 1 is highlighted. The remembered number itself is not changed.
  const int c = std::min(AktiveSeite(L->Key), int(titel.size()) - 1);
  const qreal hh = L->Schriftgroesse >= 8 ? qreal(L->Schriftgroesse) + 16 : 28;
  const QRectF g = TKivERPDesignSurface::ControlBounds(AControl);
  // The lower limit keeps the line and the frame visible on an object narrower than its margins.
  const qreal aw = std::max<qreal>(g.width() - L->MarL - L->MarR, 40);
  const TKivERPThemePalette pal = ERPThemePalette();
  QFont schrift = RtSchrift(*L);
  qreal x = L->MarL;
  for (int i = 0; i < titel.size(); ++i) {
    const qreal tw = ReiterBreite(titel[i], *L);
    auto *tab = new TKivERPRechteck(AControl);
    tab->SetFuellung(0);
    tab->SetRand(0);
    // Clicks have to reach the tab object itself, where ReiterAnPunkt works out the tab; the
    // labels, the bar, the line and the frame let the mouse through for the same reason.
    tab->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Same "key#page" form as the Parent reference of the objects on a page.
    tab->setProperty("kivTag", L->Key + QLatin1Char('#') + QString::number(i));
    tab->setGeometry(QRectF(x, L->MarT, tw, hh).toRect());
    auto *text = new QLabel(tab);
    text->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // QLabel would otherwise guess the format and render a title containing tags as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setText(titel[i]);
    QFont f = schrift;
    f.setBold(i == c);
    text->setFont(f);
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(i == c ? pal.Akzent : pal.Text));
    text->setPalette(p);
    // The 3 pixels left free at the bottom keep the title clear of the 2 pixel bar of the current
    // tab.
    SetAlign(text, TAlignLayout::Client, QMarginsF(0, 0, 0, 3));
    if (i == c) {
      auto *balken = new TKivERPRechteck(tab);
      balken->SetFuellung(pal.Akzent);
      balken->SetRand(0);
      balken->setAttribute(Qt::WA_TransparentForMouseEvents, true);
      SetAlign(balken, TAlignLayout::Bottom);
      balken->resize(int(tw), 2);
    }
    // Children added to a parent that is already visible stay hidden until they are shown.
    tab->show();
    x += tw;
  }
  auto *linie = new TKivERPRechteck(AControl);
  linie->SetFuellung(pal.Rahmen);
  linie->SetRand(0);
  linie->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  linie->setGeometry(QRectF(L->MarL, L->MarT + hh, aw, 1).toRect());
  linie->show();
  auto *rahmen = new TKivERPRechteck(AControl);
  rahmen->SetFuellung(0);
  rahmen->SetRand(pal.Rahmen);
  rahmen->SetGestrichelt(true);
  rahmen->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  // The frame starts one pixel below the line and fills the rest: height 200, margins 5 and 5 and
  // a 28 pixel row leave 200 - 5 - 5 - 28 - 1 = 161. At least 10 pixels remain on very low
  // objects.
  rahmen->setGeometry(QRectF(L->MarL, L->MarT + hh + 1, aw, std::max<qreal>(g.height() - L->MarT - L->MarB - hh - 1, 10)).toRect());
  rahmen->show();
  // A rebuild of the whole surface refreshes the visibility once at its end.
  if (!FLaedt)
    SeitenSichtbarkeit();
}

// True while a page of this tab object is the chosen pseudo object. The '#' belongs to the
// compared prefix, so key "tab1" does not match a reference "tab10#0".
bool TfrmDetailDesign::SeiteGewaehltVon(const TERPFieldLayout &ALayout) const
{
  return !FSeiteGewaehlt.isEmpty() && CompareText(ALayout.ControlType, QStringLiteral("tabs")) == 0 &&
         FSeiteGewaehlt.startsWith(ALayout.Key + QLatin1Char('#'), Qt::CaseInsensitive);
}

// ARef has the form "key#page"; a reference without '#' names no page and is ignored. The page
// becomes current first, then its tab object is selected, and only then is the page marked as
// chosen.
void TfrmDetailDesign::SeiteWaehlen(const QString &ASektion, const QString &ARef)
{
  if (!ARef.contains(QLatin1Char('#')))
    return;
  const TContainerBezug B = ContainerBezugLesen(ARef);
  SetAktiveSeite(B.Key, B.Seite);
  // Cleared before the object is selected, so the early return below leaves no page marked when
  // the control cannot be found.
  FSeiteGewaehlt.clear();
  ObjektWaehlen(ASektion, B.Key);
  QWidget *c = ControlVon(B.Key);
  if (!c)
    return;
  FSeiteGewaehlt = ARef;
  VorschauAktualisieren(c);
  SeitenSichtbarkeit();
  FSurface->update();
  // The page's rows are prepared before InspektorFuellen runs, so the inspector can show the page.
  if (const TERPFieldLayout *L = ItemVon(c))
    SeiteImInspektor(*L);
  InspektorFuellen();
  BaumAufbauen();
}

// Common last step of the page commands: stores the titles, limits the current page, refreshes the
// views and records the change. Renumbering the contents and choosing the page have to come before
// it, so that they are part of the same recorded change.
void TfrmDetailDesign::SeitenSetzen(const QString &AKey, const QStringList &ATitel)
{
  QWidget *c = ControlVon(AKey);
  TERPFieldLayout *L = ItemSchreibbar(c);
  if (!L)
    return;
  L->Optionen = ATitel.join(QLatin1Char('|'));
  // An empty title list still has page 0 as its last page.
  const int letzte = std::max(0, int(ATitel.size()) - 1);
  if (AktiveSeite(AKey) > letzte)
    SetAktiveSeite(AKey, letzte);
  VorschauAktualisieren(c);
  SeitenSichtbarkeit();
  FSurface->update();
  InspektorFuellen();
  BaumAufbauen();
  AenderungFesthalten();
}

// AMap[old] is the new page number. After removing page 1 of three the map is {0, -1, 1}: objects
// of page 1 move to page 0, those of page 2 to page 1. Negative targets and old numbers outside
// the map end on page 0.
void TfrmDetailDesign::SeitenUmnummerieren(const QString &AKey, const QVector<int> &AMap)
{
  const QString praefix = AKey + QLatin1Char('#');
  for (TItem &I : FItems) {
    if (!I.Control || !I.Layout.Parent.startsWith(praefix, Qt::CaseInsensitive))
      continue;
    const int alt = ContainerBezugLesen(I.Layout.Parent).Seite;
    int neu = alt >= 0 && alt < AMap.size() ? AMap[alt] : 0;
    if (neu < 0)
      neu = 0;
    // Each reference is rewritten once from its old number, so swapping two pages cannot mix up
    // their contents.
    I.Layout.Parent = AKey + QLatin1Char('#') + QString::number(neu);
  }
}

// Only returns the new options text; storing it is up to the caller. A blank title or an index out
// of range returns the present text unchanged.
QString TfrmDetailDesign::SeitenTitelSetzen(const TERPFieldLayout &ALayout, int N, const QString &ATitel)
{
  QStringList t = SeitenListe(ALayout);
  const QString neu = RtTitelBereinigen(ATitel);
  if (neu.isEmpty() || N < 0 || N >= t.size())
    return ALayout.Optionen;
  t[N] = neu;
  return t.join(QLatin1Char('|'));
}

// Prepares the rows that present the current page as an object of its own. Only PageTitle goes
// without the "@ro" mark, and PageIndex counts from 0.
void TfrmDetailDesign::SeiteImInspektor(const TERPFieldLayout &ALayout)
{
  const int n = AktiveSeite(ALayout.Key);
  const QString t = SeitenTitel(ALayout, n);
  FSeitenObjektTitel = t + QStringLiteral("  [page]");
  FSeitenZeilen = {{QStringLiteral("PageTitle"), t, QString()},
                   {QStringLiteral("PageIndex"), QString::number(n), QStringLiteral("@ro")},
                   {QStringLiteral("Tabs"), ObjektTitel(ALayout), QStringLiteral("@ro")}};
  // Section, tab object and page in one text, such as "Kopf|tabs1#2".
  FSeitenObjektEintrag = ALayout.Sektion + QLatin1Char('|') + ALayout.Key + QLatin1Char('#') + QString::number(n);
}

void TfrmDetailDesign::ReiterMenueErzeugen()
{
  if (!FReiterMenue)
    return;
  // Clearing first lets the menu be filled again without doubling its entries.
  FReiterMenue->clear();
  const auto punkt = [this](const char *ACaption, const char *AGlyph, void (TfrmDetailDesign::*ABefehl)()) {
    QAction *a = FReiterMenue->addAction(ERPText(QString::fromUtf8(ACaption)));
    // The object name keeps the untranslated caption, so an entry can be found whatever language
    // is shown.
    a->setObjectName(QString::fromUtf8(ACaption));
    MenuGlyph(a, DesignGlyphName(QString::fromLatin1(AGlyph)));
    QObject::connect(a, &QAction::triggered, this, [this, ABefehl] { (this->*ABefehl)(); });
  };
  punkt("Neue Seite...", "document_add", &TfrmDetailDesign::NeueSeiteClick);
  punkt("Seite umbenennen...", "rename_a", &TfrmDetailDesign::SeiteUmbenennenClick);
  punkt("Seite entfernen", "delete_thin", &TfrmDetailDesign::SeiteEntfernenClick);
  FReiterMenue->addSeparator();
  punkt("Seite nach links", "arrow_left", &TfrmDetailDesign::SeiteLinksClick);
  punkt("Seite nach rechts", "arrow_right", &TfrmDetailDesign::SeiteRechtsClick);
}

// The tab object the tab-page menu was opened on; null (with the hint when no tab object was
// under the pointer) when there is none.
const TERPFieldLayout *TfrmDetailDesign::PopupReiterLayout()
{
  if (FPopupTabKey.isEmpty()) {
    Hinweisen(ERPText("Dieser Punkt gilt nur für ein Reiter-Objekt."));
    return nullptr;
  }
  QWidget *c = ControlVon(FPopupTabKey);
  return c ? ItemVon(c) : nullptr;
}

void TfrmDetailDesign::NeueSeiteClick()
{
  const TERPFieldLayout *L = PopupReiterLayout();
  if (!L)
    return;
  QStringList t = SeitenListe(*L);
  QString wert = ERPTextFmt("Page %d", {int(t.size()) + 1});
  if (!ERPEingabeAbfrage(ERPText("Neue Seite"), ERPText("Beschriftung der Seite:"), wert))
    return;
  wert = RtTitelBereinigen(wert);
  if (wert.isEmpty())
    return;
  t << wert;
  // A copy, because L points into the item that SeitenSetzen rewrites.
  const QString key = L->Key;
  // Chosen before SeitenSetzen draws the header: with three titles so far the new page has index
  // 3, valid once the fourth title is stored.
  SetAktiveSeite(key, int(t.size()) - 1);
  SeitenSetzen(key, t);
  Hinweisen(ERPTextFmt("Seite \"%s\" angelegt.", {wert}));
}

void TfrmDetailDesign::SeiteUmbenennenClick()
{
  const TERPFieldLayout *L = PopupReiterLayout();
  if (!L)
    return;
  QStringList t = SeitenListe(*L);
  const int p = FPopupTabSeite;
  // Also leaves here when the object has no stored titles, as then no index is valid.
  if (p < 0 || p >= t.size())
    return;
  QString wert = t[p];
  if (!ERPEingabeAbfrage(ERPText("Seite umbenennen"), ERPText("Beschriftung der Seite:"), wert))
    return;
  wert = RtTitelBereinigen(wert);
  if (wert.isEmpty())
    return;
  t[p] = wert;
  SeitenSetzen(L->Key, t);
}

void TfrmDetailDesign::SeiteEntfernenClick()
{
  const TERPFieldLayout *L = PopupReiterLayout();
  if (!L)
    return;
  QStringList t = SeitenListe(*L);
  // An object without stored titles counts as having one page too, so nothing can be removed from
  // it either.
  if (t.size() <= 1) {
    ERPInfoDialog(ERPText("Hinweis"), ERPText("Die letzte Seite eines Reiters kann nicht entfernt werden."));
    return;
  }
  const int p = FPopupTabSeite;
  if (p < 0 || p >= t.size())
    return;
  if (!ERPFrageDialog(ERPText("Frage"),
                      ERPTextFmt("Seite \"%s\" entfernen? Objekte dieser Seite wandern auf die erste Seite.", {t[p]}),
                      ERPText("Ja"), ERPText("Nein")))
    return;
  // Pages after the removed one move up by one: for four pages and p = 1 the map is {0, -1, 1, 2}.
  // With p = 0 it starts {-1, 0, ...}, so the objects of the old first page join those of the page
  // that takes its place.
  QVector<int> map;
  int n = 0;
  for (int i = 0; i < t.size(); ++i)
    map << (i == p ? -1 : n++);
  const QString key = L->Key;
  SeitenUmnummerieren(key, map);
  SetAktiveSeite(key, 0);
  t.removeAt(p);
  SeitenSetzen(key, t);
  Hinweisen(ERPText("Seite entfernt."));
}

void TfrmDetailDesign::SeiteLinksClick() { SeiteTauschen(-1); }

void TfrmDetailDesign::SeiteRechtsClick() { SeiteTauschen(1); }

// Swaps the menu's page with its neighbour in ARichtung (-1 left, 1 right); the objects of both
// pages go along and the moved page stays the current one.
void TfrmDetailDesign::SeiteTauschen(int ARichtung)
{
  const TERPFieldLayout *L = PopupReiterLayout();
  if (!L)
    return;
  QStringList t = SeitenListe(*L);
  const int p = FPopupTabSeite, q = FPopupTabSeite + ARichtung;
  // The first page has no left neighbour and the last no right one; the command then does nothing.
  if (p < 0 || q < 0 || p >= int(t.size()) || q >= int(t.size()))
    return;
  t.swapItemsAt(p, q);
  QVector<int> map;
  for (int i = 0; i < t.size(); ++i)
    map << i;
  // The map starts as the identity and only the two entries change places: for three pages with p
  // = 1 and q = 2 it is {0, 2, 1}.
  std::swap(map[p], map[q]);
  const QString key = L->Key;
  SeitenUmnummerieren(key, map);
  SetAktiveSeite(key, q);
  SeitenSetzen(key, t);
}
