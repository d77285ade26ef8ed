/*
 * Checks grouping in the search list's grid from end to end and logs each result as a pass or fail
 * line. A run builds a window around one search frame, then tests local grouping, groups fetched
 * through callbacks from an in-memory test server, and finally grouping by mouse. These parts run
 * in a fixed order on the same frame and rows, so each must leave the state the next one expects.
 * Expected values are counted from the generated rows rather than asked of the grid. Since the UI
 * only changes while events run, most steps are followed by a wait that pumps the event loop.
 */
#include "workspace/uERPGruppenSelbsttest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GruppenBaum.h"
#include "controls/kivERP.GruppenLeiste.h"
#include "controls/uERPProtokoll.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPColumnDef.h"
#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The names are deliberately not in alphabetical order, so the checks on group order depend on
// real sorting. GruppenTestZeilen takes its index modulo 8, so the list must keep at least eight
// entries.
const QStringList &GruppenTestKunden()
{
  static const QStringList kunden = {QStringLiteral("Alpha GmbH"),   QStringLiteral("Beta AG"),
                                     QStringLiteral("Gamma KG"),     QStringLiteral("Delta OHG"),
                                     QStringLiteral("Epsilon e.K."), QStringLiteral("Zeta GmbH"),
                                     QStringLiteral("Eta Handel"),   QStringLiteral("Theta Service")};
  return kunden;
}

// Year and month of a "dd.mm.yyyy" text as "yyyy-mm".
QString GruppenTestMonat(const QString &ADatum) { return ADatum.mid(6, 4) + QLatin1Char('-') + ADatum.mid(3, 2); }

// Level 0 groups by customer (column 1) and every deeper level by the month of the date in column
// 2. A row of "Alpha GmbH" dated 01.08.2026 gives "Alpha GmbH" for level 0 and "2026-08" for level
// 1. The test server therefore only answers groupings by customer, then month.
QString GruppenTestEbenenWert(const QStringList &AZeile, int AEbene)
{
  return AEbene == 0 ? AZeile.value(1) : GruppenTestMonat(AZeile.value(2));
}

// Keeps the event loop running for at least AMs milliseconds, so timers, repaints and posted
// events take effect before the next check. A plain sleep would leave them pending.
void GruppenTestWarten(int AMs)
{
  QElapsedTimer uhr;
  uhr.start();
  while (uhr.elapsed() < AMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Skips the last sleep when processing events has already used up the time.
    if (uhr.elapsed() >= AMs)
      break;
    QThread::msleep(10);
  }
}

// Returns as soon as the condition holds, or after about AMs milliseconds. If it holds at the
// start, no events are processed, so callers that need the UI to settle wait separately.
template <typename F>
bool GruppenTestWartenBis(int AMs, F ABedingung)
{
  QElapsedTimer uhr;
  uhr.start();
  while (!ABedingung() && uhr.elapsed() < AMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(20);
  }
  // Evaluated once more so that a change made by the last pass of events still counts; the
  // condition must therefore be free of side effects.
  return ABedingung();
}

// One run of the test: the form, its list and the protocol.
class TGruppenSelbsttestLauf {
public:
  // Keeps a reference to AListe, which must outlive the run. The protocol starts with the lines
  // already in it, so that writing it back at the end extends the caller's list instead of
  // dropping its earlier lines.
  TGruppenSelbsttestLauf(QStringList &AListe, const QString &AOrdner, const TERPGruppenSelbsttestZeiten &AZeiten)
      : FListe(AListe), FOrdner(AOrdner), FZeiten(AZeiten)
  {
    P.Zeilen = AListe;
  }
  // After Ausfuehren the QPointer is already null and this does nothing; it matters when the
  // object goes away with the form still standing.
  ~TGruppenSelbsttestLauf() { delete FForm.data(); }

  bool Ausfuehren();
  TERPProtokoll P;

private:
  void Aufbauen();
  void Lokal();
  void Server();
  void Maus();

