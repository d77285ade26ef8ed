/*
 * Implements the functions behind the workspace's hooks and assigns them to the global hook
 * variables in InitializeUERPModulFrame. Record calls fetch their source through ERPDatenquelle
 * for the given module and turn its records into grid rows, cell lists or ids. Failures take two
 * routes: the readers catch them and report empty or false, while the writers run inside
 * AlsException so that the caller receives an Exception. The sign-in state ERPAngemeldet is read
 * on each call rather than at installation, so the same hooks serve before and after a sign-in.
 */
#include "workspace/uERPModulFrame.Hooks.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPServiceContracts.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "platform/rtl/Exception.h"
#include "workspace/uERPLookupZeilen.h"
#include "workspace/uERPModulDialoge.h"
#include "workspace/uERPSpaltenAuswahl.h"

#include <exception>
#include <memory>

namespace {

// The two server tables the workspace's masks show as grids; the catalogue keeps a table the
// server (or the built-in catalogue) already delivered.
struct TTabelle {
  // Id and Caption are later wrapped in QLatin1String, so they must stay plain ASCII; captions
  // with umlauts belong in the QStringLiteral lists.
  const char *Id;
  const char *Caption;
  // Felder and Captions run in parallel: index 7 of the price table is "price" in one and "Preis"
  // in the other. A column added or moved in one list needs the same change in the other.
  QStringList Felder;
  QStringList Captions;
};

// The list is a function-local static, built on the first call, so it doesn't depend on the order
// of static initialisers; the returned reference stays valid afterwards.
const QVector<TTabelle> &Tabellen()
{
  static const QVector<TTabelle> t{
      {"artikel_preise",
       "Artikelpreise",
       {QStringLiteral("article_id"), QStringLiteral("price_type"), QStringLiteral("type_number"), QStringLiteral("currency"),
        QStringLiteral("valid_from"), QStringLiteral("valid_to"), QStringLiteral("qty"), QStringLiteral("price"),
        QStringLiteral("tax_type"), QStringLiteral("remark")},
       {QStringLiteral("Artikel"), QStringLiteral("Preistyp"), QStringLiteral("Typnummer"), QStringLiteral("Währung"),
        QStringLiteral("Gültig ab"), QStringLiteral("Gültig bis"), QStringLiteral("Menge"), QStringLiteral("Preis"),
        QStringLiteral("Steuerart"), QStringLiteral("Bemerkung")}},
      {"artikel_lieferanten",
       "Artikel-Lieferanten",
       {QStringLiteral("article_id"), QStringLiteral("supplier_code"), QStringLiteral("order_number"),
        QStringLiteral("last_purchase_price"), QStringLiteral("currency"), QStringLiteral("price_unit"), QStringLiteral("unit"),
        QStringLiteral("discount"), QStringLiteral("delivery_days"), QStringLiteral("min_order_qty")},
       {QStringLiteral("Artikel"), QStringLiteral("Lieferant"), QStringLiteral("Bestellnummer"), QStringLiteral("letzter EK-Preis"),
        QStringLiteral("Währung"), QStringLiteral("Preiseinheit"), QStringLiteral("Einheit"), QStringLiteral("Rabatt"),
        QStringLiteral("Liefertage"), QStringLiteral("Mindestbestellmenge")}},
  };
  return t;
}

// The write hooks promise an Exception for every failure; anything else the layers below throw
// is carried over with its text.
template <typename F>
void AlsException(F &&AAufruf)
{
  try {
    // An Exception is rethrown with a bare throw, so the same object with its own type and text
    // reaches the caller. Only other std::exception types are rewrapped, their what() text being
    // read as UTF-8.
    AAufruf();
  } catch (const Exception &) {
    throw;
  } catch (const std::exception &E) {
    throw Exception(QString::fromUtf8(E.what()));
  }
}

// Called inside the AlsException lambdas of delete and update, before the data source is fetched,
// so an offline write ends in an Exception and not in a silent return.
void AngemeldetPruefen()
{
  if (!ERPAngemeldet)
    throw Exception(ERPText(QStringLiteral("Nicht angemeldet.")));
}

} // namespace

bool ModulRechtPruefen(const QString &ARecht)
{
  // Offline the client only shows its local rows; what reaches the server is checked there.
  if (!ERPAngemeldet)
    return true;
  // Only the first colon splits: "artikel:loeschen" gives p = 7, module "artikel" and action
  // "loeschen", and "a:b:c" gives action "b:c". Without a colon p is -1 and the action becomes
  // "ansehen"; a trailing colon yields an empty action, not that default.
  const qsizetype p = ARecht.indexOf(QLatin1Char(':'));
  const QString modul = p < 0 ? ARecht : ARecht.left(p);
  const QString aktion = p < 0 ? QStringLiteral("ansehen") : ARecht.mid(p + 1);
  return ERPRechtEnthalten(ERPRechte, modul, aktion);
}

