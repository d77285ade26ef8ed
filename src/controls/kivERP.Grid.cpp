/*
 * A table view over plain cell texts in which rows may also stand for groups or placeholders of a
 * group tree. The grid owns the columns and the display settings, the model keeps the texts and
 * the row count, and the delegate and the header read colours, fonts and sort state directly from
 * the grid while they paint. Row i of the tree is taken to be row i of the model; nothing here
 * brings the two into step, so the owner has to do it. Keys and clicks on group rows end in
 * ERPGruppeAusloesen, which just calls the owner's handlers. Scrolling is reported through
 * PositionGeaendert, which may also plan a snap to whole rows.
 */
#include "controls/kivERP.Grid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyledItemDelegate>

#include <algorithm>
#include <deque>
#include <cmath>

#include "platform/fonts/FontAliases.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

// Reads the column number that the header's mouseMoveEvent writes as decimal text: "7" gives 7,
// while "-1" or "abc" gives false. ASpalte is written on success alone, so the caller's value
// survives a failure.
bool ERPGridSpalteAusMime(const QMimeData *AMime, int &ASpalte)
{
  if (!AMime || !AMime->hasFormat(QLatin1String(ERPGridSpaltenMime)))
    return false;
  bool ok = false;
  const int spalte = AMime->data(QLatin1String(ERPGridSpaltenMime)).toInt(&ok);
  if (!ok || spalte < 0)
    return false;
  ASpalte = spalte;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Model: rows of cell texts; rows without texts of their own are empty.

class TKivERPGridModell : public QAbstractTableModel {
public:
  explicit TKivERPGridModell(TKivERPGrid *AGrid) : QAbstractTableModel(AGrid), FGrid(AGrid) {}

  int rowCount(const QModelIndex &AParent = {}) const override { return AParent.isValid() ? 0 : FZeilenAnzahl; }
  int columnCount(const QModelIndex &AParent = {}) const override
  {
    return AParent.isValid() ? 0 : FGrid->SpaltenAnzahl();
  }
  QVariant data(const QModelIndex &AIndex, int ARole) const override
  {
    if (ARole == Qt::DisplayRole && AIndex.isValid())
      return Text(AIndex.column(), AIndex.row());
    return {};
  }
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
  {
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= FGrid->SpaltenAnzahl())
      return {};
    if (ARole == Qt::DisplayRole)
      return FGrid->Spalte(ASection)->Header;
    // A head narrower than its text shows it cut with "…": the whole text as its tooltip.
    if (ARole == Qt::ToolTipRole) {
      // The cast gives null for a header of another class; the head then has no tooltip.
      // KopfGekuerzt is also the test for the shortened text, so "…" and tooltip go by the same
      // measure.
      const auto *kopf = dynamic_cast<const TKivERPGridKopf *>(FGrid->horizontalHeader());
      if (kopf && kopf->KopfGekuerzt(ASection))
        return FGrid->Spalte(ASection)->Header;
    }
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex &AIndex) const override
  {
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  // Returns a reference, so painting a cell copies no string. A row or column without a stored
  // text gives the shared empty string. The reference must not be kept across a change of the
  // rows.
  const QString &Text(int ASpalte, int AZeile) const
  {
    static const QString leer;
    if (AZeile < 0 || static_cast<size_t>(AZeile) >= FZellen.size())
      return leer;
    const QStringList &zeile = FZellen[static_cast<size_t>(AZeile)];
    return ASpalte >= 0 && ASpalte < zeile.size() ? zeile.at(ASpalte) : leer;
  }
  void SetzeText(int ASpalte, int AZeile, const QString &AText)
  {
    // A row beyond the count is ignored, not added: SetzeAnzahl or SetzeZeilen must make room
    // first.
    if (AZeile < 0 || AZeile >= FZeilenAnzahl || ASpalte < 0)
      return;
    // Storage grows just as far as needed. Writing column 3 of row 5 into an empty grid of 10 rows
    // leaves six entries in FZellen, the last with four texts and the others with none.
    if (static_cast<size_t>(AZeile) >= FZellen.size())
      FZellen.resize(static_cast<size_t>(AZeile) + 1);
    QStringList &zeile = FZellen[static_cast<size_t>(AZeile)];
    while (zeile.size() <= ASpalte)
      zeile.append(QString());
    zeile[ASpalte] = AText;
    emit dataChanged(index(AZeile, ASpalte), index(AZeile, ASpalte));
  }
  void SetzeAnzahl(int AAnzahl)
  {
    AAnzahl = std::max(0, AAnzahl);
    if (AAnzahl > FZeilenAnzahl) {
      // Qt wants the first and last new row, both inclusive, before the count changes: growing
      // from 3 to 5 announces rows 3 and 4.
      beginInsertRows({}, FZeilenAnzahl, AAnzahl - 1);
      FZeilenAnzahl = AAnzahl;
      endInsertRows();
    } else if (AAnzahl < FZeilenAnzahl) {
      beginRemoveRows({}, AAnzahl, FZeilenAnzahl - 1);
      FZeilenAnzahl = AAnzahl;
      // The texts of the removed rows go too; otherwise they would come back when the count grows
      // again.
      if (FZellen.size() > static_cast<size_t>(AAnzahl))
        FZellen.resize(static_cast<size_t>(AAnzahl));
      endRemoveRows();
    }
  }
  void SetzeZeilen(std::vector<QStringList> AZeilen)
  {
    // A reset makes the view drop its current row and selection, so a caller who wants to keep
    // them has to restore them afterwards.
    beginResetModel();
    FZellen.assign(std::make_move_iterator(AZeilen.begin()), std::make_move_iterator(AZeilen.end()));
    FZeilenAnzahl = static_cast<int>(FZellen.size());
    endResetModel();
  }
  // The columns live in the grid, and columnCount reads them there. The change therefore comes in
  // as a function that runs between begin and end, and it must add exactly one column at the end,
  // as that is what the views are told.
  void SpalteAnhaengen(const std::function<void()> &AAenderung)
  {
    const int n = columnCount();
    beginInsertColumns({}, n, n);
    AAenderung();
    endInsertColumns();
  }
  // Needs at least one column, as the range announced is 0 to count - 1. The cell texts stay in
  // FZellen: columns added later show the old texts at their index until the rows are replaced.
  void SpaltenEntfernen(const std::function<void()> &AAenderung)
  {
    beginRemoveColumns({}, 0, columnCount() - 1);
    AAenderung();
    endRemoveColumns();
  }

private:
  TKivERPGrid *FGrid;
  // May be larger than FZellen.size() but not smaller: the rows past the stored ones count as
  // empty. SetzeText, SetzeAnzahl and SetzeZeilen each keep to this.
  int FZeilenAnzahl = 0;
  // A deque: rows added at the end never move the rows before them.
  std::deque<QStringList> FZellen;
};

// ---------------------------------------------------------------------------------------------
// Cell painting: background in the order group, marked, sort tint/odd, then the styled text,
// then the slice of a group or placeholder row's text.

class TKivERPGridDelegat : public QStyledItemDelegate {
public:
  explicit TKivERPGridDelegat(TKivERPGrid *AGrid) : QStyledItemDelegate(AGrid), FGrid(AGrid) {}

  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

private:
  void Hintergrund(QPainter *APainter, const QStyleOptionViewItem &AOption, int AZeile, int ASpalte,
                   const TKivERPGruppenZeile &AGz, bool AGewaehlt) const;
  void ZellText(QPainter *APainter, const QStyleOptionViewItem &AOption, int AZeile, int ASpalte,
                bool AGewaehlt) const;
  void GruppenZeile(QPainter *APainter, const QRect &ARect, int ASpalte, const TKivERPGruppenZeile &AGz) const;

  TKivERPGrid *FGrid;
};

// Paints in layers: background, the cell's own text, then the group text on top. Without a tree,
// or for a row past its end, the row kind stays gzDaten and the cell is painted as a plain one.
void TKivERPGridDelegat::paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
  const int zeile = AIndex.row(), spalte = AIndex.column();
  TKivERPGruppenZeile gz;
  gz.Art = TKivERPGruppenZeilenArt::gzDaten;
  const TKivERPGruppenBaum *baum = FGrid->FERPGruppen;
  if (baum && zeile < baum->Anzahl())
    gz = baum->Zeile(zeile);
  const bool gewaehlt = AOption.state & QStyle::State_Selected;
  Hintergrund(APainter, AOption, zeile, spalte, gz, gewaehlt);
  // Runs for group rows as well, so texts the model holds for them appear in their columns.
  ZellText(APainter, AOption, zeile, spalte, gewaehlt);
  if (gz.Art != TKivERPGruppenZeilenArt::gzDaten && gz.Knoten)
    GruppenZeile(APainter, AOption.rect, spalte, gz);
}