  TKivERPGrid *Grid() const { return FFrame->grid; }
  // Counts the rows currently in the grid, group headers and placeholders included, so the number
  // changes with every expand and collapse.
  int Zeilen() const { return Grid()->ZeilenAnzahl(); }
  TKivERPGruppenZeile Zeile(int AIndex) const { return FFrame->Baum()->Zeile(AIndex); }
  // Gives an empty text for data rows and placeholders, so a comparison with a title also proves
  // that the row is a group header.
  QString GruppenTitel(int AIndex) const
  {
    const TKivERPGruppenZeile z = Zeile(AIndex);
    return z.Art == TKivERPGruppenZeilenArt::gzGruppe && z.Knoten ? z.Knoten->Text : QString();
  }
  // Leaves out headers and placeholders, which lets the expand-all check compare directly with the
  // 230 source rows.
  int DatenZeilen() const
  {
    int n = 0;
    for (int i = 0; i < Zeilen(); ++i)
      n += Zeile(i).Art == TKivERPGruppenZeilenArt::gzDaten ? 1 : 0;
    return n;
  }
  // Finds a top-level header by its raw value, not its displayed text, and returns -1 when there
  // is none. Expanding, loading or reloading shifts rows, so callers look the index up again after
  // each such step.
  int GruppenZeileVon(const QString &AWert) const
  {
    for (int i = 0; i < Zeilen(); ++i) {
      const TKivERPGruppenZeile z = Zeile(i);
      if (z.Art == TKivERPGruppenZeilenArt::gzGruppe && z.Knoten && z.Knoten->Ebene() == 0 && z.Knoten->Wert == AWert)
        return i;
    }
    return -1;
  }
  TKivERPGruppenKnoten *Knoten(int AZeile) const { return Zeile(AZeile).Knoten; }
  // Picks column 1 because column 0 is the indent column while the list is grouped; the minimum
  // covers a grid with a single column. The frame's selection handler is called directly so that
  // SelectedValues and SelectedDataIndex are current for the next check.
  void Markieren(int AZeile)
  {
    Grid()->setCurrentIndex(Grid()->model()->index(AZeile, std::min(1, Grid()->SpaltenAnzahl() - 1)));
    FFrame->gridSelChanged();
  }
  // Sends press and release straight to the grid, so the test does not depend on which window has
  // the keyboard focus.
  void Taste(int AKey, const QString &AText = QString())
  {
    QKeyEvent ab(QEvent::KeyPress, AKey, Qt::NoModifier, AText);
    QCoreApplication::sendEvent(Grid(), &ab);
    QKeyEvent auf(QEvent::KeyRelease, AKey, Qt::NoModifier, AText);
    QCoreApplication::sendEvent(Grid(), &auf);
    GruppenTestWarten(50);
  }
  // The folder and name are simply joined, so FOrdner must end with a path separator.
  void Bild(const QString &AName)
  {
    if (FForm && FForm->isWindow())
      FForm->grab().save(FOrdner + AName + QStringLiteral(".png"), "PNG");
  }
  // Translates a field key into a grid column: its position among the chosen columns plus the
  // frame's offset. With the indent column in front, "kunde" at position 1 becomes column 2.
  // Returns -1 for a column that is not chosen.
  int GridSpalteVon(const QString &AKey) const
  {
    const QStringList auswahl = FFrame->SpaltenAuswahl();
    const int pos = int(auswahl.indexOf(AKey));
    return pos < 0 ? -1 : pos + FFrame->Versatz();
  }
  // Counts in FZeilen, so rows added later to the test server's own data do not change the result.
  int KundenAnzahl(const QString &AKunde) const
  {
    return int(std::count_if(FZeilen.begin(), FZeilen.end(), [&](const QStringList &z) { return z.value(1) == AKunde; }));
  }

  QStringList &FListe;
  QString FOrdner;
  TERPGruppenSelbsttestZeiten FZeiten;
  std::vector<QStringList> FZeilen;
  int FKunden = 0;
  // Becomes null by itself when the form is deleted, which makes the repeated delete in Ausfuehren
  // and the destructor harmless. FFrame is a plain pointer to a child of the form and has to be
  // cleared by hand.
  QPointer<QWidget> FForm;
  TFrameERPSearch *FFrame = nullptr;
  std::unique_ptr<TTestServer> FServer;
  // The grid-line setting before grouping, kept so that Lokal can check it is restored once
  // grouping is lifted.
  bool FLinien = false;
};

// Builds the shared state for the other parts. The column order given here must match the field
// order of GruppenTestZeilen, because values are read from rows by position: 0 number, 1 customer,
// 2 date, 3 amount, 4 status.
void TGruppenSelbsttestLauf::Aufbauen()
{
  SetFeldVorgabe(QStringLiteral("gruppentest"), QStringLiteral("betrag"), QStringLiteral("currency"), 2,
                 QStringLiteral("right"));
  FZeilen = GruppenTestZeilen();
  QStringList kunden;
  // Rows without a customer are not counted, so FKunden is 8; the checks add 1 for the empty
  // group.
  for (const QStringList &z : FZeilen)
    if (!z.value(1).isEmpty() && !kunden.contains(z.value(1)))
      kunden << z.value(1);
  FKunden = int(kunden.size());

  FForm = new QWidget(nullptr, Qt::Window);
  // If the window is closed during the run it is only hidden, so the frame stays valid for the
  // remaining steps.
  FForm->setAttribute(Qt::WA_DeleteOnClose, false);
  FForm->setWindowTitle(QStringLiteral("kivERP Gruppentest"));
  FForm->setGeometry(60, 60, 1200, 800);
  auto *layout = new QVBoxLayout(FForm);
  layout->setContentsMargins(0, 0, 0, 0);
  FFrame = new TFrameERPSearch(FForm);
  layout->addWidget(FFrame);
  FFrame->SetModulId(QStringLiteral("gruppentest"));
  const QString abschnitt = QStringLiteral("Allgemein");
  FFrame->SetColumns({ERPColumnDef(QStringLiteral("nummer"), QStringLiteral("Belegnummer"), 110, true, abschnitt),
                      ERPColumnDef(QStringLiteral("kunde"), QStringLiteral("Kunde"), 200, true, abschnitt),
                      ERPColumnDef(QStringLiteral("datum"), QStringLiteral("Datum"), 110, true, abschnitt),
                      ERPColumnDef(QStringLiteral("betrag"), QStringLiteral("Betrag"), 110, true, abschnitt),
                      ERPColumnDef(QStringLiteral("status"), QStringLiteral("Status"), 100, true, abschnitt)});
  FFrame->SetRows(FZeilen);
  FForm->show();
  GruppenTestWarten(600);
}

