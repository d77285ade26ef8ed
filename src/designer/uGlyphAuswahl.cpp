// The glyph picker: library tiles by group and search, own SVG source, and the section map.
#include "designer/uGlyphAuswahl.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/Json.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.SVGImage.h"

// Lets the user pick a glyph name or type SVG source, either for a single value or for a map from
// mask sections to glyphs. The static entry points build the dialog, load the current value with
// FLaden set so that change handlers stay quiet, then run it modally. If GlyphAuswahlAntwort is
// set, it is called in place of exec() and its bool decides acceptance. Clicks and edits go into
// FAuswahl, the memo and, in section mode, FMap. OKClick turns that state into FErgebnis, which
// the entry points hand out only on acceptance.
std::function<bool(TfrmGlyphAuswahl *ADialog)> GlyphAuswahlAntwort;

// A group's number must equal its position in this table: GlyphAuswahlSchlagworte is indexed by
// position, and Fuellen takes the row of the group list as the group number. Inserting a group in
// the middle therefore means renumbering the rest and adjusting the 1 to 9 loops and the fallback
// 10.
const QVector<TGlyphGruppe> &GlyphGruppen()
{
  static const QVector<TGlyphGruppe> gruppen = {
      {0, "Alle", ""},
      {1, "Business & Finanzen",
       "money|cash|currency|wallet|receipt|payment|credit|bank|chart|calculator|briefcase|building|store|shop|cart|"
       "invoice|coin|savings|trophy|premium|gift|percent|data_|pie|trend|stock|sales|handshake|office"},
      {2, "Dokumente & Daten",
       "document|folder|file|note|book|clipboard|table|archive|print|scan|copy|text|pdf|form|library|bookmark|"
       "certificate|tag|label|list|grid|column|row"},
      {3, "Personen & Kontakte",
       "person|people|contact|guest|group|team|user|badge|accessibility|hand|emoji|face|heart|star"},
      {4, "Kommunikation",
       "mail|chat|call|phone|comment|send|share|megaphone|video|mic|broadcast|inbox|message|alert|bell|notification|"
       "reply|forward"},
      {5, "Lager & Logistik",
       "box|cube|vehicle|truck|ship|warehouse|package|barcode|scale|inventory|factory|wrench|toolbox|map|location|pin|"
       "globe|earth|flag|home|city"},
      {6, "Zeit & Kalender",
       "calendar|clock|time|timer|history|alarm|hourglass|stopwatch|week|day|schedule|snooze"},
      {7, "Werkzeuge & System",
       "settings|options|tools|gear|filter|search|zoom|lock|key|shield|delete|edit|save|cloud|database|server|"
       "developer|bug|code|window|desktop|laptop|tablet|print|power|plug|wifi|bluetooth|usb|battery|checkmark|dismiss|"
       "add|subtract|question|info|warning|error|sync|refresh|link|attach|pin|copy|cut|paste|clipboard"},
      {8, "Pfeile & Navigation",
       "arrow|chevron|navigation|next|previous|caret|direction|expand|collapse|undo|redo|align|rotate|flip|swap"},
      {9, "Medien & Gestaltung",
       "image|camera|play|pause|music|video|speaker|picture|photo|color|paint|design|brush|pen|highlight|font|emoji|"
       "shape|circle|square|rectangle|triangle|line"},
      {10, "Sonstige", ""},
  };
  return gruppen;
}