// The first match wins: selection, group row, marked row, then the sort and odd-row tints. A cell
// that matches none is not filled and shows the view's base colour.
void TKivERPGridDelegat::Hintergrund(QPainter *APainter, const QStyleOptionViewItem &AOption, int AZeile, int ASpalte,
                                     const TKivERPGruppenZeile &AGz, bool AGewaehlt) const
{
  const TKivERPGrid &g = *FGrid;
  if (AGewaehlt) {
    // The Active colours are named outright, so the selection does not turn pale when the window
    // loses the focus.
    APainter->fillRect(AOption.rect, AOption.palette.brush(QPalette::Active, QPalette::Highlight));
    return;
  }
  if (AGz.Art == TKivERPGruppenZeilenArt::gzGruppe) {
    APainter->fillRect(AOption.rect, QColor::fromRgba(g.FERPGruppenFarbe));
    return;
  }
  // The handler is asked anew for each cell painted, not once per row, so it has to be quick.
  if (g.OnERPZeileMarkiert && g.OnERPZeileMarkiert(FGrid, AZeile)) {
    APainter->fillRect(AOption.rect, QColor::fromRgba(g.FERPMarkierFarbe));
    return;
  }
  // Rows count from 0, so the tinted ones are 1, 3, 5. Where such a row crosses the sorted column,
  // a colour of its own is used.
  const bool ungerade = g.FERPWechselfarbe && (AZeile % 2) == 1;
  const bool sortiert = g.FERPSortSpalte >= 0 && ASpalte == g.FERPSortSpalte;
  if (ungerade && sortiert)
    APainter->fillRect(AOption.rect, QColor::fromRgba(g.FERPSortWechselWert));
  else if (sortiert)
    APainter->fillRect(AOption.rect, QColor::fromRgba(g.FERPSortfarbeWert));
  else if (ungerade)
    APainter->fillRect(AOption.rect, QColor::fromRgba(g.FERPWechselfarbeWert));
}

