/*
 * Shows an ordered list of linked records as grid rows under a toolbar and turns clicks into
 * events for the owner. SetSpalten and SetEintraege bring the data in, and ZellenFuellen writes it
 * to the grid. The row number from Zeile then serves directly as the index into FEintraege, so the
 * grid must keep the order of that list. Adding and removing merely raise events, and the list
 * changes when the owner calls SetEintraege, whereas Verschieben reorders it here before
 * reporting. FSperre mutes the selection handler during rebuilds, so code that changes the grid
 * has to refresh the buttons itself.
 */
#include "controls/kivERP.Verknuepfungen.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Grid.h"
#include "platform/gui/ClassRegistry.h"

TKivERPVerknuepfungen::TKivERPVerknuepfungen(QWidget *AOwner) : QWidget(AOwner)
{
  resize(700, 260);
  auto *spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(0);
  QHBoxLayout *leiste = nullptr;
  FLeiste = ERPKnopfLeiste(this, leiste);
  FBtnHinzu = ERPLeistenKnopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Hinzufügen...")), 110,
                           ERPUebersetze(QStringLiteral("Datensatz suchen und verknüpfen")));
  FBtnWeg = ERPLeistenKnopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Entfernen")), 90,
                         ERPUebersetze(QStringLiteral("Verknüpfung lösen (der Datensatz bleibt erhalten)")));
  FBtnHoch = ERPLeistenKnopf(FLeiste, leiste, QStringLiteral("▲"), 30, ERPUebersetze(QStringLiteral("Nach oben")));
  FBtnRunter = ERPLeistenKnopf(FLeiste, leiste, QStringLiteral("▼"), 30, ERPUebersetze(QStringLiteral("Nach unten")));
  FBtnOeffnen = ERPLeistenKnopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Öffnen")), 80,
                             ERPUebersetze(QStringLiteral("Verknüpften Datensatz öffnen (auch Doppelklick)")));
  leiste->addSpacing(8);
  FHinweis = new QLabel(FLeiste);
  FHinweis->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FHinweis->setStyleSheet(
      QStringLiteral("color: %1;").arg(QColor::fromRgba(ERPThemePalette().TextGedaempft).name(QColor::HexArgb)));
  leiste->addWidget(FHinweis, 1);
  spalte->addWidget(FLeiste);
  spalte->addSpacing(2);

  FGrid = new TKivERPGrid(this);
  // The selection stays visible while another control has the focus.
  QPalette pal = FGrid->palette();
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
  FGrid->setPalette(pal);
  spalte->addWidget(FGrid, 1);

  // The buttons call the public actions, which repeat the checks for editing and row, so a call
  // from code is held to the same rules as a click.
  QObject::connect(FBtnHinzu, &QPushButton::clicked, this, [this] { Hinzufuegen(); });
  QObject::connect(FBtnWeg, &QPushButton::clicked, this, [this] { Entfernen(); });
  QObject::connect(FBtnHoch, &QPushButton::clicked, this, [this] { Verschieben(-1); });
  QObject::connect(FBtnRunter, &QPushButton::clicked, this, [this] { Verschieben(1); });
  QObject::connect(FBtnOeffnen, &QPushButton::clicked, this, [this] { Oeffnen(); });
  QObject::connect(FGrid, &QAbstractItemView::doubleClicked, this, [this] { Oeffnen(); });
  // This listens to the selection model the grid has now; a later setModel on the grid would bring
  // a new one and silence the handler.
  QObject::connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
    if (FSperre > 0)
      return;
    KnoepfeAktualisieren();
    if (OnGewaehlt)
      OnGewaehlt(this);
  });
  KnoepfeAktualisieren();
}

int TKivERPVerknuepfungen::Zeile() const { return FGrid->ERPAktuelleZeile(); }

QString TKivERPVerknuepfungen::SpaltenTag(int AIndex) const
{
  return AIndex >= 0 && AIndex < FTags.size() ? FTags.at(AIndex) : QString();
}

// Captions and widths may be shorter than the column list: a missing caption falls back to the
// key, a missing width or one below 1 to 120 for the first column and 180 for the others. Three
// columns with widths {0, 200} become 120, 200 and 180 wide.
void TKivERPVerknuepfungen::SetSpalten(const QStringList &ASpalten, const QStringList &ACaptions,
                                        const std::vector<int> &ABreiten)
{
  FSpalten = ASpalten;
  FCaptions = ACaptions;
  FBreiten = ABreiten;
  ++FSperre;
  FGrid->SpaltenLeeren();
  FTags.clear();
  for (int i = 0; i < FSpalten.size(); ++i) {
    const QString header = i < FCaptions.size() ? FCaptions.at(i) : FSpalten.at(i);
    FGrid->StilSpalteHinzufuegen(header);
    const int breite = i < int(FBreiten.size()) && FBreiten[i] >= 1 ? FBreiten[i] : (i == 0 ? 120 : 180);
    FGrid->setColumnWidth(i, breite);
    FTags << FSpalten.at(i).toLower();
  }
  --FSperre;
  ZellenFuellen();
}

// Brings each row to the column count: with three columns, an entry of two cells gets an empty
// third, and surplus cells are left out. The old row is selected again by number, not by record,
// so callers that change the order must correct it with ZeileWaehlen.
void TKivERPVerknuepfungen::ZellenFuellen()
{
  ++FSperre;
  const int alt = Zeile();
  std::vector<QStringList> zeilen;
  zeilen.reserve(FEintraege.size());
  for (const TKivERPVerknuepfung &e : FEintraege) {
    QStringList z;
    for (int c = 0; c < FSpalten.size(); ++c)
      z << (c < e.Zellen.size() ? e.Zellen.at(c) : QString());
    zeilen.push_back(z);
  }
  FGrid->SetZeilen(std::move(zeilen));
  // After the list has shrunk, the old number may lie past its end.
  if (alt >= 0 && alt < int(FEintraege.size()))
    FGrid->selectRow(alt);
  --FSperre;
  KnoepfeAktualisieren();
}