// Checks grouping over rows the frame already holds. The steps build on each other: the key
// presses rely on the open state left by the previous key, and search, sort and column order are
// changed back before the next part.
void TGruppenSelbsttestLauf::Lokal()
{
  using enum TKivERPGruppenZeilenArt;
  // Eight customers plus one group for rows without a customer make 9 headers.
  const int gruppen = FKunden + 1;
  P.Pruefen(Zeilen() == 230 && !FFrame->Gruppiert() && Grid()->ERPGruppen() == nullptr,
            QStringLiteral("ungruppiert: 230 Zeilen, kein Gruppenmodell am Grid"));
  P.Pruefen(FFrame->Leiste()->Eintraege().isEmpty(), QStringLiteral("Gruppenleiste ohne Eintrag (Hinweis)"));
  FLinien = Grid()->showGrid();

  FFrame->SetzeGruppierung({QStringLiteral("kunde")});
  GruppenTestWarten(200);
  P.Pruefen(FFrame->Gruppiert() && Grid()->ERPGruppen() == FFrame->Baum(), QStringLiteral("gruppiert: Baum am Grid"));
  P.Pruefen(Zeilen() == gruppen, Format(QStringLiteral("nur Gruppenkoepfe sichtbar (%d)"), {Zeilen()}));
  P.Pruefen(Grid()->SpaltenAnzahl() == 6, QStringLiteral("Einzugsspalte vor den Datenspalten"));
  P.Pruefen(!Grid()->showGrid(), QStringLiteral("gruppiert ohne senkrechte Spaltenlinien"));
  P.Pruefen(FFrame->Leiste()->Eintraege() == QStringList{QStringLiteral("Kunde")}, QStringLiteral("Leiste zeigt \"Kunde\""));
  P.Pruefen(GruppenTitel(0) == QLatin1String("Alpha GmbH"), QStringLiteral("Gruppen alphabetisch (Alpha GmbH zuerst)"));
  const int alpha = KundenAnzahl(QStringLiteral("Alpha GmbH"));
  const int anzahl = Knoten(0) ? Knoten(0)->Anzahl : -1;
  P.Pruefen(anzahl == alpha, Format(QStringLiteral("Anzahl der Gruppe stimmt (%d)"), {anzahl}));
  // The expected total is added up from the raw rows and then formatted like the amount column.
  // Zelle takes column before row: the amount is the fourth data column, behind the indent column,
  // hence column 4.
  double summe = 0;
  for (const QStringList &z : FZeilen)
    if (z.value(1) == QLatin1String("Alpha GmbH"))
      summe += z.value(3).toDouble();
  const QString zelle = Grid()->Zelle(4, 0);
  P.Pruefen(zelle == QStringLiteral("Σ ") + FormatNumberDisplay(QString::number(summe, 'f', 2), QStringLiteral("currency"), 2),
            QStringLiteral("Summe in der Betragsspalte: ") + zelle);
  // While everything is collapsed, rows and groups coincide, so row 8 is the last of the 9 groups.
  // The empty group must come after the names instead of sorting to the front.
  P.Pruefen(Zeile(gruppen - 1).Knoten && Zeile(gruppen - 1).Knoten->Leer && GruppenTitel(gruppen - 1) == ERPText(QStringLiteral("(leer)")),
            QStringLiteral("leere Kunden als letzte Gruppe \"(leer)\""));
  Markieren(0);
  P.Pruefen(FFrame->SelectedValues().isEmpty() && FFrame->SelectedDataIndex() == -1,
            QStringLiteral("Gruppenkopf ist kein Datensatz"));
  Bild(QStringLiteral("gruppen-1-zu"));

  Grid()->ERPGruppeAusloesen(0);
  GruppenTestWarten(100);
  P.Pruefen(Zeilen() == gruppen + alpha, QStringLiteral("aufgeklappt: Datensaetze unter der Gruppe"));
  P.Pruefen(Zeile(1).Art == gzDaten, QStringLiteral("Zeile unter dem Kopf ist ein Datensatz"));
  Markieren(1);
  P.Pruefen(FFrame->SelectedValues().value(1) == QLatin1String("Alpha GmbH") &&
                Grid()->Zelle(2, 1) == QLatin1String("Alpha GmbH"),
            QStringLiteral("Datensatz gehoert zur Gruppe und steht in der richtigen Spalte"));
  P.Pruefen(FFrame->SelectedDataIndex() >= 0, QStringLiteral("Datenindex des Datensatzes"));
  // Starts on the data row selected above. The first Left moves to the header, the second closes
  // the group; Right opens it, Return toggles it closed, plus opens and minus closes it.
  Taste(Qt::Key_Left);
  P.Pruefen(Grid()->ERPAktuelleZeile() == 0, QStringLiteral("Pfeil links auf Datensatz: zum Gruppenkopf"));
  Taste(Qt::Key_Left);
  P.Pruefen(Knoten(0) && !Knoten(0)->Offen && Zeilen() == gruppen, QStringLiteral("Pfeil links: zuklappen"));
  Taste(Qt::Key_Right);
  P.Pruefen(Knoten(0) && Knoten(0)->Offen, QStringLiteral("Pfeil rechts: aufklappen"));
  Taste(Qt::Key_Return);
  P.Pruefen(Knoten(0) && !Knoten(0)->Offen, QStringLiteral("Eingabe: umschalten"));
  Taste(Qt::Key_Plus, QStringLiteral("+"));
  P.Pruefen(Knoten(0) && Knoten(0)->Offen, QStringLiteral("\"+\": aufklappen"));
  Taste(Qt::Key_Minus, QStringLiteral("-"));
  P.Pruefen(Knoten(0) && !Knoten(0)->Offen, QStringLiteral("\"-\": zuklappen"));

  FFrame->SetzeGruppierung({QStringLiteral("kunde"), QStringLiteral("datum")});
  GruppenTestWarten(100);
  P.Pruefen(FFrame->GruppenTyp(QStringLiteral("datum")) == QLatin1String("datum"), QStringLiteral("Datumsspalte erkannt"));
  P.Pruefen(Grid()->SpaltenAnzahl() == 6 && Grid()->columnWidth(0) >= 36, QStringLiteral("Einzugsspalte fuer zwei Ebenen"));
  Grid()->ERPGruppeAusloesen(0);
  GruppenTestWarten(50);
  {
    // A length of 10 fits a full date such as 01.08.2026, while a month title like "August 2026"
    // has 11 characters.
    const QString text = GruppenTitel(1);
    P.Pruefen(Knoten(1) && Knoten(1)->Ebene() == 1 && text.size() == 10, QStringLiteral("zweite Ebene nach Tag: ") + text);
  }
  FFrame->SetzeGruppierung({QStringLiteral("kunde"), QStringLiteral("datum@monat")});
  GruppenTestWarten(50);
  Grid()->ERPGruppeAusloesen(0);
  GruppenTestWarten(50);
  {
    // The first generated row belongs to "Alpha GmbH" and is dated 01.08.2026, so August 2026 has
    // to be the first month below this group.
    const QString text = GruppenTitel(1);
    P.Pruefen(text == FormatDateTime(QStringLiteral("mmmm yyyy"), EncodeDate(2026, 8, 1)),
              QStringLiteral("zweite Ebene nach Monat: ") + text);
    const QStringList leiste = FFrame->Leiste()->Eintraege();
    // The bar speaks the interface language; "Datum (Monat)" in German.
    P.Pruefen(leiste.size() == 2 && leiste[1] == ERPTextFmt(QStringLiteral("%s (Monat)"), {QStringLiteral("Datum")}), QStringLiteral("Leiste: \"Datum (Monat)\""));
  }
  FFrame->AlleGruppenOeffnen(true);
  GruppenTestWarten(50);
  P.Pruefen(DatenZeilen() == 230, Format(QStringLiteral("Alle aufklappen: alle 230 Datensaetze sichtbar (%d)"), {DatenZeilen()}));
  Bild(QStringLiteral("gruppen-2-zwei-ebenen"));
  FFrame->AlleGruppenOeffnen(false);
  GruppenTestWarten(50);
  P.Pruefen(Zeilen() == gruppen, QStringLiteral("Alle zuklappen"));

  FFrame->edSearch->setText(QStringLiteral("Beta"));
  // The change handler is called by hand after setting the text, and the wait is longer than for
  // grouping steps. The search text is cleared the same way below, since all later counts assume
  // the full list.
  FFrame->edSearchChangeTracking();
  GruppenTestWarten(500);
  P.Pruefen(Zeilen() == 1 && GruppenTitel(0) == QLatin1String("Beta AG"), QStringLiteral("Suche: nur Gruppe \"Beta AG\""));
  FFrame->edSearch->clear();
  FFrame->edSearchChangeTracking();
  GruppenTestWarten(500);

  FFrame->SetzeGruppierung({QStringLiteral("kunde")});
  GruppenTestWarten(50);
  const int kundeSpalte = GridSpalteVon(QStringLiteral("kunde"));
  // Two clicks on the same header are needed to reach descending order, which puts "Zeta GmbH"
  // first. The handler is called directly, without a mouse event.
  if (Grid()->OnKopfKlick) {
    Grid()->OnKopfKlick(Grid(), kundeSpalte);
    Grid()->OnKopfKlick(Grid(), kundeSpalte);
  }
  GruppenTestWarten(50);
  P.Pruefen(FFrame->SortAbsteigend() && GruppenTitel(0) == QLatin1String("Zeta GmbH"),
            QStringLiteral("Sortierung absteigend ordnet die Gruppen: ") + GruppenTitel(0));
  if (Grid()->OnKopfKlick)
    Grid()->OnKopfKlick(Grid(), kundeSpalte);
  GruppenTestWarten(50);

  int statusSpalte = -1;
  // Searches by header text over all grid columns, so the result already includes the indent
  // column. The drag data carries this grid column number as decimal text.
  for (int s = 0; s < Grid()->SpaltenAnzahl(); ++s)
    if (Grid()->model()->headerData(s, Qt::Horizontal).toString() == QLatin1String("Status"))
      statusSpalte = s;
  P.Pruefen(statusSpalte >= 0, QStringLiteral("Kopfelement der Spalte Status gefunden"));
  QMimeData kopf;
  kopf.setData(QLatin1String(ERPGridSpaltenMime), QByteArray::number(statusSpalte));
  // Starts as false here and as true before the two refusals below, so each check passes only if
  // the handler really sets its answer.
  bool erlaubt = false;
  if (FFrame->Leiste()->OnAblegenPruefen)
    FFrame->Leiste()->OnAblegenPruefen(FFrame->Leiste(), &kopf, erlaubt);
  P.Pruefen(erlaubt, QStringLiteral("Leiste nimmt den Spaltenkopf an"));
  if (erlaubt && FFrame->Leiste()->OnAblegen)
    FFrame->Leiste()->OnAblegen(FFrame->Leiste(), &kopf);
  GruppenTestWarten(50);
  P.Pruefen(FFrame->Gruppierung() == (QStringList{QStringLiteral("kunde"), QStringLiteral("status")}),
            QStringLiteral("abgelegter Spaltenkopf wird zweite Ebene"));
  QMimeData kundeKopf;
  kundeKopf.setData(QLatin1String(ERPGridSpaltenMime), QByteArray::number(GridSpalteVon(QStringLiteral("kunde"))));
  erlaubt = true;
  if (FFrame->Leiste()->OnAblegenPruefen)
    FFrame->Leiste()->OnAblegenPruefen(FFrame->Leiste(), &kundeKopf, erlaubt);
  P.Pruefen(!erlaubt, QStringLiteral("bereits gruppierte Spalte wird abgelehnt"));
  // The bar dragged onto itself carries no column.
  QMimeData fremd;
  fremd.setData(QStringLiteral("application/x-kiverp-gruppenleiste"), QByteArray("0"));
  erlaubt = true;
  if (FFrame->Leiste()->OnAblegenPruefen)
    FFrame->Leiste()->OnAblegenPruefen(FFrame->Leiste(), &fremd, erlaubt);
  P.Pruefen(!erlaubt, QStringLiteral("fremde Drag-Quelle wird abgelehnt"));
  // Index 0 is the customer chip. Removing it must leave status as the only level, with "erledigt"
  // ahead of "offen".
  if (FFrame->Leiste()->OnEntfernen)
    FFrame->Leiste()->OnEntfernen(FFrame->Leiste(), 0, QPointF());
  GruppenTestWarten(50);
  P.Pruefen(FFrame->Gruppierung() == QStringList{QStringLiteral("status")} && GruppenTitel(0) == QLatin1String("erledigt"),
            QStringLiteral("Chip entfernt: nur noch nach Status"));

  FFrame->SetzeGruppierung({});
  GruppenTestWarten(50);
  P.Pruefen(Zeilen() == 230 && Grid()->ERPGruppen() == nullptr && Grid()->SpaltenAnzahl() == 5,
            QStringLiteral("Gruppierung aufgehoben"));
  P.Pruefen(Grid()->showGrid() == FLinien, QStringLiteral("Spaltenlinien wie vor dem Gruppieren"));

  // Moves the date from visual position 2 to 1, giving number, date, customer.
  Grid()->horizontalHeader()->moveSection(2, 1);
  GruppenTestWarten(50);
  const QStringList auswahl = FFrame->SpaltenAuswahl();
  P.Pruefen(auswahl.mid(0, 3) == (QStringList{QStringLiteral("nummer"), QStringLiteral("datum"), QStringLiteral("kunde")}) &&
                Grid()->model()->headerData(Grid()->horizontalHeader()->logicalIndex(1), Qt::Horizontal).toString() ==
                    QLatin1String("Datum"),
            QStringLiteral("Spalte verschoben: Reihenfolge uebernommen"));
  Markieren(0);
  // The cells are read through the header's logical indexes, while Row keeps the original field
  // order with the customer at 1 and the date at 2. Comparing both shows that a moved column still
  // displays its own field.
  const int d = FFrame->SelectedDataIndex();
  const int l1 = Grid()->horizontalHeader()->logicalIndex(1);
  const int l2 = Grid()->horizontalHeader()->logicalIndex(2);
  P.Pruefen(d >= 0 && Grid()->Zelle(l1, 0) == FFrame->Row(d).value(2) && Grid()->Zelle(l2, 0) == FFrame->Row(d).value(1),
            QStringLiteral("Werte stehen nach dem Verschieben in der richtigen Spalte"));
  // Puts the date back behind the customer, so the following parts start with the original order.
  Grid()->horizontalHeader()->moveSection(1, 2);
  GruppenTestWarten(50);
}

