/*
 * Edits the default values that new records of a module receive, stored per module as one JSON
 * text under "vorgabe." plus the module id. Choosing a module loads its text into FWerte, keyed by
 * lower-case field key; the grid shows the columns that pass the filter, and cell edits flow back
 * into FWerte and set FDirty. Saving checks and writes FWerte as a whole, including values the
 * filter hides. Unsaved changes are settled before another module is loaded or the dialog closes.
 * FLaden is set while code changes the widgets, so that the signal handlers do not take this for
 * user input.
 */
#include "shell/uERPVorgabewerteDialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

#include <algorithm>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "core/uERPVorgabePruefung.h"
#include "mask/uERPDetailFrame.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/Json.h"

// When set, answers the save question in AenderungenKlaeren in place of the dialog box, returning
// the index of the chosen button.
std::function<int(const QString &, const QString &, const QStringList &, int)> ERPVorgabewerteAuswahl;

namespace {

// Appended to the list entry of a module with stored defaults. VorgabenSpeichern finds and cuts it
// off again by this same text.
const QString kVorgabeMarke = QStringLiteral("  \u25CF");

QString VorgabeSchluessel(const QString &AModul) { return QStringLiteral("vorgabe.") + AModul; }

// Enter in the filter field applies the filter; it must not reach the dialog, whose default
// button would close it.
class TFilterEnter : public QObject {
public:
  TFilterEnter(QObject *AOwner, std::function<void()> AAnwenden) : QObject(AOwner), FAnwenden(std::move(AAnwenden)) {}
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override
  {
    if (AEvent->type() == QEvent::KeyPress) {
      const int taste = static_cast<QKeyEvent *>(AEvent)->key();
      if (taste == Qt::Key_Return || taste == Qt::Key_Enter) {
        FAnwenden();
        return true;
      }
    }
    return QObject::eventFilter(AObjekt, AEvent);
  }

private:
  std::function<void()> FAnwenden;
};

QLabel *VorgabeBeschriftung(const QString &AText, QWidget *AOwner)
{
  auto *l = new QLabel(ERPText(AText), AOwner);
  l->setTextFormat(Qt::PlainText);
  return l;
}

} // namespace

