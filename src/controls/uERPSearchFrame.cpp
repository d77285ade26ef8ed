/*
 * Implements a searchable, sortable and groupable record list: a search row, a group bar, a grid
 * and a footer over rows held as string lists. FData holds the raw rows, FFiltered holds indices
 * into it, and FOrder maps display positions to FColumns, so hiding a column or filtering leaves
 * the data alone. A change normally runs through Filtern, which rebuilds FFiltered and any locally
 * built group tree, and then Fuellen, which writes the cell texts to the grid. Setting
 * OnSucheGeaendert, OnSortierungGeaendert or OnGruppeLaden hands searching, sorting or group
 * loading to the owner. FRebuilding mutes selection and scroll reactions during a refill, and
 * FZerstoert stops queued calls once destruction has begun.
 */
#include "controls/uERPSearchFrame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Filterleiste.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GruppenLeiste.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.SVGImage.h"

// Asked for the colour of a dot cell. ASchluessel and AWerte run in parallel in definition order,
// though a row may be shorter than the key list. If the hook is unset or returns false, the cell
// stays empty.
std::function<bool(const QString &AModul, const QString &ASpalte, const QStringList &ASchluessel,
                   const QStringList &AWerte, QRgb &AFarbe)>
    ERPListenPunktFarbe;

namespace {

constexpr int kNachladenAbstand = 10;   // rows before the end that ask for the next page
constexpr int kAusrichtProbe = 200;     // rows sampled for a column's alignment
constexpr int kTypProbe = 50;           // values read to decide whether a level is a date
constexpr int kPlatzhalterJePass = 4;   // placeholder loads per check
// The mask has a fixed length, so it does not show how long the secret is.
const QString kGeheimText = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022");

// The bitmap is copied into a pixmap. If there is none for the name, an empty icon comes back and
// the menu entry still appears with its text.
QIcon GlyphSymbol(const QString &AName)
{
  const QImage *bild = kivRibbon::GlyphBitmap(
      AName, {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")}, 32, ERPThemePalette().Text, 0);
  return bild ? QIcon(QPixmap::fromImage(*bild)) : QIcon();
}

// Counts of the footer, grouped with the user's thousands separator.
QString ZahlText(int64_t AWert)
{
  // The detour through double is exact for counts up to 2^53.
  return FormatFloat(QStringLiteral("#,##0"), static_cast<double>(AWert), FormatSettings());
}

// Length of the longest unbroken run of ASCII digits: "12.03.2024" gives 4, "12.03.24" gives 2 and
// "20240312" gives 8. ListenDatumLesen uses it as a cheap test before parsing.
int LaengsteZiffernfolge(const QString &AText)
{
  int best = 0, lauf = 0;
  for (QChar c : AText) {
    lauf = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? lauf + 1 : 0;
    best = std::max(best, lauf);
  }
  return best;
}

// Merge sort on a permutation: well defined for any comparison, also one that is not transitive
// (numbers against texts), which the standard sorts do not promise.
template <typename Vergleich> void Mischsortieren(std::vector<int> &AFeld, Vergleich AVgl)
{
  std::vector<int> puffer(AFeld.size());
  // Works bottom-up: runs of 1, 2, 4 and so on elements are merged pairwise until one run covers
  // the whole field. An empty or one-element field skips the loop.
  for (size_t breite = 1; breite < AFeld.size(); breite *= 2) {
    for (size_t links = 0; links < AFeld.size(); links += 2 * breite) {
      // Both bounds are clipped to the field. With 5 elements and a width of 2, the pass at 4 gets
      // middle 5 and end 5, so the last element is simply copied.
      const size_t mitte = std::min(links + breite, AFeld.size());
      const size_t rechts = std::min(links + 2 * breite, AFeld.size());
      size_t i = links, j = mitte, k = links;
      // The right element goes first only if it is strictly smaller. Equal elements keep their
      // order, which makes the sort stable.
      while (i < mitte && j < rechts)
        puffer[k++] = AVgl(AFeld[j], AFeld[i]) < 0 ? AFeld[j++] : AFeld[i++];
      while (i < mitte)
        puffer[k++] = AFeld[i++];
      while (j < rechts)
        puffer[k++] = AFeld[j++];
    }
    // Swapping after each pass leaves the merged result in AFeld, whatever the number of passes.
    AFeld.swap(puffer);
  }
}

// Whether the locale lower-cases letter by letter (all but those with their own rules for i).
bool EinfachKleinSicher(const QLocale &ALocale)
{
  const QLocale::Language l = ALocale.language();
  return l != QLocale::Turkish && l != QLocale::Azerbaijani && l != QLocale::Lithuanian;
}

// AKlein (already lower-cased by the locale) in the cell lower-cased by the locale. A cell whose
// letters all lower-case one to one (no capital I with dot, no sigma with its word-final form, no
// characters outside the basic plane) is compared in place, letter by letter, without building
// its lower-case copy; other cells go through QLocale::toLower.
bool EnthaeltKlein(const QLocale &ALocale, bool AEinfachSicher, const QString &AZelle, const QString &AKlein)
{
  const qsizetype n = AZelle.size(), m = AKlein.size();
  const QChar *z = AZelle.constData();
  bool einfach = AEinfachSicher;
  for (qsizetype i = 0; i < n && einfach; ++i) {
    const char16_t c = z[i].unicode();
    if (c >= 128 && (c == 0x0130 || c == 0x03A3 || QChar::isSurrogate(c)))
      einfach = false;
  }
  if (!einfach)
    return ALocale.toLower(AZelle).contains(AKlein);
  const QChar *k = AKlein.constData();
  // Tries every start position. The condition keeps z[i + j] inside the cell, and a search text
  // longer than the cell never enters the loop.
  for (qsizetype i = 0; i + m <= n; ++i) {
    qsizetype j = 0;
    for (; j < m; ++j) {
      char16_t c = z[i + j].unicode();
      // Shortcut for ASCII: "A" is 65 and becomes 97, "a". Only other characters need the Unicode
      // lookup.
      if (c < 128) {
        if (c >= u'A' && c <= u'Z')
          c = static_cast<char16_t>(c + 32);
      } else {
        c = QChar::toLower(c);
      }
      if (c != k[j].unicode())
        break;
    }
    if (j == m)
      return true;
  }
  return false;
}

// Reduces a comparison result to -1, 0 or 1, so that it can be negated for descending order
// without overflow.
int Vorzeichen(int A)
{
  return (A > 0) - (A < 0);
}

}  // namespace

// Reads a list cell as a date in the user's format, then as dd.mm.yyyy, then as yyyy-mm-dd. The
// order decides ambiguous texts: 03.04.2024 takes the user's order of day and month if the user's
// format can read it. ADatum is meant to be used only when the result is true.
bool ListenDatumLesen(const QString &AText, double &ADatum)
{
  // Requires a four-digit year and no longer digit run, so plain numbers such as "125", compact
  // forms such as "20240312" and two-digit years are not taken for dates.
  if (LaengsteZiffernfolge(AText) != 4)
    return false;
  if (TryStrToDateTime(AText, ADatum, FormatSettings()))
    return true;
  TFormatSettings punkt = FormatSettings();
  punkt.DateSeparator = QLatin1Char('.');
  punkt.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
  punkt.TimeSeparator = QLatin1Char(':');
  punkt.LongTimeFormat = QStringLiteral("hh:nn:ss");
  if (TryStrToDateTime(AText, ADatum, punkt))
    return true;
  TFormatSettings iso = FormatSettings();
  iso.DateSeparator = QLatin1Char('-');
  iso.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
  return TryStrToDateTime(AText, ADatum, iso);
}

// Formatting facts of one shown column, looked up once per fill so that ZellText does not repeat
// the lookups for every cell. FuellenFlach compares whole lists of these to decide whether its
// kept cell texts still hold, so anything that influences a cell's text belongs in here.
struct TFrameERPSearch::TSpaltenFormat {
  int Position = 0;   // display position
  int Spalte = 0;     // index into FColumns
  // Set from the field preset. Format and Dezimal are used only together with it.
  bool Zahl = false;
  QString Format;
  int Dezimal = 0;
  bool Punkt = false;
  bool Geheim = false;
  QString Datum;      // "datum" or "zeitpunkt" for a date column, else empty
  bool AutoZahl = false; // no number preset, but every sampled cell is a number
  bool operator==(const TSpaltenFormat &) const = default;
};

// ---------------------------------------------------------------------------------------------
// Construction

TFrameERPSearch::TFrameERPSearch(QWidget *AOwner) : QWidget(AOwner), FBaum(std::make_unique<TKivERPGruppenBaum>())
{
  // Builds the widgets first, then the grid's callbacks, the search timer, the menus and the group
  // bar's callbacks. The bar and footer texts are filled last, because they read the grid and the
  // group tree.
  resize(600, 400);
  layTop = new QWidget(this);
  layTop->resize(width(), 38);
  SetAlign(layTop, TAlignLayout::Top);
  edSearch = new QLineEdit(layTop);
  edSearch->resize(200, 28);
  edSearch->setPlaceholderText(ERPText(QStringLiteral("Suchen...")));
  QFont schrift = edSearch->font();
  schrift.setPixelSize(12);
  edSearch->setFont(schrift);
  btnColumns = new QToolButton(layTop);
  btnColumns->resize(34, 28);
  btnColumns->setAutoRaise(true);
  auto *symbol = new kivRibbon::TKivSvgImage(btnColumns);
  symbol->SetGlyph(QStringLiteral("line_horizontal_3"));
  // The icon is a child lying over the button. Without this attribute it would take the clicks
  // meant for the button.
  symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetAlign(symbol, TAlignLayout::Client, QMarginsF(5, 5, 3, 3));
  SetAlign(btnColumns, TAlignLayout::Right, QMarginsF(0, 5, 4, 5));
  SetAlign(edSearch, TAlignLayout::Client, QMarginsF(0, 5, 4, 5));
  // textChanged also fires for text set by code, so such a change filters or asks the owner just
  // as typing does.
  connect(edSearch, &QLineEdit::textChanged, this, [this] { edSearchChangeTracking(); });
  connect(btnColumns, &QToolButton::clicked, this, [this] { btnColumnsClick(); });

  FLeiste = new TKivERPGruppenLeiste(this);
  FLeiste->resize(width(), 30);
  SetAlign(FLeiste, TAlignLayout::Top);

  layFuss = new QWidget(this);
  layFuss->resize(width(), 22);
  SetAlign(layFuss, TAlignLayout::Bottom);
  lblFuss = new QLabel(layFuss);
  lblFuss->resize(320, 22);
  lblFuss->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetAlign(lblFuss, TAlignLayout::Right, QMarginsF(8, 0, 8, 0));
  lblFussLinks = new QLabel(layFuss);
  lblFussLinks->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetAlign(lblFussLinks, TAlignLayout::Client, QMarginsF(2, 0, 8, 0));
  for (QLabel *l : {lblFuss, lblFussLinks}) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(ERPThemePalette().TextGedaempft));
    l->setPalette(p);
  }

  grid = new TKivERPGrid(this);
  SetAlign(grid, TAlignLayout::Client);
  pmColumns = new QMenu(this);