// Settles font, colour and alignment in layers: the grid's values, then the row colour, then the
// column's style, and the selection last. A row colour from the handler beats the style's colour,
// and the selection's text colour beats both.
void TKivERPGridDelegat::ZellText(QPainter *APainter, const QStyleOptionViewItem &AOption, int AZeile, int ASpalte,
                                  bool AGewaehlt) const
{
  const TKivERPGrid &g = *FGrid;
  const TKivERPGridSpalte *spalte = g.Spalte(ASpalte);
  const QString &text = g.FModell->Text(ASpalte, AZeile);
  if (!spalte || text.isEmpty())
    return;
  const QRect r = AOption.rect;
  // In a dot column the text is the picture number that ERPPunktBildIndex returned. Text that is
  // no number, or a number without a picture, leaves the cell blank.
  if (spalte->Art == TKivERPSpaltenArt::saPunkt) {
    bool ok = false;
    const int index = text.toInt(&ok);
    if (!ok)
      return;
    const qreal dpr = APainter->device() ? APainter->device()->devicePixelRatioF() : 1.0;
    QPixmap bild = g.ERPPunktBild(index, dpr);
    if (bild.isNull())
      return;
    // The ratio comes from the picture's real width, so the dot measures 16 units whichever
    // picture was chosen: 24 pixels give ratio 1.5, 32 pixels give 2.0.
    bild.setDevicePixelRatio(bild.width() / 16.0);
    APainter->drawPixmap(QPointF(r.left() + (r.width() - 16) / 2.0, r.top() + (r.height() - 16) / 2.0), bild);
    return;
  }

  QRgb zeilenFarbe = 0;
  const bool hatZeilenFarbe = g.OnERPZeilenFarbe && g.ERPZeilenFarbe(AZeile, zeilenFarbe);
  QRgb farbe = g.FERPTextFarbe;
  QFont schrift = g.FZellSchrift;
  Qt::Alignment ausrichtung = spalte->Ausrichtung;
  if (hatZeilenFarbe)
    farbe = zeilenFarbe;
  if (const TKivERPSpaltenStil *stil = spalte->StilOderNull()) {
    if (stil->HatSchrift()) {
      if (!stil->Schriftname.isEmpty())
        schrift.setFamily(FontFamilyFor(stil->Schriftname));
      // A size below 6 counts as not set and keeps the grid's own, the same limit AnsichtAnwenden
      // uses.
      if (stil->Schriftgroesse >= 6)
        schrift.setPixelSize(std::max(1, static_cast<int>(std::lround(stil->Schriftgroesse))));
      if (stil->Fett)
        schrift.setBold(true);
      if (stil->Kursiv)
        schrift.setItalic(true);
      if (stil->Unterstrichen)
        schrift.setUnderline(true);
      QRgb stilFarbe = 0;
      if (!hatZeilenFarbe && stil->FarbeWert(stilFarbe))
        farbe = stilFarbe;
    }
    // The style may name the side in English or German; any other word, or none, keeps the
    // column's own alignment.
    const QString &a = stil->Ausrichtung;
    if (a == QLatin1String("right") || a == QLatin1String("rechts"))
      ausrichtung = Qt::AlignRight;
    else if (a == QLatin1String("center") || a == QLatin1String("zentriert"))
      ausrichtung = Qt::AlignHCenter;
    else if (a == QLatin1String("left") || a == QLatin1String("links"))
      ausrichtung = Qt::AlignLeft;
  }
  // Has to come after the row and style colours, which might be unreadable on the highlight.
  if (AGewaehlt)
    farbe = AOption.palette.color(QPalette::Active, QPalette::HighlightedText).rgba();
  APainter->setFont(schrift);
  APainter->setPen(QColor::fromRgba(farbe));
  APainter->drawText(r.adjusted(4, 0, -4, 0), int(ausrichtung | Qt::AlignVCenter) | Qt::TextSingleLine, text);
}

// Draws one cell's part of a text that runs across the whole row. Each call works out the same
// starting point and draws the full text, and the clip keeps what falls into this cell, so
// neighbouring cells join without a seam. With the cell at x 100 and its section at position 120,
// the row starts at x0 = -20.
void TKivERPGridDelegat::GruppenZeile(QPainter *APainter, const QRect &ARect, int ASpalte,
                                      const TKivERPGruppenZeile &AGz) const
{
  using enum TKivERPGruppenZeilenArt;
  const TKivERPGrid &g = *FGrid;
  const QHeaderView *kopf = g.horizontalHeader();
  const TKivERPGruppenKnoten *knoten = AGz.Knoten;
  // Each cell draws its slice of one text that runs from the row's left edge.
  const qreal x0 = ARect.left() - kopf->sectionPosition(ASpalte);
  // A group's text must stop before the first visible column that shows a sum; grenze is that
  // column's left edge in the same coordinates as ARect. Placeholder rows have no such limit.
  bool begrenzt = false;
  qreal grenze = 0;
  if (AGz.Art == gzGruppe) {
    for (int c = std::max(0, g.FERPDatenSpalte); c < g.SpaltenAnzahl(); ++c) {
      // Sums are counted from the first data column: with FERPDatenSpalte 2, column 5 reads
      // Summen[3].
      const int i = c - g.FERPDatenSpalte;
      if (kopf->isSectionHidden(c) || i >= knoten->Summen.size() || knoten->Summen.at(i).isEmpty())
        continue;
      begrenzt = true;
      grenze = x0 + kopf->sectionPosition(c);
      break;
    }
  }
  // This cell lies in or behind the first sum column, where the group text has no business.
  if (begrenzt && ARect.left() >= grenze)
    return;
  const bool platzhalter = AGz.Art == gzPlatzhalter;
  // One step of indent per level, and one more for a placeholder, which stands below its group.
  // With FERPEinzug 16 and level 2 a group starts at x0 + 36 and its placeholder at x0 + 52.
  const qreal einzug = x0 + 4 + g.FERPEinzug * (knoten->Ebene() + (platzhalter ? 1 : 0));
  const qreal mitte = ARect.top() + ARect.height() / 2.0;

  APainter->save();
  QRectF clip(ARect);
  if (begrenzt)
    clip.setRight(std::min<qreal>(clip.right(), grenze - 4));
  // Intersecting keeps the clip the view has already set; replacing it could let the text run over
  // areas that are not being repainted.
  APainter->setClipRect(clip, Qt::IntersectClip);
  // Takes just the family from the cell font, so its weight and slant do not carry over. The size
  // is the grid's setting if that is at least 6, else the cell font's pixel size, else 12, since
  // pixelSize gives -1 for a font set in points.
  QFont schrift;
  schrift.setFamily(g.FZellSchrift.family());
  const int zellGroesse = g.FZellSchrift.pixelSize();
  schrift.setPixelSize(g.FERPSchriftgroesse >= 6 ? static_cast<int>(std::lround(g.FERPSchriftgroesse))
                                                 : (zellGroesse >= 6 ? zellGroesse : 12));
  const qreal hoehe = ARect.height();
  if (platzhalter) {
    schrift.setItalic(true);
    // An error comes first, then the muted colour for a group that is loading or not loaded yet;
    // the accent remains for the offer to load further rows.
    QRgb farbe = g.FERPKopfAkzent;
    if (!knoten->Fehler.isEmpty())
      farbe = 0xFFDC143C;
    else if (!knoten->Geladen || knoten->Laedt)
      farbe = g.FERPTextGedaempft;
    APainter->setFont(schrift);
    APainter->setPen(QColor::fromRgba(farbe));
    // The huge width lets the text be laid out in full in each cell; the clip alone does the
    // cutting.
    APainter->drawText(QRectF(einzug + 16, ARect.top(), 1e6, hoehe), Qt::AlignLeft | Qt::AlignVCenter,
                       g.ERPPlatzhalterText(knoten));
  } else {
    APainter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath dreieck;
    // Open points down, closed points right. Both shapes stay within 10 units, and the text begins
    // 16 after the indent.
    if (knoten->Offen) {
      dreieck.moveTo(einzug, mitte - 3);
      dreieck.lineTo(einzug + 10, mitte - 3);
      dreieck.lineTo(einzug + 5, mitte + 4);
    } else {
      dreieck.moveTo(einzug + 2, mitte - 5);
      dreieck.lineTo(einzug + 9, mitte);
      dreieck.lineTo(einzug + 2, mitte + 5);
    }
    dreieck.closeSubpath();
    APainter->fillPath(dreieck, QColor::fromRgba(g.FERPKopfAkzent));
    QFont fett = schrift;
    fett.setBold(true);
    const QString text = g.ERPGruppenText(knoten);
    APainter->setFont(fett);
    APainter->setPen(QColor::fromRgba(g.FERPTextFarbe));
    APainter->drawText(QRectF(einzug + 16, ARect.top(), 1e6, hoehe), Qt::AlignLeft | Qt::AlignVCenter, text);
    const QString anzahl = g.ERPAnzahlText(knoten);
    if (!anzahl.isEmpty()) {
      // Measured in the bold font the text was drawn in; the regular one would give too small a
      // width and the count would run into the text.
      const qreal breite = QFontMetricsF(fett).horizontalAdvance(text);
      APainter->setFont(schrift);
      APainter->setPen(QColor::fromRgba(g.FERPTextGedaempft));
      APainter->drawText(QRectF(einzug + 16 + breite + 6, ARect.top(), 1e6, hoehe), Qt::AlignLeft | Qt::AlignVCenter,
                         anzahl);
    }
  }
  // Also takes back the clip and the antialiasing, which would otherwise carry over to the next
  // cell.
  APainter->restore();
}

