/*
 * Runs a modal search over a list of lookup rows and hands back the one row the user takes.
 * ERPSuchDialogZeigen builds the dialog, runs its modal loop and reads the chosen row from it
 * before it is destroyed. Inside, ZeilenSetzen stores the rows with their folded texts, Filtern
 * turns the typed text into FGefiltert and fills the grid, and GewaehlteZeile maps the current
 * grid row back through FGefiltert to the full row. FGefiltert holds indexes into FZeilen, so
 * Filtern has to run after each change of the rows.
 */
#include "mask/uERPSuchDialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>

#include <memory>

#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"

std::function<void(TERPSuchDialog *ADialog)> ERPSuchDialogGeoeffnet;

namespace {

// Results of the modal loop. ERPSuchDialogZeigen accepts a row on kModalOk alone, so another way
// of closing counts as a cancel.
constexpr int kModalOk = 1;
constexpr int kModalAbbrechen = 2;

// Trims characters up to U+0020 at both ends, the way every search text of the masks is read.
QString Getrimmt(const QString &AText)
{
  // The half-open range [a, e) shrinks from both sides: for two blanks, "ab" and one blank it ends
  // as a = 2, e = 4. A text of blanks alone ends with a == e and gives an empty string.
  qsizetype a = 0, e = AText.size();
  while (a < e && AText[a].unicode() <= 0x20)
    ++a;
  while (e > a && AText[e - 1].unicode() <= 0x20)
    --e;
  return a == 0 && e == AText.size() ? AText : AText.mid(a, e - a);
}

} // namespace

// Row texts and search text must be folded by the same default locale, since the match compares
// the folded forms directly.
QString ERPSuchKlein(const QString &AText) { return QLocale().toLower(AText); }

QString ERPAsciiKlein(const QString &AText)
{
  QString r = AText;
  // data() detaches the copy, so writing through p leaves AText untouched. Letters outside A to Z,
  // such as umlauts, stay as they are.
  QChar *p = r.data();
  for (qsizetype i = 0, n = r.size(); i < n; ++i) {
    const char16_t c = p[i].unicode();
    if (c >= u'A' && c <= u'Z')
      p[i] = QChar(char16_t(c + 32));
  }
  return r;
}

void TERPSuchTexte::Setzen(const TKivERPLookupZeilen &AZeilen)
{
  // The three lists run parallel to AZeilen: entry i of each belongs to row i, and Gruppe relies
  // on that when it indexes them without a bounds check.
  FAnzeigeKlein.clear();
  FWertKlein.clear();
  FWertAscii.clear();
  FAnzeigeKlein.reserve(AZeilen.size());
  FWertKlein.reserve(AZeilen.size());
  FWertAscii.reserve(AZeilen.size());
  for (const TKivERPLookupZeile &z : AZeilen) {
    FAnzeigeKlein << ERPSuchKlein(z.Anzeige);
    FWertKlein << ERPSuchKlein(z.Wert);
    FWertAscii << ERPAsciiKlein(z.Wert);
  }
}

TERPSuchTexte::TGruppe TERPSuchTexte::Gruppe(int AIndex, const QString &ALokal, const QString &AAscii) const
{
  // This test has to come first, because startsWith is true for an empty text and would put the
  // rows into gAnfang.
  if (ALokal.isEmpty())
    return gEnthalten;
  const QString &anzeige = FAnzeigeKlein[AIndex];
  // For the search "be", a row displayed as "Berlin" lands here, while "Abend" falls through to
  // the contains test. A value counts as a beginning only when it equals the whole search text; a
  // partial hit in the value is just gEnthalten.
  if (anzeige.startsWith(ALokal) || FWertAscii[AIndex] == AAscii)
    return gAnfang;
  if (anzeige.contains(ALokal) || FWertKlein[AIndex].contains(ALokal))
    return gEnthalten;
  return gKeine;
}