namespace {

// The keywords of groups 1 to 9, split once.
const QVector<QStringList> &GlyphAuswahlSchlagworte()
{
  // Groups 0 and 10 have no keywords and yield empty lists, but they keep their slots so that
  // at(g) matches group g. Keywords must be lower case, because they are searched case-sensitively
  // in a lowered name.
  static const QVector<QStringList> worte = [] {
    QVector<QStringList> erg;
    for (const TGlyphGruppe &g : GlyphGruppen())
      erg.append(QString::fromUtf8(g.Schlagworte).split(QLatin1Char('|'), Qt::SkipEmptyParts));
    return erg;
  }();
  return worte;
}

// The store's names sorted without regard to case, each once.
QStringList GlyphAuswahlNamen()
{
  QStringList namen = kivRibbon::AvailableGlyphNames();
  // The sort puts spellings that differ only in case next to each other, which the comparison with
  // the last kept name below relies on. Being stable, it lets the spelling the store lists first
  // survive.
  std::stable_sort(namen.begin(), namen.end(),
                   [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
  QStringList erg;
  erg.reserve(namen.size());
  for (const QString &n : namen)
    if (erg.isEmpty() || erg.constLast().compare(n, Qt::CaseInsensitive) != 0)
      erg.append(n);
  return erg;
}

constexpr int kGlyphKachelBreite = 92;
constexpr int kGlyphKachelHoehe = 64;
constexpr int kGlyphKachelRaster = 4;

// Paints one tile: a framed rectangle, filled in the selection colour for the chosen name, the
// glyph on top and its name below. Only the tiles in view are painted, so opening the picker
// renders a few dozen glyphs rather than 600.
class TGlyphAuswahlKachelDelegat : public QStyledItemDelegate {
public:
  // The dialog pointer is borrowed and read at paint time, so a new choice needs a repaint but no
  // change to the model.
  TGlyphAuswahlKachelDelegat(const TfrmGlyphAuswahl *ADialog, QObject *AOwner)
      : QStyledItemDelegate(AOwner), FDialog(ADialog) {}

  QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
  {
    return {kGlyphKachelBreite, kGlyphKachelHoehe};
  }

  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
  {
    const TKivERPThemePalette pal = ERPThemePalette();
    const QString name = AIndex.data(Qt::UserRole).toString();
    // The tile keeps its fixed size at the top left of the cell. The grid cell is 4 pixels larger
    // each way, 96 by 68, and that difference forms the gap between tiles.
    const QRect r(AOption.rect.topLeft(), QSize(kGlyphKachelBreite, kGlyphKachelHoehe));
    const bool gewaehlt = !FDialog->Auswahl().isEmpty() && name.compare(FDialog->Auswahl(), Qt::CaseInsensitive) == 0;
    APainter->save();
    APainter->setPen(QColor::fromRgba(pal.Linie));
    APainter->setBrush(QColor::fromRgba(gewaehlt ? pal.Auswahl : pal.Inhalt));
    // One pixel less each way, because a one-pixel outline is drawn just beyond the right and
    // bottom edge of the given rectangle.
    APainter->drawRect(r.adjusted(0, 0, -1, -1));
    const qreal skala = APainter->device() ? APainter->device()->devicePixelRatioF() : 1.0;
    // The glyph is rendered in device pixels and drawn back into a 34 by 34 logical square, which
    // keeps it sharp on scaled screens: at a ratio of 1.5 the bitmap has 51 pixels a side. The
    // offset of 29 centres it, (92 - 34) / 2.
    const int seite = std::max(1, static_cast<int>(34 * skala));
    // A null result leaves the tile without a picture; its frame and name still appear.
    if (const QImage *bild = kivRibbon::GlyphBitmapSized(
            name, {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")}, seite, seite, pal.Text, pal.Text))
      APainter->drawImage(QRectF(r.left() + 29, r.top() + 5, 34, 34), *bild);
    QFont f = APainter->font();
    f.setPointSizeF(10 * 0.75);
    f.setPixelSize(10);
    APainter->setFont(f);
    APainter->setPen(QColor::fromRgba(pal.Text));
    // The text starts right below the glyph, 5 + 34 = 39, and is 88 wide, so longer names are
    // elided.
    const QRect text(r.left() + 2, r.top() + 39, kGlyphKachelBreite - 4, kGlyphKachelHoehe - 41);
    APainter->drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                       APainter->fontMetrics().elidedText(name, Qt::ElideRight, text.width()));
    APainter->restore();
  }

private:
  const TfrmGlyphAuswahl *FDialog;
};

// Sets FLaden for one scope, also when something raises.
class TGlyphAuswahlLaden {
public:
  // The previous value is remembered rather than assumed false, so scopes can nest: SektionWaehlen
  // opens one inside that of SektionenBearbeiten, and leaving the inner one must not switch the
  // handlers back on.
  explicit TGlyphAuswahlLaden(bool &AFlag) : FFlag(AFlag), FAlt(AFlag) { FFlag = true; }
  ~TGlyphAuswahlLaden() { FFlag = FAlt; }
  TGlyphAuswahlLaden(const TGlyphAuswahlLaden &) = delete;
  TGlyphAuswahlLaden &operator=(const TGlyphAuswahlLaden &) = delete;

private:
  bool &FFlag;
  bool FAlt;
};

// Plain text format keeps Qt from interpreting a caption as rich text, which matters for the label
// that mentions <svg ...>.
QLabel *GlyphAuswahlLabel(QWidget *AParent, const QString &AText)
{
  auto *l = new QLabel(AParent);
  l->setTextFormat(Qt::PlainText);
  l->setText(AText);
  return l;
}

}  // namespace

namespace {

// Where a keyword occurs in a name: its start and length.
struct TGlyphAuswahlFund {
  qsizetype Pos;
  qsizetype Laenge;
};

// Works in two passes: the first collects every keyword occurrence of all groups, the second
// returns the first group that has an occurrence standing on its own. All of them must be known
// before any is judged, since the longer word may belong to a later group. For "arrow_left", "row"
// of group 2 is dropped because "arrow" of group 8 covers it, giving 8. When several groups match,
// the lowest number wins: "print" is in 2 and 7 and yields 2.
int GlyphAuswahlGruppeErmitteln(const QString &AName)
{
  const QString name = AName.toLower();
  const QVector<QStringList> &worte = GlyphAuswahlSchlagworte();
  QVector<TGlyphAuswahlFund> funde;
  for (int g = 1; g <= 9; ++g)
    for (const QString &w : worte.at(g))
      for (qsizetype p = name.indexOf(w); p >= 0; p = name.indexOf(w, p + 1))
        funde.append({p, w.size()});
  // A keyword inside an occurrence of a longer keyword is part of that word, not a word of its
  // own: "row" in "arrow_left" must not make every arrow a document glyph.
  const auto eigenstaendig = [&funde](qsizetype APos, qsizetype ALaenge) {
    // Strictly longer, so an occurrence does not rule out itself or the same keyword listed in
    // another group. Words that merely overlap, with neither containing the other, both count.
    for (const TGlyphAuswahlFund &f : funde)
      if (f.Laenge > ALaenge && f.Pos <= APos && APos + ALaenge <= f.Pos + f.Laenge)
        return false;
    return true;
  };
  for (int g = 1; g <= 9; ++g)
    for (const QString &w : worte.at(g))
      for (qsizetype p = name.indexOf(w); p >= 0; p = name.indexOf(w, p + 1))
        if (eigenstaendig(p, w.size()))
          return g;
  // No keyword stood on its own, so the name goes to the last group, which has no keywords.
  return 10;
}

}  // namespace

int GlyphGruppeVon(const QString &AName)
{
  // The store's names do not change while the program runs; each is grouped once.
  static QHash<QString, int> bekannt;
  const auto it = bekannt.constFind(AName);
  if (it != bekannt.cend())
    return *it;
  const int g = GlyphAuswahlGruppeErmitteln(AName);
  // Bounds the cache. Beyond this size new names are still grouped correctly, but computed again
  // on each call.
  if (bekannt.size() < 20000)
    bekannt.insert(AName, g);
  return g;
}

// Builds the widgets for both modes; the section selector and the button for the default glyph
// exist only in section mode, so FBereiche stays null otherwise and its users test for that.
// FLaden is held throughout, hence no tiles are filled here: the entry points call Fuellen once
// their start values are set.
TfrmGlyphAuswahl::TfrmGlyphAuswahl(const QStringList &ASektionen, QWidget *AParent) : QDialog(AParent), FSektionen(ASektionen)
{
  TGlyphAuswahlLaden laden(FLaden);
  setObjectName(QStringLiteral("frmGlyphAuswahl"));
  setWindowTitle(Sektionsmodus() ? ERPText("Glyphe der Bereiche") : ERPText("Glyph auswählen"));
  resize(1000, 660);
  DialogFormVorbereiten(this);
  FAlleNamen = GlyphAuswahlNamen();
  // FGruppeJeName runs parallel to FAlleNamen, index by index; Fuellen depends on both keeping the
  // same order and length.
  FGruppeJeName.reserve(FAlleNamen.size());
  for (const QString &n : FAlleNamen)
    FGruppeJeName.append(GlyphGruppeVon(n));

  const TKivERPThemePalette pal = ERPThemePalette();
  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *abbrechen = DialogKnopf(leiste, ERPText("Abbrechen"), mrCancel, 110, false);
  abbrechen->setObjectName(QStringLiteral("btnAbbrechen"));
  abbrechen->SetCancel(true);
  // The click goes through OKClick, which builds FErgebnis before it closes the dialog with mrOk.
  // Closing with mrOk by another route would hand out an empty result.
  TERPDialogKnopf *ok = DialogKnopf(leiste, ERPText("OK"), 0, 110, false, [this](QObject *) { OKClick(); });
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  if (Sektionsmodus()) {
    TERPDialogKnopf *standard =
        DialogKnopf(leiste, ERPText("Standard-Glyph"), 0, 130, true, [this](QObject *) { StandardClick(); });
    standard->setObjectName(QStringLiteral("btnStandard"));

    auto *kopf = new QWidget(this);
    kopf->setObjectName(QStringLiteral("pnlBereich"));
    kopf->resize(width(), 30);
    SetAlign(kopf, TAlignLayout::Top, QMarginsF(16, 16, 16, 0));
    QLabel *l = GlyphAuswahlLabel(kopf, ERPText("Bereich der Maske"));
    l->resize(150, 30);
    SetAlign(l, TAlignLayout::Left);
    FBereiche = new QComboBox(kopf);
    FBereiche->setObjectName(QStringLiteral("cbBereiche"));
    FBereiche->resize(320, 30);
    SetAlign(FBereiche, TAlignLayout::Left);
    // The section name is stored as item data as well as text, because BereicheBeschriften later
    // appends a bullet to the text. AktuelleSektion reads the data.
    for (const QString &s : FSektionen)
      FBereiche->addItem(s, s);
    connect(FBereiche, &QComboBox::currentIndexChanged, this, [this] {
      if (!FLaden)
        SektionLaden();
    });
  }

  auto *haupt = new QWidget(this);
  haupt->setObjectName(QStringLiteral("pnlHaupt"));
  SetAlign(haupt, TAlignLayout::Client, QMarginsF(16, 10, 16, 6));

  auto *links = new QWidget(haupt);
  links->resize(200, 100);
  SetAlign(links, TAlignLayout::Left);
  QLabel *lblGruppe = GlyphAuswahlLabel(links, ERPText("Gruppe"));
  lblGruppe->resize(200, 22);
  SetAlign(lblGruppe, TAlignLayout::Top);
  FGruppen = new QListWidget(links);
  FGruppen->setObjectName(QStringLiteral("lstGruppen"));
  for (const TGlyphGruppe &g : GlyphGruppen()) {
    auto *item = new QListWidgetItem(ERPUebersetze(QString::fromUtf8(g.Name)), FGruppen);
    item->setSizeHint(QSize(0, 26));
  }
  SetAlign(FGruppen, TAlignLayout::Client, QMarginsF(0, 4, 0, 0));
  connect(FGruppen, &QListWidget::currentRowChanged, this, [this] {
    if (!FLaden)
      Fuellen();
  });

  auto *rechts = new QWidget(haupt);
  rechts->resize(150, 100);
  SetAlign(rechts, TAlignLayout::Right, QMarginsF(8, 0, 0, 0));
  FVorschau = new kivRibbon::TKivSvgImage(rechts);
  FVorschau->setObjectName(QStringLiteral("imgVorschau"));
  FVorschau->SetFixedColor(pal.Text);
  FVorschau->resize(96, 96);
  // Side margins of 27 centre the 96 pixel preview in the 150 pixel column: 27 + 96 + 27.
  SetAlign(FVorschau, TAlignLayout::Top, QMarginsF(27, 40, 27, 8));
  FVorschauName = GlyphAuswahlLabel(rechts, QString());
  FVorschauName->setObjectName(QStringLiteral("lblVorschauName"));
  FVorschauName->setWordWrap(true);
  FVorschauName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  FVorschauName->resize(150, 60);
  SetAlign(FVorschauName, TAlignLayout::Top);

  FTabs = new QTabWidget(haupt);
  FTabs->setObjectName(QStringLiteral("tabGlyph"));
  SetAlign(FTabs, TAlignLayout::Client, QMarginsF(10, 0, 0, 0));
  FTabLib = new QWidget;
  FTabLib->setObjectName(QStringLiteral("tabLib"));
  FTabSvg = new QWidget;
  FTabSvg->setObjectName(QStringLiteral("tabSvg"));
  FTabs->addTab(FTabLib, ERPText("Glyph-Library"));
  FTabs->addTab(FTabSvg, ERPText("Eigener SVG-Code"));

  auto *suche = new QWidget(FTabLib);
  suche->resize(400, 30);
  SetAlign(suche, TAlignLayout::Top, QMarginsF(0, 8, 0, 0));
  QLabel *lblSuchen = GlyphAuswahlLabel(suche, ERPText("Suchen"));
  lblSuchen->resize(56, 30);
  SetAlign(lblSuchen, TAlignLayout::Left);
  FTreffer = GlyphAuswahlLabel(suche, QString());
  FTreffer->setObjectName(QStringLiteral("lblTreffer"));
  FTreffer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FTreffer->resize(170, 30);
  SetAlign(FTreffer, TAlignLayout::Right, QMarginsF(8, 0, 0, 0));
  FFilter = new QLineEdit(suche);
  FFilter->setObjectName(QStringLiteral("edFilter"));
  FFilter->setPlaceholderText(ERPText("Glyphname, z.B. calendar, person, money ..."));
  SetAlign(FFilter, TAlignLayout::Client);
  connect(FFilter, &QLineEdit::textChanged, this, [this] {
    if (!FLaden)
      Fuellen();
  });

  FKachelModell = new QStandardItemModel(this);
  FKacheln = new QListView(FTabLib);
  FKacheln->setObjectName(QStringLiteral("lvKacheln"));
  FKacheln->setViewMode(QListView::IconMode);
  FKacheln->setMovement(QListView::Static);
  FKacheln->setResizeMode(QListView::Adjust);
  FKacheln->setUniformItemSizes(true);
  FKacheln->setGridSize(QSize(kGlyphKachelBreite + kGlyphKachelRaster, kGlyphKachelHoehe + kGlyphKachelRaster));
  // The view's own selection is off; the delegate highlights the tile that matches FAuswahl. This
  // lets the choice survive filtering, which rebuilds the model.
  FKacheln->setSelectionMode(QAbstractItemView::NoSelection);
  FKacheln->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FKacheln->setMouseTracking(true);
  FKacheln->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FKacheln->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FKacheln->setItemDelegate(new TGlyphAuswahlKachelDelegat(this, FKacheln));
  FKacheln->setModel(FKachelModell);
  SetAlign(FKacheln, TAlignLayout::Client, QMarginsF(0, 6, 0, 0));
  connect(FKacheln, &QListView::clicked, this,
          [this](const QModelIndex &AIndex) { KachelClick(AIndex.data(Qt::UserRole).toString()); });
  connect(FKacheln, &QListView::doubleClicked, this,
          [this](const QModelIndex &AIndex) { KachelDoppelklick(AIndex.data(Qt::UserRole).toString()); });

  QLabel *lblSvg = GlyphAuswahlLabel(FTabSvg, ERPText("SVG-Quelltext (beginnt mit <svg ...>), ersetzt das Library-Glyph:"));
  lblSvg->resize(400, 22);
  SetAlign(lblSvg, TAlignLayout::Top, QMarginsF(0, 8, 0, 0));
  FMemo = new QPlainTextEdit(FTabSvg);
  FMemo->setObjectName(QStringLiteral("memSvg"));
  FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  SetAlign(FMemo, TAlignLayout::Client, QMarginsF(0, 4, 0, 0));
  connect(FMemo, &QPlainTextEdit::textChanged, this, [this] { MemoGeaendert(); });

  // Still under FLaden, so this only selects "Alle" and does not trigger Fuellen.
  FGruppen->setCurrentRow(0);
}

TfrmGlyphAuswahl::~TfrmGlyphAuswahl() = default;

// Empty when there is no section selector or nothing is selected in it; WertSetzen then leaves the
// map untouched.
QString TfrmGlyphAuswahl::AktuelleSektion() const
{
  if (!FBereiche || FBereiche->currentIndex() < 0)
    return {};
  return FBereiche->currentData().toString();
}

// Rebuilds the tiles from the group and the search text, which must both match. Row 0, or no
// current row, means no group restriction, and an empty search matches every name.
void TfrmGlyphAuswahl::Fuellen()
{
  const int g = FGruppen->currentRow() < 0 ? 0 : FGruppen->currentRow();
  const QString s = FFilter->text().trimmed().toLower();
  int anzahl = 0;
  QList<QStandardItem *> kacheln;
  for (int i = 0; i < FAlleNamen.size(); ++i) {
    const QString &name = FAlleNamen.at(i);
    if (g >= 1 && FGruppeJeName.at(i) != g)
      continue;
    if (!s.isEmpty() && !name.contains(s, Qt::CaseInsensitive))
      continue;
    ++anzahl;
    // Goes on counting past the limit without creating items, so the label can report the full
    // number of matches beside the number shown.
    if (anzahl > MaxKacheln)
      continue;
    auto *item = new QStandardItem(name);
    item->setData(name, Qt::UserRole);
    item->setToolTip(name);
    item->setEditable(false);
    kacheln.append(item);
  }
  FKachelModell->clear();
  if (!kacheln.isEmpty()) {
    // One insertion keeps the view from laying out again per tile.
    auto *wurzel = FKachelModell->invisibleRootItem();
    // The model takes ownership of the items here, and the clear() above has already deleted those
    // of the previous filling.
    wurzel->insertRows(0, kacheln);
  }
  FTreffer->setText(anzahl <= MaxKacheln ? ERPTextFmt("%d Treffer", {anzahl})
                                         : ERPTextFmt("%d Treffer (erste %d)", {anzahl, MaxKacheln}));
  FKacheln->scrollToTop();
}

QStringList TfrmGlyphAuswahl::KachelNamen() const
{
  QStringList erg;
  erg.reserve(FKachelModell->rowCount());
  for (int r = 0; r < FKachelModell->rowCount(); ++r)
    erg.append(FKachelModell->item(r)->data(Qt::UserRole).toString());
  return erg;
}

// Returns the tile's own spelling, which may differ in case from FAuswahl. Empty if nothing is
// chosen or if the chosen name is filtered out or beyond the tile limit.
QString TfrmGlyphAuswahl::HervorgehobeneKachel() const
{
  if (FAuswahl.isEmpty())
    return {};
  for (int r = 0; r < FKachelModell->rowCount(); ++r) {
    const QString n = FKachelModell->item(r)->data(Qt::UserRole).toString();
    if (n.compare(FAuswahl, Qt::CaseInsensitive) == 0)
      return n;
  }
  return {};
}

void TfrmGlyphAuswahl::MarkierungAktualisieren() { FKacheln->viewport()->update(); }

// A library choice replaces SVG source. The memo has to be emptied, because VorschauZeigen and
// OKClick prefer its text over FAuswahl when it begins with "<". Doing so under FLaden keeps
// MemoGeaendert from writing the value a second time.
void TfrmGlyphAuswahl::KachelClick(const QString &AName)
{
  FAuswahl = AName;
  {
    TGlyphAuswahlLaden laden(FLaden);
    FMemo->clear();
  }
  WertSetzen(AName);
  MarkierungAktualisieren();
  VorschauZeigen();
}

void TfrmGlyphAuswahl::KachelDoppelklick(const QString &AName)
{
  KachelClick(AName);
  // In section mode the dialog stays open, so that glyphs for further sections can be set before
  // OK.
  if (!Sektionsmodus())
    OKClick();
}

// Text beginning with "<" becomes the section's value, and an emptied memo falls back to the
// library name in FAuswahl. Any other text leaves the stored value as it was, and the preview then
// shows FAuswahl.
void TfrmGlyphAuswahl::MemoGeaendert()
{
  if (FLaden)
    return;
  const QString t = FMemo->toPlainText().trimmed();
  if (t.startsWith(QLatin1Char('<')))
    WertSetzen(t);
  else if (t.isEmpty())
    WertSetzen(FAuswahl);
  VorschauZeigen();
}

// Stores the value for the current section, and does nothing in single mode, where OKClick reads
// the memo and FAuswahl directly. A blank value removes the entry instead of storing an empty one,
// so a section without an entry is one that uses its default glyph.
void TfrmGlyphAuswahl::WertSetzen(const QString &AWert)
{
  if (!Sektionsmodus())
    return;
  const QString sektion = AktuelleSektion();
  if (sektion.isEmpty())
    return;
  const QString v = AWert.trimmed();
  if (!v.isEmpty())
    FMap.insert(sektion, v);
  else
    FMap.remove(sektion);
  BereicheBeschriften();
}

void TfrmGlyphAuswahl::BereicheBeschriften()
{
  if (!FBereiche)
    return;
  // Only item texts change, not the current index, so this does not set off SektionLaden.
  for (int i = 0; i < FBereiche->count(); ++i) {
    const QString s = FBereiche->itemData(i).toString();
    FBereiche->setItemText(i, FMap.contains(s) ? s + QStringLiteral("  \u2022") : s);
  }
}

void TfrmGlyphAuswahl::StandardClick()
{
  // FAuswahl is cleared too, not just the map entry; otherwise typing in the memo and emptying it
  // again would bring the old name back.
  FAuswahl.clear();
  {
    TGlyphAuswahlLaden laden(FLaden);
    FMemo->clear();
  }
  WertSetzen(QString());
  MarkierungAktualisieren();
  VorschauZeigen();
}

// Moves the current section's map value into the controls, the reverse of WertSetzen. The first
// character decides: "<" means SVG source and the memo tab, anything else a library name. A
// section without an entry gives an empty name and thus the default caption. FLaden stops the memo
// change from being written back.
void TfrmGlyphAuswahl::SektionLaden()
{
  TGlyphAuswahlLaden laden(FLaden);
  const QString v = FMap.value(AktuelleSektion());
  if (v.trimmed().startsWith(QLatin1Char('<'))) {
    FAuswahl.clear();
    FMemo->setPlainText(v);
    FTabs->setCurrentWidget(FTabSvg);
  } else {
    FAuswahl = v;
    FMemo->clear();
    FTabs->setCurrentWidget(FTabLib);
  }
  MarkierungAktualisieren();
  VorschauZeigen();
}

void TfrmGlyphAuswahl::VorschauZeigen()
{
  const QString t = FMemo->toPlainText().trimmed();
  QString caption;
  if (t.startsWith(QLatin1Char('<'))) {
    // The source not in use is cleared first in either branch, so the preview image is not left
    // holding both a glyph name and SVG text.
    FVorschau->SetGlyph(QString());
    FVorschau->SetSvgText(t);
    caption = ERPText("eigener SVG-Code");
  } else {
    FVorschau->SetSvgText(QString());
    FVorschau->SetGlyph(FAuswahl);
    caption = FAuswahl.isEmpty() ? ERPText("(Standard-Glyph)") : FAuswahl;
  }
  if (Sektionsmodus())
    caption = AktuelleSektion() + QLatin1Char('\n') + caption;
  FVorschauName->setText(caption);
}

// Single mode returns the memo text if it begins with "<", otherwise FAuswahl, which may be empty.
// Section mode returns FMap as a JSON object from section to value. An empty map gives an empty
// string rather than "{}"; callers tell that from a cancel by the returned bool.
void TfrmGlyphAuswahl::OKClick()
{
  if (!Sektionsmodus()) {
    const QString t = FMemo->toPlainText().trimmed();
    FErgebnis = t.startsWith(QLatin1Char('<')) ? t : FAuswahl;
  } else if (FMap.isEmpty()) {
    FErgebnis.clear();
  } else {
    TJson obj = TJson::object();
    for (auto it = FMap.cbegin(); it != FMap.cend(); ++it)
      obj[QStringToUtf8(it.key())] = QStringToUtf8(it.value());
    FErgebnis = QString::fromStdString(JsonToAscii(obj));
  }
  done(mrOk);
}

void TfrmGlyphAuswahl::MapLesen(const QString &AMapJson)
{
  FMap.clear();
  if (AMapJson.trimmed().isEmpty())
    return;
  // Unreadable or too deep text, or anything but an object, leaves the map empty.
  const std::optional<TJson> wert = JsonTryParse(AMapJson);
  if (!wert || !wert->is_object())
    return;
  for (auto it = wert->begin(); it != wert->end(); ++it)
    FMap.insert(Utf8ToQString(it.key()), JsonValueText(it.value()));
}

// Section names are compared without regard to case; if none matches, the first section is
// selected. The handler is silenced, so the caller has to run SektionLaden afterwards.
void TfrmGlyphAuswahl::SektionWaehlen(const QString &AVorauswahl)
{
  if (!FBereiche)
    return;
  TGlyphAuswahlLaden laden(FLaden);
  BereicheBeschriften();
  int index = 0;
  for (int i = 0; i < FSektionen.size(); ++i)
    if (FSektionen.at(i).compare(AVorauswahl, Qt::CaseInsensitive) == 0)
      index = i;
  // The index from FSektionen is valid here because the constructor added the items in the same
  // order.
  FBereiche->setCurrentIndex(index);
}

// AErgebnis is cleared before AAktuell is read, so the two must not refer to the same string.
// After a cancel AErgebnis is empty.
bool TfrmGlyphAuswahl::Auswaehlen(const QString &AAktuell, QString &AErgebnis, QWidget *AParent)
{
  AErgebnis.clear();
  std::unique_ptr<TfrmGlyphAuswahl> dlg(new TfrmGlyphAuswahl({}, AParent));
  {
    TGlyphAuswahlLaden laden(dlg->FLaden);
    // Leading whitespace is dropped only for the test; the memo receives the text unchanged.
    const QString links = QString(AAktuell).remove(QRegularExpression(QStringLiteral("^\\s+")));
    if (links.startsWith(QLatin1Char('<'))) {
      dlg->FMemo->setPlainText(AAktuell);
      dlg->FTabs->setCurrentWidget(dlg->FTabSvg);
    } else {
      dlg->FAuswahl = AAktuell;
      // The current name doubles as the search text, so the dialog opens on it and its relatives:
      // "calendar" lists every name containing that word.
      dlg->FFilter->setText(AAktuell);
    }
    // Both calls are needed because FLaden kept the filter and memo handlers from running.
    dlg->Fuellen();
    dlg->VorschauZeigen();
  }
  bool ok;
  if (GlyphAuswahlAntwort) {
    ok = GlyphAuswahlAntwort(dlg.get());
    // The OK button was not pressed on this path, so FErgebnis has to be built here.
    if (ok)
      dlg->OKClick();
  } else {
    ok = dlg->exec() == mrOk;
  }
  if (ok)
    AErgebnis = dlg->FErgebnis;
  return ok;
}

bool TfrmGlyphAuswahl::SektionenBearbeiten(const QStringList &ASektionen, const QString &AMapJson,
                                           const QString &AVorauswahl, QString &AErgebnisJson, QWidget *AParent)
{
  // Set first, so that a cancel or an empty section list leaves the caller with the original map.
  AErgebnisJson = AMapJson;
  if (ASektionen.isEmpty())
    return false;
  std::unique_ptr<TfrmGlyphAuswahl> dlg(new TfrmGlyphAuswahl(ASektionen, AParent));
  {
    TGlyphAuswahlLaden laden(dlg->FLaden);
    dlg->MapLesen(AMapJson);
    dlg->SektionWaehlen(AVorauswahl);
    dlg->Fuellen();
  }
  // Must follow SektionWaehlen and MapLesen, since it looks up the selected section in the loaded
  // map.
  dlg->SektionLaden();
  bool ok;
  if (GlyphAuswahlAntwort) {
    ok = GlyphAuswahlAntwort(dlg.get());
    if (ok)
      dlg->OKClick();
  } else {
    ok = dlg->exec() == mrOk;
  }
  if (ok)
    AErgebnisJson = dlg->FErgebnis;
  return ok;
}

bool GlyphAuswaehlen(QWidget *AParent, QString &AGlyph)
{
  // A separate string is needed, as Auswaehlen clears its result before reading the current value.
  // It also leaves AGlyph unchanged on cancel, while accepting the default glyph sets it to empty
  // and returns true.
  QString erg;
  if (!TfrmGlyphAuswahl::Auswaehlen(AGlyph, erg, AParent))
    return false;
  AGlyph = erg;
  return true;
}
