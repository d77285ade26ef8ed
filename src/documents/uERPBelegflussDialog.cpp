/*
 * Edits the rules that say which fields, positions and options move from a source document to its
 * follow-up, and stores them on the server. ListeLaden fetches the rules into FRegeln and fills
 * the list; RegelZeigen copies the current entry into the controls, RegelText builds the JSON back
 * from them and Speichern sends it. FLaden mutes the change signals while code fills the controls;
 * FDirty marks unsaved input and makes Auswahl and reject ask. FAktuell is the row whose rule is
 * in the controls, which lags behind the list's current row while Auswahl decides.
 */
#include "documents/uERPBelegflussDialog.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace kivBelege {

// When set, it takes the place of the list window in ERPBelegflussWahl; it answers with a row
// index, and a negative value means cancelled.
std::function<int(const QString &APrompt, const QStringList &AZeilen)> ERPBelegflussWahlAntwort;
std::function<void(TERPBelegflussDialog &ADialog)> ERPBelegflussDialogAusfuehren;

namespace {

const QString kBelegflussTitel = QStringLiteral("Belegübernahmeoptionen");

// A vocabulary entry has the form "code=label" and is split at the first "=": "a=b" gives code "a"
// and label "b". Without a "=" indexOf is -1, and code and label both come from the whole entry.
QString BfCode(const QString &AEintrag) { return AEintrag.left(AEintrag.indexOf(QLatin1Char('='))); }
QString BfLabel(const QString &AEintrag) { return ERPText(AEintrag.mid(AEintrag.indexOf(QLatin1Char('=')) + 1)); }

// The "Übernahme" column: a drop-down of the vocabulary's translated labels in which a code may
// also be typed.
class TBelegflussArtDelegate : public QStyledItemDelegate {
public:
  TBelegflussArtDelegate(const QStringList &AVokabular, QObject *AParent) : QStyledItemDelegate(AParent)
  {
    for (const QString &e : AVokabular)
      FLabels << BfLabel(e);
  }
  // Editable, so a text outside the list is accepted too; it is matched to a code only when
  // GridLesen reads the grid.
  QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &, const QModelIndex &) const override
  {
    auto *c = new QComboBox(AParent);
    c->setEditable(true);
    c->addItems(FLabels);
    return c;
  }
  void setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const override
  {
    static_cast<QComboBox *>(AEditor)->setCurrentText(AIndex.data(Qt::EditRole).toString());
  }
  void setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const override
  {
    AModel->setData(AIndex, static_cast<QComboBox *>(AEditor)->currentText(), Qt::EditRole);
  }

private:
  QStringList FLabels;
};

// Column 0 holds the field, 1 the kind and 2 the value. GridFuellen, GridLesen and FeldHinzufuegen
// address them by these numbers, so moving a column means changing all three.
QTableWidget *BfGrid(const QStringList &AVokabular, QWidget *AParent)
{
  auto *g = new QTableWidget(0, 3, AParent);
  const std::pair<const char *, int> spalten[] = {{"Feld", 220}, {"Übernahme", 260}, {"Wert", 220}};
  for (int i = 0; i < 3; ++i) {
    g->setHorizontalHeaderItem(i, new QTableWidgetItem(ERPText(QString::fromUtf8(spalten[i].first))));
    g->setColumnWidth(i, spalten[i].second);
  }
  // A view does not own a delegate set this way; the grid is passed as its parent so that both are
  // deleted together.
  g->setItemDelegateForColumn(1, new TBelegflussArtDelegate(AVokabular, g));
  g->setSelectionBehavior(QAbstractItemView::SelectItems);
  g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  g->verticalHeader()->setVisible(false);
  return g;
}

// The order of the items counts: RegelZeigen and RegelText translate index 0 and 1 to stored
// words, for example "Volle Mengen" at index 1 to "voll".
QComboBox *BfCombo(std::initializer_list<const char *> AItems)
{
  auto *c = new QComboBox;
  for (const char *i : AItems)
    c->addItem(ERPText(QString::fromUtf8(i)));
  c->setCurrentIndex(0);
  return c;
}

// Takes widgets that have no parent yet; the layout makes w their parent, so they are deleted with
// it. The stretch at the end keeps them to the left.
QWidget *BfZeile(std::initializer_list<QWidget *> AWidgets)
{
  auto *w = new QWidget;
  auto *l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  for (QWidget *x : AWidgets)
    l->addWidget(x);
  l->addStretch(1);
  return w;
}