// ---------------------------------------------------------------------------------------------
// Header

namespace {

// Column borders can be grabbed 4 units on either side.
class TKivERPKopfStil : public QProxyStyle {
public:
  int pixelMetric(PixelMetric AMetric, const QStyleOption *AOption, const QWidget *AWidget) const override
  {
    const int wert = QProxyStyle::pixelMetric(AMetric, AOption, AWidget);
    // Raises the margin to 4 but does not lower that of a style that already gives more.
    return AMetric == PM_HeaderGripMargin ? std::max(wert, 4) : wert;
  }
};

QStyle *KopfStil()
{
  // One per process; it outlives every header that uses it.
  static QStyle *stil = new TKivERPKopfStil;
  return stil;
}

}  // namespace

TKivERPGridKopf::TKivERPGridKopf(TKivERPGrid *AGrid) : QHeaderView(Qt::Horizontal, AGrid), FGrid(AGrid)
{
  setSectionsMovable(true);
  // A header created by hand is not clickable by default; without this sectionClicked does not
  // come, and so neither does OnKopfKlick.
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A column narrower than its head's text: "Artikelnumme" read as a word of its own; cut with
  // "…" the head shows it is cut, and its tooltip (the model's) gives the whole text.
  setTextElideMode(Qt::ElideRight);
  // The themes draw the heads semi-bold, but the style cuts the text with the header's own font:
  // in a regular font it judged "Customer number" to fit and the bold text ran past the border
  // without its "…". Only the weight is set, size and family still follow the grid.
  QFont halbfett;
  halbfett.setWeight(QFont::DemiBold);
  setFont(halbfett);
}

// Width the style leaves for the text of a head after its own margins. It depends on the section's
// current size, so it is worked out on each call.
int TKivERPGridKopf::TextRaum(int ALogicalIndex) const
{
  QStyleOptionHeaderV2 option;
  initStyleOption(&option);
  // Names the base class on purpose: this class's own version calls KopfGekuerzt, which calls back
  // here, and the two would recurse without end.
  QHeaderView::initStyleOptionForIndex(&option, ALogicalIndex);
  option.rect = QRect(0, 0, sectionSize(ALogicalIndex), height());
  return style()->subElementRect(QStyle::SE_HeaderLabel, &option, this).width();
}

// Compares the full text with TextRaum in the header's font: a text 95 wide in a room of 80 is
// cut, one of exactly 80 is not. A hidden section or an index out of range counts as not cut.
bool TKivERPGridKopf::KopfGekuerzt(int ALogicalIndex) const
{
  if (!model() || ALogicalIndex < 0 || ALogicalIndex >= count() || isSectionHidden(ALogicalIndex))
    return false;
  const QString text = model()->headerData(ALogicalIndex, orientation(), Qt::DisplayRole).toString();
  return fontMetrics().horizontalAdvance(text) > TextRaum(ALogicalIndex);
}

void TKivERPGridKopf::initStyleOptionForIndex(QStyleOptionHeader *AOption, int ALogicalIndex) const
{
  QHeaderView::initStyleOptionForIndex(AOption, ALogicalIndex);
  if (textElideMode() == Qt::ElideNone || !KopfGekuerzt(ALogicalIndex))
    return;
  const QString text = model()->headerData(ALogicalIndex, orientation(), Qt::DisplayRole).toString();
  // Puts the shortened text into the option, so the style draws it as given. The model's text
  // stays whole for the tooltip.
  AOption->text = fontMetrics().elidedText(text, textElideMode(), TextRaum(ALogicalIndex));
}