// Repeats the grouping with groups and rows delivered by TTestServer through the frame's
// callbacks. It covers paging, automatic loading, a failed load with a retry, and two levels.
void TGruppenSelbsttestLauf::Server()
{
  using enum TKivERPGruppenZeilenArt;
  FServer = std::make_unique<TTestServer>();
  FServer->Frame = FFrame;
  // The server gets its own copy, so the rows added below never reach FZeilen, which Maus loads
  // again later.
  FServer->Daten = FZeilen;
  TTestServer *server = FServer.get();
  // The lambda holds a plain pointer to the server, so this callback must be removed before
  // FServer is released.
  FFrame->OnGruppeLaden = [server](QObject *ASender, TKivERPGruppenKnoten *AKnoten) { server->Laden(ASender, AKnoten); };
  FFrame->OnGruppierungGeaendert = [this](QObject *) { FFrame->GruppenNeuLaden(); };
  FFrame->SetzeGruppierung({QStringLiteral("kunde")});
  FFrame->GruppenNeuLaden();
  GruppenTestWarten(200);
  const int gruppen = FKunden + 1;
  P.Pruefen(Zeilen() == gruppen && FFrame->RowCount() == 0,
            QStringLiteral("Server: nur Gruppen geladen, noch keine Datensaetze"));
  const int alpha = KundenAnzahl(QStringLiteral("Alpha GmbH"));
  int zeile = GruppenZeileVon(QStringLiteral("Alpha GmbH"));
  P.Pruefen(zeile >= 0 && Knoten(zeile)->Anzahl == alpha, QStringLiteral("Server: Anzahl aus der Gruppenabfrage"));
  if (zeile >= 0) {
    Markieren(zeile);
    // Reset so that only calls caused by expanding this group are counted.
    server->Aufrufe = 0;
    Grid()->ERPGruppeAusloesen(zeile);
    GruppenTestWarten(100);
    zeile = GruppenZeileVon(QStringLiteral("Alpha GmbH"));
    TKivERPGruppenKnoten *k = zeile >= 0 ? Knoten(zeile) : nullptr;
    const int geladen = k ? int(k->Zeilen().size()) : -1;
    // A group smaller than a page must arrive complete, a larger one only up to the page size.
    P.Pruefen(k && k->Geladen && geladen == std::min(alpha, TTestServer::SeitenGroesse),
              Format(QStringLiteral("Server: erste Seite geladen (%d)"), {geladen}));
    P.Pruefen(server->Aufrufe > 0, QStringLiteral("Server: Laden beim Aufklappen"));
    P.Pruefen(Grid()->ERPAktuelleZeile() >= 0, QStringLiteral("Auswahl bleibt erhalten"));
  }

  // 130 rows need three pages of 50, 50 and 30. The name sorts before "Alpha GmbH", so the new
  // group lands in row 0 and the row numbers below can be fixed.
  for (int i = 0; i < 130; ++i) {
    TDateTime datum = EncodeDate(2026, 9, 1) + (i % 30);
    server->Daten.push_back({Format(QStringLiteral("X%.5d"), {i + 1}), QStringLiteral("Aaa Grosskunde"),
                             FormatDateTime(QStringLiteral("dd.mm.yyyy"), datum), QStringLiteral("1.00"),
                             QStringLiteral("offen")});
  }
  FFrame->GruppenNeuLaden();
  GruppenTestWarten(100);
  P.Pruefen(GruppenTitel(0) == QLatin1String("Aaa Grosskunde"), QStringLiteral("Server: neue Gruppe \"Aaa Grosskunde\" vorne"));
  // Measured at once: a placeholder in view loads itself on the next pass of the message loop.
  Grid()->ERPGruppeAusloesen(0);
  TKivERPGruppenKnoten *gross = Knoten(0);
  const auto gross50 = gross ? int(gross->Zeilen().size()) : -1;
  // The header is row 0 and the loaded records are rows 1 to 50, so the placeholder stands in row
  // 51. Triggering that row asks for the next page.
  P.Pruefen(gross && gross50 == 50 && !gross->Vollstaendig && Zeile(1 + 50).Art == gzPlatzhalter,
            QStringLiteral("Server: 50 von 130 geladen, Platzhalter \"weitere laden\""));
  Grid()->ERPGruppeAusloesen(1 + 50);
  gross = Knoten(0);
  const int nach = gross ? int(gross->Zeilen().size()) : -1;
  P.Pruefen(nach == 100, Format(QStringLiteral("Server: Platzhalter laedt die naechste Seite (%d)"), {nach}));
  // Row 100 is now the last loaded record and the placeholder follows in row 101. Scrolling there
  // brings it into view, and the wait lets it load the last 30 rows by itself.
  Markieren(100);
  Grid()->scrollTo(Grid()->model()->index(100, 1));
  GruppenTestWarten(600);
  gross = Knoten(0);
  const int alle = gross ? int(gross->Zeilen().size()) : -1;
  P.Pruefen(alle == 130 && gross->Vollstaendig, Format(QStringLiteral("Server: beim Scrollen automatisch nachgeladen (%d)"), {alle}));
  Bild(QStringLiteral("gruppen-3-server"));
  FFrame->GruppenNeuLaden();
  GruppenTestWarten(600);
  gross = Knoten(0);
  P.Pruefen(gross && gross->Offen && gross->Geladen && !gross->Zeilen().empty(),
            QStringLiteral("Server: aufgeklappte Gruppe nach dem Neuladen wieder offen und geladen"));

  // Makes the server throw for this customer. No record is loaded, so the placeholder with the
  // error text stands directly below the header, and triggering it again after clearing FehlerBei
  // is the retry.
  server->FehlerBei = QStringLiteral("Gamma KG");
  int gamma = GruppenZeileVon(QStringLiteral("Gamma KG"));
  if (gamma >= 0)
    Grid()->ERPGruppeAusloesen(gamma);
  GruppenTestWarten(50);
  gamma = GruppenZeileVon(QStringLiteral("Gamma KG"));
  TKivERPGruppenKnoten *g = gamma >= 0 ? Knoten(gamma) : nullptr;
  P.Pruefen(g && !g->Fehler.isEmpty() && g->Offen && Zeile(gamma + 1).Art == gzPlatzhalter,
            QStringLiteral("Server: Ladefehler steht im Platzhalter: ") + (g ? g->Fehler : QString()));
  server->FehlerBei.clear();
  if (gamma >= 0)
    Grid()->ERPGruppeAusloesen(gamma + 1);
  GruppenTestWarten(50);
  gamma = GruppenZeileVon(QStringLiteral("Gamma KG"));
  g = gamma >= 0 ? Knoten(gamma) : nullptr;
  P.Pruefen(g && g->Fehler.isEmpty() && !g->Zeilen().empty(), QStringLiteral("Server: erneuter Versuch laedt die Gruppe"));

  // Closing everything first gives a known start. Only groups in view load by themselves, so the
  // number loaded depends on the window height and the check asks for no more than two.
  FFrame->AlleGruppenOeffnen(false);
  FFrame->AlleGruppenOeffnen(true);
  GruppenTestWarten(1500);
  bool alleOffen = true;
  int geladen = 0;
  for (const auto &kind : FFrame->Baum()->Wurzel()->Kinder()) {
    alleOffen = alleOffen && kind->Offen;
    geladen += kind->Geladen ? 1 : 0;
  }
  P.Pruefen(alleOffen, QStringLiteral("Server: Alle aufklappen"));
  P.Pruefen(geladen > 1, Format(QStringLiteral("Server: sichtbare Gruppen automatisch geladen (%d)"), {geladen}));

  FFrame->SetzeGruppierung({QStringLiteral("kunde"), QStringLiteral("datum@monat")});
  FFrame->GruppenNeuLaden();
  GruppenTestWarten(100);
  int beta = GruppenZeileVon(QStringLiteral("Beta AG"));
  // A reload can keep a group open, and triggering an open group would close it; hence the test
  // for Offen here and for the month below.
  if (beta >= 0 && Knoten(beta) && !Knoten(beta)->Offen)
    Grid()->ERPGruppeAusloesen(beta);
  GruppenTestWarten(100);
  beta = GruppenZeileVon(QStringLiteral("Beta AG"));
  const QString monat = beta >= 0 ? GruppenTitel(beta + 1) : QString();
  P.Pruefen(monat == FormatDateTime(QStringLiteral("mmmm yyyy"), EncodeDate(2026, 8, 1)),
            QStringLiteral("Server: zweite Ebene (Monat) geladen: ") + monat);
  if (beta >= 0 && Knoten(beta + 1) && !Knoten(beta + 1)->Offen)
    Grid()->ERPGruppeAusloesen(beta + 1);
  GruppenTestWarten(100);
  // With both levels open, the header of "Beta AG" is followed by the month header and then by the
  // first record, two rows further down.
  P.Pruefen(beta >= 0 && Zeile(beta + 2).Art == gzDaten, QStringLiteral("Server: Datensaetze der zweiten Ebene"));
  if (beta >= 0)
    Markieren(beta + 2);
  const QStringList werte = FFrame->SelectedValues();
  P.Pruefen(werte.value(1) == QLatin1String("Beta AG") && GruppenTestMonat(werte.value(2)) == QLatin1String("2026-08"),
            QStringLiteral("Server: Datensatz passt zu beiden Ebenen"));
  Bild(QStringLiteral("gruppen-4-server-ebenen"));
}