QLabel *BfHinweis(const QString &AText)
{
  auto *l = new QLabel(ERPText(AText));
  l->setWordWrap(true);
  return l;
}

} // namespace

// Creates the controls first, connects the signals next and loads the rules last. ListeLaden
// writes into the controls through RegelZeigen, so it cannot run before they exist.
TERPBelegflussDialog::TERPBelegflussDialog(QWidget *AParent) : QDialog(AParent), FRegeln(TJson::array())
{
  setObjectName(QStringLiteral("frmBelegfluss"));
  setWindowTitle(ERPText(kBelegflussTitel));
  setFixedSize(1180, 760);
  DialogFormVorbereiten(this);

  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *schliessen = DialogKnopf(leiste, ERPText(QStringLiteral("Schließen")), QDialog::Rejected, 110, false);
  schliessen->SetCancel(true);
  DialogKnopf(leiste, ERPText(QStringLiteral("Speichern")), 0, 130, false, [this](QObject *) { SpeichernKlick(); });
  DialogKnopf(leiste, ERPText(QStringLiteral("Vorgabe wiederherstellen")), 0, 190, true, [this](QObject *) { VorgabeWiederherstellen(); });
  DialogKnopf(leiste, ERPText(QStringLiteral("Alle Regeln auf Vorgabe")), 0, 190, true, [this](QObject *) { AlleAufVorgabe(); });
  KnopfleisteAnordnen(leiste);

  auto *inhalt = new QWidget(this);
  SetAlign(inhalt, TAlignLayout::Client);
  auto *haupt = new QVBoxLayout(inhalt);
  FHinweis = BfHinweis(QStringLiteral("Welche Daten beim Übernehmen (Buttonleiste) vom Quellbeleg in den Folgebeleg wandern. Jede Regel gilt für eine Belegartenkombination; die Vorgaben sind sauber belegt und lassen sich je Mandant anpassen."));
  FHinweis->setFixedHeight(40);
  haupt->addWidget(FHinweis);
  auto *mitte = new QHBoxLayout;
  haupt->addLayout(mitte, 1);

  auto *links = new QWidget;
  links->setFixedWidth(300);
  auto *ll = new QVBoxLayout(links);
  ll->setContentsMargins(0, 0, 0, 0);
  FListe = new QListWidget;
  FListe->setObjectName(QStringLiteral("lstRegeln"));
  ll->addWidget(FListe, 1);
  auto *neu = new QPushButton(ERPText(QStringLiteral("Neue Regel ...")));
  neu->setFixedWidth(130);
  connect(neu, &QPushButton::clicked, this, [this] { NeueRegel(); });
  FAktiv = new QCheckBox(ERPText(QStringLiteral("Aktiv")));
  FAktiv->setFixedWidth(90);
  QWidget *unten = BfZeile({neu, FAktiv});
  unten->setFixedHeight(36);
  ll->addWidget(unten);
  mitte->addWidget(links);
  mitte->addSpacing(6);

  FTabs = new QTabWidget;
  mitte->addWidget(FTabs, 1);

  // Header fields.
  auto *kopf = new QWidget;
  auto *kl = new QVBoxLayout(kopf);
  FKopfGrid = BfGrid(ERPKopfRegelArten(), kopf);
  FKopfGrid->setObjectName(QStringLiteral("grdKopf"));
  auto *kopfNeu = new QPushButton(ERPText(QStringLiteral("Feld hinzufügen")));
  kopfNeu->setFixedWidth(140);
  connect(kopfNeu, &QPushButton::clicked, this, [this] { FeldHinzufuegen(FKopfGrid); });
  kl->addWidget(BfZeile({kopfNeu, BfHinweis(QStringLiteral("Feld = Spalte des Zielbelegs; \"Wert\" nur bei \"Fester Wert\"."))}));
  kl->addWidget(FKopfGrid, 1);
  FTabs->addTab(kopf, ERPText(QStringLiteral("Kopffelder")));

  // Positions.
  auto *pos = new QWidget;
  auto *pl = new QVBoxLayout(pos);
  FPosUebernehmen = new QCheckBox(ERPText(QStringLiteral("Positionen übernehmen")));
  FBezug = new QCheckBox(ERPText(QStringLiteral("Bezugszeile \"aus Beleg ...\" einfügen (Sammelzeile)")));
  pl->addWidget(FPosUebernehmen);
  pl->addWidget(FBezug);
  FMengenmodus = BfCombo({"Offene Mengen (Rest)", "Volle Mengen"});
  FZeilentypen = new QLineEdit;
  FZeilentypen->setFixedWidth(200);
  FPreise = BfCombo({"Aus dem Quellbeleg", "Neu aus dem Artikel"});
  pl->addWidget(BfZeile({new QLabel(ERPText(QStringLiteral("Mengenmodus"))), FMengenmodus}));
  pl->addWidget(BfZeile({new QLabel(ERPText(QStringLiteral("Zeilentypen"))), FZeilentypen}));
  pl->addWidget(BfZeile({new QLabel(ERPText(QStringLiteral("Preise"))), FPreise,
                         BfHinweis(QStringLiteral("(A Artikel, H Hauptposition, G Komponente, K Kommentar, T Text, Z Zwischensumme, E Einzel)"))}));
  FPosGrid = BfGrid(ERPPositionsRegelArten(), pos);
  FPosGrid->setObjectName(QStringLiteral("grdPos"));
  auto *posNeu = new QPushButton(ERPText(QStringLiteral("Feld hinzufügen")));
  posNeu->setFixedWidth(140);
  connect(posNeu, &QPushButton::clicked, this, [this] { FeldHinzufuegen(FPosGrid); });
  pl->addWidget(BfZeile({posNeu}));
  pl->addWidget(FPosGrid, 1);
  FTabs->addTab(pos, ERPText(QStringLiteral("Positionen")));

  // Options.
  auto *opt = new QWidget;
  auto *ol = new QVBoxLayout(opt);
  FName = new QLineEdit;
  FName->setFixedWidth(400);
  ol->addWidget(BfZeile({new QLabel(ERPText(QStringLiteral("Bezeichnung der Regel"))), FName}));
  FErledigen = new QCheckBox(ERPText(QStringLiteral("Vorgänger erledigen, wenn alle Mengen übernommen sind")));
  FTexte = new QCheckBox(ERPText(QStringLiteral("Kopf- und Fußtext übernehmen")));
  FNachfragen = new QCheckBox(ERPText(QStringLiteral("Vor der Übernahme nachfragen (Dialog mit Positionen und Mengen)")));
  FOeffnen = new QCheckBox(ERPText(QStringLiteral("Zielbeleg nach der Übernahme öffnen")));
  for (QCheckBox *c : {FErledigen, FTexte, FNachfragen, FOeffnen})
    ol->addWidget(c);
  FDatum = BfCombo({"Tagesdatum", "Datum des Quellbelegs"});
  ol->addWidget(BfZeile({new QLabel(ERPText(QStringLiteral("Belegdatum des Zielbelegs"))), FDatum}));
  FStatusZiel = new QLineEdit;
  FStatusZiel->setFixedWidth(220);
  ol->addWidget(BfZeile({new QLabel(ERPText(QStringLiteral("Status des Zielbelegs"))), FStatusZiel}));
  ol->addWidget(BfHinweis(QStringLiteral("Die Mandanteneinstellungen \"Belege/Übernahme\" (Rückfrage anzeigen, Nullmengen, Memotext) gelten zusätzlich für alle Regeln.")));
  ol->addStretch(1);
  FTabs->addTab(opt, ERPText(QStringLiteral("Optionen")));

  // Script.
  auto *sk = new QWidget;
  auto *sl = new QVBoxLayout(sk);
  sl->addWidget(BfHinweis(QStringLiteral("kivPascalScript nach der Übernahme (Server): Document = Zielbeleg, Source = Quellbeleg; z. B. Document.SetField('your_reference', Source.Field('document_number')). Läuft mit dem Workflow-Block.")));
  FSkript = new QPlainTextEdit;
  sl->addWidget(FSkript, 1);
  FTabs->addTab(sk, ERPText(QStringLiteral("Skript")));

  // The signals toggled, currentIndexChanged, textChanged and itemChanged also fire when code sets
  // a value, hence the FLaden test in Geaendert. textEdited fires for typing only, so setText on
  // the line edits stays silent anyway. A new control has to be connected here, otherwise changing
  // it would not set FDirty and the dialog would close without asking.
  for (QCheckBox *c : {FPosUebernehmen, FBezug, FErledigen, FTexte, FNachfragen, FOeffnen, FAktiv})
    connect(c, &QCheckBox::toggled, this, [this] { Geaendert(); });
  for (QComboBox *c : {FMengenmodus, FPreise, FDatum})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { Geaendert(); });
  for (QLineEdit *e : {FZeilentypen, FStatusZiel, FName})
    connect(e, &QLineEdit::textEdited, this, [this] { Geaendert(); });
  connect(FSkript, &QPlainTextEdit::textChanged, this, [this] { Geaendert(); });
  for (QTableWidget *g : {FKopfGrid, FPosGrid})
    connect(g, &QTableWidget::itemChanged, this, [this] { Geaendert(); });
  connect(FListe, &QListWidget::currentRowChanged, this, [this](int AZeile) { Auswahl(AZeile); });

  ListeLaden();
}

