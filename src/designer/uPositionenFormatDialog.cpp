// The column format dialog of the line items and its format text.
#include "designer/uPositionenFormatDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <memory>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"

// Edits per-column format texts: a stored text is parsed into a map by column key, shown as one
// grid row per column, and written back as text when the user accepts. PositionenFormateLesen and
// PositionenFormatEintrag are the two directions of that text format. Fuellen has to run before
// Ergebnis, since it stores the keys and the parsed old entries that Ergebnis merges with the
// cells. When this hook is set, SpaltenFormateBearbeiten calls it with the filled dialog instead
// of running exec, and its return value decides between accept and cancel.
std::function<bool(TFormatDialog *ADialog)> FormatDialogAntwort;

namespace {

constexpr int kFormatSpalteName = 0;
constexpr int kFormatSpalteFormat = 1;
constexpr int kFormatSpalteNachkomma = 2;
constexpr int kFormatSpalteAusrichtung = 3;

// The line items' grid and the column style reader also know the English alignment words; the
// dialog offers the German ones, so a stored "left"/"right" shows as its German twin.
QString FormatDialogAusrichtungAnzeigen(const QString &AWert)
{
  // The comparison can be case-sensitive because PositionenFormateLesen has already lower-cased
  // the alignment. After an accept the German word is what gets written, so "left" becomes "links"
  // in the text.
  if (AWert == QLatin1String("left"))
    return QStringLiteral("links");
  if (AWert == QLatin1String("right"))
    return QStringLiteral("rechts");
  return AWert;
}

bool FormatDialogIstVorgabe(const QString &AText)
{
  // Both the German literal and its translation count as the default, so the marker is recognised
  // whatever language ERPText returns. An empty text is not matched here; callers already treat it
  // as unset.
  return AText.compare(QStringLiteral("(Vorgabe)"), Qt::CaseInsensitive) == 0 ||
         AText.compare(TFormatDialog::VorgabeText(), Qt::CaseInsensitive) == 0;
}

// A drop-down editor for the format and alignment cells. A stored value outside the list is
// offered as an extra item, so it is kept unless the user picks another.
class TFormatDialogAuswahlDelegat : public QStyledItemDelegate {
public:
  TFormatDialogAuswahlDelegat(QStringList AWerte, QObject *AOwner) : QStyledItemDelegate(AOwner), FWerte(std::move(AWerte)) {}

  QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &, const QModelIndex &) const override
  {
    auto *box = new QComboBox(AParent);
    box->setObjectName(QStringLiteral("cbFormatZelle"));
    return box;
  }

  void setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const override
  {
    auto *box = static_cast<QComboBox *>(AEditor);
    const QString wert = AIndex.data(Qt::EditRole).toString();
    box->clear();
    box->addItems(FWerte);
    // MatchFixedString ignores case, so a cell holding "Float" selects the item "float" and takes
    // that spelling on commit.
    int i = box->findText(wert, Qt::MatchFixedString);
    if (i < 0 && !wert.isEmpty()) {
      box->addItem(wert);
      i = box->count() - 1;
    }
    // Only an empty cell still has i < 0 here. It falls back to item 0, which is the default
    // marker in both lists the dialog passes in.
    box->setCurrentIndex(i < 0 ? 0 : i);
  }

  void setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const override
  {
    AModel->setData(AIndex, static_cast<QComboBox *>(AEditor)->currentText(), Qt::EditRole);
  }

private:
  QStringList FWerte;
};

}  // namespace

// Reads entries of the form key=format,decimals,alignment,rest, separated by ";" or "|".
// "Menge=Float,0,rechts,Arial,12" gives key "menge" with Format "float", Nachkomma "0",
// Ausrichtung "rechts" and Rest "Arial,12". Keys are trimmed and lower-cased, so lookups must do
// the same; of two entries with the same key the later one wins.
QMap<QString, TPositionenFormat> PositionenFormateLesen(const QString &AText)
{
  QMap<QString, TPositionenFormat> erg;
  QString text = AText;
  text.replace(QLatin1Char('|'), QLatin1Char(';'));
  const QStringList eintraege = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (const QString &eintrag : eintraege) {
    // Only the first "=" separates key and value; further ones stay in the value. An entry without
    // "=" is skipped.
    const qsizetype gleich = eintrag.indexOf(QLatin1Char('='));
    if (gleich < 0)
      continue;
    const QString key = eintrag.left(gleich).trimmed().toLower();
    const QString rest = eintrag.mid(gleich + 1);
    const QStringList teile = rest.split(QLatin1Char(','));
    TPositionenFormat f;
    // value() yields an empty string past the end of the list, so a short entry such as
    // "menge=float" leaves the other fields empty, meaning default.
    f.Format = teile.value(0).trimmed().toLower();
    f.Nachkomma = teile.value(1).trimmed();
    f.Ausrichtung = teile.value(2).trimmed().toLower();
    if (teile.size() > 3)
      f.Rest = teile.mid(3).join(QLatin1Char(','));
    erg.insert(key, f);
  }
  return erg;
}