  // The grid: read-only rows, movable and resizable columns.
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->horizontalHeader()->setSectionsMovable(true);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Remembers the grid's own setting for its lines. SpaltenAufbauen hides them while the list is
  // grouped and restores this value afterwards.
  FColLinien = grid->showGrid();
  // The same 18 per level is used for the width of the group column in SpaltenAufbauen and
  // GruppenSpalteBreite. Change them together, or the indent and the column width no longer match.
  grid->SetERPEinzug(18);
  grid->SetERPTextLaedt(ERPText(QStringLiteral("Wird geladen ...")));
  grid->SetERPTextWeitere(ERPText(QStringLiteral("%d weitere Datensätze laden ...")));
  grid->SetERPTextNochmal(ERPText(QStringLiteral("(erneut versuchen)")));
  grid->OnERPGruppeUmschalten = [this](QObject *, TKivERPGruppenKnoten *AKnoten) { GruppeUmschalten(AKnoten); };
  grid->OnERPPlatzhalter = [this](QObject *, TKivERPGruppenKnoten *AKnoten) { PlatzhalterAusloesen(AKnoten); };
  // Marks are kept by data index, so the grid row is translated first. Group and placeholder rows
  // translate to -1 and are never marked.
  grid->OnERPZeileMarkiert = [this](QObject *, int AZeile) {
    const int d = DatenIndexVonZeile(AZeile);
    return d >= 0 && FMarkiert.contains(d);
  };
  grid->OnERPZeilenFarbe = [this](QObject *, int AZeile, QRgb &AFarbe) { return ZeilenFarbe(AZeile, AFarbe); };
  grid->ERPOnViewportPositionChange = [this](QObject *, const QPointF &, const QPointF &, bool) {
    ViewportGeaendert();
  };
  grid->OnKopfKlick = [this](QObject *, int ASpalte) { KopfKlick(ASpalte); };
  connect(grid->horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int AAlt, int ANeu) {
    // After the header has finished its move: the columns are rebuilt from the display order.
    QPointer<TFrameERPSearch> selbst(this);
    QMetaObject::invokeMethod(
        this,
        [selbst, AAlt, ANeu] {
          // The QPointer covers a frame that no longer exists, FZerstoert one whose destructor has
          // started while its QObject part is still alive.
          if (selbst && !selbst->FZerstoert)
            selbst->GridColumnMoved(AAlt, ANeu);
        },
        Qt::QueuedConnection);
  });
  connect(grid, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex &AIndex) { ZelleDoppelklick(AIndex.row(), AIndex.column()); });
  // The connection belongs to the selection model the grid has now. Giving the grid another model
  // would replace that object, and the connection would have to be made again.
  connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { gridSelChanged(); });
  // Both objects are watched because key presses arrive at the grid itself, but mouse presses at
  // its viewport.
  grid->installEventFilter(this);
  grid->viewport()->installEventFilter(this);

  FSuchTimer = new QTimer(this);
  // The timer is a repeating one, so its handler stops it first. Otherwise the owner would be
  // asked again every 350 ms.
  FSuchTimer->setInterval(350);
  connect(FSuchTimer, &QTimer::timeout, this, [this] {
    FSuchTimer->stop();
    SucheAusloesen();
  });

  KontextmenueAufbauen();
  FGruppenMenu = new QMenu(this);
  connect(FGruppenMenu, &QMenu::triggered, this, [this](QAction *AEintrag) {
    // The command is copied out as text because clearing the menu for its next use deletes the
    // action that carries it.
    const QString befehl = AEintrag->data().toString();
    // The menu is refilled for its next use; run the command after this signal has returned.
    QPointer<TFrameERPSearch> selbst(this);
    QMetaObject::invokeMethod(
        this,
        [selbst, befehl] {
          if (selbst && !selbst->FZerstoert)
            selbst->GruppenBefehl(befehl);
        },
        Qt::QueuedConnection);
  });

  FLeiste->SetTextTitel(ERPText(QStringLiteral("Gruppiert nach:")));
  FLeiste->SetTextHinweis(
      ERPText(QStringLiteral("Spaltenkopf hierher ziehen oder hier klicken, um die Liste zu gruppieren")));
  FLeiste->SetTextAufklappen(ERPText(QStringLiteral("Alle aufklappen")));
  FLeiste->SetTextZuklappen(ERPText(QStringLiteral("Alle zuklappen")));
  FLeiste->OnEntfernen = [this](QObject *, int AEbene, const QPointF &) {
    // The level comes from the bar and is checked against the current grouping before the list is
    // indexed.
    if (AEbene < 0 || AEbene >= FGruppen.size())
      return;
    QStringList neu = FGruppen;
    neu.removeAt(AEbene);
    GruppierungAendern(neu);
  };
  FLeiste->OnEintragKlick = [this](QObject *, int AEbene, const QPointF &APunkt) { EintragKlick(AEbene, APunkt); };
  FLeiste->OnHinzufuegen = [this](QObject *, const QPointF &APunkt) { Hinzufuegen(APunkt); };
  FLeiste->OnAlleOeffnen = [this](QObject *, bool AOffen) { AlleGruppenOeffnen(AOffen); };
  // Hovering and dropping use the same test, and the drop repeats it, so a column that cannot be
  // grouped is refused in both places.
  FLeiste->OnAblegenPruefen = [this](QObject *, const QMimeData *AQuelle, bool &AErlaubt) {
    QString key;
    AErlaubt = AblegenPruefen(AQuelle, key);
  };
  FLeiste->OnAblegen = [this](QObject *, const QMimeData *AQuelle) {
    QString key;
    if (AblegenPruefen(AQuelle, key))
      GruppierungAendern(FGruppen + QStringList{key});
  };
  LeisteAktualisieren();
  FussAktualisieren();
  Realign(this);
}