// Checks a real drag and a real click. This code sends no mouse events itself: it moves the window
// until the targets lie at fixed screen positions, names the step in the window title and waits
// for the effect.
void TGruppenSelbsttestLauf::Maus()
{
  // Without the callbacks the frame groups locally again, and SetRows brings back the full list
  // that the server mode had emptied.
  FFrame->OnGruppeLaden = nullptr;
  FFrame->OnGruppierungGeaendert = nullptr;
  FFrame->SetzeGruppierung({});
  FFrame->SetRows(FZeilen);
  GruppenTestWarten(300);

  QHeaderView *kopf = Grid()->horizontalHeader();
  const auto kopfMitte = [&] {
    const int spalte = GridSpalteVon(QStringLiteral("kunde"));
    const QPoint lokal(kopf->sectionViewportPosition(spalte) + kopf->sectionSize(spalte) / 2, kopf->height() / 2);
    return QPointF(kopf->mapToGlobal(lokal));
  };
  const auto leiste = [&] {
    QWidget *l = FFrame->Leiste();
    return QRectF(QPointF(l->mapToGlobal(QPoint(0, 0))), QSizeF(l->size()));
  };
  QPointF mitte = kopfMitte();
  // Moves the window by the remaining distance to (600, 300) and measures again. Several rounds
  // are allowed because the window system may not place the window exactly where asked.
  for (int runde = 0; runde < 3; ++runde) {
    FForm->move(FForm->x() + int(std::lround(600 - mitte.x())), FForm->y() + int(std::lround(300 - mitte.y())));
    GruppenTestWarten(300);
    mitte = kopfMitte();
  }
  const QRectF l = leiste();
  P.Zeile(Format(QStringLiteral("INFO  Gruppenprobe: Kopf (%.0f, %.0f), Leiste %.0f,%.0f-%.0f,%.0f"),
                 {mitte.x(), mitte.y(), l.left(), l.top(), l.right(), l.bottom()}));
  // The header centre may be off by 3 pixels at most, and the group bar must cover the point 28
  // pixels above the target, otherwise a drop there would miss it.
  P.Pruefen(std::abs(mitte.x() - 600) <= 3 && std::abs(mitte.y() - 300) <= 3 && l.contains(QPointF(600, 272)),
            QStringLiteral("Gruppenprobe vorbereitet"));
  Bild(QStringLiteral("gruppen-5-vor-maus"));

  // Saved before the long wait, so the results so far are on disk even if the run ends during it.
  ERPTestBerichtSchreiben(FOrdner + QStringLiteral("gruppen-zwischenstand.txt"), P.Zeilen);
  FForm->setWindowTitle(QStringLiteral("kivERP Gruppenprobe 1"));
  FForm->activateWindow();
  FForm->raise();
  GruppenTestWartenBis(FZeiten.ZiehenWarteMs, [&] { return FFrame->Gruppiert(); });
  GruppenTestWarten(500);
  const bool gruppiert = FFrame->Gruppierung() == QStringList{QStringLiteral("kunde")};
  P.Pruefen(gruppiert, QStringLiteral("echte Maus: Spaltenkopf \"Kunde\" in die Leiste gezogen - gruppiert"));
  Bild(QStringLiteral("gruppen-6-nach-ziehen"));
  // Without the grouping there is no group arrow to click, so the second probe is skipped.
  if (!gruppiert)
    return;

  // Aims at the middle of the indent column in the first row. The left edge of the number column
  // is the right edge of the indent: with a width of 20, x is 20 - 10 = 10. Half a row height is
  // added below the header for y.
  const auto pfeil = [&] {
    const int nummer = GridSpalteVon(QStringLiteral("nummer"));
    const double x = kopf->sectionViewportPosition(nummer) - Grid()->columnWidth(0) / 2.0;
    const double y = kopf->height() + Grid()->rowHeight(0) / 2.0;
    return QPointF(kopf->mapToGlobal(QPoint(0, 0))) + QPointF(x, y);
  };
  QPointF p = pfeil();
  FForm->move(FForm->x() + int(std::lround(520 - p.x())), FForm->y() + int(std::lround(420 - p.y())));
  GruppenTestWarten(400);
  p = pfeil();
  P.Zeile(Format(QStringLiteral("INFO  Pfeil der ersten Gruppe bei (%.0f, %.0f)"), {p.x(), p.y()}));
  P.Pruefen(std::abs(p.x() - 520) <= 4 && std::abs(p.y() - 420) <= 4, QStringLiteral("Klickprobe vorbereitet"));
  FForm->setWindowTitle(QStringLiteral("kivERP Gruppenprobe 2"));
  FForm->activateWindow();
  FForm->raise();
  GruppenTestWartenBis(FZeiten.KlickWarteMs, [&] { return Knoten(0) && Knoten(0)->Offen; });
  GruppenTestWarten(400);
  P.Pruefen(Knoten(0) && Knoten(0)->Offen && Zeile(1).Art == TKivERPGruppenZeilenArt::gzDaten,
            QStringLiteral("echte Maus: Klick auf den Pfeil klappt die Gruppe auf"));
  Bild(QStringLiteral("gruppen-7-nach-klick"));
}