// A row outside the grid, such as -1, means no selection. OnGewaehlt stays silent and the buttons
// are left as they are, so the caller runs KnoepfeAktualisieren afterwards.
void TKivERPVerknuepfungen::ZeileWaehlen(int AZeile)
{
  ++FSperre;
  if (AZeile >= 0 && AZeile < FGrid->ZeilenAnzahl()) {
    FGrid->selectRow(AZeile);
    FGrid->scrollTo(FGrid->model()->index(AZeile, 0));
  } else {
    FGrid->clearSelection();
    // clearSelection leaves the current index in place, so it is reset separately.
    FGrid->setCurrentIndex(QModelIndex());
  }
  --FSperre;
}

// The selection follows the LinkId, not the row: with "b" selected in a, b, c, the new list b, c
// selects row 0. If the id is gone or empty, nothing stays selected, and the owner is not told
// through OnGewaehlt.
void TKivERPVerknuepfungen::SetEintraege(const TKivERPVerknuepfungListe &AEintraege)
{
  // The id has to be read before FEintraege is replaced, because the row number refers to the old
  // list.
  QString alteId;
  if (GueltigeZeile())
    alteId = FEintraege[Zeile()].LinkId;
  FEintraege = AEintraege;
  ZellenFuellen();
  int neu = -1;
  for (int i = 0; i < int(FEintraege.size()) && !alteId.isEmpty(); ++i)
    if (FEintraege[i].LinkId.compare(alteId, Qt::CaseInsensitive) == 0) {
      neu = i;
      break;
    }
  // Needed for -1 too, since ZellenFuellen may have selected whatever entry now stands at the old
  // number.
  ZeileWaehlen(neu);
  KnoepfeAktualisieren();
}

bool TKivERPVerknuepfungen::Gewaehlt(TKivERPVerknuepfung &AEintrag) const
{
  if (!GueltigeZeile()) {
    AEintrag = TKivERPVerknuepfung();
    return false;
  }
  AEintrag = FEintraege[Zeile()];
  return true;
}

void TKivERPVerknuepfungen::SetBearbeitbar(bool AValue)
{
  FBearbeitbar = AValue;
  KnoepfeAktualisieren();
}

QString TKivERPVerknuepfungen::Hinweis() const { return FHinweis->text(); }
void TKivERPVerknuepfungen::SetHinweis(const QString &AValue) { FHinweis->setText(AValue); }

void TKivERPVerknuepfungen::KnoepfeAktualisieren()
{
  const bool gueltig = GueltigeZeile();
  const bool aenderbar = FBearbeitbar && gueltig;
  FBtnHinzu->setEnabled(FBearbeitbar);
  FBtnWeg->setEnabled(aenderbar);
  FBtnHoch->setEnabled(aenderbar && Zeile() > 0);
  FBtnRunter->setEnabled(aenderbar && Zeile() < int(FEintraege.size()) - 1);
  FBtnOeffnen->setEnabled(gueltig);
}

void TKivERPVerknuepfungen::Hinzufuegen()
{
  if (FBearbeitbar && OnHinzufuegen)
    OnHinzufuegen(this);
}

void TKivERPVerknuepfungen::Entfernen()
{
  if (!FBearbeitbar || !GueltigeZeile() || !OnEntfernen)
    return;
  // A copy, so the event names the entry the user was asked about even if FEintraege is replaced
  // in the meantime.
  const TKivERPVerknuepfung e = FEintraege[Zeile()];
  if (ERPFrage(ERPUebersetze(QStringLiteral(
                   "Soll die Verknüpfung entfernt werden? Der verknüpfte Datensatz selbst bleibt erhalten.")),
               ERPUebersetze(QStringLiteral("Verknüpfung entfernen"))))
    OnEntfernen(this, e);
}

// Only the sign of ARichtung counts, and 0 moves down. Moving row 2 of a, b, c up gives a, c, b
// with row 1 selected; the Sort values in the entries are not touched.
void TKivERPVerknuepfungen::Verschieben(int ARichtung)
{
  if (!FBearbeitbar || !GueltigeZeile())
    return;
  const int von = Zeile();
  const int nach = von + (ARichtung < 0 ? -1 : 1);
  if (nach < 0 || nach >= int(FEintraege.size()))
    return;
  std::swap(FEintraege[von], FEintraege[nach]);
  ZellenFuellen();
  ZeileWaehlen(nach);
  KnoepfeAktualisieren();
  // Raised last and with its own list of ids, so the handler finds grid, selection and buttons
  // settled and may call SetEintraege.
  if (OnReihenfolge) {
    QStringList ids;
    for (const TKivERPVerknuepfung &e : FEintraege)
      ids << e.LinkId;
    OnReihenfolge(this, ids);
  }
}

void TKivERPVerknuepfungen::Oeffnen()
{
  if (GueltigeZeile() && OnOeffnen)
    OnOeffnen(this, FEintraege[Zeile()]);
}

void TKivERPVerknuepfungen::ERPAnwenden()
{
  if (FERPRecht.isEmpty() || ERPHatRecht(FERPRecht))
    return;
  if (FERPRechteModus == TKivERPRechteModus::rmVerbergen)
    setVisible(false);
  else
    SetBearbeitbar(false);
}

void InitializeKivERPVerknuepfungen()
{
  RegisterControlClass<TKivERPVerknuepfungen>(QStringLiteral("TKivERPVerknuepfungen"));
}