void TKivERPGridKopf::paintSection(QPainter *APainter, const QRect &ARect, int ALogicalIndex) const
{
  // The style's header drawing may leave the painter's clip behind: paint it in a saved state.
  APainter->save();
  QHeaderView::paintSection(APainter, ARect, ALogicalIndex);
  APainter->restore();
  // A sort column of -1 means unsorted. The tint goes over the finished head at one tenth opacity,
  // so the text below stays readable.
  if (FGrid->FERPSortSpalte < 0 || ALogicalIndex != FGrid->FERPSortSpalte)
    return;
  APainter->save();
  APainter->setClipRect(ARect);
  QColor tint = QColor::fromRgba(FGrid->FERPKopfAkzent);
  tint.setAlphaF(0.1f);
  APainter->fillRect(ARect, tint);
  QFont schrift = FGrid->FZellSchrift;
  // A fixed size, so the arrow does not grow with the grid's font.
  schrift.setPixelSize(12);
  APainter->setFont(schrift);
  APainter->setPen(QColor::fromRgba(FGrid->FERPKopfAkzent));
  // The box is 18 wide and starts 22 before the right edge, so the arrow ends 4 units short of the
  // border.
  const QRectF pfeil(ARect.right() - 22, ARect.top(), 18, ARect.height());
  APainter->drawText(pfeil, Qt::AlignRight | Qt::AlignVCenter,
                     FGrid->FERPSortAbsteigend ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2"));
  APainter->restore();
}

// True close to either border of the section, where a press resizes instead of dragging. With a
// section from 100 to 180 and a grip of 4, x 103 and 177 are on the grip, 104 and 176 are not.
// QHeaderView takes its grip from the same style metric, so the two agree.
bool TKivERPGridKopf::AufGriff(const QPoint &APos) const
{
  const int griff = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
  const int logisch = logicalIndexAt(APos.x());
  if (logisch < 0)
    return false;
  const int links = sectionViewportPosition(logisch);
  const int rechts = links + sectionSize(logisch);
  return APos.x() < links + griff || APos.x() > rechts - griff;
}

void TKivERPGridKopf::mousePressEvent(QMouseEvent *AEvent)
{
  const QPoint pos = AEvent->position().toPoint();
  // -1 means that no drag can start from this press. It stays so for other buttons, for a press on
  // a border and for one behind the last column, where logicalIndexAt gives -1.
  FDruckSpalte = -1;
  if (AEvent->button() == Qt::LeftButton && !AufGriff(pos)) {
    FDruckSpalte = logicalIndexAt(pos.x());
    FDruckPos = pos;
  }
  QHeaderView::mousePressEvent(AEvent);
}

void TKivERPGridKopf::mouseMoveEvent(QMouseEvent *AEvent)
{
  const QPoint pos = AEvent->position().toPoint();
  // A header pulled well away from the header row leaves it as a drag (to the group bar).
  if (FDruckSpalte >= 0 && (AEvent->buttons() & Qt::LeftButton) && (pos.y() > height() + 8 || pos.y() < -8)) {
    // Reached below height + 8 or above -8: with a header 24 high, from y 33 or y -9. The field is
    // cleared first because exec runs its own event loop, and a further move must not start a
    // second drag.
    const int spalte = FDruckSpalte;
    FDruckSpalte = -1;
    // End the header's own move where it began, so the column keeps its place.
    QMouseEvent ende(QEvent::MouseButtonRelease, QPointF(FDruckPos), mapToGlobal(QPointF(FDruckPos)), Qt::LeftButton,
                     Qt::NoButton, Qt::NoModifier);
    QHeaderView::mouseReleaseEvent(&ende);
    auto *mime = new QMimeData;
    // The logical column number, which stays the same when the user moves columns;
    // ERPGridSpalteAusMime reads it back.
    mime->setData(QLatin1String(ERPGridSpaltenMime), QByteArray::number(spalte));
    // The grid is the drag's source, so a drop target can tell which grid a column came from. Qt
    // deletes the drag object itself, and the drag owns its mime data.
    auto *drag = new QDrag(FGrid);
    drag->setMimeData(mime);
    drag->exec(Qt::LinkAction | Qt::CopyAction, Qt::LinkAction);
    return;
  }
  QHeaderView::mouseMoveEvent(AEvent);
}

void TKivERPGridKopf::mouseReleaseEvent(QMouseEvent *AEvent)
{
  FDruckSpalte = -1;
  QHeaderView::mouseReleaseEvent(AEvent);
}

// ---------------------------------------------------------------------------------------------
// Grid

TKivERPGrid::TKivERPGrid(QWidget *AOwner)
    : QTableView(AOwner), FERPTextLaedt(QStringLiteral("Wird geladen ...")),
      FERPTextWeitere(QStringLiteral("%d weitere Datensätze laden ...")),
      FERPTextNochmal(QStringLiteral("(erneut versuchen)"))
{
  FModell = new TKivERPGridModell(this);
  // Has to come before the settings and connections below, as they go to whichever header is set
  // at that moment, and the view deletes the header it replaces.
  setHorizontalHeader(new TKivERPGridKopf(this));
  setModel(FModell);
  setItemDelegate(new TKivERPGridDelegat(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->hide();
  // Gives the rows one common height. PositionGeaendert and SchnappSchritt rely on it when they
  // turn scroll values into rows with a single number.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setMinimumSectionSize(8);
  FZellSchrift = AliasedFont(QStringLiteral("Segoe UI"), 12);
  setFont(FZellSchrift);
  FStandardZeilenhoehe = 22;
  ZeilenhoeheSetzen(FStandardZeilenhoehe);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int ASpalte) {
    if (OnKopfKlick)
      OnKopfKlick(this, ASpalte);
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TKivERPGrid::PositionGeaendert);
  // A changed scroll range points to changed content or size, not to the user scrolling. The next
  // PositionGeaendert passes the flag on and clears it.
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { FInhaltGeaendert = true; });
  SplitterVerbreitern();
  ERPThemeAnwenden(ERPThemePalette());
}

TKivERPGrid::~TKivERPGrid() = default;

// The grid owns the column; the pointer returned is for filling it in. It holds while further
// columns are added, since each column is a heap object of its own, and ends with SpaltenLeeren or
// the grid.
TKivERPGridSpalte *TKivERPGrid::SpalteHinzufuegen(const QString &AHeader)
{
  auto spalte = std::make_unique<TKivERPGridSpalte>();
  spalte->Header = AHeader;
  TKivERPGridSpalte *ergebnis = spalte.get();
  FModell->SpalteAnhaengen([&] { FSpalten.push_back(std::move(spalte)); });
  return ergebnis;
}

TKivERPStilSpalte *TKivERPGrid::StilSpalteHinzufuegen(const QString &AHeader)
{
  auto spalte = std::make_unique<TKivERPStilSpalte>();
  spalte->Header = AHeader;
  TKivERPStilSpalte *ergebnis = spalte.get();
  FModell->SpalteAnhaengen([&] { FSpalten.push_back(std::move(spalte)); });
  return ergebnis;
}

void TKivERPGrid::SpaltenLeeren()
{
  // With no columns the model would announce the range 0 to -1, which Qt does not allow.
  if (FSpalten.empty())
    return;
  FModell->SpaltenEntfernen([this] { FSpalten.clear(); });
}

int TKivERPGrid::SpaltenAnzahl() const
{
  return static_cast<int>(FSpalten.size());
}

TKivERPGridSpalte *TKivERPGrid::Spalte(int AIndex) const
{
  return AIndex >= 0 && AIndex < SpaltenAnzahl() ? FSpalten[static_cast<size_t>(AIndex)].get() : nullptr;
}

int TKivERPGrid::ZeilenAnzahl() const
{
  return FModell->rowCount();
}

void TKivERPGrid::SetZeilenAnzahl(int AAnzahl)
{
  FModell->SetzeAnzahl(AAnzahl);
}

QString TKivERPGrid::Zelle(int ASpalte, int AZeile) const
{
  return FModell->Text(ASpalte, AZeile);
}

void TKivERPGrid::SetZelle(int ASpalte, int AZeile, const QString &AText)
{
  FModell->SetzeText(ASpalte, AZeile, AText);
}

void TKivERPGrid::SetZeilen(std::vector<QStringList> AZeilen)
{
  FModell->SetzeZeilen(std::move(AZeilen));
}

int TKivERPGrid::ERPAktuelleZeile() const
{
  // -1 without a current row; callers test for it before they use the number.
  return currentIndex().isValid() ? currentIndex().row() : -1;
}

// Cells and heads are painted on two separate viewports, and a sort change shows on both.
void TKivERPGrid::ERPNeuZeichnen()
{
  viewport()->update();
  horizontalHeader()->viewport()->update();
}

// Stores the pointer and repaints, no more: the row count stays as it is and has to be set to
// match the tree.
void TKivERPGrid::SetERPGruppen(TKivERPGruppenBaum *AValue)
{
  FERPGruppen = AValue;
  viewport()->update();
}

void TKivERPGrid::SetERPZeilenhoehe(float AValue)
{
  if (FERPZeilenhoehe == AValue)
    return;
  FERPZeilenhoehe = AValue;
  AnsichtAnwenden();
}

void TKivERPGrid::SetERPSchriftgroesse(float AValue)
{
  if (FERPSchriftgroesse == AValue)
    return;
  FERPSchriftgroesse = AValue;
  AnsichtAnwenden();
}

void TKivERPGrid::SetERPWechselfarbe(bool AValue)
{
  if (FERPWechselfarbe == AValue)
    return;
  FERPWechselfarbe = AValue;
  viewport()->update();
}

void TKivERPGrid::SetERPSortSpalte(int AValue)
{
  if (FERPSortSpalte == AValue)
    return;
  FERPSortSpalte = AValue;
  ERPNeuZeichnen();
}

void TKivERPGrid::SetERPSortAbsteigend(bool AValue)
{
  if (FERPSortAbsteigend == AValue)
    return;
  FERPSortAbsteigend = AValue;
  ERPNeuZeichnen();
}

void TKivERPGrid::SetERPZeilenraster(bool AValue)
{
  if (FERPZeilenraster == AValue)
    return;
  FERPZeilenraster = AValue;
  setVerticalScrollMode(AValue ? QAbstractItemView::ScrollPerItem : QAbstractItemView::ScrollPerPixel);
}

void TKivERPGrid::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
}