TKivERPGridDaten GridDatenLaden(const QString &AModul, const QString &AParentFeld, const QString &AParentId)
{
  TKivERPGridDaten d;
  TERPModulDef def;
  // An unknown module gives a result without even columns, whereas the later exits keep the
  // columns filled, so a grid can still show its headings without rows.
  if (!ERPModulSuchen(AModul, def))
    return d;
  for (const TERPColumnDef &c : def.Columns) {
    d.Spalten << c.Key;
    d.Captions << c.Caption;
  }
  if (AParentId.isEmpty() || !ERPAngemeldet)
    return d;
  try {
    for (const TERPDatensatz &s : ERPDatenquelle(AModul)->Detailzeilen(AParentFeld, AParentId))
      d.Zeilen << TKivERPGridZeile{s.Id, s.RowVersion, s.Zellen};
  } catch (const std::exception &) {
    // Drops rows already appended when the failure comes midway, so a partial list can't pass for
    // a complete one.
    d.Zeilen.clear();
  }
  return d;
}

void DatensatzLoeschen(const QString &AModul, const QString &AId, int32_t ARowVersion)
{
  AlsException([&] {
    AngemeldetPruefen();
    // The row version the caller read goes along with the id. A false result is turned into an
    // Exception, so a normal return means the source reported the deletion as done.
    if (!ERPDatenquelle(AModul)->Loeschen(AId, ARowVersion))
      throw Exception(ERPText(
          QStringLiteral("Der Datensatz wurde nicht gelöscht: er wurde zwischenzeitlich geändert.")));
  });
}

QString DatensatzAnlegen(const QString &AModul, const QStringList &AWerte)
{
  if (!ERPAngemeldet)
    return QString();
  // Fetched outside AlsException on purpose: a failure to obtain the source means an empty id,
  // while a failure of the insert itself has to raise. Moving both into one block would lose that
  // difference.
  std::shared_ptr<IERPDatenquelle> quelle;
  try {
    quelle = ERPDatenquelle(AModul);
  } catch (const std::exception &) {
    return QString();
  }
  // An insert the server refuses (a missing right, a rejected value) raises with the server's
  // reason like the update and delete hooks, so the caller can say why; a plain "no" stays an
  // empty id.
  QString id;
  AlsException([&] {
    // On a plain false the id is emptied, whatever the call may have written into it, because
    // callers recognise a missing insert by the empty id.
    if (!quelle->Anlegen(AWerte, id))
      id.clear();
  });
  return id;
}

void DatensatzSpeichern(const QString &AModul, const QString &AId, int32_t ARowVersion, const QStringList &AWerte)
{
  AlsException([&] {
    AngemeldetPruefen();
    // As with deletion, false counts as a conflict and raises; the values in AWerte are then not
    // stored and the caller still has them.
    if (!ERPDatenquelle(AModul)->Speichern(AId, ARowVersion, AWerte))
      throw Exception(ERPText(
          QStringLiteral("Der Datensatz wurde nicht gespeichert: er wurde zwischenzeitlich geändert oder gelöscht.")));
  });
}

bool GridZeileLaden(const QString &AModul, const QString &AId, TKivERPGridZeile &AZeile)
{
  // Reset first, so no early exit leaves the previous row in place. AId is a reference and must
  // therefore not point to a string inside AZeile, which this line would empty before the lookup.
  AZeile = TKivERPGridZeile();
  if (AId.isEmpty() || !ERPAngemeldet)
    return false;
  try {
    TERPDatensatz s;
    if (!ERPDatenquelle(AModul)->Einzeln(AId, s))
      return false;
    AZeile = TKivERPGridZeile{s.Id, s.RowVersion, s.Zellen};
    return true;
  } catch (const std::exception &) {
    AZeile = TKivERPGridZeile();
    return false;
  }
}

TSpaltenAuswahlErgebnis SpaltenAuswahlFuerTabelle(const QString &AModul, const QStringList &ASpalten,
                                                  const QStringList &ACaptions, QStringList &AAuswahl, bool ADarfStandard)
{
  TERPModulDef def;
  // An unknown module doesn't stop the chooser; its key then stands in the title in place of the
  // caption.
  const QString caption = ERPModulSuchen(AModul, def) ? def.Caption : AModul;
  // A grid of the mask has no row height or font size of its own: the options stay unused.
  TListenAnsicht ansicht;
  return SpaltenAuswahlAusfuehren(ERPTextFmt(QStringLiteral("Tabelle %s"), {caption}), ASpalten, ACaptions, AAuswahl, ansicht,
                                  ADarfStandard);
}

