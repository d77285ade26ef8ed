// Grids of child records in the mask: the fill queue, the fill itself (rows from the grid-data
// hook, filtered, sorted, formatted, id columns shown by their display texts), each user's
// visible columns, column widths and sort order, and the handlers of the column button, the
// new-row button, the header click and the double click.
//
// Everything reaches the data through hooks; a missing hook switches its feature off silently.
// Writes happen in the record dialog behind ERPDatensatzDialogOeffner: it raises with the reason
// when the server refuses, and the reason is shown here, never swallowed.
#include "mask/uERPDetailFrame.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPDialog.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Dynamic property of a filled grid: the lower-case keys of its columns, in column order.
constexpr const char *kSpaltenTags = "kivGridSpaltenTags";
// Pixel width for a column whose style gives no positive width; a stored width still replaces it
// in GridBreitenAnwenden.
constexpr int kStandardBreite = 120;
// Stored widths below this are ignored when widths are applied, so a column dragged nearly shut
// comes back with its style or standard width.
constexpr double kMindestBreite = 20;

bool Gleich(const QString &A, const QString &B)
{
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

// The user setting, else the tenant default, both trimmed. The caller checks the read hook.
QString EinstellungMitStandard(const QString &AKey)
{
  QString wert;
  ERPDetailEinstellungLesen(AKey, false, wert);
  wert = wert.trimmed();
  // An empty user setting counts as not set. Writing an empty text is therefore how
  // GridSpaltenWaehlen returns a user to the tenant default.
  if (wert.isEmpty()) {
    ERPDetailEinstellungLesen(AKey, true, wert);
    wert = wert.trimmed();
  }
  return wert;
}

// Reads the user level alone, with no tenant default behind it. The sort order uses this, whereas
// columns and widths go through EinstellungMitStandard.
QString BenutzerEinstellung(const QString &AKey)
{
  QString wert;
  ERPDetailEinstellungLesen(AKey, false, wert);
  return wert.trimmed();
}

// The column button's tag text: sub-module "|" parent-field text "|" visible columns.
void KnopfTagTeilen(const QString &ATag, QString &AModul, QString &AParentFeld)
{
  // The parent-field text separates its own parts with ";" because "|" is taken here.
  // "positionen|order_id=id;typ=1|name" gives the module "positionen" and the parent text
  // "order_id=id;typ=1". The visible columns are not read from this tag.
  const QStringList teile = ATag.split(u'|');
  AModul = teile.value(0);
  AParentFeld = teile.size() >= 2 ? teile[1] : QStringLiteral("article_id");
}

// Returns the first match regardless of case, or -1, which callers must check before indexing.
int SpalteIn(const QStringList &ASpalten, const QString &AKey)
{
  for (int i = 0; i < ASpalten.size(); ++i)
    if (Gleich(ASpalten[i], AKey))
      return i;
  return -1;
}

bool IstZahlFormat(const QString &AFormat)
{
  // The comparison is case-sensitive, so formats must arrive in lower case; GridFuellen lowers the
  // style's format before it asks.
  return AFormat == u"integer" || AFormat == u"float" || AFormat == u"currency" || AFormat == u"percent";
}

// A sort cell as a number: the user's format settings first ("9,5" in German), then the
// invariant storage form in which the server delivers numbers ("9.5").
std::optional<double> SortZahl(const QString &AText)
{
  double v = 0;
  if (TryStrToFloat(AText, v, FormatSettings()) || TryStrToFloat(AText, v, InvariantFormatSettings()))
    if (v == v)  // a NaN would break the ordering
      return v;
  return std::nullopt;
}

// Handlers run from the message loop, where nothing may escape: a failing data or settings
// service is shown to the user.
template <class F>
void Geschuetzt(F AAktion)
{
  try {
    AAktion();
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText("Die Tabelle konnte nicht geladen werden."), E);
  }
}