// Runs the parts in order and returns whether all checks passed. An exception is logged and skips
// the remaining parts, but cleanup and the return of the protocol still take place. To be called
// once per object, since the form is gone afterwards.
bool TGruppenSelbsttestLauf::Ausfuehren()
{
  P.Abschnitt(QStringLiteral("Gruppieren in Listen ---"));
  try {
    Aufbauen();
    Lokal();
    Server();
    Maus();
    if (FForm)
      FForm->setWindowTitle(QStringLiteral("kivERP Gruppentest"));
  } catch (const std::exception &e) {
    P.Ausnahme(e);
  } catch (...) {
    P.AusnahmeUnbekannt();
  }
  // The frame must not call a freed server while it goes.
  if (FFrame) {
    FFrame->OnGruppeLaden = nullptr;
    FFrame->OnGruppierungGeaendert = nullptr;
  }
  // The server goes only after the callbacks are cleared, and the frame goes with the form; FFrame
  // is then reset because it would point to freed memory.
  FServer.reset();
  delete FForm.data();
  FFrame = nullptr;
  // Hands the collected lines back to the caller, including those that were in the list before the
  // run.
  FListe = P.Zeilen;
  return P.Bestanden();
}

} // namespace

// Produces the same 230 rows on every call, so the checks can use fixed titles and positions. The
// fields are number, customer, date, amount and status, all as text.
std::vector<QStringList> GruppenTestZeilen()
{
  std::vector<QStringList> zeilen;
  zeilen.reserve(230);
  const TDateTime start = EncodeDate(2026, 8, 1);
  for (int i = 0; i < 230; ++i) {
    // Every 23rd row has no customer, 10 in total. The others are spread over the eight names: i =
    // 1 gives (0 + 7) % 8 = 7, "Theta Service", and i = 9 gives (1 + 63) % 8 = 0, "Alpha GmbH".
    const QString kunde = i % 23 == 22 ? QString() : GruppenTestKunden()[(i / 9 + 7 * i) % 8];
    zeilen.push_back({Format(QStringLiteral("B%.5d"), {i + 1}), kunde,
                      FormatDateTime(QStringLiteral("dd.mm.yyyy"), start + (i % 92)),
                      QString::number(i + 10.5, 'f', 2), i % 2 == 1 ? QStringLiteral("offen") : QStringLiteral("erledigt")});
  }
  return zeilen;
}