// Counterpart of PositionenFormateLesen for one column. Fields are found by position, so the first
// two commas are written even around empty fields: alignment alone gives "Menge=,,rechts". A
// column with nothing set gives an empty string, which Ergebnis leaves out.
QString PositionenFormatEintrag(const QString &AKey, const TPositionenFormat &AFormat)
{
  if (AFormat.Format.isEmpty() && AFormat.Nachkomma.isEmpty() && AFormat.Ausrichtung.isEmpty() && AFormat.Rest.isEmpty())
    return {};
  QString erg = AKey + QLatin1Char('=') + AFormat.Format + QLatin1Char(',') + AFormat.Nachkomma + QLatin1Char(',') +
                AFormat.Ausrichtung;
  if (!AFormat.Rest.isEmpty())
    erg += QLatin1Char(',') + AFormat.Rest;
  return erg;
}

QString TFormatDialog::VorgabeText()
{
  return ERPText("(Vorgabe)");
}

TFormatDialog::TFormatDialog(const QString &ATitel, QWidget *AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("FormatDialog"));
  setWindowTitle(ATitel);
  resize(640, 520);
  DialogFormVorbereiten(this);
  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *abbrechen = DialogKnopf(leiste, ERPText("Abbrechen"), mrCancel, 100, false);
  abbrechen->setObjectName(QStringLiteral("btnAbbrechen"));
  abbrechen->SetCancel(true);
  // Has result 0 rather than an mr value: UebernehmenClick closes the dialog itself, after it has
  // committed an open cell editor.
  TERPDialogKnopf *uebernehmen = DialogKnopf(leiste, ERPText("Übernehmen"), 0, 110, false,
                                             [this](QObject *) { UebernehmenClick(); });
  uebernehmen->setObjectName(QStringLiteral("btnUebernehmen"));
  uebernehmen->setDefault(true);

  auto *hinweis = new QLabel(this);
  hinweis->setObjectName(QStringLiteral("lblHinweis"));
  hinweis->setTextFormat(Qt::PlainText);
  hinweis->setWordWrap(true);
  hinweis->resize(width(), 40);
  hinweis->setText(ERPText("Zahlformat, Nachkommastellen und Ausrichtung je Spalte der Positionstabelle. (Vorgabe) = "
                           "Regel der Spalte; Menge z.B. \"float\" mit 0 Nachkommastellen, rechts."));
  SetAlign(hinweis, TAlignLayout::Top, QMarginsF(12, 8, 12, 0));
  FGrid = new QTableWidget(0, 4, this);
  FGrid->setObjectName(QStringLiteral("grdFormate"));
  FGrid->setHorizontalHeaderLabels(
      {ERPText("Spalte"), ERPText("Format"), ERPText("Nachkommastellen"), ERPText("Ausrichtung")});
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  // With all triggers on, a cell opens its editor as soon as it becomes current, so an editor is
  // often still open when the user accepts.
  FGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
  FGrid->verticalHeader()->hide();
  FGrid->setColumnWidth(kFormatSpalteName, 220);
  FGrid->setColumnWidth(kFormatSpalteFormat, 120);
  FGrid->setColumnWidth(kFormatSpalteNachkomma, 130);
  FGrid->setColumnWidth(kFormatSpalteAusrichtung, 110);
  const QString vorgabe = VorgabeText();
  // The view does not take ownership of a column delegate, hence FGrid as its parent. The decimals
  // column keeps the default delegate and is free text.
  FGrid->setItemDelegateForColumn(
      kFormatSpalteFormat,
      new TFormatDialogAuswahlDelegat({vorgabe, QStringLiteral("text"), QStringLiteral("integer"), QStringLiteral("float"),
                                       QStringLiteral("currency"), QStringLiteral("percent")},
                                      FGrid));
  FGrid->setItemDelegateForColumn(
      kFormatSpalteAusrichtung,
      new TFormatDialogAuswahlDelegat({vorgabe, QStringLiteral("links"), QStringLiteral("rechts")}, FGrid));
  SetAlign(FGrid, TAlignLayout::Client, QMarginsF(12, 6, 12, 8));
}

TFormatDialog *TFormatDialog::CreateNeu(const QString &ATitel, QWidget *AParent)
{
  return new TFormatDialog(ATitel, AParent);
}