void TERPBelegflussDialog::Geaendert()
{
  if (!FLaden)
    FDirty = true;
}

// Replaces FRegeln and the list with the server's state and refills the controls. ACode names the
// rule to select, in upper or lower case; when it is empty or not found, the first rule is taken,
// and an empty list has no selection (-1).
void TERPBelegflussDialog::ListeLaden(const QString &ACode)
{
  // Clearing and refilling the list moves its current row. With FLaden set, Auswahl ignores that,
  // and the rule is shown just once by the RegelZeigen at the end.
  FLaden = true;
  const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(ERPBelegService()->Regeln());
  FRegeln = j && j->Wurzel().is_array() ? j->Wurzel() : TJson::array();
  FListe->clear();
  int wahl = FRegeln.empty() ? -1 : 0;
  // One list row for each entry, with none skipped, because the row number later serves as the
  // index into FRegeln.
  for (size_t i = 0; i < FRegeln.size(); ++i) {
    const TJson &e = FRegeln[i];
    QString zeile = TERPJsonLesen::Text(e, "quellename") + QStringLiteral(" -> ") + TERPJsonLesen::Text(e, "zielname") +
                    QStringLiteral("   (") + TERPJsonLesen::Text(e, "code") + QLatin1Char(')');
    if (!TERPJsonLesen::Bool(e, "aktiv", true))
      zeile += QStringLiteral("  ") + ERPText(QStringLiteral("[inaktiv]"));
    FListe->addItem(zeile);
    if (!ACode.isEmpty() && TERPJsonLesen::Text(e, "code").compare(ACode, Qt::CaseInsensitive) == 0)
      wahl = int(i);
  }
  FListe->setCurrentRow(wahl);
  FLaden = false;
  FDirty = false;
  RegelZeigen();
}