TERPVorgabewerteDialog::TERPVorgabewerteDialog(QWidget *AOwner) : QDialog(AOwner)
{
  setObjectName(QStringLiteral("frmVorgabewerte"));
  setWindowTitle(ERPText(QStringLiteral("Vorgabewerte")));
  resize(1040, 640);
  DialogFormVorbereiten(this);

  QWidget *leiste = DialogKnopfleiste(this);
  DialogKnopf(leiste, QStringLiteral("Schließen"), mrCancel, 110, false)->SetCancel(true);
  // Without a closing result the dialog stays open after saving, so further modules can be edited.
  DialogKnopf(leiste, QStringLiteral("Speichern"), mrNone, 130, false, [this](QObject *) { VorgabenSpeichern(); });
  DialogKnopf(leiste, QStringLiteral("Alle Vorgaben des Moduls leeren"), mrNone, 240, true, [this](QObject *) { AlleLeeren(); });

  FHinweis = VorgabeBeschriftung(
      QStringLiteral("Ein neuer Datensatz des gewählten Moduls bekommt beim Anlegen diese Werte, wenn das Feld leer ist. "
                     "Platzhalter: {heute} (Tagesdatum), {jetzt} (Datum und Uhrzeit), {benutzer} (angemeldeter Benutzer), "
                     "{mandant}. Ja/Nein-Felder: ja oder nein. Zahlen mit Punkt oder Komma."),
      this);
  FHinweis->setObjectName(QStringLiteral("VorgabeHinweis"));
  FHinweis->setWordWrap(true);
  FHinweis->resize(FHinweis->width(), 52);
  SetAlign(FHinweis, TAlignLayout::Top, QMarginsF(12, 6, 12, 0));

  auto *links = new QWidget(this);
  links->resize(300, links->height());
  SetAlign(links, TAlignLayout::Left, QMarginsF(12, 6, 0, 8));
  auto *modul = VorgabeBeschriftung(QStringLiteral("Modul"), links);
  modul->resize(modul->width(), 22);
  SetAlign(modul, TAlignLayout::Top);
  FListe = new QListWidget(links);
  FListe->setObjectName(QStringLiteral("VorgabeModule"));
  SetAlign(FListe, TAlignLayout::Client);

  auto *rechts = new QWidget(this);
  SetAlign(rechts, TAlignLayout::Client, QMarginsF(12, 6, 12, 8));
  auto *filterZeile = new QWidget(rechts);
  filterZeile->resize(filterZeile->width(), 26);
  SetAlign(filterZeile, TAlignLayout::Top);
  auto *filterText = VorgabeBeschriftung(QStringLiteral("Felder filtern"), filterZeile);
  filterText->resize(110, 26);
  SetAlign(filterText, TAlignLayout::Left);
  FFilter = new QLineEdit(filterZeile);
  FFilter->setObjectName(QStringLiteral("VorgabeFilter"));
  FFilter->setPlaceholderText(ERPText(QStringLiteral("Feldschlüssel oder Bezeichnung")));
  SetAlign(FFilter, TAlignLayout::Client);
  // Applied when confirmed (Enter or leaving the field), not on every keystroke.
  connect(FFilter, &QLineEdit::editingFinished, this, [this] { FilterAnwenden(); });
  // The line edit owns the filter object, which is therefore freed with it. As the filter swallows
  // Enter, editingFinished is left to report the loss of focus.
  FFilter->installEventFilter(new TFilterEnter(FFilter, [this] { FilterAnwenden(); }));

  FStatus = VorgabeBeschriftung(QString(), rechts);
  FStatus->setObjectName(QStringLiteral("VorgabeStatus"));
  FStatus->resize(FStatus->width(), 22);
  QPalette sp = FStatus->palette();
  sp.setColor(QPalette::WindowText, QColor::fromRgba(ERPThemePalette().TextGedaempft));
  FStatus->setPalette(sp);
  SetAlign(FStatus, TAlignLayout::Bottom);

  FGrid = new QTableWidget(0, 3, rechts);
  FGrid->setObjectName(QStringLiteral("VorgabeGrid"));
  FGrid->setHorizontalHeaderLabels({ERPText(QStringLiteral("Feld")), ERPText(QStringLiteral("Bezeichnung")),
                                    ERPText(QStringLiteral("Vorgabewert"))});
  FGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  FGrid->verticalHeader()->hide();
  FGrid->setColumnWidth(0, 200);
  FGrid->setColumnWidth(1, 220);
  FGrid->setColumnWidth(2, 260);
  SetAlign(FGrid, TAlignLayout::Client);
  connect(FGrid, &QTableWidget::cellChanged, this, [this](int AZeile, int ASpalte) { ZelleGeaendert(AZeile, ASpalte); });

  // Modules the user may create records of, by caption (then id), without regard to case.
  struct TEintrag {
    QString Id, Caption;
  };
  QVector<TEintrag> module;
  for (int i = 0; i < ERPModulAnzahl(); ++i) {
    TERPModulDef def;
    ERPModulAn(i, def);
    if (def.Id.isEmpty() || ERPIstSondermodul(def.Id) || !ERPDarf(def.Id, QStringLiteral("neu")))
      continue;
    module.push_back({def.Id, ERPText(def.Caption)});
  }
  std::stable_sort(module.begin(), module.end(), [](const TEintrag &a, const TEintrag &b) {
    const int c = a.Caption.compare(b.Caption, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.Id.compare(b.Id, Qt::CaseInsensitive) < 0;
  });
  FLaden = true;
  // List row and FModulIds index must stay equal, as ModulGewaehlt and VorgabenSpeichern translate
  // between them by position; sorting therefore comes before this loop.
  for (const TEintrag &e : module) {
    QString text = e.Caption + QStringLiteral("  (") + e.Id + QLatin1Char(')');
    if (!ERPStandardEinstellung(VorgabeSchluessel(e.Id)).isEmpty())
      text += kVorgabeMarke;
    FListe->addItem(text);
    FModulIds << e.Id;
  }
  FLaden = false;
  // Connected after the list is filled, so the first load comes from selecting row 0 below.
  connect(FListe, &QListWidget::currentRowChanged, this, [this](int AZeile) { ModulGewaehlt(AZeile); });
  if (FListe->count() > 0)
    FListe->setCurrentRow(0);
  else
    StatusAnzeigen();
}

// Choosing the current module again does nothing, which keeps its unsaved edits. If the user
// cancels the save question or saving fails, the selection jumps back to the module still shown in
// the grid.
void TERPVorgabewerteDialog::ModulGewaehlt(int AZeile)
{
  if (FLaden || AZeile < 0 || AZeile >= FModulIds.size() || FModulIds[AZeile] == FAktuell)
    return;
  if (AenderungenKlaeren()) {
    VorgabenLaden(FModulIds[AZeile]);
    return;
  }
  FLaden = true;
  FListe->setCurrentRow(FModulIds.indexOf(FAktuell));
  FLaden = false;
}

// Only strings and numbers are taken over: {"Menge": 5, "Aktiv": true} leaves just "menge".
// Skipped entries are missing from FWerte and so also from the text the next save writes. Keys
// that differ only in case fall together, and the one read later wins.
void TERPVorgabewerteDialog::VorgabenLaden(const QString &AModul)
{
  FAktuell = AModul;
  FWerte.clear();
  FDirty = false;
  // A stored text that cannot be read gives no values; it is not reported.
  const std::optional<TJson> j = JsonTryParse(ERPStandardEinstellung(VorgabeSchluessel(AModul)));
  if (j && j->is_object())
    for (auto it = j->begin(); it != j->end(); ++it) {
      if (!it.value().is_string() && !it.value().is_number())
        continue;
      FWerte.insert(Utf8ToQString(it.key()).toLower(), JsonValueText(it.value()));
    }
  GridFuellen();
}

// Rebuilds all rows from the module's columns and FWerte. The filter looks for its text in key or
// caption without regard to case; a row it drops keeps its value in FWerte.
void TERPVorgabewerteDialog::GridFuellen()
{
  FLaden = true;
  FGrid->setRowCount(0);
  FKeys.clear();
  TERPModulDef def;
  if (!FAktuell.isEmpty() && ERPModulSuchen(FAktuell, def)) {
    const QString filter = FFilter->text().trimmed().toLower();
    // The unchanged text is kept, as FilterAnwenden compares it with the field to see whether a
    // rebuild is due.
    FFilterText = FFilter->text();
    for (const TERPColumnDef &c : std::as_const(def.Columns)) {
      // System columns are the server's; a secret would sit in the clear in settings every
      // session reads.
      if (ERPIstSystemSpalte(c.Key) || ERPSpalteGeheim(c.Key, &c))
        continue;
      const QString caption = ERPSpaltenTitel(ERPText(c.Caption));
      if (!filter.isEmpty() && !c.Key.toLower().contains(filter) && !caption.toLower().contains(filter))
        continue;
      const int zeile = FGrid->rowCount();
      FGrid->insertRow(zeile);
      auto *feld = new QTableWidgetItem(c.Key);
      feld->setFlags(feld->flags() & ~Qt::ItemIsEditable);
      auto *bez = new QTableWidgetItem(caption);
      bez->setFlags(bez->flags() & ~Qt::ItemIsEditable);
      FGrid->setItem(zeile, 0, feld);
      FGrid->setItem(zeile, 1, bez);
      FGrid->setItem(zeile, 2, new QTableWidgetItem(FWerte.value(c.Key.toLower())));
      // Added before marking, because ZelleMarkieren looks the row's field up in FKeys.
      FKeys << c.Key.toLower();
      ZelleMarkieren(zeile);
    }
  }
  FLaden = false;
  StatusAnzeigen();
}

// Enter followed by leaving the field calls this twice; the comparison avoids a second rebuild,
// which would lose the current cell.
void TERPVorgabewerteDialog::FilterAnwenden()
{
  if (FFilter->text() != FFilterText)
    GridFuellen();
}

// Takes an edited value over into FWerte, trimmed: " 5 " is stored as "5", and an empty cell
// removes the key. Confirming an unchanged value does not set FDirty, but changing "5" to "6" and
// back leaves it set, since nothing is compared with the stored text.
void TERPVorgabewerteDialog::ZelleGeaendert(int AZeile, int ASpalte)
{
  if (FLaden || AZeile < 0 || AZeile >= FKeys.size() || ASpalte != 2)
    return;
  QTableWidgetItem *item = FGrid->item(AZeile, 2);
  if (!item)
    return;
  const QString key = FKeys[AZeile];
  const QString wert = item->text().trimmed();
  if (wert != item->text()) {
    // setText raises cellChanged again; the flag stops this method from re-entering itself.
    FLaden = true;
    item->setText(wert);
    FLaden = false;
  }
  if (wert.isEmpty()) {
    if (FWerte.remove(key) > 0) {
      FDirty = true;
      StatusAnzeigen();
    }
  } else if (!FWerte.contains(key) || FWerte.value(key) != wert) {
    FWerte.insert(key, wert);
    FDirty = true;
    StatusAnzeigen();
  }
  ZelleMarkieren(AZeile);
}

// Colours the cell and puts the reason in its tooltip when the value does not fit the column, and
// clears both when it does. The value itself stays as typed.
void TERPVorgabewerteDialog::ZelleMarkieren(int AZeile)
{
  QTableWidgetItem *item = FGrid->item(AZeile, 2);
  if (!item || AZeile >= FKeys.size())
    return;
  const QString fehler = ERPVorgabeFehler(FAktuell, FKeys[AZeile], item->text());
  // The former state is restored rather than set to false, because GridFuellen calls this in the
  // middle of its own loading phase. Tooltip and background changes also raise cellChanged.
  const bool vorher = FLaden;
  FLaden = true;
  item->setToolTip(fehler);
  item->setData(Qt::BackgroundRole, fehler.isEmpty() ? QVariant() : QVariant(QColor(0xFD, 0xE7, 0xE9)));
  FLaden = vorher;
}

// Checks the values in key order, not in grid order, and includes those the filter hides: with
// faults in "preis" and "datum", "datum" is reported. An empty result means that all values fit.
QString TERPVorgabewerteDialog::ErsterFehler(QString *ASpalte) const
{
  for (auto it = FWerte.cbegin(); it != FWerte.cend(); ++it)
    if (const QString f = ERPVorgabeFehler(FAktuell, it.key(), it.value()); !f.isEmpty()) {
      if (ASpalte)
        *ASpalte = it.key();
      return f;
    }
  return QString();
}

// Counts over FWerte, so the number does not shrink when a filter hides rows.
void TERPVorgabewerteDialog::StatusAnzeigen()
{
  int n = 0;
  for (const QString &w : std::as_const(FWerte))
    if (!w.trimmed().isEmpty())
      ++n;
  QString s = n > 0 ? ERPTextFmt(QStringLiteral("%d Felder mit Vorgabe"), {n}) : ERPText(QStringLiteral("Keine Vorgaben für dieses Modul."));
  if (FDirty)
    s += QStringLiteral("  ") + ERPText(QStringLiteral("(nicht gespeichert)"));
  if (const QString fehler = ErsterFehler(); !fehler.isEmpty())
    s += QStringLiteral("  |  ") + fehler;
  FStatus->setText(s);
}

QString TERPVorgabewerteDialog::WerteAlsJson() const
{
  // QMap keeps its keys in ascending order; they are lower case already.
  TJson o = TJson::object();
  for (auto it = FWerte.cbegin(); it != FWerte.cend(); ++it)
    if (!it.value().trimmed().isEmpty())
      o[QStringToUtf8(it.key())] = QStringToUtf8(it.value().trimmed());
  // No values give an empty text instead of "{}", because the constructor and VorgabenSpeichern
  // set the list mark by whether the text is empty.
  if (o.empty())
    return {};
  return QString::fromStdString(JsonToAscii(o));
}

// True means nothing stands in the way of going on: the values were saved or no module is loaded.
// False makes AenderungenKlaeren hold back the module change or the closing.
bool TERPVorgabewerteDialog::VorgabenSpeichern()
{
  if (FAktuell.isEmpty())
    return true;
  // A value the column cannot take stays in its cell for correction; nothing is sent.
  QString spalte;
  if (const QString fehler = ErsterFehler(&spalte); !fehler.isEmpty()) {
    // A field hidden by the filter has no row; the index is then -1 and only the message names the
    // fault.
    const int zeile = static_cast<int>(FKeys.indexOf(spalte));
    if (zeile >= 0)
      FGrid->setCurrentCell(zeile, 2);
    ERPInfoDialog(windowTitle(), fehler);
    return false;
  }
  try {
    const QString text = WerteAlsJson();
    ERPStandardEinstellungSetzen(VorgabeSchluessel(FAktuell), text);
    // Reached only when storing raised no exception; after a failure the changes still count as
    // unsaved.
    FDirty = false;
    const int zeile = FModulIds.indexOf(FAktuell);
    if (QListWidgetItem *item = FListe->item(zeile)) {
      QString t = item->text();
      // The old mark is cut off first, so saving twice does not add a second one.
      if (t.endsWith(kVorgabeMarke))
        t.chop(kVorgabeMarke.size());
      if (!text.isEmpty())
        t += kVorgabeMarke;
      item->setText(t);
    }
    StatusAnzeigen();
    return true;
  } catch (const std::exception &e) {
    ERPFehlerZeigen(windowTitle(), e);
    return false;
  }
}

// Empties only the values in memory, including those of filtered-out fields. The stored text
// changes with the next save, so discarding the changes still keeps the old defaults.
void TERPVorgabewerteDialog::AlleLeeren()
{
  if (FAktuell.isEmpty())
    return;
  if (!ERPFrageDialog(windowTitle(), ERPText(QStringLiteral("Alle Vorgabewerte dieses Moduls entfernen?")),
                      ERPText(QStringLiteral("Entfernen")), ERPText(QStringLiteral("Abbrechen"))))
    return;
  FWerte.clear();
  FDirty = true;
  GridFuellen();
}

// Answers whether the caller may go on. Index 1 discards, 2 cancels, and any other answer saves
// and passes on whether that worked. Discarding resets only the flag; FWerte keeps the edits until
// VorgabenLaden replaces them.
bool TERPVorgabewerteDialog::AenderungenKlaeren()
{
  if (!FDirty)
    return true;
  const QStringList knoepfe{ERPText(QStringLiteral("Speichern")), ERPText(QStringLiteral("Verwerfen")),
                            ERPText(QStringLiteral("Abbrechen"))};
  const QString frage = ERPText(QStringLiteral("Die Vorgabewerte wurden geändert. Speichern?"));
  // Closing the box without a button answers its first one: "Speichern".
  const int wahl = ERPVorgabewerteAuswahl ? ERPVorgabewerteAuswahl(windowTitle(), frage, knoepfe, 0)
                                          : ERPAuswahlDialog(windowTitle(), frage, knoepfe, 0);
  if (wahl == 1) {
    FDirty = false;
    return true;
  }
  if (wahl == 2)
    return false;
  return VorgabenSpeichern();
}

// Escape and the title bar arrive here through QDialog::reject. Returning without the base call
// keeps the dialog open, after a cancel as well as after a failed save.
void TERPVorgabewerteDialog::done(int AErgebnis)
{
  if (!AenderungenKlaeren())
    return;
  QDialog::done(AErgebnis);
}

void ERPVorgabewerteZeigen()
{
  if (!ERPAngemeldet) {
    ERPInfoDialog(ERPText(QStringLiteral("Vorgabewerte")), ERPText(QStringLiteral("Vorgabewerte gibt es nur mit Server-Anmeldung.")));
    return;
  }
  auto d = std::make_unique<TERPVorgabewerteDialog>();
  d->exec();
}