// Works out the mixed colours once per theme, so the painting code just reads them. They are plain
// copies: after a theme change the old ones stay until this is called again.
void TKivERPGrid::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FERPWechselfarbeWert = APalette.Sekundaer;
  FERPSortfarbeWert = ERPFarbeMischen(APalette.Inhalt, APalette.Akzent, 0.12f);
  FERPSortWechselWert = ERPFarbeMischen(APalette.Sekundaer, APalette.Akzent, 0.16f);
  FERPKopfAkzent = APalette.Akzent;
  FERPGruppenFarbe = ERPFarbeMischen(APalette.Sekundaer, APalette.Akzent, 0.08f);
  FERPTextFarbe = APalette.Text;
  FERPTextGedaempft = APalette.TextGedaempft;
  FERPMarkierFarbe = ERPFarbeMischen(APalette.Inhalt, APalette.Hinweis, 0.75f);
  QPalette p = palette();
  // Base is what shows through in cells that the delegate does not fill.
  p.setColor(QPalette::Base, QColor::fromRgba(APalette.Inhalt));
  p.setColor(QPalette::Text, QColor::fromRgba(APalette.Text));
  setPalette(p);
  ERPNeuZeichnen();
}

bool TKivERPGrid::ERPIstGruppenZeile(int ARow) const
{
  return FERPGruppen && ARow >= 0 && ARow < FERPGruppen->Anzahl() &&
         FERPGruppen->Zeile(ARow).Art != TKivERPGruppenZeilenArt::gzDaten;
}

// The result says that the row is a group or placeholder, not that something happened: it is true
// even without a handler. The grid does not change the node itself; opening, closing and loading
// are up to the owner.
bool TKivERPGrid::ERPGruppeAusloesen(int ARow)
{
  if (!ERPIstGruppenZeile(ARow))
    return false;
  // A copy of the row entry, so the handler may rebuild the rows while it is still in use here.
  const TKivERPGruppenZeile z = FERPGruppen->Zeile(ARow);
  if (z.Knoten) {
    if (z.Art == TKivERPGruppenZeilenArt::gzPlatzhalter) {
      if (OnERPPlatzhalter)
        OnERPPlatzhalter(this, z.Knoten);
    } else if (OnERPGruppeUmschalten) {
      OnERPGruppeUmschalten(this, z.Knoten);
    }
  }
  return true;
}

// Runs while a cell is being painted, so the handler should only answer. AFarbe counts just when
// the result is true.
bool TKivERPGrid::ERPZeilenFarbe(int ARow, QRgb &AFarbe) const
{
  return OnERPZeilenFarbe && OnERPZeilenFarbe(const_cast<TKivERPGrid *>(this), ARow, AFarbe);
}