void TFormatDialog::Fuellen(const QStringList &AKeys, const QStringList &ACaptions, const QString &AText)
{
  FKeys = AKeys;
  FAlt = PositionenFormateLesen(AText);
  const QString vorgabe = VorgabeText();
  // Going through zero rows discards the items of an earlier fill.
  FGrid->setRowCount(0);
  FGrid->setRowCount(static_cast<int>(AKeys.size()));
  for (int r = 0; r < AKeys.size(); ++r) {
    const QString &key = AKeys.at(r);
    const QString caption = ACaptions.value(r);
    // Shows caption and key, as in "Menge  (qty)", or the key alone when the caption is empty or
    // ACaptions is shorter than AKeys.
    auto *name = new QTableWidgetItem(caption.isEmpty() ? key : caption + QStringLiteral("  (") + key + QLatin1Char(')'));
    // Without the editable flag the name column stays read-only despite the grid's edit triggers.
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    FGrid->setItem(r, kFormatSpalteName, name);
    QString format = vorgabe, nachkomma, ausrichtung = vorgabe;
    const auto it = FAlt.constFind(key.trimmed().toLower());
    if (it != FAlt.cend()) {
      if (!it->Format.isEmpty())
        format = it->Format;
      nachkomma = it->Nachkomma;
      if (!it->Ausrichtung.isEmpty())
        ausrichtung = FormatDialogAusrichtungAnzeigen(it->Ausrichtung);
    }
    FGrid->setItem(r, kFormatSpalteFormat, new QTableWidgetItem(format));
    FGrid->setItem(r, kFormatSpalteNachkomma, new QTableWidgetItem(nachkomma));
    FGrid->setItem(r, kFormatSpalteAusrichtung, new QTableWidgetItem(ausrichtung));
  }
  if (FGrid->rowCount() > 0)
    FGrid->setCurrentCell(0, kFormatSpalteFormat);
}

// Builds the text from the grid's cells, in the order of FKeys and with the keys' original
// spelling. Default markers turn back into empty fields, so a column left entirely at default with
// no Rest produces no entry.
QString TFormatDialog::Ergebnis() const
{
  QStringList eintraege;
  for (int r = 0; r < FKeys.size() && r < FGrid->rowCount(); ++r) {
    auto zelle = [&](int ASpalte) {
      const QTableWidgetItem *item = FGrid->item(r, ASpalte);
      return item ? item->text().trimmed() : QString();
    };
    TPositionenFormat f;
    f.Format = zelle(kFormatSpalteFormat);
    f.Nachkomma = zelle(kFormatSpalteNachkomma);
    f.Ausrichtung = zelle(kFormatSpalteAusrichtung);
    if (FormatDialogIstVorgabe(f.Format))
      f.Format.clear();
    if (FormatDialogIstVorgabe(f.Ausrichtung))
      f.Ausrichtung.clear();
    // Font, colour and width of the column set elsewhere in the same entry survive a rewrite.
    f.Rest = FAlt.value(FKeys.at(r).trimmed().toLower()).Rest;
    const QString eintrag = PositionenFormatEintrag(FKeys.at(r), f);
    if (!eintrag.isEmpty())
      eintraege << eintrag;
  }
  return eintraege.join(QLatin1Char(';'));
}

// Commits, then sets FOk, then closes. FOk is what SpaltenFormateBearbeiten reads after exec.
void TFormatDialog::UebernehmenClick()
{
  // An open cell editor hands its value to the grid before the rows are read.
  const QModelIndex aktuell = FGrid->currentIndex();
  if (aktuell.isValid())
    for (QWidget *editor : FGrid->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
      if (editor->isVisible())
        emit FGrid->itemDelegateForIndex(aktuell)->commitData(editor);
  FOk = true;
  done(mrOk);
}

bool SpaltenFormateBearbeiten(const QString &ATitel, const QStringList &AKeys, const QStringList &ACaptions,
                              QString &AText, QWidget *AParent)
{
  // The dialog is owned here and outlives its closing, so Ergebnis can still read the grid
  // afterwards.
  std::unique_ptr<TFormatDialog> dlg(TFormatDialog::CreateNeu(ATitel, AParent));
  dlg->Fuellen(AKeys, ACaptions, AText);
  bool ok;
  if (FormatDialogAntwort) {
    ok = FormatDialogAntwort(dlg.get());
    if (ok)
      dlg->UebernehmenClick();
  } else {
    dlg->exec();
    ok = dlg->Ok();
  }
  // On cancel AText keeps its old value.
  if (ok)
    AText = dlg->Ergebnis();
  return ok;
}

// Differs in name from the function above only by the lower-case "f". It takes the columns from
// the module definition named by AObjektName; with an empty or unknown name it shows a hint,
// returns false and leaves AFormatText alone.
bool SpaltenformateBearbeiten(QWidget *AParent, const QString &AObjektName, QString &AFormatText)
{
  TERPModulDef def;
  if (AObjektName.trimmed().isEmpty() || !ERPModulSuchen(AObjektName.trimmed(), def)) {
    ERPInfoDialog(ERPText("Hinweis"), ERPText("Bitte zuerst ein Detailmodul (GridModul) wählen."));
    return false;
  }
  QStringList keys, captions;
  for (const TERPColumnDef &c : def.Columns) {
    keys << c.Key;
    captions << c.Caption;
  }
  return SpaltenFormateBearbeiten(ERPTextFmt("Spaltenformate %s", {def.Caption}), keys, captions, AFormatText, AParent);
}