// Runs when the list has already moved to AZeile, while FAktuell still names the rule in the
// controls. With rule 2 changed and row 5 clicked, AZeile is 5 and FAktuell is 2: a failed save
// puts the list back to 2, while a good save or "Verwerfen" goes on to 5.
void TERPBelegflussDialog::Auswahl(int AZeile)
{
  if (FLaden)
    return;
  if (FDirty && FAktuell >= 0 && AZeile != FAktuell) {
    if (ERPFrageDialog(ERPText(kBelegflussTitel), ERPText(QStringLiteral("Die Regel wurde geändert. Speichern?")),
                       ERPText(QStringLiteral("Speichern")), ERPText(QStringLiteral("Verwerfen")))) {
      if (!Speichern()) {
        // Moving back must not ask again, so FLaden makes the nested call of Auswahl return at
        // once. The input stays in the controls and FDirty stays set.
        FLaden = true;
        FListe->setCurrentRow(FAktuell);
        FLaden = false;
        return;
      }
      // Speichern has reloaded the list and selected the saved rule, so the clicked row is set
      // once more before RegelZeigen reads it.
      FLaden = true;
      FListe->setCurrentRow(AZeile);
      FLaden = false;
    }
  }
  RegelZeigen();
}

// Replaces all rows; a null AListe, as for a rule without that list, leaves the grid empty. The
// kind is shown as its translated label, and a code that the vocabulary lacks is shown as it
// stands.
void TERPBelegflussDialog::GridFuellen(QTableWidget *AGrid, const TJson *AListe, const QStringList &AVokabular)
{
  AGrid->setRowCount(0);
  if (!AListe)
    return;
  for (const TJson &e : *AListe) {
    const int r = AGrid->rowCount();
    AGrid->insertRow(r);
    const QString art = TERPJsonLesen::Text(e, "art", QStringLiteral("kopieren"));
    QString label = art;
    for (const QString &v : AVokabular)
      if (BfCode(v) == art)
        label = BfLabel(v);
    AGrid->setItem(r, 0, new QTableWidgetItem(TERPJsonLesen::Text(e, "feld")));
    AGrid->setItem(r, 1, new QTableWidgetItem(label));
    AGrid->setItem(r, 2, new QTableWidgetItem(TERPJsonLesen::Text(e, "wert")));
  }
}