// ---------------------------------------------------------------------------------------------
TERPSuchDialog::TERPSuchDialog(const QString &ATitel, const QString &ASuchtext, const TKivERPLookupZeilen &AZeilen,
                               TERPSuchVerwalten AVerwalten, TERPSuchNeuLaden ANeuLaden, QWidget *AParent)
    : QDialog(AParent), FVerwalten(std::move(AVerwalten)), FNeuLaden(std::move(ANeuLaden))
{
  setWindowTitle(ERPTextFmt(QStringLiteral("Suchen: %s"), {ATitel}));
  resize(560, 520);
  DialogFormVorbereiten(this);

  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *abbrechen = DialogKnopf(leiste, QStringLiteral("Abbrechen"), kModalAbbrechen, 110, false);
  abbrechen->SetCancel(true);
  // Closes through Uebernehmen rather than with a fixed result, so the dialog stays open when no
  // row is selected.
  FBtnOk = DialogKnopf(leiste, QStringLiteral("Übernehmen"), 0, 110, false, [this](QObject *) { Uebernehmen(); });
  FBtnOk->setDefault(true);
  FBtnOk->setAutoDefault(true);
  if (FVerwalten)
    FBtnVerwalten = DialogKnopf(leiste, QStringLiteral("Verwalten..."), 0, 110, true, [this](QObject *) { VerwaltenKlick(); });

  auto *suchZeile = new QWidget(this);
  suchZeile->resize(width(), 44);
  SetAlign(suchZeile, TAlignLayout::Top);
  SetPadding(suchZeile, QMarginsF(16, 12, 16, 0));
  auto *suchLabel = new QLabel(ERPText(QStringLiteral("Suchen:")), suchZeile);
  suchLabel->resize(70, 32);
  SetAlign(suchLabel, TAlignLayout::Left);
  FEdit = new TKivERPEdit(suchZeile);
  FEdit->setObjectName(QStringLiteral("Suchtext"));
  SetAlign(FEdit, TAlignLayout::Client);
  // Set before textChanged is connected, because Filtern needs the grid, the info line and the
  // rows, which do not exist yet.
  FEdit->setText(ASuchtext);

  auto *mitte = new QWidget(this);
  SetAlign(mitte, TAlignLayout::Client);
  SetPadding(mitte, QMarginsF(16, 8, 16, 4));
  FInfo = new QLabel(mitte);
  FInfo->setObjectName(QStringLiteral("Trefferzeile"));
  FInfo->resize(width(), 20);
  FInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Only this colour counts, not the style's text colour.
  FInfo->setStyleSheet(QStringLiteral("QLabel { color: #808080; }"));
  SetAlign(FInfo, TAlignLayout::Bottom);
  FGrid = new TKivERPGrid(mitte);
  FGrid->setObjectName(QStringLiteral("Trefferliste"));
  SetAlign(FGrid, TAlignLayout::Client);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->SpalteHinzufuegen(ERPText(QStringLiteral("Bezeichnung")));
  FGrid->setColumnWidth(0, 500);
  QObject::connect(FGrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) { Uebernehmen(); });

  // Both controls report their keys to eventFilter, which moves the focus between them and handles
  // Enter.
  FEdit->installEventFilter(this);
  FGrid->installEventFilter(this);

  ZeilenSetzen(AZeilen);
  QObject::connect(FEdit, &QLineEdit::textChanged, this, [this](const QString &) { Filtern(); });
  // The start text was set before the signal was connected, so the first filtering is called by
  // hand.
  Filtern();
  // A start text without hits is dropped so that the user sees the rows instead of an empty list.
  // Text made of blanks already filters like an empty one, so clearing it could not bring up more.
  if (FGefiltert.isEmpty() && !Getrimmt(FEdit->text()).isEmpty())
    FEdit->setText(QString()); // filters again through the change signal: all rows
  FEdit->setFocus(Qt::OtherFocusReason);
  // With the text selected, the first key typed replaces it.
  FEdit->selectAll();
}

// Passes no parent, so the caller owns the dialog and has to delete it.
TERPSuchDialog *TERPSuchDialog::ErzeugeFuer(const QString &ATitel, const QString &ASuchtext, const TKivERPLookupZeilen &AZeilen,
                                            TERPSuchVerwalten AVerwalten, TERPSuchNeuLaden ANeuLaden)
{
  return new TERPSuchDialog(ATitel, ASuchtext, AZeilen, std::move(AVerwalten), std::move(ANeuLaden));
}

void TERPSuchDialog::ZeilenSetzen(const TKivERPLookupZeilen &AZeilen)
{
  // Rows and folded texts are replaced together to keep their indexes aligned. FGefiltert still
  // refers to the old rows until the caller runs Filtern.
  FZeilen = AZeilen;
  FTexte.Setzen(FZeilen);
}

// Sorts the matching rows into two groups in one scan and shows the beginnings before the contains
// hits, each group in row order. With 1500 beginnings and 1000 contains hits, the grid gets the
// 1500 and the first 500 of the others, and FTrefferGesamt becomes 2500.
void TERPSuchDialog::Filtern()
{
  const QString s = Getrimmt(FEdit->text());
  const QString lokal = ERPSuchKlein(s);
  const QString ascii = ERPAsciiKlein(s);
  // Both groups are kept only as far as they can be shown; the full count goes to the info line.
  QVector<int> anfang, enthalten;
  int n = 0;
  for (int i = 0, m = FTexte.Anzahl(); i < m; ++i) {
    const TERPSuchTexte::TGruppe g = FTexte.Gruppe(i, lokal, ascii);
    if (g == TERPSuchTexte::gKeine)
      continue;
    // Counts before the cut to kMaxAnzeige, so the info line can tell the real number of hits.
    ++n;
    if (g == TERPSuchTexte::gAnfang) {
      if (anfang.size() < kMaxAnzeige)
        anfang << i;
    } else if (enthalten.size() < kMaxAnzeige) {
      enthalten << i;
    }
  }
  FGefiltert = anfang;
  for (int i = 0; i < enthalten.size() && FGefiltert.size() < kMaxAnzeige; ++i)
    FGefiltert << enthalten[i];
  FTrefferGesamt = n;

  std::vector<QStringList> zellen;
  zellen.reserve(FGefiltert.size());
  for (int i : FGefiltert)
    zellen.push_back(QStringList{FZeilen[i].Anzeige});
  // Painting is held back until rows and selection fit together again.
  FGrid->setUpdatesEnabled(false);
  FGrid->SetZeilen(std::move(zellen));
  if (FGefiltert.isEmpty()) {
    // Without hits no row may stay current, or an earlier position would outlive its row.
    FGrid->clearSelection();
    FGrid->setCurrentIndex(QModelIndex());
  } else {
    // The first hit is preselected, so Enter in the search field takes it without a step into the
    // grid.
    FGrid->selectRow(0);
    FGrid->setCurrentIndex(FGrid->model()->index(0, 0));
    FGrid->scrollToTop();
  }
  FGrid->setUpdatesEnabled(true);

  // Exactly kMaxAnzeige hits still fit completely, so the hint to narrow the search starts at one
  // more.
  if (n <= kMaxAnzeige)
    FInfo->setText(ERPTextFmt(QStringLiteral("%d von %d Einträgen"), {n, int(FZeilen.size())}));
  else
    FInfo->setText(ERPTextFmt(QStringLiteral("%d Treffer, die ersten %d angezeigt - bitte Suche eingrenzen"), {n, kMaxAnzeige}));
  FBtnOk->setEnabled(!FGefiltert.isEmpty());
}

