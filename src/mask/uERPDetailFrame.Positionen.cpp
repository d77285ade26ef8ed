// Line items and bill of materials of the detail mask: what the mask gives a line-items editor
// (tax rates, units, column formats, article data, stored column settings) and the read-only
// grid of an article's exploded bill of materials.
#include "mask/uERPDetailFrame.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Positionen.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Textfeld.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"
#include "mask/uERPSpeicherform.h"
#include "mask/uERPSuchfeldBindung.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Index of the first column with the key (ASCII case ignored), or -1; ALetzte takes the last.
int SpalteInPositionen(const QStringList &ASpalten, const QString &AKey, bool ALetzte = false)
{
  int r = -1;
  for (int i = 0; i < ASpalten.size(); ++i)
    if (ASpalten[i].compare(AKey, Qt::CaseInsensitive) == 0) {
      r = i;
      if (!ALetzte)
        break;
    }
  return r;
}

// The property under which a filled child grid keeps its lower-case column keys (read back by
// GridSpaltenTags); the tests hold the two together.
constexpr const char *kGridSpaltenTags = "kivGridSpaltenTags";

// The module comes from the tag text on the editor's article field, which PositionenAufbauen
// writes. Without an editor, an article field or a tag the name falls back to "artikel", so the
// caller gets a non-empty module name in each case.
QString ArtikelModulVon(const TKivERPPositionen *AEditor)
{
  const QString m = AEditor != nullptr && AEditor->Artikelfeld() != nullptr ? ERPTagText(AEditor->Artikelfeld())
                                                                              : QString();
  return m.isEmpty() ? QStringLiteral("artikel") : m;
}

} // namespace

// --- data for the editor ------------------------------------------------------------------------

double TFrameERPDetail::ProzentAusText(const QString &AText)
{
  // Tries the percent signs from left to right and reads backwards from each one: first over
  // blanks, then over digits, commas and dots. For "USt 19 %" the sign is at 7, the blank moves
  // ende to 6, the digits move anfang to 4, and the run is "19".
  for (qsizetype p = AText.indexOf(u'%'); p >= 0; p = AText.indexOf(u'%', p + 1)) {
    qsizetype ende = p;
    while (ende > 0 && AText[ende - 1] == u' ')
      --ende;
    qsizetype anfang = ende;
    while (anfang > 0 && (AText[anfang - 1].isDigit() || AText[anfang - 1] == u',' || AText[anfang - 1] == u'.'))
      --anfang;
    const QString lauf = AText.mid(anfang, ende - anfang);
    double wert = 0;
    // A percent sign with no number before it, or with a run that does not parse (a lone comma,
    // say), is passed over and the next sign gets its turn.
    if (!lauf.isEmpty() && ParseNumberText(lauf, wert))
      return wert;
  }
  // 0 stands both for a label without a readable percentage and for a real "0 %"; the caller
  // cannot tell the two apart.
  return 0;
}

bool TFrameERPDetail::IstSondersteuer(const QString &ABezeichnung)
{
  // These marks are compared with case on purpose: ignoring it, "EU" would also be found in
  // "Steuer" or "neu", and ordinary rates would land among the special ones.
  if (ABezeichnung.contains(u"EU") || ABezeichnung.contains(u"§") || ABezeichnung.contains(u"13b"))
    return true;
  // Word parts, case ignored: "nicht st" covers "nicht steuerbar" as well as "Nicht
  // steuerpflichtig".
  for (const char16_t *w : {u"nicht st", u"Ausland", u"Drittland", u"andere"})
    if (ABezeichnung.contains(QStringView(w), Qt::CaseInsensitive))
      return true;
  return false;
}

void TFrameERPDetail::SteuersatzEinfuegen(std::vector<TKivERPSteuersatz> &AListe, const TKivERPSteuersatz &ASatz)
{
  // Before the first lower rate: highest first, equal rates in reading order.
  const auto it = std::find_if(AListe.begin(), AListe.end(),
                               [&](const TKivERPSteuersatz &s) { return s.Prozent < ASatz.Prozent; });
  // With no lower rate in the list the position is the end, so the rate is appended; this also
  // covers the empty list. Inserting a second 19 into 19, 7 gives 19, 19, 7 with the new one in
  // the middle.
  AListe.insert(it, ASatz);
}