TKivERPSpaltenStil TKivERPGrid::ERPSpaltenStil(const QString &ASpalte) const
{
  return SpaltenStilLesen(SpaltenStilVon(FERPSpaltenformate, ASpalte));
}

// Gives the number to write as text into a dot column. The same colour gives the same number
// again; a new colour has its pictures drawn once and appended, so numbers already handed out keep
// their meaning.
int TKivERPGrid::ERPPunktBildIndex(QRgb AFarbe)
{
  const auto it = std::find(FPunktFarben.begin(), FPunktFarben.end(), AFarbe);
  if (it != FPunktFarben.end())
    return static_cast<int>(it - FPunktFarben.begin());
  std::array<QPixmap, 3> bilder;
  const qreal skalen[3] = {1.0, 1.5, 2.0};
  for (int i = 0; i < 3; ++i) {
    const qreal s = skalen[i];
    const int seite = static_cast<int>(16 * s);
    QImage bild(seite, seite, QImage::Format_ARGB32_Premultiplied);
    bild.fill(Qt::transparent);
    QPainter p(&bild);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(AFarbe));
    // The margin is one unit on each side at every scale: at 1.5 the circle is 21 of 24 pixels
    // wide, which is 14 units, as it is at 1.0 and 2.0.
    p.drawEllipse(QRectF(s, s, seite - 2 * s, seite - 2 * s));
    p.end();
    bilder[static_cast<size_t>(i)] = QPixmap::fromImage(bild);
  }
  // Both lists grow together; a picture and its colour share one index.
  FPunktBilder.push_back(std::move(bilder));
  FPunktFarben.push_back(AFarbe);
  return static_cast<int>(FPunktFarben.size()) - 1;
}

QPixmap TKivERPGrid::ERPPunktBild(int AIndex, qreal AScale) const
{
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FPunktBilder.size())
    return {};
  // Takes the largest step that does not exceed the scale: 1.25 gets the 16-pixel picture, 1.75
  // the one with 24, and 3.0 the one with 32.
  const size_t stufe = AScale >= 2.0 ? 2 : (AScale >= 1.5 ? 1 : 0);
  return FPunktBilder[static_cast<size_t>(AIndex)][stufe];
}

int TKivERPGrid::ZeilenhoehePixel() const
{
  return verticalHeader()->defaultSectionSize();
}

void TKivERPGrid::ZeilenhoeheSetzen(int AHoehe)
{
  // At least 1, so a height of 0 or less does not reach the header.
  verticalHeader()->setDefaultSectionSize(std::max(1, AHoehe));
}

// Turns the two settings into a row height and a cell font. A height below 12 and a size below 6
// count as not set; when neither is set, the standard height and a 12-pixel font return.
void TKivERPGrid::AnsichtAnwenden()
{
  if (FERPZeilenhoehe < 12 && FERPSchriftgroesse < 6) {
    if (FAngewendet) {
      ZeilenhoeheSetzen(FStandardZeilenhoehe);
      FAngewendet = false;
    }
    FZellSchrift.setPixelSize(12);
  } else {
    FAngewendet = true;
    // Without a height of its own the row follows the font: size 14 gives 14 * 1.8 = 25.2, so 25,
    // and size 12 gives 22.
    ZeilenhoeheSetzen(FERPZeilenhoehe >= 12 ? static_cast<int>(std::lround(FERPZeilenhoehe))
                                            : static_cast<int>(std::lround(FERPSchriftgroesse * 1.8)));
    if (FERPSchriftgroesse >= 6)
      FZellSchrift.setPixelSize(static_cast<int>(std::lround(FERPSchriftgroesse)));
  }
  ERPNeuZeichnen();
}

void TKivERPGrid::SplitterVerbreitern()
{
  // Once set, the header keeps its own style through every change of the application's style or
  // style sheet; under a style sheet style() answers the sheet's wrapper around it, never the
  // header style itself. Setting it again would build a new wrapper and free the current one, also
  // while a resize raised by polishing the header is still setting that one.
  QHeaderView *kopf = horizontalHeader();
  if (!kopf->testAttribute(Qt::WA_SetStyle))
    kopf->setStyle(KopfStil());
}

QString TKivERPGrid::ERPGruppenText(const TKivERPGruppenKnoten *AKnoten) const
{
  if (!AKnoten)
    return {};
  return AKnoten->Titel.isEmpty() ? AKnoten->Text : AKnoten->Titel + QStringLiteral(": ") + AKnoten->Text;
}

QString TKivERPGrid::ERPAnzahlText(const TKivERPGruppenKnoten *AKnoten) const
{
  // A negative count means there is none to show; a count of 0 still gives "(0)".
  if (!AKnoten || AKnoten->Anzahl < 0)
    return {};
  return QLatin1Char('(') + FormatFloat(QStringLiteral("#,##0"), AKnoten->Anzahl) + QLatin1Char(')');
}

// The first state that applies decides: an error with the hint to try again, then loading, then
// the number of rows still to come.
QString TKivERPGrid::ERPPlatzhalterText(const TKivERPGruppenKnoten *AKnoten) const
{
  if (!AKnoten)
    return {};
  if (!AKnoten->Fehler.isEmpty())
    return AKnoten->Fehler + QStringLiteral("  ") + FERPTextNochmal;
  if (AKnoten->Laedt || !AKnoten->Geladen)
    return FERPTextLaedt;
  if (!FERPTextWeitere.contains(QStringLiteral("%d")))
    return FERPTextWeitere;
  // With 250 in the group and 100 loaded the text says 150. A count below the rows loaded gives 0,
  // not a negative number.
  const int rest = std::max(0, AKnoten->Anzahl - static_cast<int>(AKnoten->Zeilen().size()));
  try {
    return Format(FERPTextWeitere, {rest});
  } catch (const Exception &) {
    // A translation with other placeholders than the one number: show it as it stands.
    return FERPTextWeitere;
  }
}