// Grid updates are switched off for a fill and back on however it ends.
class TUpdateSperre {
public:
  // The earlier state is remembered so that a lock taken while updates are already off does not
  // switch them on too early. The QPointer covers a widget that is destroyed during the fill.
  explicit TUpdateSperre(QWidget *AWidget) : FWidget(AWidget), FVorher(AWidget->updatesEnabled())
  {
    FWidget->setUpdatesEnabled(false);
  }
  ~TUpdateSperre()
  {
    if (FVorher && !FWidget.isNull())
      FWidget->setUpdatesEnabled(true);
  }
  TUpdateSperre(const TUpdateSperre &) = delete;
  TUpdateSperre &operator=(const TUpdateSperre &) = delete;

private:
  QPointer<QWidget> FWidget;
  bool FVorher;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fill queue

void TFrameERPDetail::GridAuftragEinreihen(TKivERPGrid *AGrid, const QString &AModul, const QString &AParentFeld,
                                           const QString &ASpalten)
{
  FGridAuftraege.append(TGridAuftrag{AGrid, AModul, AParentFeld, ASpalten});
  if (FGridTimer == nullptr) {
    FGridTimer = new QTimer(this);
    FGridTimer->setSingleShot(true);
    FGridTimer->setInterval(1);
    connect(FGridTimer, &QTimer::timeout, this, [this] { GridAuftraegeAbarbeiten(); });
  }
  // Restarting the interval with each request gathers a burst of them into one run after the last
  // has arrived.
  FGridTimer->stop();
  FGridTimer->start();
}

void TFrameERPDetail::GridAuftraegeAbarbeiten()
{
  if (FGridTimer != nullptr)
    FGridTimer->stop();
  if (FWirdZerstoert)
    return;
  // A fill calls hooks and may show an error dialog, during which this frame can be destroyed. The
  // loop therefore tests this pointer before it touches a member again.
  const QPointer<TFrameERPDetail> selbst(this);
  // The queue is taken over as a whole: requests added during a fill go into the new, empty list
  // and start the timer again, and the list being walked stays unchanged.
  const QList<TGridAuftrag> auftraege = std::exchange(FGridAuftraege, {});
  for (const TGridAuftrag &a : auftraege) {
    if (selbst.isNull() || FWirdZerstoert)
      return;
    // Requests outlive their grids: one that was deleted, has no parent or lies under FAblage by
    // now is dropped without a fill.
    if (a.Grid.isNull() || a.Grid->parentWidget() == nullptr || (FAblage != nullptr && FAblage->isAncestorOf(a.Grid)))
      continue;
    // A grid whose data service fails shows the reason; the remaining grids are still filled.
    Geschuetzt([&] { GridFuellen(a.Grid, a.Modul, a.Spalten, a.ParentFeld); });
    // The buttons are aligned even when the fill failed, since Geschuetzt has already reported the
    // error and returned.
    if (!selbst.isNull() && !a.Grid.isNull())
      GridKnoepfeAusrichten(a.Grid);
  }
}

// ---------------------------------------------------------------------------------------------
// Parent field and settings keys

void TFrameERPDetail::GridParentAufloesen(const QString &AParentFeld, QString &AKindFeld, QString &AZusatzfilter,
                                          QString &AElternWert) const
{
  // Splits the text into child field, parent value and extra filters.
  // "order_id=parent_id;typ=1;aktiv=1" gives the child field "order_id", the value of this mask's
  // column "parent_id" and the filter "typ=1|aktiv=1". Without "=" in the first part the parent
  // value stays the id of the active record.
  AKindFeld = AParentFeld;
  AElternWert = FActiveRecordId;
  AZusatzfilter.clear();
  if (AParentFeld.trimmed().isEmpty()) {
    AKindFeld = QStringLiteral("article_id");
    return;
  }
  const QStringList teile = AParentFeld.split(u';');
  const QString &erster = teile.first();
  const qsizetype gleich = erster.indexOf(u'=');
  if (gleich < 0) {
    AKindFeld = erster.trimmed();
  } else {
    AKindFeld = erster.left(gleich).trimmed();
    // An unknown column leaves the parent value empty. GridFuellen then shows no rows and
    // GridZeileOeffnen opens nothing.
    const int idx = SpaltenIndex(erster.mid(gleich + 1).trimmed());
    AElternWert = idx >= 0 ? FValues.value(idx) : QString();
  }
  QStringList filter;
  // Parts without "=" are dropped, so GridFuellen can split each filter entry at its "=" without
  // checking for it.
  for (qsizetype i = 1; i < teile.size(); ++i)
    if (teile[i].contains(u'='))
      filter << teile[i].trimmed();
  AZusatzfilter = filter.join(u'|');
}

static QString GridSchluessel(const QString &AModul, const QWidget *AGrid, const char *AEndung)
{
  // The key joins the mask's module, the grid's field and the ending, for example
  // "grid.artikel.preise.sort". Grids with different fields in one mask keep separate settings,
  // while all records of the module share them.
  const auto *g = dynamic_cast<const TKivERPGrid *>(AGrid);
  return QStringLiteral("grid.") + AModul + u'.' + (g != nullptr ? g->ERPFeld() : QString()) +
         QLatin1String(AEndung);
}

QString TFrameERPDetail::GridSpaltenSchluessel(const QWidget *AGrid) const
{
  return GridSchluessel(FModul, AGrid, ".spalten");
}

QString TFrameERPDetail::GridBreitenSchluessel(const QWidget *AGrid) const
{
  return GridSchluessel(FModul, AGrid, ".breiten");
}

QString TFrameERPDetail::GridSortSchluessel(const QWidget *AGrid) const
{
  return GridSchluessel(FModul, AGrid, ".sort");
}

QString TFrameERPDetail::GridAnzeigeSpalten(const QWidget *AGrid, const QString &AVorgabe) const
{
  if (!ERPDetailEinstellungLesen || FModul.isEmpty())
    return AVorgabe;
  const QString gespeichert = EinstellungMitStandard(GridSpaltenSchluessel(AGrid));
  // A stored "*" means all columns. It must differ from an empty setting, which falls back to
  // AVorgabe; the empty result returned here is what GridFuellen reads as "all".
  if (gespeichert == u"*")
    return QString();
  return gespeichert.isEmpty() ? AVorgabe : gespeichert;
}

QStringList TFrameERPDetail::GridSpaltenTags(const QWidget *AGrid)
{
  // A grid that has not been filled yet has no such property and yields an empty list.
  return AGrid != nullptr ? AGrid->property(kSpaltenTags).toStringList() : QStringList();
}

// ---------------------------------------------------------------------------------------------
// Fill

void TFrameERPDetail::GridFuellen(TKivERPGrid *AGrid, const QString &AModul, const QString &ASpalten,
                                  const QString &AParentFeld)
{
  if (AGrid == nullptr)
    return;
  // Parent value and filters are resolved anew on each fill, so the grid follows the mask's
  // current record and field values.
  QString kindFeld, filter, elternWert;
  GridParentAufloesen(AParentFeld, kindFeld, filter, elternWert);

  // Rows: from the cache of this record, else from the hook. A record that is not saved yet has
  // no parent value and so no rows and no columns.
  const TKivERPGridDaten daten = [&] {
    if (!ERPGridDatenLader || AModul.isEmpty() || elternWert.isEmpty())
      return TKivERPGridDaten();
    if (!FGridCache)
      FGridCache = std::make_unique<QHash<QString, TKivERPGridDaten>>();
    // The filter is not part of the key, so grids that differ only in their filter share one load.
    // GridZeileOeffnen builds the same key to drop the entry; both must change together.
    const QString schluessel = AModul + u'|' + kindFeld + u'|' + elternWert;
    auto it = FGridCache->constFind(schluessel);
    // The hook runs before the insert, so a load that throws leaves nothing in the cache and the
    // next fill asks again.
    if (it == FGridCache->constEnd())
      it = FGridCache->insert(schluessel, ERPGridDatenLader(AModul, kindFeld, elternWert));
    return *it;
  }();
  const QStringList &spalten = daten.Spalten;

  // The rows shown, as indexes into the data: filtered locally (the cache keeps all rows).
  std::vector<int> reihen(static_cast<size_t>(daten.Zeilen.size()));
  std::iota(reihen.begin(), reihen.end(), 0);
  if (!filter.isEmpty() && !reihen.empty()) {
    // The filters add up: a row must pass each entry to stay.
    for (const QString &eintrag : filter.split(u'|')) {
      const qsizetype gleich = eintrag.indexOf(u'=');
      const int idx = SpalteIn(spalten, eintrag.left(gleich).trimmed());
      const QString wert = eintrag.mid(gleich + 1).trimmed();
      // A filter on a column the data does not have removes all rows, and a row too short to hold
      // the cell is removed as well.
      std::erase_if(reihen, [&](int r) {
        const QStringList &zellen = daten.Zeilen[r].Zellen;
        return idx < 0 || idx >= zellen.size() || !Gleich(zellen[idx].trimmed(), wert);
      });
    }
  }

  // Sort by the user's stored column.
  int sortIdx = -1;
  bool absteigend = false;
  // With fewer than two rows the sort setting is not read, and the grid ends up with no sort
  // column set.
  if (ERPDetailEinstellungLesen && reihen.size() > 1) {
    const QString sortierung = BenutzerEinstellung(GridSortSchluessel(AGrid));
    const qsizetype semikolon = sortierung.indexOf(u';');
    // The setting has the form "menge;1", where 1 means descending. Text without a semicolon
    // leaves the server's order.
    if (semikolon >= 0) {
      const QString key = sortierung.left(semikolon);
      absteigend = sortierung.mid(semikolon + 1, 1) == u"1";
      for (int i = int(spalten.size()) - 1; i >= 0 && sortIdx < 0; --i)
        if (Gleich(spalten[i], key))
          sortIdx = i;
    }
    if (sortIdx >= 0) {
      struct TSortWert {
        QString Text;
        std::optional<double> Zahl;
      };
      // Indexed by row number in the data, not by position in reihen, so the comparison can use
      // the row indexes directly. Each cell is parsed once instead of at each comparison.
      std::vector<TSortWert> werte(daten.Zeilen.size());
      for (int r : reihen) {
        werte[size_t(r)].Text = daten.Zeilen[r].Zellen.value(sortIdx);
        werte[size_t(r)].Zahl = SortZahl(werte[size_t(r)].Text);
      }
      // Two numbers compare by value, so "9" comes before "10"; as soon as one side is text, both
      // compare as text. Descending order swaps the operands, which leaves equal rows in server
      // order in both directions.
      auto vergleich = [&](int A, int B) {
        const TSortWert &a = werte[size_t(A)], &b = werte[size_t(B)];
        if (a.Zahl && b.Zahl)
          return *a.Zahl < *b.Zahl ? -1 : (*a.Zahl > *b.Zahl ? 1 : 0);
        return a.Text.compare(b.Text, Qt::CaseInsensitive);
      };
      // Mixed numbers and texts do not form a strict order; a merge sort stays within its range
      // whatever the comparison says, and keeps equal rows in the order the server sent them.
      std::stable_sort(reihen.begin(), reihen.end(),
                       [&](int A, int B) { return absteigend ? vergleich(B, A) < 0 : vergleich(A, B) < 0; });
    }
  }

  // The columns shown: the list in force, else all.
  std::vector<int> gezeigt;
  const QString liste = GridAnzeigeSpalten(AGrid, ASpalten).trimmed();
  // The list also sets the order of the columns. Names the data does not contain are skipped.
  if (!liste.isEmpty())
    for (const QString &name : liste.split(u'|'))
      if (const int idx = SpalteIn(spalten, name.trimmed()); idx >= 0)
        gezeigt.push_back(idx);
  // If no listed name is left in the data, all columns are shown, so an outdated setting does not
  // leave the grid without columns.
  if (gezeigt.empty())
    for (int i = 0; i < spalten.size(); ++i)
      gezeigt.push_back(i);

  const TUpdateSperre sperre(AGrid);
  // This must come before the columns are cleared: it reads the widths the user has dragged from
  // the live columns and the old tags. GridBreitenAnwenden puts them back further down.
  GridBreitenSpeichern(AGrid);
  AGrid->SetZeilen({});
  AGrid->SpaltenLeeren();

  struct TSpaltenPlan {
    int Idx = 0;
    QString Format;  // number format, empty for text
    int32_t Dezimal = -1;
    QString Datum;   // "datum" or "zeitpunkt": the stored date shown in the user's form
    const QHash<QString, QString> *Anzeige = nullptr;  // id → display text
  };
  std::vector<TSpaltenPlan> plan;
  plan.reserve(gezeigt.size());
  QStringList tags;
  for (const int idx : gezeigt) {
    const QString &key = spalten[idx];
    const TKivERPSpaltenStil stil = AGrid->ERPSpaltenStil(key);
    const QString caption = daten.Captions.value(idx);
    TKivERPStilSpalte *spalte = AGrid->StilSpalteHinzufuegen(caption.isEmpty() ? key : caption);
    spalte->SetStil(stil);
    const TERPFeldVorgabe vorgabe = GetFeldVorgabe(AModul, key);
    // An alignment named in the style wins, in English or German. Otherwise numeric fields go
    // right and the rest keep the column's own alignment.
    const QString &a = stil.Ausrichtung;
    if (Gleich(a, QStringLiteral("right")) || Gleich(a, QStringLiteral("rechts")))
      spalte->Ausrichtung = Qt::AlignRight;
    else if (Gleich(a, QStringLiteral("center")) || Gleich(a, QStringLiteral("zentriert")))
      spalte->Ausrichtung = Qt::AlignHCenter;
    else if (Gleich(a, QStringLiteral("left")) || Gleich(a, QStringLiteral("links")))
      spalte->Ausrichtung = Qt::AlignLeft;
    else if (vorgabe.IstZahl())
      spalte->Ausrichtung = Qt::AlignRight;
    AGrid->setColumnWidth(AGrid->SpaltenAnzahl() - 1, stil.Breite > 0 ? qRound(stil.Breite) : kStandardBreite);
    // One tag per added column, in the same order, because width saving and header clicks find a
    // column's key by its index. Lower case matches the lookup in GridBreitenAnwenden.
    tags << key.toLower();

    TSpaltenPlan p;
    p.Idx = idx;
    p.Format = vorgabe.Format;
    p.Dezimal = vorgabe.Dezimal;
    // The field rule supplies the format unless the style names one other than "auto". A rule
    // "integer" with a style "Float" and 2 decimals becomes "float" with 2. The style's decimals
    // count only together with its format.
    const QString stilFormat = stil.Format.trimmed().toLower();
    if (!stilFormat.isEmpty() && stilFormat != u"auto") {
      p.Format = stilFormat == u"text" ? QString() : stilFormat;
      if (stil.Dezimal >= 0)
        p.Dezimal = stil.Dezimal;
    }
    // A format that is not numeric is cleared, and the cell is then treated as a date or as text.
    if (!IstZahlFormat(p.Format))
      p.Format.clear();
    // A style of "text" switches off date display as well as number display, so the stored value
    // is not reformatted as either.
    if (p.Format.isEmpty() && stilFormat != u"text")
      p.Datum = ERPDatumsArt(key);
    plan.push_back(p);
  }
  // Must be set before GridBreitenAnwenden, which matches the stored widths to columns through
  // these tags.
  AGrid->setProperty(kSpaltenTags, tags);

  AGrid->SetERPSortSpalte(-1);
  if (sortIdx >= 0) {
    // sortIdx counts data columns, the grid counts shown ones: data column 4 shown in second place
    // becomes 1. If the sort column is hidden, the rows are still sorted but no column is set as
    // the sort column.
    for (int i = int(gezeigt.size()) - 1; i >= 0; --i)
      if (gezeigt[size_t(i)] == sortIdx) {
        AGrid->SetERPSortSpalte(i);
        AGrid->SetERPSortAbsteigend(absteigend);
        break;
      }
  }
  GridBreitenAnwenden(AGrid);

  // Id columns show the display text of the record they name; one load per related module.
  std::vector<std::unique_ptr<QHash<QString, QString>>> karten;
  QHash<QString, const QHash<QString, QString> *> kartenNachModul;
  for (TSpaltenPlan &p : plan) {
    const QString &key = spalten[p.Idx];
    if (!key.endsWith(QLatin1String("_id"), Qt::CaseInsensitive) || !ERPLookupLader)
      continue;
    TERPBezug bezug;
    if (!ERPBezugFuer(AModul, key, bezug) || !bezug.Wert.isEmpty() || bezug.Modul.isEmpty())
      continue;
    // The display field belongs to the key, because the same module can be shown by different
    // texts in two columns.
    const QString kartenKey = bezug.Modul + u'|' + bezug.Anzeige;
    if (const auto it = kartenNachModul.constFind(kartenKey); it != kartenNachModul.constEnd()) {
      p.Anzeige = *it;
      continue;
    }
    TKivERPLookupZeilen zeilen;
    try {
      zeilen = ERPLookupLader(bezug.Modul, bezug.Anzeige, QString());
    } catch (...) {
      // Without display texts the column shows the ids.
    }
    // After a failed load the empty map is kept too, so another column with the same key does not
    // call the loader again during this fill.
    auto karte = std::make_unique<QHash<QString, QString>>();
    karte->reserve(zeilen.size());
    for (const TKivERPLookupZeile &z : zeilen)
      karte->insert(z.Id.toLower(), z.Anzeige);
    // The plan and the lookup table hold plain pointers; karten owns the maps. Moving the
    // unique_ptr leaves the map at its address, so the pointers hold until the function ends.
    p.Anzeige = karte.get();
    kartenNachModul.insert(kartenKey, karte.get());
    karten.push_back(std::move(karte));
  }

  std::vector<QStringList> zeilen;
  zeilen.reserve(reihen.size());
  QStringList ids;
  QList<int32_t> versionen;
  ids.reserve(qsizetype(reihen.size()));
  versionen.reserve(qsizetype(reihen.size()));
  // Rows, ids and row versions are built in one pass so that the same position means the same
  // record in all three. GridDoppelklick depends on this.
  for (const int r : reihen) {
    const TKivERPGridZeile &quelle = daten.Zeilen[r];
    ids << quelle.Id;
    versionen << quelle.RowVersion;
    QStringList zeile;
    zeile.reserve(qsizetype(plan.size()));
    for (const TSpaltenPlan &p : plan) {
      // A row with too few cells gets an empty text, which keeps the following columns in place.
      if (p.Idx >= quelle.Zellen.size()) {
        zeile << QString();
        continue;
      }
      const QString &zelle = quelle.Zellen[p.Idx];
      // The display text comes first, then the number format, then the date. An id without an
      // entry in the map falls through to the later steps.
      if (p.Anzeige != nullptr) {
        const auto it = p.Anzeige->constFind(zelle.trimmed().toLower());
        if (it != p.Anzeige->constEnd()) {
          zeile << *it;
          continue;
        }
      }
      if (!p.Format.isEmpty()) {
        zeile << FormatNumberDisplay(zelle, p.Format, p.Dezimal);
        continue;
      }
      // A stored ISO date in the user's form; any other text as any other cell.
      if (!p.Datum.isEmpty())
        if (QString datum = TKivERPDatum::AnzeigeText(zelle, p.Datum == u"zeitpunkt"); datum != zelle) {
          zeile << datum;
          continue;
        }
      zeile << ERPKennzeichenText(zelle);
    }
    zeilen.push_back(std::move(zeile));
  }
  AGrid->SetZeilen(std::move(zeilen));
  // The entry also marks the grid as filled: GridKopfKlick and GridDoppelklick ignore grids that
  // have none.
  FGridRowIds.insert(AGrid, ids);
  FGridRowVersions.insert(AGrid, versionen);
}

// ---------------------------------------------------------------------------------------------
// Column widths

void TFrameERPDetail::GridBreitenSpeichern(TKivERPGrid *AGrid)
{
  if (AGrid == nullptr || AGrid->SpaltenAnzahl() == 0 || FModul.isEmpty() || !ERPDetailEinstellungLesen ||
      !ERPDetailEinstellungSchreiben)
    return;
  // Builds a text such as "name=200|menge=90" from the columns now shown; columns without a tag
  // are left out.
  const QStringList tags = GridSpaltenTags(AGrid);
  QStringList eintraege;
  for (int i = 0; i < AGrid->SpaltenAnzahl(); ++i)
    if (!tags.value(i).isEmpty())
      eintraege << tags[i] + u'=' + QString::number(AGrid->columnWidth(i));
  const QString text = eintraege.join(u'|');
  if (text.isEmpty())
    return;
  const QString key = GridBreitenSchluessel(AGrid);
  // The comparison includes the tenant default, so widths equal to it are not copied into a user
  // setting, and unchanged widths cause no write.
  if (text != EinstellungMitStandard(key))
    ERPDetailEinstellungSchreiben(key, text, false);
}

void TFrameERPDetail::GridBreitenAnwenden(TKivERPGrid *AGrid)
{
  if (AGrid == nullptr || FModul.isEmpty() || !ERPDetailEinstellungLesen)
    return;
  QHash<QString, int> breiten;
  for (const QString &eintrag : EinstellungMitStandard(GridBreitenSchluessel(AGrid)).split(u'|', Qt::SkipEmptyParts)) {
    const qsizetype gleich = eintrag.indexOf(u'=');
    // Skips entries without "=" and those with an empty key.
    if (gleich < 1)
      continue;
    double breite = 0;
    // Widths are parsed in the invariant form so that they read the same under any user format.
    // The negated comparison also rejects NaN, and the upper bound keeps the value within the
    // range of int for qRound.
    if (!TryStrToFloat(eintrag.mid(gleich + 1), breite, InvariantFormatSettings()) || !(breite >= kMindestBreite) ||
        breite > 100000)
      continue;
    breiten.insert(eintrag.left(gleich).toLower(), qRound(breite));
  }
  if (breiten.isEmpty())
    return;
  const QStringList tags = GridSpaltenTags(AGrid);
  for (int i = 0; i < AGrid->SpaltenAnzahl() && i < tags.size(); ++i)
    if (const auto it = breiten.constFind(tags[i]); it != breiten.constEnd())
      AGrid->setColumnWidth(i, *it);
}

void TFrameERPDetail::GridsBreitenSpeichern()
{
  if (sbContent == nullptr || FInhalt == nullptr)
    return;
  // Walks the whole object tree, as grids can sit at any depth in nested containers. The
  // std::function lets the lambda call itself.
  std::function<void(QObject *)> gehen = [&](QObject *AKnoten) {
    for (QObject *kind : AKnoten->children()) {
      if (auto *g = dynamic_cast<TKivERPGrid *>(kind))
        GridBreitenSpeichern(g);
      gehen(kind);
    }
  };
  gehen(FInhalt);
}

// ---------------------------------------------------------------------------------------------
// Buttons, header and double click

QPushButton *TFrameERPDetail::GridSpaltenKnopf(const TKivERPGrid *AGrid) const
{
  if (AGrid == nullptr || AGrid->parentWidget() == nullptr)
    return nullptr;
  // Buttons belong to a grid through their tag object and must be its direct siblings. The "+"
  // text alone tells the new-row button from the column button, so a changed caption would break
  // this and GridKnoepfeAusrichten.
  for (QPushButton *k : AGrid->parentWidget()->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
    if (ERPTagObjekt(k) == AGrid && k->text() != u"+")
      return k;
  return nullptr;
}

void TFrameERPDetail::GridKnoepfeAusrichten(TKivERPGrid *AGrid)
{
  if (AGrid == nullptr || AGrid->parentWidget() == nullptr)
    return;
  const QRect g = AGrid->geometry();
  for (QPushButton *k : AGrid->parentWidget()->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
    if (ERPTagObjekt(k) != AGrid)
      continue;
    // The column button sits at the right edge and "+" to its left. With a grid at x 10, 300 wide,
    // and buttons 20 wide, they land at 289 and 270.
    const int x = k->text() == u"+" ? g.x() + g.width() - 2 * k->width() : g.x() + g.width() - k->width() - 1;
    k->move(x, g.y() + 1);
    // Grid and buttons are siblings, so without raising them the grid could cover them.
    k->raise();
  }
}

void TFrameERPDetail::GridSpaltenWaehlen(QObject *Sender)
{
  Geschuetzt([&] {
    auto *knopf = qobject_cast<QPushButton *>(Sender);
    if (knopf == nullptr)
      return;
    const QPointer<TKivERPGrid> grid(dynamic_cast<TKivERPGrid *>(ERPTagObjekt(knopf)));
    if (grid.isNull() || !ERPDetailSpaltenAuswahl || !ERPGridDatenLader || !ERPDetailEinstellungSchreiben)
      return;
    QString modul, parentFeld;
    KnopfTagTeilen(ERPTagText(knopf), modul, parentFeld);
    if (modul.isEmpty())
      return;
    // Only columns and captions are used from this call, so it passes no parent. It goes past the
    // cache, which holds rows for a particular parent value.
    const TKivERPGridDaten daten = ERPGridDatenLader(modul, QString(), QString());
    if (daten.Spalten.isEmpty())
      return;
    const QString aktuell = GridAnzeigeSpalten(grid, ERPTagText(grid)).trimmed();
    // An empty list means all columns, so the dialog starts with all of them selected.
    QStringList auswahl = aktuell.isEmpty() ? daten.Spalten : aktuell.split(u'|');
    const bool darfStandard = ERPDetailDarfDesignen ? ERPDetailDarfDesignen(FModul) : false;
    const QString key = GridSpaltenSchluessel(grid);
    // The dialog can outlive this frame or its grid. The settings key is therefore built
    // beforehand, and both pointers are checked before the refill.
    const QPointer<TFrameERPDetail> selbst(this);
    switch (ERPDetailSpaltenAuswahl(modul, daten.Spalten, daten.Captions, auswahl, darfStandard)) {
    case TSpaltenAuswahlErgebnis::saUebernehmen:
      ERPDetailEinstellungSchreiben(key, auswahl.join(u'|'), false);
      break;
    case TSpaltenAuswahlErgebnis::saAlsStandard:
      ERPDetailEinstellungSchreiben(key, auswahl.join(u'|'), true);
      // The user's own list is emptied as well, since it would otherwise hide the new tenant
      // default from this user.
      ERPDetailEinstellungSchreiben(key, QString(), false);
      break;
    case TSpaltenAuswahlErgebnis::saZuruecksetzen:
      // With the user's list gone, the tenant default applies, and after it the column list in the
      // grid's tag.
      ERPDetailEinstellungSchreiben(key, QString(), false);
      break;
    case TSpaltenAuswahlErgebnis::saAbbruch:
      return;
    }
    if (selbst.isNull() || grid.isNull())
      return;
    // The tag text is only the fallback; GridFuellen reads the setting just written.
    GridFuellen(grid, modul, ERPTagText(grid), parentFeld);
  });
}

void TFrameERPDetail::GridKopfKlick(TKivERPGrid *AGrid, int ASpalte)
{
  Geschuetzt([&] {
    if (AGrid == nullptr || ASpalte < 0 || !ERPDetailEinstellungLesen || !ERPDetailEinstellungSchreiben ||
        !FGridRowIds.contains(AGrid))
      return;
    const QString tag = GridSpaltenTags(AGrid).value(ASpalte);
    if (tag.isEmpty())
      return;
    const QString key = GridSortSchluessel(AGrid);
    const QString gespeichert = BenutzerEinstellung(key);
    const qsizetype semikolon = gespeichert.indexOf(u';');
    const QString spalte = semikolon >= 0 ? gespeichert.left(semikolon) : gespeichert;
    const QString richtung = semikolon >= 0 ? gespeichert.mid(semikolon + 1, 1) : QString();
    // The first click on a column sorts ascending, each further click on it toggles.
    const bool absteigend = Gleich(spalte, tag) && richtung != u"1";
    // With "menge;0" stored, a click on "menge" writes "menge;1", and a click on "name" writes
    // "name;0".
    ERPDetailEinstellungSchreiben(key, tag + u';' + (absteigend ? u'1' : u'0'), false);
    // Module and parent field are known only from the column button's tag. Without that button the
    // sort order is stored but the grid is not refilled.
    if (const QPushButton *knopf = GridSpaltenKnopf(AGrid)) {
      QString modul, parentFeld;
      KnopfTagTeilen(ERPTagText(knopf), modul, parentFeld);
      if (!modul.isEmpty())
        GridFuellen(AGrid, modul, ERPTagText(AGrid), parentFeld);
    }
  });
}

void TFrameERPDetail::GridZeileOeffnen(TKivERPGrid *AGrid, const QString &AId)
{
  // An empty AId asks for a new record, any other opens that row. As in GridKopfKlick, the module
  // and parent field come from the column button.
  const QPushButton *knopf = GridSpaltenKnopf(AGrid);
  if (knopf == nullptr || !ERPDatensatzDialogOeffner)
    return;
  QString modul, parentFeld, kindFeld, filter, elternWert;
  KnopfTagTeilen(ERPTagText(knopf), modul, parentFeld);
  GridParentAufloesen(parentFeld, kindFeld, filter, elternWert);
  if (modul.isEmpty() || elternWert.isEmpty())
    return;
  // New child rows need an editable mask; existing ones open in any case (read-only then).
  if (!FBearbeitbar && AId.isEmpty())
    return;

  const QPointer<TFrameERPDetail> selbst(this);
  const QPointer<TKivERPGrid> grid(AGrid);
  bool neuLaden = false;
  // Resets the flag when the try block is left, also by an exception, so it is already false when
  // the error is shown and does not carry over to a later dialog.
  struct TFlagZurueck {
    ~TFlagZurueck() { ERPDetailElternSchreibgeschuetzt = false; }
  };
  try {
    const TFlagZurueck zurueck;
    ERPDetailElternSchreibgeschuetzt = !FBearbeitbar;
    neuLaden = ERPDatensatzDialogOeffner(modul, kindFeld, elternWert, AId);
  } catch (const std::exception &E) {
    // A refused write carries its reason; the grid then shows what the server really holds.
    ERPFehlerZeigen(ERPText("Der Datensatz konnte nicht gespeichert werden."), E);
    neuLaden = true;
  }
  if (!neuLaden || selbst.isNull() || grid.isNull())
    return;
  // Without removing this entry the refill would show the old rows from the cache. Entries for
  // other modules or parents stay.
  if (FGridCache)
    FGridCache->remove(modul + u'|' + kindFeld + u'|' + elternWert);
  Geschuetzt([&] { GridFuellen(grid, modul, ERPTagText(grid), parentFeld); });
}

void TFrameERPDetail::GridNeuKlick(QObject *Sender)
{
  auto *knopf = qobject_cast<QPushButton *>(Sender);
  if (knopf == nullptr)
    return;
  if (auto *grid = dynamic_cast<TKivERPGrid *>(ERPTagObjekt(knopf)))
    GridZeileOeffnen(grid, QString());
}

void TFrameERPDetail::GridDoppelklick(QObject *Sender)
{
  auto *grid = dynamic_cast<TKivERPGrid *>(Sender);
  if (grid == nullptr)
    return;
  const auto it = FGridRowIds.constFind(grid);
  if (it == FGridRowIds.constEnd())
    return;
  // The grid's row number indexes the id list directly, because GridFuellen stored the ids in
  // display order.
  const int zeile = grid->ERPAktuelleZeile();
  // A row without an id is not opened, because GridZeileOeffnen would take the empty id as a
  // request for a new record.
  if (zeile < 0 || zeile >= it->size() || it->at(zeile).isEmpty())
    return;
  GridZeileOeffnen(grid, it->at(zeile));
}