// The way back from GridFuellen. Rows without a field name are left out, so a row that was added
// but not filled in is not stored. Field names are stored in lower case, and a blank value gets no
// "wert" key.
TJson TERPBelegflussDialog::GridLesen(const QTableWidget *AGrid, const QStringList &AVokabular)
{
  TJson l = TJson::array();
  const auto zelle = [AGrid](int r, int c) { return AGrid->item(r, c) ? AGrid->item(r, c)->text() : QString(); };
  for (int r = 0; r < AGrid->rowCount(); ++r) {
    const QString feld = zelle(r, 0).trimmed();
    if (feld.isEmpty())
      continue;
    const QString text = zelle(r, 1).trimmed();
    QString art;
    // Labels are tried before codes, both in upper or lower case, because a code may be typed into
    // the drop-down. With an entry "a=b" both "B" and "A" give "a"; a text that matches neither
    // becomes "kopieren".
    for (const QString &v : AVokabular)
      if (BfLabel(v).compare(text, Qt::CaseInsensitive) == 0)
        art = BfCode(v);
    if (art.isEmpty())
      for (const QString &v : AVokabular)
        if (BfCode(v).compare(text, Qt::CaseInsensitive) == 0)
          art = BfCode(v);
    if (art.isEmpty())
      art = QStringLiteral("kopieren");
    TJson e{{"feld", QStringToUtf8(feld.toLower())}, {"art", QStringToUtf8(art)}};
    const QString wert = zelle(r, 2);
    if (!wert.trimmed().isEmpty())
      e["wert"] = QStringToUtf8(wert);
    l.push_back(std::move(e));
  }
  return l;
}

// Fills the controls from the list's current row and makes that row FAktuell. Missing parts of a
// rule are read from the empty object and so show the defaults; without a current rule this holds
// for all fields, and the tabs are disabled. It ends with FDirty false, so a caller that wants the
// rule to count as changed has to set the flag afterwards.
void TERPBelegflussDialog::RegelZeigen()
{
  FLaden = true;
  FAktuell = FListe->currentRow();
  static const TJson leer = TJson::object();
  const bool da = FAktuell >= 0 && size_t(FAktuell) < FRegeln.size();
  const TJson &e = da ? FRegeln[size_t(FAktuell)] : leer;
  const TJson *r = TERPJsonLesen::Objekt(e, "regel");
  const TJson &regel = r ? *r : leer;
  const TJson *p = TERPJsonLesen::Objekt(regel, "positionen");
  const TJson &pos = p ? *p : leer;
  const TJson *o = TERPJsonLesen::Objekt(regel, "optionen");
  const TJson &opt = o ? *o : leer;
  FName->setText(TERPJsonLesen::Text(e, "name"));
  FAktiv->setChecked(TERPJsonLesen::Bool(e, "aktiv", true));
  GridFuellen(FKopfGrid, TERPJsonLesen::Array(regel, "kopf"), ERPKopfRegelArten());
  FPosUebernehmen->setChecked(TERPJsonLesen::Bool(pos, "uebernehmen", true));
  FBezug->setChecked(TERPJsonLesen::Bool(pos, "bezugszeile", true));
  // The comparison gives a bool that serves as the index: "voll" in upper or lower case is 1,
  // "Volle Mengen"; a missing or other value is 0, "Offene Mengen (Rest)". FPreise and FDatum work
  // the same way, with "artikel" and "quelle" as index 1.
  FMengenmodus->setCurrentIndex(TERPJsonLesen::Text(pos, "mengenmodus", QStringLiteral("offen")).compare(QLatin1String("voll"), Qt::CaseInsensitive) == 0);
  FZeilentypen->setText(TERPJsonLesen::Text(pos, "zeilentypen", QStringLiteral("A,H,G,K,T,Z,E")));
  FPreise->setCurrentIndex(TERPJsonLesen::Text(pos, "preise", QStringLiteral("quelle")).compare(QLatin1String("artikel"), Qt::CaseInsensitive) == 0);
  GridFuellen(FPosGrid, TERPJsonLesen::Array(pos, "felder"), ERPPositionsRegelArten());
  FErledigen->setChecked(TERPJsonLesen::Bool(opt, "vorgaenger_erledigen", true));
  FTexte->setChecked(TERPJsonLesen::Bool(opt, "texte", true));
  FNachfragen->setChecked(TERPJsonLesen::Bool(opt, "nachfragen", true));
  FOeffnen->setChecked(TERPJsonLesen::Bool(opt, "zielbeleg_oeffnen", true));
  FDatum->setCurrentIndex(TERPJsonLesen::Text(opt, "datum", QStringLiteral("heute")).compare(QLatin1String("quelle"), Qt::CaseInsensitive) == 0);
  FStatusZiel->setText(TERPJsonLesen::Text(opt, "status_ziel"));
  FSkript->setPlainText(TERPJsonLesen::Text(regel, "skript"));
  FTabs->setEnabled(da);
  FLaden = false;
  FDirty = false;
}