void EinstellungLesen(const QString &AKey, bool AStandard, QString &AWert)
{
  AWert = AStandard ? ERPStandardEinstellung(AKey) : ERPEinstellung(AKey);
}

void EinstellungSchreiben(const QString &AKey, const QString &AWert, bool AStandard)
{
  if (AStandard)
    ERPStandardEinstellungSetzen(AKey, AWert);
  else
    ERPEinstellungSetzen(AKey, AWert);
}

bool DarfDesignenModul(const QString &AModul) { return ERPDarf(AModul, QStringLiteral("designen")); }

bool TabellenZeilenLaden(const QString &AModul, const QString &AFeld, const QString &AWert, int AMax, QStringList &ASpalten,
                         QList<QStringList> &AZeilen)
{
  ASpalten.clear();
  AZeilen.clear();
  TERPModulDef def;
  if (!ERPAngemeldet || !ERPModulSuchen(AModul, def))
    return false;
  // The column keys are filled before the read, so they remain available when the read fails and
  // the function returns false.
  for (const TERPColumnDef &c : def.Columns)
    ASpalten << c.Key;
  // With 0 the caller gets just the column keys and true, but only after the sign-in and module
  // checks above have passed.
  if (AMax == 0)
    return true;
  try {
    auto q = ERPDatenquelle(AModul);
    // The filter has to be set before Alle runs; an empty AFeld sets none and so reads unfiltered.
    if (!AFeld.isEmpty())
      q->SetzeFilter(AFeld, AWert);
    // Every negative limit is folded to -1, so -5 and -1 ask for the same thing, while 50 is
    // passed on as 50.
    for (const TERPDatensatz &s : q->Alle(AMax < 0 ? -1 : AMax))
      AZeilen << s.Zellen;
    return true;
  } catch (const std::exception &) {
    AZeilen.clear();
    return false;
  }
}

void InitializeUERPModulFrame()
{
  // In the table's order.
  LayoutServerLader = [](const QString &AName, QString &AJson) { AJson = ERPDesign(AName); };
  // The design hooks are wrapped in lambdas because the loader hook delivers through an out
  // parameter while ERPDesign returns its text.
  LayoutServerSpeicherer = [](const QString &AName, const QString &AJson) { ERPDesignSpeichern(AName, AJson); };
  ERPRechtPruefer = ModulRechtPruefen;
  ERPSchluesselUebersetzer = [](const QString &ASchluessel, const QString &ADefault) {
    return ERPServerText(ASchluessel, ADefault);
  };
  ERPLookupLader = LookupZeilenAlle;
  ERPKontextLookupLader = LookupZeilenGefiltert;
  ERPLookupDialogOeffner = LookupVerwalten;
  ERPGridDatenLader = GridDatenLaden;
  // Easy to mix up: this hook receives DatensatzEntwurfAnlegen, whereas DatensatzAnlegen from this
  // unit belongs to ERPDatensatzEinfueger below.
  ERPDatensatzAnleger = DatensatzEntwurfAnlegen;
  ERPDatensatzLoescher = DatensatzLoeschen;
  ERPDatensatzEinfueger = DatensatzAnlegen;
  ERPDatensatzAktualisierer = DatensatzSpeichern;
  ERPGridDialogOeffner = GridDialogZeigen;
  ERPDatensatzLader = GridZeileLaden;
  ERPDetailSpaltenAuswahl = SpaltenAuswahlFuerTabelle;
  ERPDetailEinstellungLesen = EinstellungLesen;
  ERPDetailEinstellungSchreiben = EinstellungSchreiben;
  ERPDetailDarfDesignen = DarfDesignenModul;
  ERPDetailTabellenLader = TabellenZeilenLaden;
  // The hook passes the values before the colour and TicketZeilenFarbe takes them the other way
  // round, so the lambda reorders the arguments.
  ERPListenPunktFarbe = [](const QString &AModul, const QString &ASpalte, const QStringList &ASchluessel,
                           const QStringList &AWerte, QRgb &AFarbe) {
    return TicketZeilenFarbe(AModul, ASpalte, ASchluessel, AFarbe, AWerte);
  };

  for (const TTabelle &t : Tabellen())
    ERPTabelleRegistrieren(QLatin1String(t.Id), QLatin1String(t.Caption), t.Felder, t.Captions);
}