bool TERPSuchDialog::GewaehlteZeile(TKivERPLookupZeile &AZeile) const
{
  // Two steps lead to the row: the grid row indexes FGefiltert, whose entry indexes FZeilen. This
  // holds as long as the grid shows its rows in the order Filtern gave them.
  const int r = FGrid->ERPAktuelleZeile();
  if (r < 0 || r >= FGefiltert.size()) {
    AZeile = TKivERPLookupZeile();
    return false;
  }
  AZeile = FZeilen[FGefiltert[r]];
  return true;
}

void TERPSuchDialog::Uebernehmen()
{
  // The row serves only as a check here; the caller fetches it again after the modal loop.
  TKivERPLookupZeile z;
  if (GewaehlteZeile(z))
    done(kModalOk);
}

// The order matters: maintenance finishes first, then the rows are fetched, then the current
// search text is applied to them. Without a reload function the old rows stay.
void TERPSuchDialog::VerwaltenKlick()
{
  if (FVerwalten)
    FVerwalten();
  if (FNeuLaden) {
    ZeilenSetzen(FNeuLaden());
    Filtern();
  }
}

bool TERPSuchDialog::eventFilter(QObject *AObject, QEvent *AEvent)
{
  if (AEvent->type() != QEvent::KeyPress)
    return QDialog::eventFilter(AObject, AEvent);
  const int taste = static_cast<QKeyEvent *>(AEvent)->key();
  const bool enter = taste == Qt::Key_Return || taste == Qt::Key_Enter;
  if (AObject == FEdit) {
    if (enter) {
      Uebernehmen();
      // Consuming the key keeps it from travelling on to QDialog, whose default button would run
      // Uebernehmen again.
      return true;
    }
    if (taste == Qt::Key_Down) {
      const int anzahl = int(FGefiltert.size());
      if (anzahl > 0) {
        const int r = FGrid->ERPAktuelleZeile();
        // Moves one row on and stops at the last: with three rows, -1 becomes 0, 0 becomes 1 and 2
        // stays 2. As Filtern selects row 0, the first Down after typing normally lands on the
        // second hit.
        const int neu = r < 0 ? 0 : (r < anzahl - 1 ? r + 1 : r);
        FGrid->selectRow(neu);
        FGrid->setCurrentIndex(FGrid->model()->index(neu, 0));
        FGrid->scrollTo(FGrid->model()->index(neu, 0));
        FGrid->setFocus(Qt::OtherFocusReason);
      }
      return true;
    }
  } else if (AObject == FGrid) {
    if (enter) {
      Uebernehmen();
      return true;
    }
    // Up leaves the grid only from the first row, or when none is current; further down the grid
    // moves its own selection.
    if (taste == Qt::Key_Up && FGrid->ERPAktuelleZeile() <= 0) {
      FEdit->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return QDialog::eventFilter(AObject, AEvent);
}

bool ERPSuchDialogZeigen(const QString &ATitel, const QString &ASuchtext, const TKivERPLookupZeilen &AZeilen,
                         TERPSuchVerwalten AVerwalten, TERPSuchNeuLaden ANeuLaden, TKivERPLookupZeile &AGewaehlt)
{
  AGewaehlt = TKivERPLookupZeile();
  // The dialog has no parent, so the smart pointer deletes it on each way out of this function.
  std::unique_ptr<TERPSuchDialog> dialog(
      TERPSuchDialog::ErzeugeFuer(ATitel, ASuchtext, AZeilen, std::move(AVerwalten), std::move(ANeuLaden)));
  if (ERPSuchDialogGeoeffnet)
    ERPSuchDialogGeoeffnet(dialog.get());
  if (dialog->exec() != kModalOk)
    return false;
  // Read while the dialog still exists, since the row is copied out of its own list.
  if (!dialog->GewaehlteZeile(AGewaehlt)) {
    AGewaehlt = TKivERPLookupZeile();
    return false;
  }
  return true;
}