// Builds the rule anew from the controls, so a new key needs a line here as well as in
// RegelZeigen. Source and target have no control and come from the loaded entry. Code, name and
// the active flag are not part of the text; Speichern passes them separately.
QString TERPBelegflussDialog::RegelText() const
{
  static const TJson leer = TJson::object();
  const TJson &e = FAktuell >= 0 && size_t(FAktuell) < FRegeln.size() ? FRegeln[size_t(FAktuell)] : leer;
  TJson r = TJson::object();
  r["quelle"] = QStringToUtf8(TERPJsonLesen::Text(e, "quelle"));
  r["ziel"] = QStringToUtf8(TERPJsonLesen::Text(e, "ziel"));
  r["kopf"] = GridLesen(FKopfGrid, ERPKopfRegelArten());
  TJson p = TJson::object();
  p["uebernehmen"] = FPosUebernehmen->isChecked();
  p["mengenmodus"] = FMengenmodus->currentIndex() == 1 ? "voll" : "offen";
  // Spaces between the letters go as well as those at the ends: " a, h ,t" is stored as "A,H,T".
  QString typen = FZeilentypen->text().trimmed();
  typen.remove(QLatin1Char(' '));
  p["zeilentypen"] = QStringToUtf8(typen.toUpper());
  p["bezugszeile"] = FBezug->isChecked();
  p["preise"] = FPreise->currentIndex() == 1 ? "artikel" : "quelle";
  p["felder"] = GridLesen(FPosGrid, ERPPositionsRegelArten());
  r["positionen"] = std::move(p);
  TJson o = TJson::object();
  o["vorgaenger_erledigen"] = FErledigen->isChecked();
  o["texte"] = FTexte->isChecked();
  o["nachfragen"] = FNachfragen->isChecked();
  o["zielbeleg_oeffnen"] = FOeffnen->isChecked();
  o["datum"] = FDatum->currentIndex() == 1 ? "quelle" : "heute";
  o["status_ziel"] = QStringToUtf8(FStatusZiel->text().trimmed());
  r["optionen"] = std::move(o);
  r["skript"] = QStringToUtf8(FSkript->toPlainText());
  return ERPBelegJsonText(r);
}

// Answers true also when there is no rule to save, so that Auswahl and reject can go on. False
// means that saving failed and the error has been shown. On success the list is reloaded with the
// same rule selected.
bool TERPBelegflussDialog::Speichern()
{
  if (FAktuell < 0 || size_t(FAktuell) >= FRegeln.size())
    return true;
  const QString code = TERPJsonLesen::Text(FRegeln[size_t(FAktuell)], "code");
  try {
    ERPWarteCursor(true);
    ERPBelegService()->RegelSpeichern(code, FName->text().trimmed(), RegelText(), FAktiv->isChecked());
    ERPWarteCursor(false);
  } catch (const std::exception &e) {
    ERPWarteCursor(false);
    ERPFehlerZeigen(ERPText(kBelegflussTitel), e);
    return false;
  }
  FDirty = false;
  ListeLaden(code);
  return true;
}

