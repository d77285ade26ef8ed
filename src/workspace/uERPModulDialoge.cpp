/*
 * Runs the modal dialogs for maintaining records: a whole module frame for lookup tables, a grid
 * of child rows under a parent record, and an editor for one such row. The grid dialog loads and
 * changes rows through the global hooks and keeps ids, versions and raw cells beside the visible
 * table. It opens the row dialog with a callback that does the storing, so a refused save is
 * reported there and the typed values survive. The functions at the end open these dialogs and
 * create draft records filled from their context.
 */
#include "workspace/uERPModulDialoge.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/uERPDialog.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPSprache.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPSpeicherform.h"
#include "mask/uERPSuchfeldBindung.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/Exception.h"
#include "workspace/uERPModulFrame.h"

namespace {

// Result passed for buttons that merely close their dialog; buttons created with 0 act through
// their own handler instead.
constexpr int kModalAbbrechen = 2;

bool Gleich(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// Gives the first match without regard to case, or -1.
int IndexVon(const QStringList &AKeys, const QString &AKey)
{
  for (int i = 0; i < AKeys.size(); ++i)
    if (Gleich(AKeys[i], AKey))
      return i;
  return -1;
}

int SpalteVonModulDialoge(const TERPModulDef &ADef, const QString &AKey)
{
  for (int i = 0; i < ADef.Columns.size(); ++i)
    if (Gleich(ADef.Columns[i].Key, AKey))
      return i;
  return -1;
}

// The top button bar of the lookup and grid dialogs: buttons of 100 x 28 at y 6, from x 8 on,
// 6 apart.
class TObereLeiste {
public:
  // The bar belongs to AForm and not to this object, so a local TObereLeiste may go out of scope
  // at the end of a constructor while its buttons live on.
  explicit TObereLeiste(QWidget *AForm) : FLeiste(new QWidget(AForm))
  {
    FLeiste->setObjectName(QStringLiteral("ObereLeiste"));
    FLeiste->resize(AForm->width(), 40);
    SetAlign(FLeiste, TAlignLayout::Top);
  }
  QPushButton *Knopf(const QString &ACaption, const std::function<void()> &AKlick)
  {
    auto *k = new QPushButton(ERPText(ACaption), FLeiste);
    k->setGeometry(FX, 6, 100, 28);
    // In a QDialog the Enter key can trigger an auto-default button; these must react to a click
    // of their own.
    k->setAutoDefault(false);
    // Button width plus gap: the buttons start at x 8, 114, 220, 326 and 432.
    FX += 106;
    // The handler is copied into the connection, and the button itself is the context, so both end
    // together.
    QObject::connect(k, &QPushButton::clicked, k, [AKlick] { AKlick(); });
    return k;
  }

private:
  QWidget *FLeiste;
  int FX = 8;
};

// One cell of a row read for the context presets; empty when the record cannot be read.
QString ZelleVon(const QString &AModul, const QString &AId, const QString &ASpalte)
{
  TERPModulDef def;
  if (AId.isEmpty() || !ERPAngemeldet || !ERPModulSuchen(AModul, def))
    return QString();
  const int i = SpalteVonModulDialoge(def, ASpalte);
  if (i < 0)
    return QString();
  // An error counts as an empty cell: a preset that cannot be read must not prevent the new
  // record.
  try {
    TERPDatensatz satz;
    if (ERPDatenquelle(AModul)->Einzeln(AId, satz))
      return satz.Zellen.value(i);
  } catch (const std::exception &) {
  }
  return QString();
}

// Accepts several stored spellings regardless of case, but does not trim, so " ja" is unchecked.
// WertVon gives a checkbox back as "ja" or "nein" whatever spelling was stored.
bool IstHaken(const QString &AWert)
{
  static const QStringList ja{QStringLiteral("ja"), QStringLiteral("1"), QStringLiteral("true"),
                              QStringLiteral("j"),  QStringLiteral("y"), QStringLiteral("yes")};
  return ja.contains(AWert, Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lookup dialog

TERPLookupDialog::TERPLookupDialog(const TERPModulDef &ADef, QWidget *AParent) : QDialog(AParent)
{
  setWindowTitle(ERPTextFmt(QStringLiteral("Verwalten: %s"), {ADef.Caption}));
  resize(940, 672);
  DialogFormVorbereiten(this);

  TObereLeiste oben(this);
  // The handlers use FFrame, which is created further down; that works because they run only on a
  // click, after construction.
  FBtnNeu = oben.Knopf(QStringLiteral("Neu"), [this] { FFrame->NeuerDatensatz(); });
  FBtnBearbeiten = oben.Knopf(QStringLiteral("Bearbeiten"), [this] { FFrame->ZeigeDetailAuswahl(); });
  FBtnLoeschen = oben.Knopf(QStringLiteral("Löschen"), [this] {
    FFrame->LoeschenAktuell();
    KnoepfeAktualisieren();
  });
  FBtnAktualisieren = oben.Knopf(QStringLiteral("Aktualisieren"), [this] { FFrame->Aktualisieren(); });
  FBtnZurListe = oben.Knopf(QStringLiteral("Zur Liste"), [this] { FFrame->ZeigeListe(); });

  QWidget *unten = DialogKnopfleiste(this);
  FBtnSchliessen = DialogKnopf(unten, QStringLiteral("Schließen"), 0, 110, false, [this](QObject *) { reject(); });
  FBtnSpeichern = DialogKnopf(unten, QStringLiteral("Speichern"), 0, 110, false, [this](QObject *) {
    FFrame->SpeichernAktuell();
    KnoepfeAktualisieren();
  });

  FFrame = new TFrameERPModul(this);
  SetAlign(FFrame, TAlignLayout::Client);
  // Set before Init so that a view change during initialisation already updates the buttons. They
  // exist by now, which KnoepfeAktualisieren relies on once FFrame is set.
  FFrame->OnViewChanged = [this](QObject *) { KnoepfeAktualisieren(); };
  FFrame->Init(ADef);
  KnoepfeAktualisieren();
}

std::unique_ptr<TERPLookupDialog> TERPLookupDialog::ErzeugeFuer(const TERPModulDef &ADef)
{
  // Created without a parent, so the returned pointer is the sole owner.
  return std::make_unique<TERPLookupDialog>(ADef);
}

void TERPLookupDialog::KnoepfeAktualisieren()
{
  if (!FFrame)
    return;
  // Editing makes sense only from the list; saving and deleting follow what the frame reports for
  // its current state.
  FBtnBearbeiten->setEnabled(!FFrame->ImDetail());
  FBtnSpeichern->setEnabled(FFrame->KannSpeichern());
  FBtnLoeschen->setEnabled(FFrame->KannLoeschen());
}

// Leads the frame back to its list and returns whether the dialog may close. It may ask the user,
// save, or have the frame drop a draft, so it is more than a query.
bool TERPLookupDialog::MaskeVerlassen()
{
  if (!FFrame->ImDetail())
    return true;
  // Changes of a record that exists are asked for here; a provisional record asks its own
  // question in ZeigeListe and is deleted there when it is not saved.
  const bool entwurf = !FFrame->EntwurfId().isEmpty() && Gleich(FFrame->AktuelleId(), FFrame->EntwurfId());
  if (!entwurf && FFrame->KannSpeichern()) {
    if (ERPFrageDialog(ERPText(QStringLiteral("Schließen")),
                       ERPText(QStringLiteral("Es gibt ungespeicherte Änderungen. Speichern?")),
                       ERPText(QStringLiteral("Speichern")), ERPText(QStringLiteral("Verwerfen")))) {
      FFrame->SpeichernAktuell();
      // A save that succeeded leaves nothing to save. If saving is still possible it did not go
      // through, and the dialog stays open with the changes.
      if (FFrame->KannSpeichern()) {
        KnoepfeAktualisieren();
        return false;
      }
    }
  }
  // Reached after a save, after discarding, for a draft and when nothing was changed.
  FFrame->ZeigeListe();
  KnoepfeAktualisieren();
  // The frame can remain in the detail view, for instance when the question about a draft is
  // cancelled; the dialog then must not close.
  return !FFrame->ImDetail();
}

// Qt routes the Escape key and the window's close button here too, so unsaved changes are asked
// for whichever way the dialog is closed.
void TERPLookupDialog::reject()
{
  if (!MaskeVerlassen())
    return;
  QDialog::reject();
}

// ---------------------------------------------------------------------------------------------
// Grid dialog

TERPGridDialog::TERPGridDialog(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                               const QString &AGridSpalten, QWidget *AParent)
    : QDialog(AParent), FModulId(AModulId), FParentFeld(AParentFeld), FParentId(AParentId), FGridSpalten(AGridSpalten)
{
  TERPModulDef def;
  // A module the catalogue does not know shows its id as the title.
  setWindowTitle(ERPModulSuchen(AModulId, def) ? def.Caption : AModulId);
  resize(900, 612);
  DialogFormVorbereiten(this);

  TObereLeiste oben(this);
  FBtnNeu = oben.Knopf(QStringLiteral("Neu"), [this] { NeuKlick(); });
  FBtnBearbeiten = oben.Knopf(QStringLiteral("Bearbeiten"), [this] { BearbeitenKlick(); });
  FBtnLoeschen = oben.Knopf(QStringLiteral("Löschen"), [this] { LoeschenKlick(); });
  QWidget *unten = DialogKnopfleiste(this);
  DialogKnopf(unten, QStringLiteral("Schließen"), kModalAbbrechen, 110, false)->SetCancel(true);

  FGrid = new QTableWidget(this);
  FGrid->setObjectName(QStringLiteral("Kindzeilen"));
  SetAlign(FGrid, TAlignLayout::Client);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->verticalHeader()->setVisible(false);
  QObject::connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { BearbeitenKlick(); });
  GridNeuLaden();
}

std::unique_ptr<TERPGridDialog> TERPGridDialog::ErzeugeFuer(const QString &AModulId, const QString &AParentFeld,
                                                            const QString &AParentId, const QString &AGridSpalten)
{
  return std::make_unique<TERPGridDialog>(AModulId, AParentFeld, AParentId, AGridSpalten);
}

// Rebuilds columns, headers, rows and the parallel row lists from the loader; called on opening
// and after changes. Without a loader the table is empty and FSpalten too, which makes NeuKlick do
// nothing.
void TERPGridDialog::GridNeuLaden()
{
  TKivERPGridDaten daten;
  if (ERPGridDatenLader)
    daten = ERPGridDatenLader(FModulId, FParentFeld, FParentId);
  FSpalten = daten.Spalten;
  FCaptions = daten.Captions;

  // Maps each grid column to its index in FSpalten and in the cells of a row. With columns id,
  // name, city and the setting "city|name" it holds 2, 1. Unknown names are dropped, and if none
  // is left all columns are shown.
  FVisible.clear();
  if (!FGridSpalten.trimmed().isEmpty())
    for (const QString &teil : FGridSpalten.split(QLatin1Char('|'))) {
      const int i = IndexVon(FSpalten, teil.trimmed());
      if (i >= 0)
        FVisible << i;
    }
  if (FVisible.isEmpty())
    for (int i = 0; i < FSpalten.size(); ++i)
      FVisible << i;

  // Must be read before the table and FRowIds are cleared, since GewaehlteZeile checks against
  // both.
  const int gewaehlt = GewaehlteZeile();
  // Painting is held back until the rebuild is complete, so no half-filled table is drawn.
  FGrid->setUpdatesEnabled(false);
  FGrid->clear();
  FGrid->setColumnCount(int(FVisible.size()));
  for (int c = 0; c < FVisible.size(); ++c) {
    const int i = FVisible[c];
    const QString caption = FCaptions.value(i);
    // The table takes ownership of the items handed to it, here and below.
    FGrid->setHorizontalHeaderItem(c, new QTableWidgetItem(caption.isEmpty() ? FSpalten[i] : caption));
    FGrid->setColumnWidth(c, 130);
  }
  // These three lists match the grid row by row and must be refilled with it. FRowZellen keeps the
  // raw cells of all columns, hidden ones included, because editing starts from them and not from
  // the displayed texts.
  FRowIds.clear();
  FRowVers.clear();
  FRowZellen.clear();
  FGrid->setRowCount(int(daten.Zeilen.size()));
  for (int r = 0; r < daten.Zeilen.size(); ++r) {
    const TKivERPGridZeile &z = daten.Zeilen[r];
    FRowIds << z.Id;
    FRowVers << z.RowVersion;
    FRowZellen << z.Zellen;
    for (int c = 0; c < FVisible.size(); ++c)
      FGrid->setItem(r, c, new QTableWidgetItem(ERPKennzeichenText(z.Zellen.value(FVisible[c]))));
  }
  // Restored by position, not by id: after deleting row 3 the row that moved up is selected, and
  // after deleting the last row none is.
  if (gewaehlt >= 0 && gewaehlt < FGrid->rowCount())
    FGrid->selectRow(gewaehlt);
  FGrid->setUpdatesEnabled(true);
}

int TERPGridDialog::GewaehlteZeile() const
{
  const int r = FGrid->currentRow();
  const auto auswahl = FGrid->selectionModel() ? FGrid->selectionModel()->selectedRows() : QModelIndexList();
  // Qt can keep a current cell without a selection, so both are required before a row counts as
  // chosen.
  if (auswahl.isEmpty() || r < 0 || r >= FRowIds.size())
    return -1;
  return r;
}

// Writes the parent's id into the row before it is stored. The row dialog leaves that column out,
// and for a new row it would otherwise be empty.
void TERPGridDialog::ParentSetzen(QStringList &AZellen) const
{
  const int i = IndexVon(FSpalten, FParentFeld);
  if (i >= 0 && i < AZellen.size())
    AZellen[i] = FParentId;
}

void TERPGridDialog::NeuKlick()
{
  // Without loaded columns there is nothing to edit and no way to place the parent's id.
  if (!ERPDatensatzEinfueger || FSpalten.isEmpty())
    return;
  auto dlg = TERPGridRowDialog::ErzeugeFuer(FSpalten, FCaptions, {}, FParentFeld, FModulId);
  dlg->OnUebernehmen = [this](const QStringList &AZellen) {
    QStringList zellen = AZellen;
    ParentSetzen(zellen);
    // An empty id means the insert failed. Throwing hands the failure to OkKlick, which shows it
    // and keeps the dialog open with the typed values.
    if (ERPDatensatzEinfueger(FModulId, zellen).isEmpty())
      throw Exception(ERPText(QStringLiteral("Der Datensatz konnte nicht angelegt werden.")));
  };
  if (dlg->exec() == mrOk)
    GridNeuLaden();
}

void TERPGridDialog::BearbeitenKlick()
{
  const int r = GewaehlteZeile();
  if (r < 0 || !ERPDatensatzAktualisierer)
    return;
  // Id and version are copied before the dialog opens, and the callback captures the copies, so it
  // does not depend on the row lists.
  const QString id = FRowIds[r];
  const int32_t version = FRowVers[r];
  auto dlg = TERPGridRowDialog::ErzeugeFuer(FSpalten, FCaptions, FRowZellen[r], FParentFeld, FModulId);
  dlg->OnUebernehmen = [this, id, version](const QStringList &AZellen) {
    QStringList zellen = AZellen;
    ParentSetzen(zellen);
    // Sends the version that was loaded with the row, which lets a change made elsewhere be
    // noticed. An exception passes through to OkKlick.
    ERPDatensatzAktualisierer(FModulId, id, version, zellen);
  };
  // Refilled after a cancel too: a refused stale edit shows the row as the server has it now.
  dlg->exec();
  GridNeuLaden();
}

void TERPGridDialog::LoeschenKlick()
{
  const int r = GewaehlteZeile();
  if (r < 0 || !ERPDatensatzLoescher)
    return;
  try {
    // The version loaded with the row goes along here as well.
    ERPDatensatzLoescher(FModulId, FRowIds[r], FRowVers[r]);
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Löschen fehlgeschlagen")), E);
  }
  // Reloaded after a failure too, so the grid shows the current rows.
  GridNeuLaden();
}

// ---------------------------------------------------------------------------------------------
// Row dialog

TERPGridRowDialog::TERPGridRowDialog(const QStringList &AKeys, const QStringList &ACaptions, const QStringList &AValues,
                                     const QString &AParentFeld, const QString &AModulId, QWidget *AParent)
    : QDialog(AParent), FModulId(AModulId), FKeys(AKeys)
{
  setWindowTitle(ERPText(QStringLiteral("Zeile bearbeiten")));
  resize(460, 520);
  DialogFormVorbereiten(this);
  // Brings FValues to the length of FKeys, filling up with empty texts. A new row passes no values
  // at all, and WertVon indexes both lists alike.
  for (int i = 0; i < FKeys.size(); ++i)
    FValues << AValues.value(i);

  QWidget *unten = DialogKnopfleiste(this);
  DialogKnopf(unten, QStringLiteral("Abbrechen"), kModalAbbrechen, 110, false)->SetCancel(true);
  // Carries no closing result of its own: the dialog closes only when OkKlick calls done, after
  // the callback succeeded.
  FBtnOk = DialogKnopf(unten, QStringLiteral("OK"), 0, 110, false, [this](QObject *) { OkKlick(); });
  FBtnOk->setDefault(true);
  FBtnOk->setAutoDefault(true);

  FBereich = new QScrollArea(this);
  FBereich->setObjectName(QStringLiteral("Zeilenbereich"));
  SetAlign(FBereich, TAlignLayout::Client);
  FBereich->setWidgetResizable(true);
  FBereich->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FBereich->setFrameShape(QFrame::NoFrame);
  // Has no parent yet; setWidget at the end gives it to the scroll area.
  auto *innen = new QWidget;
  // Rows of 28 at y 8, 42, 76, ...: a top margin of 8 and 6 between rows; the inner widget is as
  // high as its rows, so the area scrolls once they do not fit.
  auto *spalte = new QVBoxLayout(innen);
  spalte->setContentsMargins(8, 8, 24, 8);
  spalte->setSpacing(6);
  spalte->setSizeConstraint(QLayout::SetMinAndMaxSize);

  TERPModulDef def;
  const bool bekannt = ERPModulSuchen(AModulId, def);
  for (int i = 0; i < FKeys.size(); ++i) {
    const QString &key = FKeys[i];
    // Every system column stays out, not only the common ones: a row dialog that offered
    // "source_system" or "is_draft" would let a user rewrite what the server keeps.
    if (Gleich(key, AParentFeld) || ERPIstSystemSpalte(key))
      continue;
    auto *zeile = new QWidget(innen);
    zeile->setFixedHeight(28);
    auto *reihe = new QHBoxLayout(zeile);
    reihe->setContentsMargins(0, 0, 0, 0);
    reihe->setSpacing(8);
    const QString caption = ACaptions.value(i).isEmpty() ? key : ACaptions.value(i);
    auto *label = new QLabel(caption, zeile);
    label->setFixedWidth(150);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    reihe->addWidget(label);

    // A module missing from the catalogue leaves spalteDef null, and the secret check then has
    // only the key to go by.
    const int spalteIdx = bekannt ? SpalteVonModulDialoge(def, key) : -1;
    const TERPColumnDef *spalteDef = spalteIdx >= 0 ? &def.Columns[spalteIdx] : nullptr;
    QString art = ERPSteuerelementArt(AModulId, key);
    // Phone numbers get a plain text edit in this dialog.
    if (art == QLatin1String("telefon"))
      art = QStringLiteral("edit");
    TERPBezug bezug;
    QWidget *eingabe = nullptr;
    // Tested before the control kinds, so a secret column declared as a lookup or date still gets
    // a blind edit.
    if (ERPSpalteGeheim(key, spalteDef)) {
      // A secret is typed blind and never shown: the edit starts empty whatever is stored.
      auto *e = new QLineEdit(zeile);
      e->setEchoMode(QLineEdit::Password);
      eingabe = e;
    } else if (art == QLatin1String("lookup") && ERPBezugFuer(AModulId, key, bezug)) {
      auto *s = new TKivERPSuchfeld(zeile);
      TERPFilterWerte filter;
      if (!bezug.Filter.trimmed().isEmpty())
        filter = [this, f = bezug.Filter] { return FilterWerte(f); };
      TERPSuchfeldBindung::Anbinden(s, bezug.Modul, bezug.Anzeige, bezug.Wert, caption, filter)->Zuordnen(FValues[i]);
      eingabe = s;
    } else if (art == QLatin1String("date")) {
      auto *d = new TKivERPDatum(zeile);
      // The time mode is set first, so the stored text is taken over with that mode already in
      // force.
      d->SetMitZeit(ERPDatumsArt(key) == QLatin1String("zeitpunkt"));
      d->SetText(FValues[i]);
      eingabe = d;
    } else if (art == QLatin1String("checkbox")) {
      auto *c = new QCheckBox(zeile);
      c->setChecked(IstHaken(FValues[i]));
      eingabe = c;
    } else {
      // Also serves a lookup column for which no reference is found; its stored value is then
      // edited as text.
      eingabe = new QLineEdit(FValues[i], zeile);
    }
    eingabe->setObjectName(key);
    reihe->addWidget(eingabe, 1);
    spalte->addWidget(zeile);
    // FEditKeys and FEdits match each other but are shorter than FKeys when columns were left out.
    // Controls are therefore found by key through Eingabe, not by the column index.
    FEditKeys << key;
    FEdits << eingabe;
  }
  // Takes up spare height, so a few rows stay at the top.
  spalte->addStretch(1);
  FBereich->setWidget(innen);
}

std::unique_ptr<TERPGridRowDialog> TERPGridRowDialog::ErzeugeFuer(const QStringList &AKeys, const QStringList &ACaptions,
                                                                  const QStringList &AValues, const QString &AParentFeld,
                                                                  const QString &AModulId)
{
  return std::make_unique<TERPGridRowDialog>(AKeys, ACaptions, AValues, AParentFeld, AModulId);
}

// Null for a column that was given no control, such as the parent or a system column.
QWidget *TERPGridRowDialog::Eingabe(const QString &AKey) const
{
  const int i = IndexVon(FEditKeys, AKey);
  return i >= 0 ? FEdits[i] : nullptr;
}

QString TERPGridRowDialog::WertVon(int AIndex) const
{
  const QString &key = FKeys[AIndex];
  const QString &gespeichert = FValues[AIndex];
  QWidget *c = Eingabe(key);
  // Columns without a control return their stored value, so system columns go back unchanged.
  if (c == nullptr)
    return gespeichert;
  if (auto *s = dynamic_cast<TKivERPSuchfeld *>(c))
    return s->Wert();
  if (auto *d = dynamic_cast<TKivERPDatum *>(c)) {
    // The storage form, as the mask sends it: an untouched date goes back exactly as stored.
    TERPDatumsZustand z;
    z.Leer = d->Leer();
    z.Wert = d->Wert();
    z.MitZeit = d->MitZeit();
    z.Angezeigt = d->Edit()->text();
    return ERPDatumSpeicherform(key, gespeichert, z);
  }
  // A stored "1" was shown as checked and is collected as "ja".
  if (auto *k = qobject_cast<QCheckBox *>(c))
    return k->isChecked() ? QStringLiteral("ja") : QStringLiteral("nein");
  if (auto *e = qobject_cast<QLineEdit *>(c)) {
    // Untouched, a secret collects as empty, which the server takes as "keep what is stored".
    if (e->echoMode() == QLineEdit::Password)
      return ERPGeheimSpeicherform(QString(), e->text());
    return e->text();
  }
  return gespeichert;
}

// Gives one value per key in the order of FKeys, including columns not shown. That is the column
// order of the grid, which lets ParentSetzen use its own index on the result.
QStringList TERPGridRowDialog::Zellen() const
{
  QStringList r;
  r.reserve(FKeys.size());
  for (int i = 0; i < FKeys.size(); ++i)
    r << WertVon(i);
  return r;
}

// Gives one value per part of the filter and keeps positions: for "a|b" with only b a column and
// its value 7, the result is an empty text and 7. Leaving the unknown part out would move 7 into
// the wrong place for the lookup.
QStringList TERPGridRowDialog::FilterWerte(const QString &AFilter) const
{
  QStringList werte;
  for (const QString &teil : AFilter.split(QLatin1Char('|'))) {
    const int i = IndexVon(FKeys, teil.trimmed());
    werte << (i >= 0 ? WertVon(i) : QString());
  }
  return werte;
}

void TERPGridRowDialog::OkKlick()
{
  if (OnUebernehmen) {
    try {
      OnUebernehmen(Zellen());
    } catch (const std::exception &E) {
      ERPFehlerZeigen(ERPText(QStringLiteral("Speichern fehlgeschlagen")), E);
      // The dialog stays open, so the user can correct the values and try again.
      return;
    }
  }
  // Without a callback OK just closes, and the caller can collect the values through Zellen.
  done(mrOk);
}

// ---------------------------------------------------------------------------------------------
// Procedures behind the hooks

void KontextVorgaben(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                     QStringList &AFelder, QStringList &AWerte)
{
  // Fields and values are returned as two lists matching by position, with the link to the parent
  // first. A time entry created under a task gets task_id, the ticket_id read from that task, and
  // the signed-in user.
  AFelder.clear();
  AWerte.clear();
  auto dazu = [&](const QString &AFeld, const QString &AWert) {
    AFelder << AFeld;
    AWerte << AWert;
  };
  dazu(AParentFeld, AParentId);
  if (Gleich(AModulId, QStringLiteral("ticket_zeiten"))) {
    if (Gleich(AParentFeld, QStringLiteral("task_id"))) {
      const QString ticket = ZelleVon(QStringLiteral("ticket_aufgaben"), AParentId, QStringLiteral("ticket_id"));
      // A ticket that could not be read is left out, not preset as empty.
      if (!ticket.isEmpty())
        dazu(QStringLiteral("ticket_id"), ticket);
    }
    dazu(QStringLiteral("user_login"), ERPAnmeldename);
  } else if (Gleich(AModulId, QStringLiteral("ticket"))) {
    dazu(QStringLiteral("owner_login"), ERPAnmeldename);
  } else if (Gleich(AModulId, QStringLiteral("ticket_aufgaben")) || Gleich(AModulId, QStringLiteral("ticket_notizen"))) {
    if (Gleich(AModulId, QStringLiteral("ticket_aufgaben"))) {
      // A task starts out assigned to the owner of its ticket. Under any other parent the assignee
      // is preset as empty.
      const QString besitzer = Gleich(AParentFeld, QStringLiteral("ticket_id"))
                                   ? ZelleVon(QStringLiteral("ticket"), AParentId, QStringLiteral("owner_login"))
                                   : QString();
      dazu(QStringLiteral("assignee_login"), besitzer);
    }
    dazu(QStringLiteral("user_login"), ERPAnmeldename);
  }
}

QString DatensatzEntwurfAnlegen(const QString &AModulId, const QString &AParentFeld, const QString &AParentId)
{
  TERPModulDef def;
  if (!ERPModulSuchen(AModulId, def))
    return QString();
  // One value per column of the module, in catalogue order, as the draft is created by position.
  QStringList werte;
  for (int i = 0; i < def.Columns.size(); ++i)
    werte << QString();
  QStringList felder, vorgaben;
  KontextVorgaben(AModulId, AParentFeld, AParentId, felder, vorgaben);
  // Presets whose field the module lacks are ignored. If a field is preset twice, the later value
  // wins.
  for (int v = 0; v < felder.size(); ++v)
    for (int i = 0; i < def.Columns.size(); ++i)
      if (Gleich(def.Columns[i].Key, felder[v]))
        werte[i] = vorgaben[v];
  QString id;
  try {
    // Refusal and exception both end in an empty id, the one sign of failure the caller gets.
    if (!ERPDatenquelle(AModulId)->AnlegenEntwurf(werte, id))
      id.clear();
  } catch (const std::exception &) {
    id.clear();
  }
  return id;
}

void LookupVerwalten(const QString &AModulId)
{
  TERPModulDef def;
  if (!ERPModulSuchen(AModulId, def))
    return;
  auto dlg = TERPLookupDialog::ErzeugeFuer(def);
  // Blocks until the dialog is closed; it is destroyed when the function returns.
  dlg->exec();
}

void GridDialogZeigen(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                      const QString &AGridSpalten)
{
  auto dlg = TERPGridDialog::ErzeugeFuer(AModulId, AParentFeld, AParentId, AGridSpalten);
  // Changes are stored row by row while the dialog is open, so its result is not needed.
  dlg->exec();
}