std::vector<TKivERPSteuersatz> TFrameERPDetail::Steuersaetze() const
{
  QStringList spalten;
  QList<QStringList> zeilen;
  if (!ERPDetailTabellenLader ||
      !ERPDetailTabellenLader(QStringLiteral("steuerschluessel"), QString(), QString(), 500, spalten, zeilen))
    return {};
  // Columns are found by name, so their order in the table does not matter. Only the code column
  // is required. Without a description the code serves as label, without a rate the percentage is
  // read from the label, and without a type no row is filtered by type.
  const int iFlag = SpalteInPositionen(spalten, QStringLiteral("flag"));
  const int iBez = SpalteInPositionen(spalten, QStringLiteral("description"));
  const int iRate = SpalteInPositionen(spalten, QStringLiteral("rate"));
  const int iTyp = SpalteInPositionen(spalten, QStringLiteral("tax_type"));
  if (iFlag < 0)
    return {};
  std::vector<TKivERPSteuersatz> regulaer, sonder;
  for (const QStringList &z : zeilen) {
    // A row may be shorter than the header; z[iFlag] below needs this check, while value() simply
    // gives an empty text for a missing cell.
    if (iFlag >= z.size())
      continue;
    // Rows with an empty type pass as sales tax; any other type than the two spellings accepted
    // here is left out.
    if (iTyp >= 0) {
      const QString typ = z.value(iTyp).trimmed();
      if (!typ.isEmpty() && typ.compare(u"U", Qt::CaseInsensitive) != 0 &&
          typ.compare(u"Umsatzsteuer", Qt::CaseInsensitive) != 0)
        continue;
    }
    TKivERPSteuersatz s;
    s.Code = z[iFlag].trimmed();
    if (s.Code.isEmpty())
      continue;
    s.Bezeichnung = iBez >= 0 && iBez < z.size() ? z[iBez] : s.Code;
    double rate = 0;
    // A rate that parses wins over the label, even when it is 0: rate "0" with the label "19 %"
    // stays 0. The label is read only when the cell is blank or no number.
    if (iRate >= 0 && !z.value(iRate).trimmed().isEmpty() && ParseNumberText(z.value(iRate), rate))
      s.Prozent = rate;
    else
      s.Prozent = ProzentAusText(s.Bezeichnung);
    // Drops blank and retired entries. "gesperrt" and "frei" must be the whole label, so
    // "steuerfrei" stays in the list; "alt" counts only with a blank or hyphen after it, so
    // "Altbestand 7 %" stays too.
    const QString klein = s.Bezeichnung.trimmed().toLower();
    if (klein.isEmpty() || klein == u"gesperrt" || klein == u"frei" || klein.startsWith(u"alt ") ||
        klein.startsWith(u"alt-"))
      continue;
    SteuersatzEinfuegen(IstSondersteuer(s.Bezeichnung) ? sonder : regulaer, s);
  }
  // Each list is already sorted by falling rate, and the special rates follow as a block: 19, 7
  // and a special 19 come out as 19, 7, special 19, not with the two 19s side by side.
  regulaer.insert(regulaer.end(), sonder.begin(), sonder.end());
  return regulaer;
}