// Speichern also answers true without a rule, so FAktuell is tested first; otherwise the message
// would report a save that did not happen.
void TERPBelegflussDialog::SpeichernKlick()
{
  if (FAktuell >= 0 && Speichern())
    ERPInfoDialog(ERPText(kBelegflussTitel), ERPText(QStringLiteral("Die Regel wurde gespeichert.")));
}

// Adds a row with the vocabulary's first kind preset and puts the cursor on its field cell. The
// vocabulary must not be empty, since first() needs an entry. GridLesen passes the row over until
// a field name is typed.
void TERPBelegflussDialog::FeldHinzufuegen(QTableWidget *AGrid)
{
  const QStringList vokabular = AGrid == FKopfGrid ? ERPKopfRegelArten() : ERPPositionsRegelArten();
  const int r = AGrid->rowCount();
  AGrid->insertRow(r);
  AGrid->setItem(r, 0, new QTableWidgetItem(QString()));
  AGrid->setItem(r, 1, new QTableWidgetItem(BfLabel(vokabular.first())));
  AGrid->setItem(r, 2, new QTableWidgetItem(QString()));
  AGrid->setCurrentCell(r, 0);
  AGrid->scrollToItem(AGrid->item(r, 0));
  FDirty = true;
}

// Asks for source and target, refuses an equal or existing pair, then stores a standard rule on
// the server at once and reloads the list with it selected. For the codes X and Y the rule code is
// "X-Y"; the way from Y to X is a rule of its own.
void TERPBelegflussDialog::NeueRegel()
{
  std::vector<TERPBelegartInfo> arten;
  ERPBelegarten(arten);
  // Keeps the order of arten, because the row number that comes back from the choice is used as
  // the index into it.
  QStringList zeilen;
  for (const TERPBelegartInfo &a : arten)
    zeilen << a.Code + QLatin1Char(' ') + ERPText(a.Name);
  const QString titel = ERPText(QStringLiteral("Neue Regel"));
  const int q = ERPBelegflussWahl(titel, ERPText(QStringLiteral("Quell-Belegart wählen:")), zeilen);
  if (q < 0)
    return;
  const int z = ERPBelegflussWahl(titel, ERPText(QStringLiteral("Ziel-Belegart wählen:")), zeilen);
  if (z < 0)
    return;
  if (q == z) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Quelle und Ziel müssen verschieden sein.")));
    return;
  }
  const QString quelle = arten[size_t(q)].Code, ziel = arten[size_t(z)].Code;
  const QString code = quelle + QLatin1Char('-') + ziel;
  // Compares in upper or lower case, as ListeLaden does when it looks for a code. A match moves
  // the list to that rule and returns before RegelSpeichern could write the standard rule over it.
  for (int i = 0; i < int(FRegeln.size()); ++i)
    if (TERPJsonLesen::Text(FRegeln[size_t(i)], "code").compare(code, Qt::CaseInsensitive) == 0) {
      ERPInfoDialog(titel, ERPTextFmt(QStringLiteral("Die Regel %s gibt es schon."), {code}));
      FListe->setCurrentRow(i);
      return;
    }
  try {
    ERPWarteCursor(true);
    ERPBelegService()->RegelSpeichern(code, ERPBelegartName(quelle) + QStringLiteral(" -> ") + ERPBelegartName(ziel),
                                      ERPStandardRegel(quelle, ziel), true);
    ERPWarteCursor(false);
  } catch (const std::exception &e) {
    ERPWarteCursor(false);
    ERPFehlerZeigen(windowTitle(), e);
    return;
  }
  ListeLaden(code);
}