// Group keys come first, and what they do not use goes to the table. Combinations with Alt or Ctrl
// are left alone, as are rows past the tree.
void TKivERPGrid::keyPressEvent(QKeyEvent *AEvent)
{
  using enum TKivERPGruppenZeilenArt;
  const int zeile = ERPAktuelleZeile();
  if (FERPGruppen && !(AEvent->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) && zeile >= 0 &&
      zeile < FERPGruppen->Anzahl()) {
    const TKivERPGruppenZeile z = FERPGruppen->Zeile(zeile);
    const int taste = AEvent->key();
    const bool eingabe = taste == Qt::Key_Return || taste == Qt::Key_Enter || taste == Qt::Key_Space;
    if (z.Art == gzGruppe && z.Knoten) {
      // Right and plus act on a closed group, left and minus on an open one, so holding a key down
      // does not flip it back and forth. Enter and space switch in both directions.
      const bool auf = !z.Knoten->Offen && (taste == Qt::Key_Right || taste == Qt::Key_Plus);
      const bool zu = z.Knoten->Offen && (taste == Qt::Key_Left || taste == Qt::Key_Minus);
      if (auf || zu || eingabe) {
        ERPGruppeAusloesen(zeile);
        AEvent->accept();
        return;
      }
    } else if (z.Art == gzPlatzhalter && eingabe) {
      ERPGruppeAusloesen(zeile);
      AEvent->accept();
      return;
    }
    if (taste == Qt::Key_Left && z.Knoten) {
      // Left did not close anything here, so it moves up: from a closed group to its parent, from
      // another row to the group it belongs to. If that node has no row, the table handles the
      // key.
      const TKivERPGruppenKnoten *ziel = z.Art == gzGruppe ? z.Knoten->Eltern() : z.Knoten;
      const int zielZeile = FERPGruppen->ZeileVonKnoten(ziel);
      if (zielZeile >= 0) {
        const int spalte = std::max(0, currentIndex().column());
        setCurrentIndex(FModell->index(zielZeile, spalte));
        scrollTo(FModell->index(zielZeile, spalte));
        AEvent->accept();
        return;
      }
    }
  }
  QTableView::keyPressEvent(AEvent);
}

void TKivERPGrid::mousePressEvent(QMouseEvent *AEvent)
{
  // First, so the clicked row is already the current one when the owner's handler runs.
  QTableView::mousePressEvent(AEvent);
  if (AEvent->button() != Qt::LeftButton || !FERPGruppen)
    return;
  const QPoint pos = AEvent->position().toPoint();
  const int zeile = rowAt(pos.y());
  if (!ERPIstGruppenZeile(zeile))
    return;
  const bool platzhalter = FERPGruppen->Zeile(zeile).Art == TKivERPGruppenZeilenArt::gzPlatzhalter;
  // The column shown first, which need not be column 0 once the user has moved columns. A group
  // reacts there alone, so a click elsewhere just selects it; a placeholder reacts in all columns.
  const bool ersteSpalte = columnAt(pos.x()) == horizontalHeader()->logicalIndex(0);
  if (!platzhalter && !ersteSpalte)
    return;
  // After the mouse event: the owner rebuilds the rows in its handler.
  QPointer<TKivERPGrid> selbst(this);
  // The row is looked up again when the call runs, and ERPGruppeAusloesen checks its range, so a
  // tree that has shrunk meanwhile does no harm. The guarded pointer covers a grid deleted in
  // between.
  QMetaObject::invokeMethod(
      this,
      [selbst, zeile] {
        if (selbst)
          selbst->ERPGruppeAusloesen(zeile);
      },
      Qt::QueuedConnection);
}

void TKivERPGrid::resizeEvent(QResizeEvent *AEvent)
{
  QTableView::resizeEvent(AEvent);
  SplitterVerbreitern();
}

void TKivERPGrid::PositionGeaendert(int AWert)
{
  const int r = ZeilenhoehePixel();
  // In per-item mode the scroll value counts rows, else pixels. Value 10 with rows of 22 becomes y
  // 220, so the handler gets pixels in both modes.
  const qreal y = verticalScrollMode() == QAbstractItemView::ScrollPerItem ? qreal(AWert) * r : qreal(AWert);
  const qreal alt = FLetzteY;
  // Stored before the handler is called, so a scroll raised inside it starts from the new
  // position.
  FLetzteY = y;
  const bool inhalt = FInhaltGeaendert;
  FInhaltGeaendert = false;
  const qreal x = horizontalScrollBar()->value();
  if (ERPOnViewportPositionChange)
    ERPOnViewportPositionChange(this, QPointF(x, alt), QPointF(x, y), inhalt);
  // No snap while one is running or planned, nor after a content change, where the position did
  // not move by scrolling.
  if (!FERPZeilenraster || FSnapping || inhalt || r <= 0 || FSchnappGeplant)
    return;
  // With rows of 22 and y 50, 50 / 22 rounds to 2, so the nearest row edge is 44 and a snap is
  // planned; at y 44 nothing is left to do.
  const qreal n = std::nearbyint(y / r);
  if (std::abs(n * r - y) < 0.5)
    return;
  FSchnappGeplant = true;
  QPointer<TKivERPGrid> selbst(this);
  QMetaObject::invokeMethod(
      this,
      [selbst] {
        if (selbst)
          selbst->SchnappSchritt();
      },
      Qt::QueuedConnection);
}

// Runs from the event queue and reads the position afresh, as scrolling may have gone on since it
// was planned: at y 60 with rows of 22 the target is 3 * 22 = 66.
void TKivERPGrid::SchnappSchritt()
{
  FSchnappGeplant = false;
  if (FSnapping || verticalScrollMode() == QAbstractItemView::ScrollPerItem)
    return;
  const int r = ZeilenhoehePixel();
  const int y = verticalScrollBar()->value();
  const int ziel = static_cast<int>(std::nearbyint(qreal(y) / r)) * r;
  if (std::abs(ziel - y) < 1)
    return;
  // setValue calls PositionGeaendert before it returns. The flag keeps that call from planning the
  // next snap, which matters at the end of the range, where the scroll bar may stop short of the
  // target.
  FSnapping = true;
  verticalScrollBar()->setValue(ziel);
  FSnapping = false;
}

void InitializeKivERPGrid()
{
  RegisterControlClass<TKivERPGrid>(QStringLiteral("TKivERPGrid"));
}