QStringList TFrameERPDetail::Einheiten() const
{
  QStringList spalten;
  QList<QStringList> zeilen;
  if (!ERPDetailTabellenLader ||
      !ERPDetailTabellenLader(QStringLiteral("einheiten"), QString(), QString(), 1000, spalten, zeilen))
    return {};
  // Takes the last column of this name, unlike the other lookups here, which take the first.
  const int i = SpalteInPositionen(spalten, QStringLiteral("abbreviation"), true);
  if (i < 0)
    return {};
  QStringList r;
  for (const QStringList &z : zeilen) {
    // Rows too short for the column give an empty text and drop out with the blank ones. Repeated
    // units are kept.
    const QString e = z.value(i).trimmed();
    if (!e.isEmpty())
      r << e;
  }
  // The stable sort leaves units that differ only in case, such as "kg" and "KG", in the order the
  // loader delivered them.
  std::stable_sort(r.begin(), r.end(),
                   [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
  return r;
}

QString TFrameERPDetail::PositionenSpaltenformate(const QString &AModul) const
{
  // Builds one entry per numeric column, joined by semicolons: a column "price" with format "n"
  // and 2 decimals gives "price=n,2,rechts". Only the column names of the loaded grid data are
  // used; fields whose rule is not numeric get no entry.
  if (!ERPGridDatenLader || AModul.isEmpty())
    return {};
  const TKivERPGridDaten d = ERPGridDatenLader(AModul, QString(), QString());
  QStringList eintraege;
  for (const QString &key : d.Spalten) {
    // The quantity keeps the editor's own display.
    if (key.compare(u"quantity", Qt::CaseInsensitive) == 0)
      continue;
    const TERPFeldVorgabe v = GetFeldVorgabe(AModul, key);
    if (!v.IstZahl())
      continue;
    eintraege << key + u'=' + v.Format + u',' + QString::number(v.Dezimal) + QStringLiteral(",rechts");
  }
  return eintraege.join(u';');
}

// --- settings of the editor's grid ------------------------------------------------------------

void TFrameERPDetail::PositionenSpaltenMarkieren(TKivERPPositionen *AEditor)
{
  // Has to run again after each rebuild of the columns, otherwise the property would still
  // describe the previous set.
  AEditor->Grid()->setProperty(kGridSpaltenTags, AEditor->SpaltenTags());
}

// --- the build of a positionen object -----------------------------------------------------------

void TFrameERPDetail::PositionenAufbauen(TKivERPPositionen *AEditor, const TERPFieldLayout &AFeld)
{
  // Columns, lists, formats, handlers, sorting and fixed filter are all set before Binden at the
  // end hands the editor its module and parent record, so that nothing is missing when it starts
  // to work with them.
  const QString key = FeldLaufzeitSchluessel(AFeld);
  TKivERPGrid *grid = AEditor->Grid();
  AEditor->SetERPFeld(key);
  AEditor->SetERPRecht(AFeld.Recht);
  grid->SetERPFeld(key);
  // A size of 0 or less in the layout leaves the editor's own font size in place.
  if (AFeld.Schriftgroesse > 0)
    AEditor->SetSchriftgroesse(AFeld.Schriftgroesse);

  AEditor->SetGridSpalten(GridAnzeigeSpalten(grid, AFeld.GridSpalten));
  AEditor->SetSteuersaetze(Steuersaetze());
  AEditor->SetEinheiten(Einheiten());
  QString zuordnung, arten;
  ERPPositionsarten(AFeld.GridModul, zuordnung, arten);
  AEditor->SetSpaltenzuordnung(zuordnung);
  AEditor->SetArtenText(arten);
  // The layout's options come after the formats derived from the field rules, so where both name a
  // column, the layout's entry is the later one.
  QString formate = PositionenSpaltenformate(AFeld.GridModul);
  if (!AFeld.Optionen.isEmpty())
    formate += u';' + AFeld.Optionen;
  AEditor->SetSpaltenformate(formate);

  // The handlers hold this frame as a plain pointer, so the editor must not outlive the mask.
  AEditor->OnStueckliste = [this](QObject *Sender, const QString &ANr, TKivERPStuecklistenZeilen &AZeilen) {
    StuecklisteHolen(Sender, ANr, AZeilen);
  };
  AEditor->OnArtikelDaten = [this](QObject *Sender, const QString &ANr, QString &ABez, QString &AZusatz,
                                   QString &AEinheit, QString &ASteuer, double &APreis, bool &AGefunden) {
    ArtikelDatenHolen(Sender, ANr, ABez, AZusatz, AEinheit, ASteuer, APreis, AGefunden);
  };
  AEditor->OnGeaendert = [this](QObject *Sender) { PositionenGeaendert(Sender); };
  AEditor->OnSortierungGeaendert = [this](QObject *Sender, const QString &AKey, bool AAbsteigend) {
    PositionenSortierungGeaendert(Sender, AKey, AAbsteigend);
  };
  AEditor->OnSpaltenKonfigurieren = [this](QObject *Sender) { PositionenSpaltenWaehlen(Sender); };
  // The widths are saved while the old columns still exist. After the rebuild the tags are renewed
  // first and the widths applied second, so that the tags already name the new columns by then.
  AEditor->OnSpaltenVorAufbau = [this, AEditor](QObject *) { GridBreitenSpeichern(AEditor->Grid()); };
  AEditor->OnSpaltenNachAufbau = [this, AEditor](QObject *) {
    PositionenSpaltenMarkieren(AEditor);
    GridBreitenAnwenden(AEditor->Grid());
  };
  if (AEditor->Zusatzfeld() != nullptr)
    AEditor->Zusatzfeld()->OnTextDialog = [this](TKivERPTextfeld *Sender, const QString &ATitel, QString &AText,
                                                 bool &AUebernommen) {
      TextDialogBeantworten(Sender, ATitel, AText, AUebernommen);
    };

  const QString artikelModul = AFeld.LookupModul.isEmpty() ? QStringLiteral("artikel") : AFeld.LookupModul;
  TERPSuchfeldBindung::Anbinden(AEditor->Artikelfeld(), artikelModul, QStringLiteral("description"),
                                QStringLiteral("article_number"), ERPText("Artikel"));
  // ArtikelModulVon and StuecklisteHolen read this tag back, which keeps article data and bills of
  // materials on the same module the search field looks in.
  ERPSetzeTagText(AEditor->Artikelfeld(), artikelModul);

  // All four conditions must hold: the mask is in edit mode, a record is open, the layout does not
  // make the field read-only, and the user has its right.
  AEditor->SetBearbeitbar(FBearbeitbar && !FActiveRecordId.isEmpty() && !AFeld.NurLesen && ERPHatRecht(AFeld.Recht));

  if (ERPDetailEinstellungLesen) {
    QString sort;
    ERPDetailEinstellungLesen(GridSortSchluessel(grid), false, sort);
    // The stored form is the key, a semicolon and 1 for descending or 0 for ascending, as
    // PositionenSortierungGeaendert writes it: "price;1" sorts by price, descending. A text
    // without a semicolon is ignored.
    const qsizetype p = sort.indexOf(u';');
    if (p >= 0)
      AEditor->SetzeSortierung(sort.left(p), sort.mid(p + 1, 1) == u"1");
  }

  // Keeps the layout's own column list on the grid; PositionenSpaltenWaehlen needs it later, when
  // the layout object is no longer at hand.
  ERPSetzeTagText(grid, AFeld.GridSpalten);
  if (AEditor->Burger() != nullptr)
    AEditor->Burger()->setEnabled(bool(ERPDetailSpaltenAuswahl) && !AFeld.GridModul.isEmpty());

  QString kindFeld, filter, elternWert;
  GridParentAufloesen(AFeld.GridParentFeld, kindFeld, filter, elternWert);
  AEditor->SetFestfilter(filter);
  AEditor->Binden(AFeld.GridModul, kindFeld, elternWert);
}

// --- handlers of the editor ---------------------------------------------------------------------

void TFrameERPDetail::ArtikelDatenHolen(QObject *Sender, const QString &AArtikelNr, QString &ABezeichnung,
                                        QString &AZusatz, QString &AEinheit, QString &ASteuerCode, double &APreis,
                                        bool &AGefunden)
{
  // Set to true only after all values are filled in. On an early return the other outputs keep
  // what the caller put there, so the caller must look at this flag first.
  AGefunden = false;
  if (!ERPDetailTabellenLader || AArtikelNr.trimmed().isEmpty())
    return;
  const QString modul = ArtikelModulVon(dynamic_cast<TKivERPPositionen *>(Sender));
  QStringList spalten;
  QList<QStringList> zeilen;
  if (!ERPDetailTabellenLader(modul, QStringLiteral("article_number"), AArtikelNr, 1, spalten, zeilen) ||
      zeilen.isEmpty())
    return;
  const QStringList &z = zeilen.first();
  // A column the module lacks gives index -1, for which value() returns an empty text; the field
  // then stays empty and the article still counts as found.
  auto zelle = [&](const char16_t *AKey) { return z.value(SpalteInPositionen(spalten, QString::fromUtf16(AKey))); };
  ABezeichnung = zelle(u"description");
  AZusatz = zelle(u"addition");
  AEinheit = zelle(u"unit");
  ASteuerCode = zelle(u"tax_code");
  double preis = 0;
  // A missing or unreadable price becomes 0 and does not make the lookup fail.
  APreis = ParseNumberText(zelle(u"sales_price"), preis) ? preis : 0;
  AGefunden = true;
}

void TFrameERPDetail::StuecklisteHolen(QObject *Sender, const QString &AArtikelNr,
                                       std::vector<TKivERPStuecklistenZeile> &AZeilen)
{
  // Cleared before the checks, so that an early return cannot leave the rows of a previous article
  // behind.
  AZeilen.clear();
  if (!ERPDetailStuecklisteLader || AArtikelNr.trimmed().isEmpty())
    return;
  const auto *editor = dynamic_cast<TKivERPPositionen *>(Sender);
  const QString modul = editor != nullptr && editor->Artikelfeld() != nullptr ? ERPTagText(editor->Artikelfeld())
                                                                                : QString();
  ERPDetailStuecklisteLader(modul, AArtikelNr, 20, AZeilen);
}

void TFrameERPDetail::PositionenSortierungGeaendert(QObject *Sender, const QString &ASortKey, bool AAbsteigend)
{
  const auto *editor = dynamic_cast<TKivERPPositionen *>(Sender);
  if (!ERPDetailEinstellungSchreiben || editor == nullptr)
    return;
  // The last argument false stores the order as the user's own setting, not as the standard;
  // PositionenAufbauen reads it back with the same grid key.
  ERPDetailEinstellungSchreiben(GridSortSchluessel(editor->Grid()),
                                ASortKey + u';' + (AAbsteigend ? u'1' : u'0'), false);
}

void TFrameERPDetail::PositionenSpaltenWaehlen(QObject *Sender)
{
  auto *editor = dynamic_cast<TKivERPPositionen *>(Sender);
  // The hook for writing is checked before the dialog opens, so that nobody makes a choice that
  // could not be stored.
  if (editor == nullptr || !ERPDetailSpaltenAuswahl || !ERPGridDatenLader || !ERPDetailEinstellungSchreiben)
    return;
  const QString modul = editor->Modul();
  if (modul.isEmpty())
    return;
  const TKivERPGridDaten d = ERPGridDatenLader(modul, QString(), QString());
  if (d.Spalten.isEmpty())
    return;
  TKivERPGrid *grid = editor->Grid();
  const QString aktuell = GridAnzeigeSpalten(grid, ERPTagText(grid));
  // An empty setting means that all columns are shown, so the chooser then starts with every
  // column selected.
  QStringList auswahl = aktuell.trimmed().isEmpty() ? d.Spalten : aktuell.split(u'|');
  // Without the hook that grants the right, saving as standard is not offered.
  const bool darfStandard = ERPDetailDarfDesignen ? ERPDetailDarfDesignen(FModul) : false;
  QPointer<TKivERPPositionen> bleibt(editor);
  const TSpaltenAuswahlErgebnis e = ERPDetailSpaltenAuswahl(modul, d.Spalten, d.Captions, auswahl, darfStandard);
  const QString key = GridSpaltenSchluessel(grid);
  switch (e) {
  case TSpaltenAuswahlErgebnis::saAbbruch:
    return;
  case TSpaltenAuswahlErgebnis::saUebernehmen:
    ERPDetailEinstellungSchreiben(key, auswahl.join(u'|'), false);
    break;
  case TSpaltenAuswahlErgebnis::saAlsStandard:
    ERPDetailEinstellungSchreiben(key, auswahl.join(u'|'), true);
    // The user's own setting is emptied after the standard is written; otherwise it would go on
    // hiding the new standard from the very user who set it.
    ERPDetailEinstellungSchreiben(key, QString(), false);
    break;
  case TSpaltenAuswahlErgebnis::saZuruecksetzen:
    // Only the user's own setting goes; a stored standard is left alone.
    ERPDetailEinstellungSchreiben(key, QString(), false);
    break;
  }
  // The chooser is modal: the mask may have been rebuilt underneath it.
  if (bleibt.isNull())
    return;
  // Resolved anew instead of taken from auswahl, because after a reset the selection in the dialog
  // is not what applies.
  editor->SetGridSpalten(GridAnzeigeSpalten(grid, ERPTagText(grid)));
}

void TFrameERPDetail::PositionenGeaendert(QObject *Sender)
{
  const auto *editor = dynamic_cast<TKivERPPositionen *>(Sender);
  if (editor == nullptr)
    return;
  // Removes just the entry of this editor's module, parent field and parent record. The key must
  // be put together exactly as where the cache is filled, or the old rows stay in it.
  if (FGridCache)
    FGridCache->remove(editor->Modul() + u'|' + editor->ParentFeld() + u'|' + editor->ParentId());
  AbgeleiteteFelderNachladen();
}

// A change of the positions changes what the server derives from them (a document's totals):
// the read-only fields of the open record take the stored values again, so the mask never shows
// totals its own positions contradict. Read-only fields hold no input of the user, and the
// record's stored values follow, so nothing counts as changed.
void TFrameERPDetail::AbgeleiteteFelderNachladen()
{
  if (!ERPDetailTabellenLader || FActiveRecordId.isEmpty())
    return;
  QList<QPair<QLineEdit *, QString>> felder;
  // FEditorControls and FEditorKeys run in parallel: the same index means the same field. Only
  // line edits that are read-only in the layout and show plain text are collected; password-style
  // fields are left out.
  for (qsizetype i = 0; i < FEditorControls.size(); ++i) {
    auto *e = dynamic_cast<QLineEdit *>(FEditorControls[i]);
    const TERPFieldLayout *l = e != nullptr ? LayoutObjektVon(FEditorKeys[i]) : nullptr;
    if (l != nullptr && l->NurLesen && e->echoMode() == QLineEdit::Normal)
      felder.append({e, FEditorKeys[i]});
  }
  // Spares the query when the mask has no such field.
  if (felder.isEmpty())
    return;
  QStringList spalten;
  QList<QStringList> zeilen;
  if (!ERPDetailTabellenLader(FModul, QStringLiteral("id"), FActiveRecordId, 1, spalten, zeilen) || zeilen.isEmpty())
    return;
  for (const auto &[edit, key] : std::as_const(felder)) {
    const qsizetype c = std::find_if(spalten.cbegin(), spalten.cend(),
                                     [&k = key](const QString &s) { return s.compare(k, Qt::CaseInsensitive) == 0; }) -
                        spalten.cbegin();
    // If the record has no column of this name, the search ends at the size of the list and the
    // field keeps its text.
    if (c >= spalten.size())
      continue;
    const QString wert = zeilen.first().value(c);
    // FValues takes the raw value, the edit below the formatted one.
    if (const int i = SpaltenIndex(key); i >= 0 && i < FValues.size())
      FValues[i] = wert;
    QString format;
    int32_t dezimal = -1;
    // Keeps the edit's signals quiet, so that handlers connected to it do not take the refresh for
    // input.
    const QSignalBlocker still(edit);
    // The number format sits in the edit's tag text; if none can be read from it, the value is
    // shown as stored.
    edit->setText(ERPZahlTagLesen(ERPTagText(edit), format, dezimal) ? FormatNumberDisplay(wert, format, dezimal) : wert);
    // Shows the start of a long text, since setText leaves the cursor at the end.
    edit->setCursorPosition(0);
  }
}

// --- bill of materials --------------------------------------------------------------------------

void TFrameERPDetail::StuecklisteFuellen(TKivERPGrid *AGrid)
{
  if (AGrid == nullptr)
    return;
  // The destructor switches repainting on again on every way out, exceptions included, and only
  // then adjusts the splitter; without it a failed load would leave the grid frozen.
  struct TUpdate {
    TKivERPGrid *Grid;
    ~TUpdate()
    {
      Grid->setUpdatesEnabled(true);
      Grid->SplitterVerbreitern();
    }
  } update{AGrid};
  AGrid->setUpdatesEnabled(false);

  struct TSpaltenDef {
    const char *Kopf;
    int Breite;
    bool Rechts;
  };
  // The order is fixed: the cells of each row below are listed in this sequence, and the summary
  // row addresses columns 3 and 9 by number.
  static const TSpaltenDef kSpalten[] = {
      {"Pos.", 70, false},          {"Ebene", 50, false},          {"Komponente", 120, false},
      {"Bezeichnung", 320, false},  {"Menge je Stück", 100, true}, {"Einheit", 70, false},
      {"Preis", 90, true},          {"Wert je Stück", 100, true},  {"Bestand", 80, true},
      {"Reicht für", 80, true},
  };
  AGrid->SpaltenLeeren();
  for (const TSpaltenDef &s : kSpalten) {
    TKivERPGridSpalte *sp = AGrid->SpalteHinzufuegen(ERPText(s.Kopf));
    sp->Ausrichtung = s.Rechts ? Qt::AlignRight : Qt::AlignLeft;
  }
  for (int i = 0; i < int(std::size(kSpalten)); ++i)
    AGrid->setColumnWidth(i, kSpalten[i].Breite);

  std::vector<TKivERPStuecklistenZeile> zeilen;
  const QString modul =
      FModul.compare(u"sla_artikel", Qt::CaseInsensitive) == 0 ? QStringLiteral("sla_artikel") : QStringLiteral("artikel");
  // Without a loader or an open record the list stays empty, and the grid shows its headings with
  // no rows.
  if (ERPDetailStuecklisteLader && !FActiveRecordId.isEmpty())
    ERPDetailStuecklisteLader(modul, SkriptFeldWert(QStringLiteral("article_number")), 20, zeilen);

  // Whole pieces the stock is enough for: stock 17 at 5 per piece is 3.4, so 3. A quantity of 0 or
  // less gives 0 and avoids the division.
  auto reicht = [](const TKivERPStuecklistenZeile &z) {
    return z.Menge > 0 ? std::trunc(z.Bestand / z.Menge) : 0.0;
  };
  std::vector<QStringList> texte;
  texte.reserve(zeilen.size() + 1);
  std::vector<int> zaehler;
  const TKivERPStuecklistenZeile *engpass = nullptr;
  double engpassStueck = -1;
  for (const TKivERPStuecklistenZeile &z : zeilen) {
    // Levels below 1 are treated as 1, since the level minus one is the index into the counters.
    const int ebene = std::max(1, z.Ebene);
    if (int(zaehler.size()) < ebene)
      zaehler.resize(ebene, 0);
    ++zaehler[ebene - 1];
    // A new row restarts the numbering below it: levels 1, 2, 2, 1, 2 become 1, 1.1, 1.2, 2, 2.1.
    std::fill(zaehler.begin() + ebene, zaehler.end(), 0);
    QStringList gliederung;
    // When a level is skipped its counter is still 0 and is shown as 1: level 3 directly after the
    // first level 1 row gives 1.1.1.
    for (int i = 0; i < ebene; ++i)
      gliederung << QString::number(std::max(1, zaehler[i]));
    const double stueck = reicht(z);
    texte.push_back({gliederung.join(u'.'), QString::number(z.Ebene), z.ArtikelNr,
                     QString(4 * (ebene - 1), u' ') + z.Bezeichnung, TKivERPPositionen::MengeText(z.Menge), z.Einheit,
                     TKivERPPositionen::Geld(z.Preis), TKivERPPositionen::Geld(z.Menge * z.Preis),
                     TKivERPPositionen::MengeText(z.Bestand), TKivERPPositionen::MengeText(stueck)});
    // Only the direct components on level 1 compete for the bottleneck. The strict comparison
    // keeps the first on a tie: with 12, 4 and 4 pieces the second row is named.
    if (z.Ebene == 1 && (engpass == nullptr || stueck < engpassStueck)) {
      engpass = &z;
      engpassStueck = stueck;
    }
  }
  if (!zeilen.empty()) {
    QStringList summe(int(std::size(kSpalten)));
    summe[3] = ERPTextFmt("Verfügbar aus Komponenten (Engpass %s)", {engpass != nullptr ? engpass->ArtikelNr : QString()});
    // engpassStueck is still -1 when no row has level 1, and negative stock can push it below
    // zero; both are shown as 0.
    summe[9] = TKivERPPositionen::MengeText(std::max(0.0, engpassStueck));
    texte.push_back(summe);
  }
  AGrid->SetZeilen(std::move(texte));
}