// Asks the server for the default of the current rule and shows it. Only "regel" is replaced in
// the loaded entry, so the name and the active flag shown are those of the entry.
void TERPBelegflussDialog::VorgabeWiederherstellen()
{
  if (FAktuell < 0 || size_t(FAktuell) >= FRegeln.size())
    return;
  const QString code = TERPJsonLesen::Text(FRegeln[size_t(FAktuell)], "code");
  if (!ERPFrageDialog(ERPText(kBelegflussTitel),
                      ERPTextFmt(QStringLiteral("Regel %s auf die Vorgabe zurücksetzen? Eigene Anpassungen gehen verloren."), {code}),
                      ERPText(QStringLiteral("Zurücksetzen")), ERPText(QStringLiteral("Abbrechen"))))
    return;
  std::optional<TERPJsonLesen> j;
  try {
    j = TERPJsonLesen::Lesen(ERPBelegService()->RegelVorgabe(code));
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(kBelegflussTitel), e);
    return;
  }
  if (!j || !j->Wurzel().is_object())
    return;
  FRegeln[size_t(FAktuell)]["regel"] = j->Wurzel();
  // Has to come before FDirty is set, because RegelZeigen clears that flag.
  RegelZeigen();
  // The default takes effect only when saved.
  FDirty = true;
}

// Works on the server at once, unlike the default for a single rule, which waits for saving. The
// reload afterwards selects the first rule.
void TERPBelegflussDialog::AlleAufVorgabe()
{
  if (!ERPFrageDialog(ERPText(kBelegflussTitel),
                      ERPText(QStringLiteral("Alle Vorgaberegeln des Mandanten auf den Standard zurücksetzen? Eigene Regeln bleiben.")),
                      ERPText(QStringLiteral("Zurücksetzen")), ERPText(QStringLiteral("Abbrechen"))))
    return;
  try {
    ERPWarteCursor(true);
    ERPBelegService()->RegelnZuruecksetzen();
    ERPWarteCursor(false);
  } catch (const std::exception &e) {
    ERPWarteCursor(false);
    ERPFehlerZeigen(ERPText(kBelegflussTitel), e);
    return;
  }
  ListeLaden();
}

// Escape and the window's close box arrive here too, as QDialog sends both through reject(). The
// && chain asks only when there is unsaved input and saves only after "Speichern"; a failed save
// keeps the dialog open, while "Verwerfen" closes it.
void TERPBelegflussDialog::reject()
{
  if (FDirty && FAktuell >= 0 &&
      ERPFrageDialog(ERPText(kBelegflussTitel), ERPText(QStringLiteral("Die Regel wurde geändert. Speichern?")),
                     ERPText(QStringLiteral("Speichern")), ERPText(QStringLiteral("Verwerfen"))) &&
      !Speichern())
    return;
  QDialog::reject();
}

// Answers the chosen row, or -1 when cancelled. With no lines to choose from currentRow() is -1 as
// well, so callers need just one test for a value below zero.
int ERPBelegflussWahl(const QString &ATitel, const QString &APrompt, const QStringList &AZeilen)
{
  if (ERPBelegflussWahlAntwort)
    return ERPBelegflussWahlAntwort(APrompt, AZeilen);
  QDialog d;
  d.setWindowTitle(ATitel);
  d.setFixedSize(420, 480);
  DialogFormVorbereiten(&d);
  QWidget *leiste = DialogKnopfleiste(&d);
  TERPDialogKnopf *abbrechen = DialogKnopf(leiste, ERPText(QStringLiteral("Abbrechen")), QDialog::Rejected, 110, false);
  abbrechen->SetCancel(true);
  DialogKnopf(leiste, ERPText(QStringLiteral("Übernehmen")), QDialog::Accepted, 110, false)->setDefault(true);
  KnopfleisteAnordnen(leiste);
  auto *inhalt = new QWidget(&d);
  SetAlign(inhalt, TAlignLayout::Client);
  auto *l = new QVBoxLayout(inhalt);
  auto *prompt = new QLabel(APrompt);
  prompt->setFixedHeight(28);
  l->addWidget(prompt);
  auto *liste = new QListWidget;
  liste->addItems(AZeilen);
  liste->setCurrentRow(0);
  l->addWidget(liste, 1);
  if (d.exec() != QDialog::Accepted)
    return -1;
  return liste->currentRow();
}

// The login is tested before the dialog is created, because its constructor already reads the
// rules from the server.
void ERPBelegflussDialogZeigen()
{
  if (!ERPAngemeldet) {
    ERPInfoDialog(ERPText(kBelegflussTitel), ERPText(QStringLiteral("Die Belegübernahmeoptionen gibt es nur mit Server-Anmeldung.")));
    return;
  }
  TERPBelegflussDialog d;
  if (ERPBelegflussDialogAusfuehren)
    ERPBelegflussDialogAusfuehren(d);
  else
    d.exec();
}

} // namespace kivBelege