// Answers a load request for one node. A node on the lowest level gets its next page of records;
// any other node, including the root, gets its child groups with count and total.
void TTestServer::Laden(QObject *Sender, TKivERPGruppenKnoten *AKnoten)
{
  Q_UNUSED(Sender);
  ++Aufrufe;
  if (Frame == nullptr || AKnoten == nullptr)
    return;
  // The path from the top level down; an empty group stands as U+0001.
  QStringList pfad;
  // Stops before the root, which has no parent, so a request for the root gives an empty path and
  // matches every row. The month below "Beta AG" gives "Beta AG", "2026-08".
  for (const TKivERPGruppenKnoten *k = AKnoten; k != nullptr && k->Eltern() != nullptr; k = k->Eltern())
    pfad.prepend(k->Leer ? QStringLiteral("\x01") : k->Wert);
  std::vector<int> passend;
  for (int i = 0; i < int(Daten.size()); ++i) {
    bool ok = true;
    for (int e = 0; e < pfad.size() && ok; ++e) {
      const QString wert = GruppenTestEbenenWert(Daten[size_t(i)], e);
      ok = pfad[e] == QLatin1String("\x01") ? wert.isEmpty() : wert == pfad[e];
    }
    if (ok)
      passend.push_back(i);
  }

  if (Frame->IstUntersteEbene(AKnoten)) {
    // Only the loading of records fails; the group headers still arrive, so the error shows up
    // inside an opened group.
    if (!FehlerBei.isEmpty() && !pfad.isEmpty() && pfad[0] == FehlerBei)
      throw Exception(QStringLiteral("Testfehler beim Laden"));
    // The rows already in the node serve as the offset, so no page counter is needed. With 100 of
    // 130 loaded, the next page holds 30, and 100 + 30 >= 130 marks the node as complete.
    const size_t schon = AKnoten->Zeilen().size();
    std::vector<QStringList> seite;
    for (size_t i = schon; i < passend.size() && int(seite.size()) < SeitenGroesse; ++i)
      seite.push_back(Daten[size_t(passend[i])]);
    Frame->GruppenZeilenAnhaengen(AKnoten, seite, schon + seite.size() >= passend.size());
    return;
  }

  // The path length equals the level of the children: 0 at the root for customers, 1 below a
  // customer for months.
  const int ebene = int(pfad.size());
  QMap<QString, std::pair<int, double>> gruppen;  // ordinal order
  for (const int i : passend) {
    auto &g = gruppen[GruppenTestEbenenWert(Daten[size_t(i)], ebene)];
    ++g.first;
    g.second += Daten[size_t(i)].value(3).toDouble();
  }
  QStringList werte = gruppen.keys();
  // The empty key sorts first in the map, so it is moved to the end, where the empty group is
  // expected.
  if (werte.removeAll(QString()) > 0)
    werte << QString();
  for (const QString &w : werte) {
    const auto g = gruppen.value(w);
    Frame->GruppeAnlegen(AKnoten, w, w.isEmpty(), g.first, {QStringLiteral("betrag")},
                         {QString::number(g.second, 'f', 2)});
  }
  Frame->SetzeGruppenTyp(QStringLiteral("kunde"), QStringLiteral("text"));
  Frame->SetzeGruppenTyp(QStringLiteral("datum"), QStringLiteral("datum"));
}

// Entry point of the test: appends its lines to AListe, writes pictures and an interim report to
// AOrdner, and returns true when all checks passed. It shows a window and processes events, so it
// needs a running QApplication and the UI thread.
bool GruppierenSelbsttest(QStringList &AListe, const QString &AOrdner, const TERPGruppenSelbsttestZeiten &AZeiten)
{
  TGruppenSelbsttestLauf lauf(AListe, AOrdner, AZeiten);
  return lauf.Ausfuehren();
}