// Shuts the grid down while the members it refers to still exist. FBaum is destroyed only after
// this body has finished, whereas child widgets left to Qt would be deleted later still.
TFrameERPSearch::~TFrameERPSearch()
{
  // Set before anything else, because every queued call and signal handler that tests it must see
  // it from here on.
  FZerstoert = true;
  FSuchTimer->stop();
  // The grid goes first: nothing it raises while it is taken down may reach a half-destroyed frame.
  grid->SetERPGruppen(nullptr);
  grid->OnERPZeileMarkiert = nullptr;
  grid->OnERPZeilenFarbe = nullptr;
  grid->OnERPGruppeUmschalten = nullptr;
  grid->OnERPPlatzhalter = nullptr;
  grid->ERPOnViewportPositionChange = nullptr;
  grid->OnKopfKlick = nullptr;
  grid->removeEventFilter(this);
  grid->viewport()->removeEventFilter(this);
  disconnect(grid->selectionModel(), nullptr, this, nullptr);
  delete grid;
  // eventFilter tests this pointer, so it must not keep pointing at the deleted grid.
  grid = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Columns

const QStringList &TFrameERPSearch::Keys() const
{
  // Built on first use and kept until SetColumns invalidates it. The order is that of FColumns, so
  // key i names value i of a row.
  if (!FKeysGueltig) {
    FKeys.clear();
    for (const TERPColumnDef &c : FColumns)
      FKeys.append(c.Key);
    FKeysGueltig = true;
  }
  return FKeys;
}

// Ignores case, and the first match wins. The result is an index into FColumns and the row values,
// not a display position; -1 means the key is unknown.
int TFrameERPSearch::SpalteVonKey(const QString &AKey) const
{
  for (int i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].Key.compare(AKey, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Such columns are drawn as coloured dots, go to the front of the default order and cannot be
// grouped. An index out of range gives false.
bool TFrameERPSearch::IstTicketArt(int ASpalte) const
{
  return ASpalte >= 0 && ASpalte < FColumns.size() && ERPIstTicketArtFeld(FModulId, FColumns[ASpalte].Key);
}

// Replaces the definitions and returns to the default selection. Widths of the old columns
// survive, because BreitenMerken reads the keys the grid was built with and not the new FColumns.
void TFrameERPSearch::SetColumns(const QVector<TERPColumnDef> &AColumns)
{
  FColumns = AColumns;
  FKeysGueltig = false;
  FOrder.clear();
  SetSpaltenAuswahl({});
}

// Shows the columns named in AKeys in that order. Unknown keys are skipped and a column is taken
// only once: with columns A and B, the keys "B", "x", "b" give just column B. If nothing remains,
// the default order applies.
void TFrameERPSearch::SetSpaltenAuswahl(const QStringList &AKeys)
{
  // Has to run before the grid is rebuilt, while it still shows the widths the user has set.
  BreitenMerken();
  FOrder.clear();
  auto gezeigt = [this](int c) { return std::find(FOrder.begin(), FOrder.end(), c) != FOrder.end(); };
  for (const QString &key : AKeys)
    for (int c = 0; c < FColumns.size(); ++c)
      if (FColumns[c].Key.compare(key, Qt::CaseInsensitive) == 0 && !gezeigt(c)) {
        FOrder.push_back(c);
        break;
      }
  // Visible dot columns missing from the selection are put in front, so a stored selection cannot
  // lose them.
  if (!FOrder.empty()) {
    for (int c = 0; c < FColumns.size(); ++c)
      if (FColumns[c].Visible && IstTicketArt(c) && !gezeigt(c))
        FOrder.insert(FOrder.begin(), c);
  } else {
    // The default order: visible dot columns first, then the other visible columns, each group in
    // definition order.
    for (int c = 0; c < FColumns.size(); ++c)
      if (FColumns[c].Visible && IstTicketArt(c))
        FOrder.push_back(c);
    for (int c = 0; c < FColumns.size(); ++c)
      if (FColumns[c].Visible && !IstTicketArt(c))
        FOrder.push_back(c);
  }
  SpaltenAufbauen();
  SpaltenMenueAufbauen();
  // The local search looks only at shown columns, so another selection can change which rows
  // match; refilling alone would not do.
  if (!FData.empty())
    Filtern();
}

QStringList TFrameERPSearch::SpaltenAuswahl() const
{
  QStringList ergebnis;
  for (int c : FOrder)
    ergebnis.append(FColumns[c].Key);
  return ergebnis;
}

// Saves the grid's current widths under their lower-cased keys. It relies on FGebauteKeys and
// FGebauterVersatz because FOrder and FVersatz may already describe the next layout.
void TFrameERPSearch::BreitenMerken()
{
  // The grid's data columns are those of the display order they were built from.
  const int n = grid->SpaltenAnzahl();
  for (int pos = 0; pos < FGebauteKeys.size(); ++pos) {
    const int gc = pos + FGebauterVersatz;
    if (gc >= n)
      break;
    const int breite = grid->columnWidth(gc);
    // Narrower values are not stored, so a hidden column, which reports 0, does not overwrite its
    // last usable width.
    if (breite >= 20)
      FBreiten.insert(FGebauteKeys[pos].toLower(), static_cast<float>(breite));
  }
}

// Recreates all grid columns from FOrder. AMerken is false where the widths were saved already or
// where FBreiten must win over the grid's. Clearing the columns makes the cells stale, so callers
// follow up with Filtern or Fuellen when there are rows to show.
void TFrameERPSearch::SpaltenAufbauen(bool AMerken)
{
  if (AMerken)
    BreitenMerken();
  // A grouped list has one extra column in front. From here on, grid column = display position +
  // FVersatz.
  FVersatz = Gruppiert() ? 1 : 0;
  grid->SetERPDatenSpalte(FVersatz);
  grid->setShowGrid(Gruppiert() ? false : FColLinien);
  grid->setUpdatesEnabled(false);
  grid->SpaltenLeeren();
  FGebauteKeys.clear();
  // Records the layout the grid really has, for code that runs after FOrder or the grouping has
  // changed.
  FGebauterVersatz = FVersatz;
  if (Gruppiert()) {
    grid->StilSpalteHinzufuegen(QString());
    // 18 for each level plus 6: two levels give 42.
    grid->setColumnWidth(0, 18 * static_cast<int>(FGruppen.size()) + 6);
  }
  for (int c : FOrder) {
    const TERPColumnDef &def = FColumns[c];
    TKivERPGridSpalte *spalte = nullptr;
    if (IstTicketArt(c)) {
      spalte = grid->SpalteHinzufuegen(ERPSpaltenTitel(def.Caption));
      spalte->Art = TKivERPSpaltenArt::saPunkt;
    } else {
      spalte = grid->StilSpalteHinzufuegen(ERPSpaltenTitel(def.Caption));
    }
    float breite = def.Width;
    // A remembered width takes precedence over the width from the definition.
    const auto it = FBreiten.constFind(def.Key.toLower());
    if (it != FBreiten.constEnd() && *it >= 20)
      breite = *it;
    grid->setColumnWidth(grid->SpaltenAnzahl() - 1, static_cast<int>(std::lround(breite)));
    FGebauteKeys.append(def.Key);
  }
  grid->setUpdatesEnabled(true);
  grid->SplitterVerbreitern();
  // The new columns carry no sort mark yet, so it is set again.
  SortierKopfSetzen();
}

// The check marks are a copy of FOrder, which is why the menu is rebuilt after each change of the
// selection. Entries hold the index into FColumns; SetColumns rebuilds the menu as well, so the
// indices stay right.
void TFrameERPSearch::SpaltenMenueAufbauen()
{
  pmColumns->clear();
  for (int c = 0; c < FColumns.size(); ++c) {
    QAction *a = pmColumns->addAction(ERPSpaltenTitel(FColumns[c].Caption));
    a->setCheckable(true);
    a->setChecked(std::find(FOrder.begin(), FOrder.end(), c) != FOrder.end());
    connect(a, &QAction::triggered, this, [this, c] { SpalteUmschalten(c); });
  }
  if (OnColumnsRequested || OnDesignRequested)
    pmColumns->addSeparator();
  if (OnColumnsRequested)
    connect(pmColumns->addAction(ERPText(QStringLiteral("Spalten anpassen..."))), &QAction::triggered, this, [this] {
      // Tested again at the click, since the handler may have been removed after the menu was
      // built.
      if (OnColumnsRequested)
        OnColumnsRequested(this);
    });
  if (OnDesignRequested)
    connect(pmColumns->addAction(ERPText(QStringLiteral("Detailansicht anpassen..."))), &QAction::triggered, this,
            [this] {
              if (OnDesignRequested)
                OnDesignRequested(this);
            });
}

// An owner that handles column selection takes precedence over the built-in menu. The menu is
// rebuilt before it opens, because its last two entries depend on handlers that may have been set
// since.
void TFrameERPSearch::btnColumnsClick()
{
  if (OnColumnsRequested) {
    OnColumnsRequested(this);
    return;
  }
  SpaltenMenueAufbauen();
  pmColumns->popup(btnColumns->mapToGlobal(QPoint(0, btnColumns->height())));
}

// Hides a shown column or adds a hidden one at the end. The last remaining column cannot be
// hidden.
void TFrameERPSearch::SpalteUmschalten(int ASpalte)
{
  if (ASpalte < 0 || ASpalte >= FColumns.size())
    return;
  const auto it = std::find(FOrder.begin(), FOrder.end(), ASpalte);
  if (it != FOrder.end()) {
    if (FOrder.size() == 1) {
      // The click has already toggled the checkable entry, so the menu is rebuilt to show it as
      // checked again.
      SpaltenMenueAufbauen();  // the check mark stays
      return;
    }
    BreitenMerken();
    FOrder.erase(it);
  } else {
    BreitenMerken();
    FOrder.push_back(ASpalte);
  }
  SpaltenAufbauen(false);
  SpaltenMenueAufbauen();
  // Filters again instead of only refilling, because the set of searched columns has changed.
  Filtern();
  if (OnColumnsChanged)
    OnColumnsChanged(this);
}

// Carries a header move over into FOrder. With an offset of 1 and the order 4, 7, 9, a move from 3
// to 1 gives a = 2 and b = 0, hence 9, 4, 7.
void TFrameERPSearch::GridColumnMoved(int AAlt, int ANeu)
{
  const int a = AAlt - FGebauterVersatz, b = ANeu - FGebauterVersatz;
  const int n = static_cast<int>(FOrder.size());
  BreitenMerken();
  bool geaendert = false;
  if (a >= 0 && a < n && b >= 0 && b < n && a != b) {
    const int c = FOrder[static_cast<size_t>(a)];
    FOrder.erase(FOrder.begin() + a);
    // Inserting after the erase makes b the final position, as the header reports it, for moves in
    // either direction.
    FOrder.insert(FOrder.begin() + b, c);
    geaendert = true;
  }
  // Runs even if nothing changed in FOrder. The rebuild makes the header's order and the column
  // numbers agree again and puts a dragged group column back in front.
  SpaltenAufbauen(false);
  Fuellen();
  if (geaendert && OnColumnsChanged)
    OnColumnsChanged(this);
}

// Gives the widths as text such as "Name=120|Ort=80", which SetzeSpaltenBreiten can read. The
// invariant settings keep it independent of the user's number format.
QString TFrameERPSearch::SpaltenBreiten() const
{
  QStringList teile;
  const int n = grid->SpaltenAnzahl();
  for (int pos = 0; pos < FGebauteKeys.size(); ++pos) {
    const int gc = pos + FGebauterVersatz;
    if (gc >= n)
      break;
    teile.append(FGebauteKeys[pos] + QLatin1Char('=') +
                 FormatFloat(QStringLiteral("0"), grid->columnWidth(gc), InvariantFormatSettings()));
  }
  return teile.join(QLatin1Char('|'));
}

// Replaces all remembered widths by those in the text. An entry without a key, without a "=" or
// without a readable number is skipped, and the rest still counts.
void TFrameERPSearch::SetzeSpaltenBreiten(const QString &AText)
{
  FBreiten.clear();
  for (const QString &teil : AText.split(QLatin1Char('|'))) {
    const int gleich = teil.indexOf(QLatin1Char('='));
    if (gleich < 1)
      continue;
    double wert = 0;
    if (!TryStrToFloat(teil.mid(gleich + 1), wert, InvariantFormatSettings()) || !std::isfinite(wert))
      continue;
    // The lower limit matches the one in BreitenMerken. "Name=5" is dropped, and the column falls
    // back to the width of its definition.
    if (wert >= 20 && wert <= 100000)
      FBreiten.insert(teil.left(gleich).toLower(), static_cast<float>(wert));
  }
  if (grid->SpaltenAnzahl() > 0) {
    // Not merging the grid's current widths: they would override the text just read.
    SpaltenAufbauen(false);
    Fuellen();
  }
}

void TFrameERPSearch::SetzeAnsicht(float AZeilenhoehe, float ASchriftgroesse)
{
  grid->SetERPZeilenhoehe(AZeilenhoehe);
  grid->SetERPSchriftgroesse(ASchriftgroesse);
  grid->AnsichtAnwenden();
}

// ---------------------------------------------------------------------------------------------
// Cell texts

std::vector<TFrameERPSearch::TSpaltenFormat> TFrameERPSearch::SpaltenFormate()
{
  // One entry per display position. Called for every fill, because the guess for plain number
  // columns depends on the rows loaded so far.
  std::vector<TSpaltenFormat> ergebnis;
  ergebnis.reserve(FOrder.size());
  for (size_t pos = 0; pos < FOrder.size(); ++pos) {
    TSpaltenFormat f;
    f.Position = static_cast<int>(pos);
    f.Spalte = FOrder[pos];
    const TERPColumnDef &def = FColumns[f.Spalte];
    const TERPFeldVorgabe vorgabe = GetFeldVorgabe(FModulId, def.Key);
    f.Zahl = vorgabe.IstZahl();
    f.Format = vorgabe.Format;
    f.Dezimal = vorgabe.Dezimal;
    f.Punkt = IstTicketArt(f.Spalte);
    f.Geheim = def.Geheim;
    // Date and number guesses apply only where no stronger kind is known. A date key comes first,
    // so such a column is never sampled for numbers.
    if (!f.Zahl && !f.Punkt && !f.Geheim) {
      f.Datum = ERPDatumsArt(def.Key);
      f.AutoZahl = f.Datum.isEmpty() && SpalteSiehtNachZahlAus(f.Spalte);
    }
    ergebnis.push_back(f);
  }
  return ergebnis;
}

// Turns a raw value into what the grid shows. The kinds are tested in a fixed order: secret,
// preset number, date, guessed number, dot, flag. ADatenIndex must be valid, while a row too short
// for the column gives an empty text.
QString TFrameERPSearch::ZellText(int ADatenIndex, const TSpaltenFormat &AFormat)
{
  const QStringList &zeile = FData[static_cast<size_t>(ADatenIndex)];
  if (AFormat.Spalte >= zeile.size())
    return {};
  const QString &wert = zeile.at(AFormat.Spalte);
  // Tested first, so that no later formatting can bring a secret into the grid. An empty secret
  // stays empty, which shows that none is stored.
  if (AFormat.Geheim)
    return wert.isEmpty() ? QString() : kGeheimText;
  if (AFormat.Zahl)
    return FormatNumberDisplay(wert, AFormat.Format, AFormat.Dezimal);
  // A stored ISO date in the user's form; any other text of a date column as any other cell.
  if (!AFormat.Datum.isEmpty())
    if (QString datum = TKivERPDatum::AnzeigeText(wert, AFormat.Datum == QLatin1String("zeitpunkt")); datum != wert)
      return datum;
  if (AFormat.AutoZahl)
    return FormatNumberPlain(wert);
  if (AFormat.Punkt) {
    // The dot text "#AARRGGBB" becomes an image of the grid's dot list.
    QRgb farbe = 0;
    if (!ERPListenPunktFarbe ||
        !ERPListenPunktFarbe(FModulId, FColumns[AFormat.Spalte].Key, Keys(), zeile, farbe))
      return {};
    // Padding to eight digits keeps colours with leading zeros readable: 0x000000FF would print as
    // "FF" and becomes "#000000FF".
    const QString punkt = QLatin1Char('#') + QString::number(farbe, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    bool ok = false;
    const QRgb gelesen = punkt.mid(1).toUInt(&ok, 16);
    // The cell holds the number of an image as text, not a colour. SpaltenAufbauen sets the
    // matching kind of column for it.
    return QString::number(grid->ERPPunktBildIndex(ok ? gelesen : 0));
  }
  // Only "ja" and "nein" (trimmed) read differently as a flag; everything else is shown as it is.
  const qsizetype laenge = QStringView(wert).trimmed().size();
  return laenge == 2 || laenge == 4 ? ERPKennzeichenText(wert) : wert;
}

// Builds the texts of a whole data row, indexed by grid column.
QStringList TFrameERPSearch::ZellTexte(int ADatenIndex, const std::vector<TSpaltenFormat> &AFormate)
{
  QStringList texte;
  texte.reserve(static_cast<qsizetype>(AFormate.size()) + FVersatz);
  // The empty text stands for the group column. Without it every value would land one column too
  // far left.
  if (FVersatz)
    texte.append(QString());
  for (const TSpaltenFormat &f : AFormate)
    texte.append(ZellText(ADatenIndex, f));
  return texte;
}

// Whether every filled cell among the first 200 rows reads as a number. One text is enough for
// false, and a column with only empty cells is not a number column either.
bool TFrameERPSearch::SpalteSiehtNachZahlAus(int ASpalte) const
{
  int gelesen = 0;
  const size_t ende = std::min<size_t>(FData.size(), kAusrichtProbe);
  for (size_t i = 0; i < ende; ++i) {
    const QStringList &zeile = FData[i];
    if (ASpalte >= zeile.size())
      continue;
    const QString wert = zeile.at(ASpalte).trimmed();
    if (wert.isEmpty())
      continue;
    const bool ohneTrenner = !wert.contains(QLatin1Char(',')) && !wert.contains(QLatin1Char('.'));
    // Codes, phone numbers and numbers with leading zeros are texts.
    if (ohneTrenner && (wert.size() > 9 || (wert.size() > 1 && wert.at(0) == QLatin1Char('0'))))
      return false;
    double zahl = 0;
    // The second attempt accepts a decimal comma whatever the user's settings: "3,5" is read as
    // 3.5.
    if (!TryStrToFloat(wert, zahl, FormatSettings()) &&
        !TryStrToFloat(QString(wert).replace(QLatin1Char(','), QLatin1Char('.')), zahl, InvariantFormatSettings()))
      return false;
    ++gelesen;
  }
  return gelesen > 0;
}

void TFrameERPSearch::SpaltenAusrichten(const std::vector<TSpaltenFormat> &AFormate)
{
  for (const TSpaltenFormat &f : AFormate) {
    TKivERPGridSpalte *spalte = grid->Spalte(f.Position + FVersatz);
    if (!spalte)
      continue;
    // AutoZahl holds the sample of the loaded rows, taken when the formats were looked up.
    const bool rechts = f.Zahl || f.AutoZahl;
    spalte->Ausrichtung = f.Punkt ? Qt::AlignHCenter : (rechts ? Qt::AlignRight : Qt::AlignLeft);
  }
}

// ---------------------------------------------------------------------------------------------
// Rows

const QStringList &TFrameERPSearch::Row(int ADatenIndex) const
{
  // One shared empty list lets the method return a reference for an invalid index too. A reference
  // to a real row must not be kept across SetRows, sorting or GruppenNeuLaden, which replace the
  // rows.
  static const QStringList leer;
  return ADatenIndex >= 0 && static_cast<size_t>(ADatenIndex) < FData.size() ? FData[static_cast<size_t>(ADatenIndex)]
                                                                              : leer;
}

// Replaces all rows. Marks, kept cell texts and row colours are stored by data index and would
// otherwise attach to unrelated new rows.
void TFrameERPSearch::SetRows(const std::vector<QStringList> &ARows)
{
  FMarkiert.clear();
  FData.assign(ARows.begin(), ARows.end());
  FAnzeige.clear();
  FZeilenFarben.clear();
  Filtern();
}

// Adds a page of rows in one of three ways: stored only when the owner fills the groups, filtered
// anew when search or grouping is local, otherwise appended straight to the grid.
void TFrameERPSearch::AppendRows(const std::vector<QStringList> &ARows)
{
  const int erster = static_cast<int>(FData.size());
  FData.insert(FData.end(), ARows.begin(), ARows.end());
  // Here rows reach the tree through GruppenZeilenAnhaengen, which also records the node they
  // belong to. A general refill would not show these.
  if (Gruppiert() && OnGruppeLaden)
    return;
  if (!OnSucheGeaendert || Gruppiert()) {
    Filtern();
    return;
  }
  // Server search: only the new rows are written; selection and scroll position stay.
  const std::vector<TSpaltenFormat> formate = SpaltenFormate();
  // Keeps the growing grid from being treated as scrolling, which could ask for the next page in
  // the middle of this one.
  FRebuilding = true;
  const int zeile0 = grid->ZeilenAnzahl();
  const int n = static_cast<int>(ARows.size());
  // With server search every loaded row is shown, so the new data indices are simply appended: 100
  // old rows and 50 new ones add 100 to 149.
  for (int i = 0; i < n; ++i)
    FFiltered.push_back(erster + i);
  grid->SetZeilenAnzahl(zeile0 + n);
  for (int i = 0; i < n; ++i) {
    const QStringList texte = ZellTexte(erster + i, formate);
    for (int c = 0; c < texte.size(); ++c)
      if (!texte[c].isEmpty())
        grid->SetZelle(c, zeile0 + i, texte[c]);
  }
  FRebuilding = false;
  FussAktualisieren();
}

// AGesamt is the total known to the owner. A negative value means unknown, and the footer then
// names only the loaded rows.
void TFrameERPSearch::SetzeGesamt(int AGesamt)
{
  FGesamt = AGesamt;
  FussAktualisieren();
}

// One text per data index, shown on the left of the footer for the selected row. A missing entry
// counts as empty.
void TFrameERPSearch::SetZeilenInfos(const QStringList &AInfos)
{
  FZeilenInfos = AInfos;
  FussLinksAktualisieren();
}

// Replaces one row's values in place. It refills without filtering, so the row keeps its position
// even if it no longer matches the search text or its group.
void TFrameERPSearch::ZeileAktualisieren(int ADatenIndex, const QStringList &AWerte)
{
  if (ADatenIndex < 0 || static_cast<size_t>(ADatenIndex) >= FData.size())
    return;
  FData[static_cast<size_t>(ADatenIndex)] = AWerte;
  // An empty list tells FuellenFlach to build the texts again. FAnzeige can be shorter than FData,
  // hence the separate check.
  if (static_cast<size_t>(ADatenIndex) < FAnzeige.size())
    FAnzeige[static_cast<size_t>(ADatenIndex)].clear();
  // Removing the stored colour makes ZeilenFarbe ask the owner again for this row.
  FZeilenFarben.remove(ADatenIndex);
  Fuellen();
}

// Stores a row without entering it in FFiltered or the group tree, so the grid does not show it
// until a later Filtern takes it in. The returned data index works with Row and ZeileAktualisieren
// at once.
int TFrameERPSearch::ZeileVerborgenAnhaengen(const QStringList &AWerte)
{
  FData.push_back(AWerte);
  return static_cast<int>(FData.size()) - 1;
}

// The single translation from grid row to data index, by way of the tree when grouped and
// FFiltered otherwise. Group rows, placeholder rows and rows out of range give -1, which callers
// treat as "no record".
int TFrameERPSearch::DatenIndexVonZeile(int AZeile) const
{
  int d = -1;
  if (Gruppiert()) {
    const TKivERPGruppenZeile z = FBaum->Zeile(AZeile);
    if (z.Art == TKivERPGruppenZeilenArt::gzDaten && z.Knoten)
      d = z.DatenIndex;
  } else if (AZeile >= 0 && static_cast<size_t>(AZeile) < FFiltered.size()) {
    d = FFiltered[static_cast<size_t>(AZeile)];
  }
  // Checked against FData as well, because grid, tree and data can briefly be out of step while a
  // refill is under way.
  return d >= 0 && static_cast<size_t>(d) < FData.size() ? d : -1;
}

int TFrameERPSearch::SelectedDataIndex() const
{
  return DatenIndexVonZeile(grid->ERPAktuelleZeile());
}

QStringList TFrameERPSearch::SelectedValues() const
{
  const int d = SelectedDataIndex();
  return d >= 0 ? FData[static_cast<size_t>(d)] : QStringList();
}

// Makes the row current and selects it. A row out of range is ignored. Outside a refill this runs
// gridSelChanged and so tells the owner.
void TFrameERPSearch::ZeileWaehlen(int AZeile)
{
  if (AZeile < 0 || AZeile >= grid->ZeilenAnzahl())
    return;
  // The current cell goes to the first data column behind the group column. The minimum keeps the
  // index valid if the group column is the only one.
  grid->setCurrentIndex(grid->model()->index(AZeile, std::min(FVersatz, grid->SpaltenAnzahl() - 1)));
  grid->selectRow(AZeile);
}

// Selects the record with this data index and scrolls to it. A grouped list opens the groups
// around it first; in a flat list a record hidden by the search is left unselected.
void TFrameERPSearch::DatensatzMarkieren(int ADatenIndex)
{
  if (ADatenIndex < 0 || static_cast<size_t>(ADatenIndex) >= FData.size())
    return;
  int zeile = -1;
  if (Gruppiert()) {
    for (TKivERPGruppenKnoten *k : FBaum->AlleKnoten()) {
      const auto &z = k->Zeilen();
      if (std::find(z.begin(), z.end(), ADatenIndex) == z.end())
        continue;
      // Opens the node and its ancestors. The root has no parent and ends the loop.
      for (TKivERPGruppenKnoten *p = k; p && p->Eltern(); p = p->Eltern())
        p->Offen = true;
      // The order counts: Aufbauen works the opened groups into the row list, Fuellen writes it to
      // the grid, and only then does the record have a row number to ask for.
      FBaum->Aufbauen();
      Fuellen();
      zeile = FBaum->ZeileVonDaten(ADatenIndex);
      break;
    }
  } else {
    const auto it = std::find(FFiltered.begin(), FFiltered.end(), ADatenIndex);
    if (it != FFiltered.end())
      zeile = static_cast<int>(it - FFiltered.begin());
  }
  if (zeile < 0)
    return;
  ZeileWaehlen(zeile);
  grid->scrollTo(grid->model()->index(zeile, 0));
}

// Rebuilds FFiltered in data order and refills the grid. With a search done by the owner every
// loaded row passes. The local search compares raw values and not the formatted texts.
void TFrameERPSearch::Filtern()
{
  FFiltered.clear();
  const QLocale locale;
  const QString text = OnSucheGeaendert ? QString() : locale.toLower(Suchtext());
  const int n = static_cast<int>(FData.size());
  if (text.isEmpty()) {
    FFiltered.resize(static_cast<size_t>(n));
    std::iota(FFiltered.begin(), FFiltered.end(), 0);
  } else {
    const bool einfachSicher = EinfachKleinSicher(locale);
    std::vector<int> spalten;
    // Hidden columns are left out, so a hit can be explained by a column on the screen.
    for (int c : FOrder)
      if (!FColumns[c].Geheim)  // a secret is never searched: a hit would reveal it
        spalten.push_back(c);
    for (int d = 0; d < n; ++d) {
      const QStringList &zeile = FData[static_cast<size_t>(d)];
      for (int c : spalten) {
        if (c >= zeile.size())
          continue;
        // One matching cell is enough. Leaving the loop at once keeps the row from being listed
        // twice.
        if (EnthaeltKlein(locale, einfachSicher, zeile.at(c), text)) {
          FFiltered.push_back(d);
          break;
        }
      }
    }
  }
  // Local groups are built from FFiltered and therefore have to follow it. A tree filled by the
  // owner is left as it is.
  if (Gruppiert() && !OnGruppeLaden)
    LokalGruppieren();
  Fuellen();
}

void TFrameERPSearch::Fuellen()
{
  if (Gruppiert())
    FuellenGruppiert();
  else
    FuellenFlach();
}

// Writes the flat list and keeps the selected row number and scroll position, not the selected
// record. FRebuilding is set meanwhile, so the selection made here does not raise
// OnRecordSelected.
void TFrameERPSearch::FuellenFlach()
{
  const int alteZeile = grid->ERPAktuelleZeile();
  const int scroll = grid->verticalScrollBar()->value();
  FRebuilding = true;
  grid->setUpdatesEnabled(false);
  grid->SetERPGruppen(nullptr);
  const std::vector<TSpaltenFormat> formate = SpaltenFormate();
  // Finished texts are kept for the next fill only if no dot column is shown, since dot texts come
  // from the outside hook on each fill.
  const bool merken = !formate.empty() &&
                      std::none_of(formate.begin(), formate.end(), [](const TSpaltenFormat &f) { return f.Punkt; });
  // Another column order, or a number guess that new rows have changed, makes all kept texts
  // invalid.
  if (!merken || formate != FAnzeigeFormate) {
    FAnzeige.clear();
    FAnzeigeFormate = merken ? formate : std::vector<TSpaltenFormat>();
  }
  // FAnzeige is indexed by data index like FData, so rows that are filtered out keep their place
  // and their texts.
  if (merken && FAnzeige.size() < FData.size())
    FAnzeige.resize(FData.size());
  std::vector<QStringList> zeilen;
  zeilen.reserve(FFiltered.size());
  for (int d : FFiltered) {
    if (!merken) {
      zeilen.push_back(ZellTexte(d, formate));
      continue;
    }
    QStringList &texte = FAnzeige[static_cast<size_t>(d)];
    // Empty means not built yet. A built entry cannot be empty, because merken requires at least
    // one column.
    if (texte.isEmpty())
      texte = ZellTexte(d, formate);
    zeilen.push_back(texte);
  }
  grid->SetZeilen(std::move(zeilen));
  SpaltenAusrichten(formate);
  const int anzahl = grid->ZeilenAnzahl();
  if (anzahl > 0) {
    ZeileWaehlen(alteZeile >= 0 && alteZeile < anzahl ? alteZeile : 0);
    // Restored after the selection, because making a row current may scroll the grid.
    grid->verticalScrollBar()->setValue(scroll);
  }
  grid->setUpdatesEnabled(true);
  FRebuilding = false;
  FussAktualisieren();
}

// Remembers what is selected in a grouped list. The node is kept by path and not by pointer, so
// FuellenGruppiert can look it up again in a rebuilt tree.
void TFrameERPSearch::AuswahlMerken()
{
  FAuswahl = {};
  const int zeile = grid->ERPAktuelleZeile();
  if (zeile < 0 || !Gruppiert())
    return;
  const TKivERPGruppenZeile z = FBaum->Zeile(zeile);
  if (!z.Knoten)
    return;
  FAuswahl.Gueltig = true;
  FAuswahl.Art = z.Art;
  FAuswahl.Pfad = z.Knoten->Pfad();
  FAuswahl.DatenIndex = z.DatenIndex;
}

// Writes one grid row for each row of the tree and then finds the earlier selection again, by
// record or group and not by row number, since opening a group shifts the rows below it.
void TFrameERPSearch::FuellenGruppiert()
{
  using enum TKivERPGruppenZeilenArt;
  // A copy, because FAuswahl is overwritten at the end with the selection that was really made.
  const TAuswahl vorher = FAuswahl;
  const int scroll = grid->verticalScrollBar()->value();
  FRebuilding = true;
  grid->setUpdatesEnabled(false);
  // Has to come before the rows are collected, as the group rows take their cell texts from the
  // sums set here.
  SummenTexteSetzen();
  grid->SetERPGruppen(FBaum.get());
  const std::vector<TSpaltenFormat> formate = SpaltenFormate();
  const int anzahl = FBaum->Anzahl();
  std::vector<QStringList> zeilen;
  zeilen.reserve(static_cast<size_t>(anzahl));
  for (int i = 0; i < anzahl; ++i) {
    const TKivERPGruppenZeile z = FBaum->Zeile(i);
    if (z.Art == gzDaten && z.DatenIndex >= 0 && static_cast<size_t>(z.DatenIndex) < FData.size()) {
      zeilen.push_back(ZellTexte(z.DatenIndex, formate));
    } else if (z.Art == gzGruppe && z.Knoten) {
      // The empty text fills the group column, and the sums follow with one text per shown column.
      QStringList texte{QString()};
      texte.append(z.Knoten->Summen);
      zeilen.push_back(texte);
    } else {
      // Placeholder rows have no cell texts but still need a row. Leaving one out would shift all
      // later grid rows against the tree.
      zeilen.emplace_back();
    }
  }
  grid->SetZeilen(std::move(zeilen));
  SpaltenAusrichten(formate);

  int ziel = -1;
  if (vorher.Gueltig) {
    TKivERPGruppenKnoten *knoten = FBaum->KnotenVonPfad(vorher.Pfad);
    if (vorher.Art == gzDaten) {
      // If the record is no longer visible, for instance because its group was closed, the
      // selection moves to the group's own row.
      ziel = FBaum->ZeileVonDaten(vorher.DatenIndex);
      if (ziel < 0 && knoten)
        ziel = FBaum->ZeileVonKnoten(knoten);
    } else if (vorher.Art == gzGruppe && knoten) {
      ziel = FBaum->ZeileVonKnoten(knoten);
    } else if (knoten) {
      // A placeholder is identified by its node. If it has gone because the rest was loaded, the
      // fallback below selects the first row.
      for (int i = 0; i < anzahl && ziel < 0; ++i)
        if (FBaum->Zeile(i).Art == gzPlatzhalter && FBaum->Zeile(i).Knoten == knoten)
          ziel = i;
    }
  }
  if (ziel < 0 && anzahl > 0)
    ziel = 0;
  if (ziel >= 0) {
    ZeileWaehlen(ziel);
    grid->scrollTo(grid->model()->index(ziel, 0));
  }
  // Without an earlier selection the old scroll value has no meaning, so the view stays at the row
  // just selected.
  if (vorher.Gueltig)
    grid->verticalScrollBar()->setValue(scroll);
  grid->setUpdatesEnabled(true);
  FRebuilding = false;
  AuswahlMerken();
  FussAktualisieren();
  // New placeholder rows may now be in view without any scrolling, so the check is planned here
  // too.
  PlatzhalterPruefenPlanen();
}

// Reacts to a new current row outside a refill. A record is passed on with its raw values. A group
// or placeholder row passes an empty list, by which the owner can tell that no record is selected.
void TFrameERPSearch::gridSelChanged()
{
  if (FRebuilding || FZerstoert)
    return;
  AuswahlMerken();
  FussLinksAktualisieren();
  const int d = SelectedDataIndex();
  if (d >= 0) {
    if (OnRecordSelected)
      OnRecordSelected(this, FData[static_cast<size_t>(d)]);
  } else if (Gruppiert() && OnRecordSelected) {
    OnRecordSelected(this, QStringList());
  }
}

void TFrameERPSearch::FussAktualisieren()
{
  QString text;
  if (Gruppiert()) {
    // Only the groups of the first level are counted, not those nested in them.
    text = ERPTextFmt(QStringLiteral("%s Gruppen · %s Datensätze"),
                      {ZahlText(static_cast<int64_t>(FBaum->Wurzel()->Kinder().size())),
                       ZahlText(FBaum->DatensatzAnzahl())});
    if (FGruppenGekappt)
      text += QLatin1Char(' ') + ERPText(QStringLiteral("(nicht alle Gruppen angezeigt)"));
  } else if (FGesamt < 0) {
    text = ERPTextFmt(QStringLiteral("%s Datensätze geladen"), {ZahlText(static_cast<int64_t>(FData.size()))});
  } else {
    text = ERPTextFmt(QStringLiteral("%s von %s Datensätzen geladen"),
                      {ZahlText(static_cast<int64_t>(FData.size())), ZahlText(FGesamt)});
  }
  lblFuss->setText(text);
  FussLinksAktualisieren();
}

// Left footer text: the mark of the selected row, followed by its info text if there is one.
// Unmarked rows show the info alone.
void TFrameERPSearch::FussLinksAktualisieren()
{
  const int d = SelectedDataIndex();
  const QString info = d >= 0 ? FZeilenInfos.value(d) : QString();
  QString text = info;
  if (d >= 0 && FMarkiert.contains(d)) {
    text = ERPTextFmt(QStringLiteral("In Bearbeitung von %s"), {FMarkiert.value(d)});
    if (!info.isEmpty())
      text += QStringLiteral("   ·   ") + info;
  }
  lblFussLinks->setText(text);
}

// rowAt gives -1 when there is no row at the top, as in an empty grid; the result is then 0.
int TFrameERPSearch::ObersteZeile() const
{
  return std::max(0, grid->rowAt(0));
}

// An estimate from the default row height, at least 1 so that callers can add and multiply it
// freely. A viewport of 300 with rows of 24 gives 12.
int TFrameERPSearch::SichtbareZeilen() const
{
  const int hoehe = std::max(1, grid->verticalHeader()->defaultSectionSize());
  return std::max(1, grid->viewport()->height() / hoehe);
}

void TFrameERPSearch::ViewportGeaendert()
{
  // Ignoring FRebuilding would turn each refill, which moves the scroll bar itself, into a request
  // for more rows.
  if (FRebuilding || FZerstoert || grid->ZeilenAnzahl() == 0)
    return;
  if (Gruppiert()) {
    PlatzhalterPruefenPlanen();
    return;
  }
  // With 100 rows and 20 visible, the next page is requested from top row 70 on, because 70 + 20
  // reaches 100 - 10.
  if (OnNachladen && ObersteZeile() + SichtbareZeilen() >= grid->ZeilenAnzahl() - kNachladenAbstand)
    NachladenPlanen();
}

// Queues a single call of OnNachladen, however many scroll events arrive before it runs.
void TFrameERPSearch::NachladenPlanen()
{
  if (FNachladenGeplant)
    return;
  FNachladenGeplant = true;
  QPointer<TFrameERPSearch> selbst(this);
  QMetaObject::invokeMethod(
      this,
      [selbst] {
        if (!selbst || selbst->FZerstoert)
          return;
        // Cleared before the callback, so that scrolling caused by the new rows can plan the next
        // page.
        selbst->FNachladenGeplant = false;
        if (selbst->OnNachladen)
          selbst->OnNachladen(selbst.data());
      },
      Qt::QueuedConnection);
}

// The two lists run in parallel. A missing text counts as empty, and for a repeated index the last
// entry wins.
void TFrameERPSearch::SetzeMarkierungen(const QVector<int> &ADatenIndizes, const QStringList &ATexte)
{
  QHash<int, QString> neu;
  for (int i = 0; i < ADatenIndizes.size(); ++i)
    neu.insert(ADatenIndizes[i], ATexte.value(i));
  if (neu == FMarkiert)
    return;
  FMarkiert = neu;
  // Marks are not part of the cell texts, so drawing again is enough and no refill is needed.
  grid->ERPNeuZeichnen();
  FussLinksAktualisieren();
}

// Empty both for an unmarked row and for a mark without a text, so the result alone does not tell
// these apart.
QString TFrameERPSearch::Markierung(int ADatenIndex) const
{
  return FMarkiert.value(ADatenIndex);
}

// Gives a row its colour, asking the owner once per data index and keeping the answer. False
// leaves the row uncoloured.
bool TFrameERPSearch::ZeilenFarbe(int AZeile, QRgb &AFarbe)
{
  if (!OnZeilenFarbe || FRebuilding)
    return false;
  const int d = DatenIndexVonZeile(AZeile);
  if (d < 0)
    return false;
  auto it = FZeilenFarben.constFind(d);
  if (it == FZeilenFarben.constEnd()) {
    QRgb farbe = 0;
    const bool gegeben = OnZeilenFarbe(this, d, farbe);
    // 0 is stored for "no colour", so rows without one are not asked for again either. A colour of
    // 0 from the owner therefore counts as none.
    it = FZeilenFarben.insert(d, gegeben ? farbe : 0);
  }
  if (*it == 0)
    return false;
  AFarbe = *it;
  return true;
}

QString TFrameERPSearch::StatusFilterEintraege() const
{
  return FStatusLeiste ? FStatusLeiste->Eintraege() : QString();
}

// Creates the strip on the first use and reuses it for later entries. A blank text removes it and
// gives its space back to the docked parts.
void TFrameERPSearch::SetStatusFilterEintraege(const QString &AValue)
{
  if (AValue.trimmed().isEmpty()) {
    delete FStatusLeiste;
    FStatusLeiste = nullptr;
    StatusLeisteAnordnen();
    return;
  }
  if (!FStatusLeiste) {
    FStatusLeiste = new TKivERPFilterleiste(this);
    FStatusLeiste->SetAusrichtung(TKivERPFilterAusrichtung::faFaehnchen);
    FStatusLeiste->resize(kStatusLeisteBreite, height());
    FStatusLeiste->OnWechsel = [this](QObject *) {
      if (OnStatusFilterWechsel)
        OnStatusFilterWechsel(this);
    };
    // A child added to a window that is already visible stays hidden until it is shown explicitly.
    FStatusLeiste->show();
  }
  FStatusLeiste->SetEintraege(AValue);
  StatusLeisteAnordnen();
}

// The strip runs along the frame's whole left edge, beside the search row, the group bar, the
// grid and the footer alike: it takes its column first and the docked parts share the rest, so
// the frame's left padding makes room for it and its margin.
void TFrameERPSearch::StatusLeisteAnordnen()
{
  QMarginsF rand = Padding(this);
  rand.setLeft(FStatusLeiste ? kStatusLeisteBreite + kStatusLeisteAbstand : 0);
  SetPadding(this, rand);
  if (FStatusLeiste)
    FStatusLeiste->setGeometry(0, 0, kStatusLeisteBreite, height());
  Realign(this);
}

void TFrameERPSearch::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // The strip is placed by hand and not docked, so its height has to follow every resize.
  if (FStatusLeiste)
    FStatusLeiste->setGeometry(0, 0, kStatusLeisteBreite, height());
}

QString TFrameERPSearch::StatusFilter() const
{
  return FStatusLeiste ? FStatusLeiste->Aktiv() : QString();
}

void TFrameERPSearch::SetStatusFilter(const QString &AValue)
{
  // Without a strip the value is dropped and not remembered, so the entries have to be set before
  // the active filter.
  if (FStatusLeiste)
    FStatusLeiste->SetAktiv(AValue);
}

// ---------------------------------------------------------------------------------------------
// Search, sort and actions

QString TFrameERPSearch::Suchtext() const
{
  // Surrounding blanks do not count, so typing only spaces leaves the list unfiltered.
  return edSearch->text().trimmed();
}

// A local search filters with each change. A search by the owner waits until typing has paused for
// 350 ms.
void TFrameERPSearch::edSearchChangeTracking()
{
  if (!OnSucheGeaendert) {
    Filtern();
    return;
  }
  // Restarts the full interval. Letters typed 100 ms apart lead to one request, 350 ms after the
  // last of them.
  FSuchTimer->stop();
  FSuchTimer->start();
}

void TFrameERPSearch::SucheAusloesen()
{
  if (OnSucheGeaendert)
    OnSucheGeaendert(this);
}

// Sets only the state and the header mark. It sorts no rows and raises no event, which suits an
// owner that delivers the rows already sorted.
void TFrameERPSearch::SetzeSortierung(const QString &AKey, bool AAbsteigend)
{
  FSortKey = AKey;
  FSortDesc = AAbsteigend;
  SortierKopfSetzen();
}

// The first click on a column sorts it ascending, and each further click reverses the direction. A
// click on the group column gives position -1 and is ignored.
void TFrameERPSearch::KopfKlick(int AGridSpalte)
{
  const int pos = AGridSpalte - FVersatz;
  if (pos < 0 || pos >= static_cast<int>(FOrder.size()))
    return;
  const QString key = FColumns[FOrder[static_cast<size_t>(pos)]].Key;
  if (key.compare(FSortKey, Qt::CaseInsensitive) != 0) {
    FSortKey = key;
    FSortDesc = false;
  } else {
    FSortDesc = !FSortDesc;
  }
  SortierKopfSetzen();
  if (OnSortierungGeaendert) {
    OnSortierungGeaendert(this);
    return;
  }
  // Sorting moves the rows inside FData, so FFiltered has to be rebuilt afterwards; its old
  // indices would point at other rows.
  LokalSortieren();
  Filtern();
}

void TFrameERPSearch::SortierKopfSetzen()
{
  // Clears the old mark first. If the sort column is not shown, no header carries one.
  grid->SetERPSortSpalte(-1);
  for (size_t pos = 0; pos < FOrder.size(); ++pos) {
    TKivERPGridSpalte *spalte = grid->Spalte(static_cast<int>(pos) + FVersatz);
    if (!spalte)
      continue;
    const TERPColumnDef &def = FColumns[FOrder[pos]];
    spalte->Header = ERPSpaltenTitel(def.Caption);
    if (!FSortKey.isEmpty() && def.Key.compare(FSortKey, Qt::CaseInsensitive) == 0) {
      grid->SetERPSortSpalte(static_cast<int>(pos) + FVersatz);
      grid->SetERPSortAbsteigend(FSortDesc);
    }
  }
  grid->ERPNeuZeichnen();
}

// Reorders FData itself by the sort column. Cells that both read as numbers are compared as
// numbers, any other pair as text without regard to case. An unknown sort key leaves the order
// alone.
void TFrameERPSearch::LokalSortieren()
{
  const int spalte = SpalteVonKey(FSortKey);
  if (spalte < 0)
    return;
  struct TSchluessel {
    bool Zahl = false;
    double Wert = 0;
    QString Text;
  };
  const size_t n = FData.size();
  // Each cell is parsed once up front, since the comparison runs many times per row.
  std::vector<TSchluessel> schluessel(n);
  const TFormatSettings &fs = FormatSettings();
  for (size_t i = 0; i < n; ++i) {
    const QStringList &zeile = FData[i];
    TSchluessel &s = schluessel[i];
    s.Text = spalte < zeile.size() ? zeile.at(spalte) : QString();
    s.Zahl = TryStrToFloat(s.Text, s.Wert, fs);
  }
  const bool absteigend = FSortDesc;
  std::vector<int> reihenfolge(n);
  std::iota(reihenfolge.begin(), reihenfolge.end(), 0);
  Mischsortieren(reihenfolge, [&](int a, int b) {
    const TSchluessel &x = schluessel[static_cast<size_t>(a)];
    const TSchluessel &y = schluessel[static_cast<size_t>(b)];
    int r;
    // Mixed cells can form a circle: 9 < 10 as numbers, but "10" < "1a" and "1a" < "9" as texts.
    // That is why Mischsortieren is used here and not std::sort.
    if (x.Zahl && y.Zahl)
      r = x.Wert < y.Wert ? -1 : (x.Wert > y.Wert ? 1 : 0);
    else
      r = Vorzeichen(x.Text.compare(y.Text, Qt::CaseInsensitive));
    // Negating the result, rather than reversing the finished order, keeps equal rows in their
    // earlier order in descending sorts too.
    return absteigend ? -r : r;
  });
  std::deque<QStringList> neu;
  // The rows are moved, which empties the old entries. That does no harm, because the sort keys
  // hold their own texts and FData is swapped right after.
  for (int i : reihenfolge)
    neu.push_back(std::move(FData[static_cast<size_t>(i)]));
  FData.swap(neu);
  // Both are indexed by data index, and the rows behind the indices have changed.
  FAnzeige.clear();
  FZeilenFarben.clear();
}

// Built once and only adapted when it opens. Each entry carries an action name, and all of them
// end in AktionAusfuehren, which the keyboard uses as well.
void TFrameERPSearch::KontextmenueAufbauen()
{
  FMenu = new QMenu(this);
  auto eintrag = [this](const QString &AText, const QString &AGlyph, const QString &AAktion) {
    QAction *a = FMenu->addAction(AGlyph.isEmpty() ? QIcon() : GlyphSymbol(AGlyph), AText);
    a->setData(AAktion);
    connect(a, &QAction::triggered, this, [this, AAktion] { AktionAusfuehren(AAktion); });
    return a;
  };
  FMiOeffnen = eintrag(ERPText(QStringLiteral("Öffnen")), QStringLiteral("open_folder"), QStringLiteral("oeffnen"));
  FMiNeu = eintrag(ERPText(QStringLiteral("Neu")), QStringLiteral("add"), QStringLiteral("neu"));
  FMiKopieren = eintrag(ERPText(QStringLiteral("Datensatz kopieren")), QStringLiteral("copy"), QStringLiteral("kopieren"));
  FMiLoeschen = eintrag(ERPText(QStringLiteral("Löschen")), QStringLiteral("dismiss"), QStringLiteral("loeschen"));
  FMenu->addSeparator();
  eintrag(ERPText(QStringLiteral("Aktualisieren")), QStringLiteral("arrow_sync"), QStringLiteral("aktualisieren"));
  eintrag(ERPText(QStringLiteral("Spalten anpassen...")), QStringLiteral("table_settings"), QStringLiteral("spalten"));
  FMenu->addSeparator();
  FMiZelle = eintrag(ERPText(QStringLiteral("Zelle kopieren")), QStringLiteral("copy_select"), QStringLiteral("zelle"));
  FMiZeile = eintrag(ERPText(QStringLiteral("Zeile kopieren")), QStringLiteral("table_simple"), QStringLiteral("zeile"));
  FMiTrennGruppe = FMenu->addSeparator();
  FMiGruppieren = eintrag(ERPText(QStringLiteral("Nach dieser Spalte gruppieren")), QStringLiteral("group_list"),
                          QStringLiteral("gruppieren"));
  FMiGruppeAus = eintrag(ERPText(QStringLiteral("Gruppierung aufheben")), QString(), QStringLiteral("gruppe-aus"));
  FMiAuf = eintrag(ERPText(QStringLiteral("Alle aufklappen")), QString(), QStringLiteral("alle-auf"));
  FMiZu = eintrag(ERPText(QStringLiteral("Alle zuklappen")), QString(), QStringLiteral("alle-zu"));
}

// Finds a menu entry by its action name, which does not depend on the translated caption. Returns
// null if there is none.
QAction *TFrameERPSearch::KontextEintrag(const QString &AAktion) const
{
  for (QAction *a : FMenu->actions())
    if (!a->isSeparator() && a->data().toString() == AAktion)
      return a;
  return nullptr;
}

// False also when no handler is set. Callers therefore test OnAktionErlaubt first if a missing
// handler should not forbid the action.
bool TFrameERPSearch::Erlaubt(const QString &AAktion) const
{
  return OnAktionErlaubt && OnAktionErlaubt(const_cast<TFrameERPSearch *>(this), AAktion);
}

// Selects the row under the pointer before anything is enabled, so the menu acts on the row that
// was clicked. A click below the last row keeps the current selection.
void TFrameERPSearch::KontextmenueOeffnen(const QPoint &AViewportPunkt)
{
  const int zeile = grid->rowAt(AViewportPunkt.y());
  if (zeile >= 0 && zeile < grid->ZeilenAnzahl()) {
    ZeileWaehlen(zeile);
    grid->scrollTo(grid->model()->index(zeile, 0));
  }
  const int spalte = grid->columnAt(AViewportPunkt.x());
  // Kept as a display position without the group column. A click on the group column or beside the
  // columns gives -1, which means no column.
  FKontextSpalte = spalte < 0 ? -1 : spalte - FVersatz;
  if (FKontextSpalte >= static_cast<int>(FOrder.size()))
    FKontextSpalte = -1;
  const bool daten = SelectedDataIndex() >= 0;
  FMiOeffnen->setEnabled(daten);
  FMiZelle->setEnabled(daten);
  FMiZeile->setEnabled(daten);
  // With a permission handler each action is asked for separately. Without one, a set OnAktion is
  // enough.
  if (OnAktionErlaubt) {
    FMiNeu->setEnabled(Erlaubt(QStringLiteral("neu")));
    FMiKopieren->setEnabled(daten && Erlaubt(QStringLiteral("kopieren")));
    FMiLoeschen->setEnabled(daten && Erlaubt(QStringLiteral("loeschen")));
  } else {
    const bool aktion = static_cast<bool>(OnAktion);
    FMiNeu->setEnabled(aktion);
    FMiKopieren->setEnabled(aktion && daten);
    FMiLoeschen->setEnabled(aktion && daten);
  }
  QString key;
  if (FKontextSpalte >= 0)
    key = FColumns[FOrder[static_cast<size_t>(FKontextSpalte)]].Key;
  const bool gruppierbar = !key.isEmpty() && Gruppierbar(key);
  FMiGruppieren->setVisible(gruppierbar);
  if (gruppierbar)
    FMiGruppieren->setText(ERPTextFmt(QStringLiteral("Nach „%s“ gruppieren"),
                                      {FColumns[FOrder[static_cast<size_t>(FKontextSpalte)]].Caption}));
  FMiGruppeAus->setVisible(Gruppiert());
  FMiAuf->setVisible(Gruppiert());
  FMiZu->setVisible(Gruppiert());
  FMiTrennGruppe->setVisible(gruppierbar || Gruppiert());
  FMenu->popup(grid->viewport()->mapToGlobal(AViewportPunkt));
}

void TFrameERPSearch::InZwischenablage(const QString &AText)
{
  if (QClipboard *ablage = QGuiApplication::clipboard())
    ablage->setText(AText);
}

// Common end point of menu and keys. Opening, copying to the clipboard and grouping are handled
// here; other names, such as "neu" or "loeschen", go to the owner through OnAktion.
void TFrameERPSearch::AktionAusfuehren(const QString &AAktion)
{
  const int d = SelectedDataIndex();
  if (AAktion == QLatin1String("oeffnen")) {
    if (d >= 0 && OnRecordActivated)
      OnRecordActivated(this, FData[static_cast<size_t>(d)]);
  } else if (AAktion == QLatin1String("zelle")) {
    if (d < 0 || FOrder.empty())
      return;
    // Without a valid column from the last right click the first shown column is used.
    const int pos = FKontextSpalte >= 0 && FKontextSpalte < static_cast<int>(FOrder.size()) ? FKontextSpalte : 0;
    const int c = FOrder[static_cast<size_t>(pos)];
    // A secret leaves the list only masked.
    const QString wert = FData[static_cast<size_t>(d)].value(c);
    InZwischenablage(FColumns[c].Geheim && !wert.isEmpty() ? kGeheimText : wert);
  } else if (AAktion == QLatin1String("zeile")) {
    if (d < 0)
      return;
    // Takes the raw values in display order, separated by tabs, so that a spreadsheet pastes them
    // into separate cells.
    QStringList teile;
    for (int c : FOrder) {
      const QString wert = FData[static_cast<size_t>(d)].value(c);
      teile.append(FColumns[c].Geheim && !wert.isEmpty() ? kGeheimText : wert);
    }
    InZwischenablage(teile.join(QLatin1Char('\t')));
  } else if (AAktion == QLatin1String("gruppieren")) {
    if (FKontextSpalte < 0 || FKontextSpalte >= static_cast<int>(FOrder.size()))
      return;
    const QString key = FColumns[FOrder[static_cast<size_t>(FKontextSpalte)]].Key;
    if (Gruppierbar(key))
      GruppierungAendern(FGruppen + QStringList{key});
  } else if (AAktion == QLatin1String("gruppe-aus")) {
    GruppierungAendern({});
  } else if (AAktion == QLatin1String("alle-auf") || AAktion == QLatin1String("alle-zu")) {
    AlleGruppenOeffnen(AAktion == QLatin1String("alle-auf"));
  } else if (OnAktion) {
    OnAktion(this, AAktion);
  }
}

// Returns true if the key was used up. False leaves it to the grid's own handling.
bool TFrameERPSearch::TasteGedrueckt(int ATaste)
{
  const bool daten = SelectedDataIndex() >= 0;
  switch (ATaste) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // On a group or placeholder row Enter stays with the grid, which toggles or loads it.
      if (!daten)
        return false;
      AktionAusfuehren(QStringLiteral("oeffnen"));
      return true;
    case Qt::Key_Insert:
      // Only a handler that says no blocks the key. Without a handler the action still goes on to
      // the owner.
      if (OnAktionErlaubt && !Erlaubt(QStringLiteral("neu")))
        return false;
      AktionAusfuehren(QStringLiteral("neu"));
      return true;
    case Qt::Key_Delete:
      if (!daten || (OnAktionErlaubt && !Erlaubt(QStringLiteral("loeschen"))))
        return false;
      AktionAusfuehren(QStringLiteral("loeschen"));
      return true;
    case Qt::Key_F5:
      AktionAusfuehren(QStringLiteral("aktualisieren"));
      return true;
    default:
      return false;
  }
}

void TFrameERPSearch::ZelleDoppelklick(int AZeile, int AGridSpalte)
{
  if (FRebuilding)
    return;
  // A record is opened through OnRecordActivated, while a double click on a group row opens or
  // closes the group.
  const int d = DatenIndexVonZeile(AZeile);
  if (d >= 0) {
    if (OnRecordActivated)
      OnRecordActivated(this, FData[static_cast<size_t>(d)]);
    return;
  }
  if (!grid->ERPIstGruppenZeile(AZeile))
    return;
  // The group column and placeholder rows already reacted to the first press of the click.
  if (FVersatz == 1 && AGridSpalte == 0)
    return;
  if (FBaum->Zeile(AZeile).Art == TKivERPGruppenZeilenArt::gzPlatzhalter)
    return;
  grid->ERPGruppeAusloesen(AZeile);
}

// Takes over the right mouse button and the list's own keys; everything else goes on to the grid.
bool TFrameERPSearch::eventFilter(QObject *AObjekt, QEvent *AEvent)
{
  if (!FZerstoert && grid) {
    if (AObjekt == grid->viewport() && AEvent->type() == QEvent::MouseButtonPress) {
      auto *maus = static_cast<QMouseEvent *>(AEvent);
      if (maus->button() == Qt::RightButton) {
        KontextmenueOeffnen(maus->position().toPoint());
        // The press is swallowed, so the grid does not change the selection made for the menu.
        return true;
      }
    } else if (AObjekt == grid && AEvent->type() == QEvent::KeyPress) {
      auto *taste = static_cast<QKeyEvent *>(AEvent);
      // Combinations with Ctrl or Alt are passed on untouched, so their usual meaning remains.
      if (!(taste->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && TasteGedrueckt(taste->key())) {
        taste->accept();
        return true;
      }
    }
  }
  return QWidget::eventFilter(AObjekt, AEvent);
}

// ---------------------------------------------------------------------------------------------
// Grouping

QString TFrameERPSearch::GruppenFeld(int AEbene) const
{
  // An entry of FGruppen is a column key, optionally followed by "@" and an interval:
  // "Datum@monat" has the field "Datum". A level out of range gives an empty text.
  if (AEbene < 0 || AEbene >= FGruppen.size())
    return {};
  return FGruppen[AEbene].section(QLatin1Char('@'), 0, 0);
}

// An interval named in the entry wins. Without one, date fields are grouped by day and all others
// by their plain value, shown by an empty result.
QString TFrameERPSearch::GruppenIntervall(int AEbene) const
{
  if (AEbene < 0 || AEbene >= FGruppen.size())
    return {};
  const QString &ebene = FGruppen[AEbene];
  const int at = ebene.indexOf(QLatin1Char('@'));
  if (at >= 0)
    return ebene.mid(at + 1).toLower();
  return GruppenTyp(GruppenFeld(AEbene)) == QLatin1String("datum") ? QStringLiteral("tag") : QString();
}

QString TFrameERPSearch::GruppenTyp(const QString &AFeld) const
{
  return FGruppenTyp.value(AFeld.toLower());
}

// A type set here also settles the matter for LokalGruppieren, which examines the values only of
// fields without a known type.
void TFrameERPSearch::SetzeGruppenTyp(const QString &AFeld, const QString &ATyp)
{
  FGruppenTyp.insert(AFeld.toLower(), ATyp);
  LeisteAktualisieren();
}

// Groups run descending only on the level whose field is the sort column. The other levels stay
// ascending.
bool TFrameERPSearch::GruppenAbsteigend(int AEbene) const
{
  return !FSortKey.isEmpty() && FSortDesc && FSortKey.compare(GruppenFeld(AEbene), Qt::CaseInsensitive) == 0;
}

bool TFrameERPSearch::IstUntersteEbene(const TKivERPGruppenKnoten *AKnoten) const
{
  return FBaum->IstUntersteEbene(AKnoten);
}

// Only shown columns with a number preset are totalled. Secrets are left out, since a sum over one
// row would be the secret itself.
QStringList TFrameERPSearch::SummenSpalten() const
{
  QStringList ergebnis;
  for (int c : FOrder)
    if (!FColumns[c].Geheim && GetFeldVorgabe(FModulId, FColumns[c].Key).IstZahl())
      ergebnis.append(FColumns[c].Key);
  return ergebnis;
}

// Excludes unknown keys, dot columns, secrets, whose values would appear as group titles, and
// fields that already form a level, whatever their interval.
bool TFrameERPSearch::Gruppierbar(const QString &AKey) const
{
  const int c = SpalteVonKey(AKey);
  if (c < 0 || IstTicketArt(c) || FColumns[c].Geheim)
    return false;
  for (int n = 0; n < FGruppen.size(); ++n)
    if (GruppenFeld(n).compare(AKey, Qt::CaseInsensitive) == 0)
      return false;
  return true;
}

// Title of a level for the bar and the group rows. Day grouping gets no suffix, and a key without
// a column appears as it is.
QString TFrameERPSearch::EbenenTitel(int AEbene) const
{
  const QString feld = GruppenFeld(AEbene);
  const int c = SpalteVonKey(feld);
  const QString titel = c >= 0 ? ERPSpaltenTitel(FColumns[c].Caption) : feld;
  const QString intervall = GruppenIntervall(AEbene);
  if (intervall == QLatin1String("monat"))
    return ERPTextFmt(QStringLiteral("%s (Monat)"), {titel});
  if (intervall == QLatin1String("jahr"))
    return ERPTextFmt(QStringLiteral("%s (Jahr)"), {titel});
  return titel;
}

void TFrameERPSearch::LeisteAktualisieren()
{
  QStringList titel;
  for (int n = 0; n < FGruppen.size(); ++n)
    titel.append(EbenenTitel(n));
  FLeiste->SetzeEintraege(titel);
}

// Makes the readable title of a group from its key. It is never empty: a missing value, or one
// that formats to nothing, reads "(leer)".
QString TFrameERPSearch::GruppenText(int AEbene, const QString &AWert, bool ALeer) const
{
  const QString leer = ERPText(QStringLiteral("(leer)"));
  if (ALeer || AWert.isEmpty())
    return leer;
  const QString intervall = GruppenIntervall(AEbene);
  if (!intervall.isEmpty() && AWert.size() >= 4) {
    // Expects the ISO-like keys GruppenSchluessel makes. Missing parts default to 1, so "2024-03"
    // becomes 2024, 3, 1, which is a full date to format.
    const int jahr = StrToIntDef(AWert.left(4), 0);
    const int monat = StrToIntDef(AWert.mid(5, 2), 1);
    const int tag = StrToIntDef(AWert.mid(8, 2), 1);
    if (jahr > 0 && monat >= 1 && monat <= 12 && tag >= 1 && tag <= 31) {
      if (intervall == QLatin1String("jahr"))
        return QString::number(jahr);
      TDateTime datum = 0;
      // A day that does not exist in its month shows the value as it came, never a shifted date.
      if (!TryEncodeDate(jahr, monat, tag, datum))
        return AWert;
      return intervall == QLatin1String("monat") ? FormatDateTime(QStringLiteral("mmmm yyyy"), datum)
                                                  : TKivERPDatum::Formatieren(datum, false);
    }
  }
  const QString feld = GruppenFeld(AEbene);
  // Flags may be stored in several spellings. An unknown one falls through and is shown like any
  // other value.
  if (ERPIstKennzeichenFeld(feld)) {
    const QString w = AWert.trimmed().toLower();
    if (w == QLatin1String("1") || w == QLatin1String("ja") || w == QLatin1String("true") || w == QLatin1String("yes"))
      return ERPText(QStringLiteral("Ja"));
    if (w == QLatin1String("0") || w == QLatin1String("nein") || w == QLatin1String("false") || w == QLatin1String("no"))
      return ERPText(QStringLiteral("Nein"));
  }
  const int c = SpalteVonKey(feld);
  if (c < 0)
    return AWert;
  QString text;
  const TERPFeldVorgabe vorgabe = GetFeldVorgabe(FModulId, FColumns[c].Key);
  if (vorgabe.IstZahl())
    text = FormatNumberDisplay(AWert, vorgabe.Format, vorgabe.Dezimal);
  else
    text = ERPKennzeichenText(AWert);
  return text.isEmpty() ? leer : text;
}

// Adapts the group column when only the number of levels changes, which spares rebuilding the
// columns. Three levels give 60.
void TFrameERPSearch::GruppenSpalteBreite()
{
  if (Gruppiert() && grid->SpaltenAnzahl() > 0)
    grid->setColumnWidth(0, 18 * static_cast<int>(FGruppen.size()) + 6);
}

// Sets the levels without raising OnGruppierungGeaendert, for use by the owner. Open groups, the
// cut-off note and the remembered selection belong to the old levels and are dropped.
void TFrameERPSearch::SetzeGruppierung(const QStringList &AFelder)
{
  const bool war = Gruppiert();
  FGruppen = AFelder;
  FOffenePfade.clear();
  FAlleOffen = false;
  FGruppenGekappt = false;
  FAuswahl = {};
  FBaum->Leeren(static_cast<int32_t>(FGruppen.size()));
  LeisteAktualisieren();
  // The columns are rebuilt only when the group column appears or disappears; otherwise a new
  // width is enough.
  if (war != Gruppiert())
    SpaltenAufbauen();
  else
    GruppenSpalteBreite();
  if (!OnGruppeLaden || !Gruppiert())
    Filtern();
  else
    Fuellen();  // empty until the owner's GruppenNeuLaden
}

// The way for changes made by the user: the same as SetzeGruppierung, plus the event, raised when
// the new levels are already in place.
void TFrameERPSearch::GruppierungAendern(const QStringList &AFelder)
{
  SetzeGruppierung(AFelder);
  if (OnGruppierungGeaendert)
    OnGruppierungGeaendert(this);
}

// Key by which a row is assigned to a group of this level. Dates are cut to the interval:
// 12.03.2024 gives "2024" by year, "2024-03" by month and "2024-03-12" by day.
QString TFrameERPSearch::GruppenSchluessel(int ADatenIndex, int AEbene) const
{
  const int c = SpalteVonKey(GruppenFeld(AEbene));
  const QStringList &zeile = Row(ADatenIndex);
  if (c < 0 || c >= zeile.size())
    return {};
  const QString wert = zeile.at(c).trimmed();
  const QString intervall = GruppenIntervall(AEbene);
  double datum = 0;
  if (!intervall.isEmpty() && ListenDatumLesen(wert, datum)) {
    if (intervall == QLatin1String("jahr"))
      return FormatDateTime(QStringLiteral("yyyy"), datum);
    if (intervall == QLatin1String("monat"))
      return FormatDateTime(QStringLiteral("yyyy-mm"), datum);
    return FormatDateTime(QStringLiteral("yyyy-mm-dd"), datum);
  }
  // Text that does not read as a date forms a group under its own value, even in a date column.
  return wert;
}

// Orders two group keys as numbers if both read as such, otherwise as text. Month and day keys
// start with the year and are zero-padded, so their text order is also their date order.
int TFrameERPSearch::SchluesselVergleich(int AEbene, const QString &A, const QString &B) const
{
  double x = 0, y = 0;
  int r;
  if (TryStrToFloat(A, x, InvariantFormatSettings()) && TryStrToFloat(B, y, InvariantFormatSettings()))
    r = x < y ? -1 : (x > y ? 1 : 0);
  else
    r = Vorzeichen(A.compare(B, Qt::CaseInsensitive));
  return GruppenAbsteigend(AEbene) ? -r : r;
}

// Sets title, text and open state of a node that is already in the tree, since the open state is
// looked up by its path.
void TFrameERPSearch::KnotenBeschriften(TKivERPGruppenKnoten *AKnoten, const QStringList &AOffen)
{
  AKnoten->Titel = EbenenTitel(AKnoten->Ebene());
  AKnoten->Text = GruppenText(AKnoten->Ebene(), AKnoten->Wert, AKnoten->Leer);
  AKnoten->Offen = FAlleOffen || AOffen.contains(AKnoten->Pfad());
}

// Adds up the given columns over all rows below the node, those of nested groups included.
// SummenFelder and SummenWerte stay parallel.
void TFrameERPSearch::SummenBerechnen(TKivERPGruppenKnoten *AKnoten, const QStringList &ASummen)
{
  AKnoten->SummenFelder.clear();
  AKnoten->SummenWerte.clear();
  if (ASummen.isEmpty())
    return;
  const std::vector<int32_t> indizes = AKnoten->AlleDatenIndizes();
  for (const QString &key : ASummen) {
    const int c = SpalteVonKey(key);
    if (c < 0)
      continue;
    double summe = 0;
    // Tells a sum of 0 from a column without any number. In the second case no entry is added and
    // the cell stays empty.
    bool eine = false;
    for (int32_t d : indizes) {
      double wert = 0;
      const QStringList &zeile = Row(d);
      if (c < zeile.size() && ParseNumberText(zeile.at(c), wert)) {
        summe += wert;
        eine = true;
      }
    }
    if (eine) {
      AKnoten->SummenFelder.append(key);
      // Stored in invariant form, because the display form follows later in SummenTexteSetzen.
      AKnoten->SummenWerte.append(FloatToStr(summe, InvariantFormatSettings()));
    }
  }
}

// Builds the group tree from the loaded rows that passed the filter: settle the field types, save
// the open groups, rebuild, label and sum up the nodes, then lay out the rows.
void TFrameERPSearch::LokalGruppieren()
{
  for (int n = 0; n < FGruppen.size(); ++n) {
    const QString feld = GruppenFeld(n);
    // The type is decided once per field. Later data does not change it; only SetzeGruppenTyp
    // does.
    if (FGruppenTyp.contains(feld.toLower()))
      continue;
    const int c = SpalteVonKey(feld);
    int gelesen = 0;
    bool alleDaten = true;
    if (c >= 0) {
      for (const QStringList &zeile : FData) {
        if (c >= zeile.size())
          continue;
        const QString wert = zeile.at(c).trimmed();
        if (wert.isEmpty())
          continue;
        double datum = 0;
        if (!ListenDatumLesen(wert, datum)) {
          alleDaten = false;
          break;
        }
        // Up to 50 filled values are read. All of them must be dates, and the first that is not
        // ends the check.
        if (++gelesen >= kTypProbe)
          break;
      }
    }
    FGruppenTyp.insert(feld.toLower(), c >= 0 && gelesen > 0 && alleDaten ? QStringLiteral("datum") : QStringLiteral("text"));
  }
  LeisteAktualisieren();
  // Has to be read before the tree is emptied. If there are no groups yet, the paths saved by
  // GruppenNeuLaden are used instead.
  const QStringList offen = FBaum->Wurzel()->Kinder().empty() ? FOffenePfade : FBaum->OffenePfade();
  FBaum->Leeren(static_cast<int32_t>(FGruppen.size()));
  FBaum->LokalAufbauen(
      std::vector<int32_t>(FFiltered.begin(), FFiltered.end()),
      [this](int32_t ADatenIndex, int32_t AEbene) { return GruppenSchluessel(ADatenIndex, AEbene); },
      [this](int32_t AEbene, const QString &A, const QString &B) { return SchluesselVergleich(AEbene, A, B); });
  const QStringList summen = SummenSpalten();
  for (TKivERPGruppenKnoten *k : FBaum->AlleKnoten()) {
    KnotenBeschriften(k, offen);
    SummenBerechnen(k, summen);
  }
  // Comes last, because the visible rows depend on the open states set in the loop.
  FBaum->Aufbauen();
}

// Prepares the texts of the group rows, with one per shown column and empty ones included, so that
// a text's position matches its column. It runs on each fill and so follows changes in the column
// order.
void TFrameERPSearch::SummenTexteSetzen()
{
  // The presets are looked up once per column and not again for every node.
  QVector<TERPFeldVorgabe> vorgaben;
  for (int c : FOrder)
    vorgaben.append(GetFeldVorgabe(FModulId, FColumns[c].Key));
  for (TKivERPGruppenKnoten *k : FBaum->AlleKnoten()) {
    QStringList texte;
    for (size_t pos = 0; pos < FOrder.size(); ++pos) {
      const QString &key = FColumns[FOrder[pos]].Key;
      QString text;
      for (int i = 0; i < k->SummenFelder.size(); ++i)
        if (k->SummenFelder[i].compare(key, Qt::CaseInsensitive) == 0 && !k->SummenWerte.value(i).isEmpty()) {
          const TERPFeldVorgabe &v = vorgaben[static_cast<qsizetype>(pos)];
          text = QStringLiteral("Σ ") + FormatNumberDisplay(k->SummenWerte.value(i), v.Format, v.Dezimal);
          break;
        }
      texte.append(text);
    }
    k->Summen = texte;
  }
}

// Starts a grouped list afresh, with the grouping kept but all rows dropped. Through the owner
// only the groups of the first level are fetched here; placeholder rows in view are loaded later
// by PlatzhalterPruefen.
void TFrameERPSearch::GruppenNeuLaden()
{
  if (!Gruppiert())
    return;
  // Saved before the tree is emptied, so that groups open now open again. An already empty tree
  // must not overwrite paths saved earlier.
  if (!FBaum->Wurzel()->Kinder().empty())
    FOffenePfade = FBaum->OffenePfade();
  FData.clear();
  FAnzeige.clear();
  FZeilenFarben.clear();
  FFiltered.clear();
  FMarkiert.clear();
  FZeilenInfos.clear();
  FGruppenGekappt = false;
  FBaum->Leeren(static_cast<int32_t>(FGruppen.size()));
  if (OnGruppeLaden)
    GruppeLaden(FBaum->Wurzel());
  else
    LokalGruppieren();
  FBaum->Aufbauen();
  Fuellen();
}

// Has the owner load the content of one node, which it adds through GruppeAnlegen or
// GruppenZeilenAnhaengen. The row list is not updated here; callers do that with Aufbauen and
// Fuellen.
void TFrameERPSearch::GruppeLaden(TKivERPGruppenKnoten *AKnoten)
{
  if (!AKnoten || AKnoten->Laedt || !OnGruppeLaden)
    return;
  // Blocks a second load of the same node while the owner is still answering the first, for
  // example if it lets events run.
  AKnoten->Laedt = true;
  AKnoten->Fehler.clear();
  struct TLaedtAus {
    TKivERPGruppenKnoten *Knoten;
    // Resets the flag on every way out, exceptions included. It writes to the node, so the node
    // must still exist when OnGruppeLaden returns.
    ~TLaedtAus() { Knoten->Laedt = false; }
  } aus{AKnoten};
  try {
    OnGruppeLaden(this, AKnoten);
    // Groups above the lowest level arrive in one go. On the lowest level GruppenZeilenAnhaengen
    // sets both flags, because rows may come in pages.
    if (!IstUntersteEbene(AKnoten)) {
      AKnoten->Geladen = true;
      AKnoten->Vollstaendig = true;
    }
  } catch (const Exception &e) {
    // The text stays with the node and keeps PlatzhalterPruefen from trying again on its own. A
    // click on the placeholder starts the next attempt.
    AKnoten->Fehler = ERPTextFmt(QStringLiteral("Laden fehlgeschlagen: %s"), {e.Message()});
  }
}

// Adds a group beneath AEltern, normally from within OnGruppeLaden. A negative AAnzahl means the
// number of rows is unknown. Returns null without a parent.
TKivERPGruppenKnoten *TFrameERPSearch::GruppeAnlegen(TKivERPGruppenKnoten *AEltern, const QString &AWert, bool ALeer,
                                                     int AAnzahl, const QStringList &ASummenFelder,
                                                     const QStringList &ASummenWerte)
{
  if (!AEltern)
    return nullptr;
  TKivERPGruppenKnoten *kind = AEltern->NeuesKind();
  kind->Wert = AWert;
  kind->Leer = ALeer;
  kind->Anzahl = AAnzahl;
  kind->Titel = EbenenTitel(kind->Ebene());
  kind->Text = GruppenText(kind->Ebene(), AWert, ALeer);
  kind->SummenFelder = ASummenFelder;
  kind->SummenWerte = ASummenWerte;
  // New groups open by themselves after "open all" or if they were open before the reload.
  kind->Offen = FAlleOffen || FOffenePfade.contains(kind->Pfad());
  return kind;
}

// Stores rows at the end of FData and notes their indices in the node. The rows of one group need
// not be neighbours in FData.
void TFrameERPSearch::GruppenZeilenAnhaengen(TKivERPGruppenKnoten *AKnoten, const std::vector<QStringList> &ARows,
                                             bool AVollstaendig)
{
  if (!AKnoten)
    return;
  for (const QStringList &zeile : ARows) {
    FData.push_back(zeile);
    AKnoten->Zeilen().push_back(static_cast<int32_t>(FData.size()) - 1);
  }
  AKnoten->Geladen = true;
  // Complete if the owner says so, if nothing came, or if the count is reached: of 120 rows in
  // pages of 50, the third page ends it. Treating an empty page as the end keeps the paging from
  // going on without result.
  AKnoten->Vollstaendig = AVollstaendig || ARows.empty() ||
                          (AKnoten->Anzahl >= 0 && static_cast<int64_t>(AKnoten->Zeilen().size()) >= AKnoten->Anzahl);
}

// Only adds a note to the footer, that not all groups are shown. It removes none.
void TFrameERPSearch::SetzeGruppenGekappt(bool AGekappt)
{
  FGruppenGekappt = AGekappt;
  FussAktualisieren();
}

// Opens or closes all groups and returns to the top. FAlleOffen stays set, so groups that are
// created later follow the same state.
void TFrameERPSearch::AlleGruppenOeffnen(bool AOffen)
{
  if (!Gruppiert())
    return;
  FAlleOffen = AOffen;
  FBaum->AlleOeffnen(AOffen);
  if (!AOffen)
    FOffenePfade.clear();
  FBaum->Aufbauen();
  // Without this, the refill would restore the old selection and scroll position.
  FAuswahl = {};
  Fuellen();
  ZeileWaehlen(0);
  grid->scrollToTop();
}

// Opens or closes one group and loads its content on the first opening. Rows already loaded are
// kept when it closes.
void TFrameERPSearch::GruppeUmschalten(TKivERPGruppenKnoten *AKnoten)
{
  if (!AKnoten)
    return;
  AKnoten->Offen = !AKnoten->Offen;
  if (AKnoten->Offen && !AKnoten->Geladen)
    GruppeLaden(AKnoten);
  FBaum->Aufbauen();
  Fuellen();
}

// Runs when a placeholder row is triggered: loads the next rows of the group or repeats a failed
// load. Nothing happens if a load is running or the group is complete.
void TFrameERPSearch::PlatzhalterAusloesen(TKivERPGruppenKnoten *AKnoten)
{
  if (!AKnoten || AKnoten->Laedt)
    return;
  if (!AKnoten->Fehler.isEmpty()) {
    // After a failure the node starts over from an empty state, so rows that did arrive are not
    // added twice. It is opened again so that the result shows.
    AKnoten->Leeren();
    AKnoten->Offen = true;
  }
  if (AKnoten->Geladen && AKnoten->Vollstaendig)
    return;
  GruppeLaden(AKnoten);
  FBaum->Aufbauen();
  Fuellen();
}

// Queues one check of the visible placeholders, whatever the number of requests until then. Local
// groups need none, as their rows are all present.
void TFrameERPSearch::PlatzhalterPruefenPlanen()
{
  if (!OnGruppeLaden || FPruefenGeplant || FZerstoert)
    return;
  FPruefenGeplant = true;
  QPointer<TFrameERPSearch> selbst(this);
  QMetaObject::invokeMethod(
      this,
      [selbst] {
        if (!selbst || selbst->FZerstoert)
          return;
        selbst->FPruefenGeplant = false;
        selbst->PlatzhalterPruefen();
      },
      Qt::QueuedConnection);
}

// Loads the groups whose placeholder rows are in view or just below it, so that scrolling rarely
// meets one still unloaded.
void TFrameERPSearch::PlatzhalterPruefen()
{
  using enum TKivERPGruppenZeilenArt;
  if (!Gruppiert() || !OnGruppeLaden)
    return;
  const int oben = ObersteZeile();
  // Looks two screens ahead, at least 20 rows: with 30 visible rows from row 100 on, rows 100 to
  // 159 are examined.
  const int ende = std::min(FBaum->Anzahl(), oben + 2 * std::max(SichtbareZeilen(), 10));
  std::vector<TKivERPGruppenKnoten *> knoten;
  // The nodes are collected before the first load, because loading changes the tree. Running or
  // failed loads are left out, and a node is taken only once.
  for (int i = oben; i < ende && knoten.size() < kPlatzhalterJePass; ++i) {
    const TKivERPGruppenZeile z = FBaum->Zeile(i);
    if (z.Art == gzPlatzhalter && z.Knoten && !z.Knoten->Laedt && z.Knoten->Fehler.isEmpty() &&
        std::find(knoten.begin(), knoten.end(), z.Knoten) == knoten.end())
      knoten.push_back(z.Knoten);
  }
  bool geladen = false;
  for (TKivERPGruppenKnoten *k : knoten) {
    const bool warGeladen = k->Geladen;
    const size_t zeilen = k->Zeilen().size(), kinder = k->Kinder().size();
    GruppeLaden(k);
    // Only a load that changed something refills; an owner that answers nothing is not asked
    // again and again.
    if (k->Geladen != warGeladen || k->Zeilen().size() != zeilen || k->Kinder().size() != kinder ||
        !k->Fehler.isEmpty())
      geladen = true;
  }
  // One refill serves all loads of this pass. Fuellen plans the next check, which takes the
  // placeholders left over by the limit.
  if (geladen) {
    FBaum->Aufbauen();
    Fuellen();
  }
}

void TFrameERPSearch::GruppenMenueZeigen(const QList<QAction *> &AEintraege, const QPointF &APunkt)
{
  Q_UNUSED(AEintraege);
  // APunkt has to be a screen position, as popup expects.
  FGruppenMenu->popup(APunkt.toPoint());
}

// Fills the menu of a group level. Each entry carries a command of verb and level, such as
// "monat:0", which GruppenBefehl carries out.
void TFrameERPSearch::EintragKlick(int AEbene, const QPointF &APunkt)
{
  if (AEbene < 0 || AEbene >= FGruppen.size())
    return;
  FGruppenMenu->clear();
  auto eintrag = [this](const QString &AText, const QString &ABefehl) {
    QAction *a = FGruppenMenu->addAction(AText);
    a->setData(ABefehl);
    return a;
  };
  const QString n = QString::number(AEbene);
  // Intervals are offered for date fields only, with the current one checked.
  if (GruppenTyp(GruppenFeld(AEbene)) == QLatin1String("datum")) {
    const QString intervall = GruppenIntervall(AEbene);
    for (const auto &[text, verb] : {std::pair{ERPText(QStringLiteral("Nach Tag")), QStringLiteral("tag")},
                                     std::pair{ERPText(QStringLiteral("Nach Monat")), QStringLiteral("monat")},
                                     std::pair{ERPText(QStringLiteral("Nach Jahr")), QStringLiteral("jahr")}}) {
      QAction *a = eintrag(text, verb + QLatin1Char(':') + n);
      a->setCheckable(true);
      a->setChecked(intervall == verb);
    }
    FGruppenMenu->addSeparator();
  }
  if (AEbene > 0)
    eintrag(ERPText(QStringLiteral("Ebene nach vorn")), QStringLiteral("vor:") + n);
  if (AEbene < FGruppen.size() - 1)
    eintrag(ERPText(QStringLiteral("Ebene nach hinten")), QStringLiteral("zurueck:") + n);
  eintrag(ERPText(QStringLiteral("Gruppe entfernen")), QStringLiteral("weg:") + n);
  GruppenMenueZeigen(FGruppenMenu->actions(), APunkt);
}

// Offers all columns that can still be grouped, the shown ones first in display order, then the
// hidden ones. If none is left, no menu opens.
void TFrameERPSearch::Hinzufuegen(const QPointF &APunkt)
{
  FGruppenMenu->clear();
  std::vector<int> gezeigt, andere;
  for (int c : FOrder)
    if (Gruppierbar(FColumns[c].Key))
      gezeigt.push_back(c);
  for (int c = 0; c < FColumns.size(); ++c)
    if (std::find(FOrder.begin(), FOrder.end(), c) == FOrder.end() && Gruppierbar(FColumns[c].Key))
      andere.push_back(c);
  auto eintrag = [this](int c) {
    FGruppenMenu->addAction(ERPSpaltenTitel(FColumns[c].Caption))->setData(QStringLiteral("neu:") + FColumns[c].Key);
  };
  for (int c : gezeigt)
    eintrag(c);
  if (!gezeigt.empty() && !andere.empty())
    FGruppenMenu->addSeparator();
  for (int c : andere)
    eintrag(c);
  if (!FGruppenMenu->actions().isEmpty())
    GruppenMenueZeigen(FGruppenMenu->actions(), APunkt);
}

// Carries out a menu command of the form "verb:argument". The argument is a column key for "neu"
// and a level number otherwise. Unknown verbs and invalid arguments change nothing and raise no
// event.
void TFrameERPSearch::GruppenBefehl(const QString &ABefehl)
{
  // Split at the first colon, so a key that contains one itself stays whole.
  const int doppel = ABefehl.indexOf(QLatin1Char(':'));
  if (doppel < 0)
    return;
  const QString verb = ABefehl.left(doppel);
  const QString arg = ABefehl.mid(doppel + 1);
  QStringList neu = FGruppen;
  if (verb == QLatin1String("neu")) {
    if (!Gruppierbar(arg))
      return;
    // Takes the spelling of the key from the definition, not from the command.
    neu.append(FColumns[SpalteVonKey(arg)].Key);
    GruppierungAendern(neu);
    return;
  }
  bool ok = false;
  const int n = arg.toInt(&ok);
  // The command runs after the menu has closed, when the grouping may already have fewer levels.
  if (!ok || n < 0 || n >= neu.size())
    return;
  const QString feld = GruppenFeld(n);
  // Day is the default for date fields, so the bare field is enough. Another interval replaces the
  // old one: "jahr" turns "Datum@monat" into "Datum@jahr".
  if (verb == QLatin1String("tag"))
    neu[n] = feld;
  else if (verb == QLatin1String("monat") || verb == QLatin1String("jahr"))
    neu[n] = feld + QLatin1Char('@') + verb;
  else if (verb == QLatin1String("vor") && n >= 1)
    neu.swapItemsAt(n, n - 1);
  else if (verb == QLatin1String("zurueck") && n < neu.size() - 1)
    neu.swapItemsAt(n, n + 1);
  else if (verb == QLatin1String("weg"))
    neu.removeAt(n);
  else
    return;
  GruppierungAendern(neu);
}

// Whether the dragged data is a column of this grid that can be grouped. AKey is meant to be used
// only when the result is true.
bool TFrameERPSearch::AblegenPruefen(const QMimeData *AQuelle, QString &AKey) const
{
  int spalte = -1;
  if (!ERPGridSpalteAusMime(AQuelle, spalte))
    return false;
  // The grid column number refers to the layout as built, hence FGebauterVersatz. The group column
  // itself gives -1 and is refused.
  const int pos = spalte - FGebauterVersatz;
  if (pos < 0 || pos >= static_cast<int>(FOrder.size()))
    return false;
  AKey = FColumns[FOrder[static_cast<size_t>(pos)]].Key;
  return Gruppierbar(AKey);
}
