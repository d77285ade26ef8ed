// The module frame's list settings, design commands, document-list status and server grouping.
// What the list loading needs of them is here in full (settings keys and loading, sort and column
// changes, the status filter's extra filters, grouping group by group); the column chooser is
// called directly, the mask designer and the theme's status colours are reached through hooks
// and do nothing while those are absent.
#include "workspace/uERPModulFrame.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <cmath>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.GruppenBaum.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPSprache.h"
#include "mask/uERPDetailFrame.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "workspace/uERPSpaltenAuswahl.h"

namespace {

// The paged data source of one lowest-level group, kept in the group's node.
struct TGruppenQuelle : IKivERPGruppenDaten {
  std::shared_ptr<IERPDatenquelle> Quelle;
};

QString Einstellung(const QString &AKey, bool AMitStandard)
{
  QString wert = ERPEinstellung(AKey);
  if (wert.isEmpty() && AMitStandard)
    wert = ERPStandardEinstellung(AKey);
  return wert;
}

// The view options of a stored text, read by the one reader of that text; a value the list
// cannot show (a row taller than the chooser offers, a font below legibility or absurdly large)
// is dropped, so the list keeps its standard for it.
TListenAnsicht AnsichtAusText(const QString &AText)
{
  TListenAnsicht a;
  a.FromText(AText);
  if (a.Zeilenhoehe < 12 || a.Zeilenhoehe > 200)
    a.Zeilenhoehe = 0;
  if (a.Schriftgroesse < 6 || a.Schriftgroesse > 72)
    a.Schriftgroesse = 0;
  return a;
}

// The column key of the module ignoring case, else empty.
QString ModulSpalte(const TERPModulDef &ADef, const QString &AKey)
{
  for (const TERPColumnDef &c : ADef.Columns)
    if (c.Key.compare(AKey, Qt::CaseInsensitive) == 0)
      return c.Key;
  return {};
}

QString SortText(const QString &AKey, bool AAbsteigend)
{
  return AKey + QLatin1Char(';') + (AAbsteigend ? QLatin1Char('1') : QLatin1Char('0'));
}

} // namespace

std::function<QRgb(const QString &AStatus)> ERPStatusFarbe;

// ---------------------------------------------------------------------------------------------
// Settings keys

QString TFrameERPModul::SpaltenSchluessel() const
{
  return QStringLiteral("liste.") + FDef.Id + QStringLiteral(".spalten");
}

QString TFrameERPModul::AnsichtSchluessel() const
{
  return QStringLiteral("liste.") + FDef.Id + QStringLiteral(".ansicht");
}

static QString FilterTeil(const QString &AFeld, const QString &AWert)
{
  return AFeld.isEmpty() ? QString() : QLatin1Char('.') + AWert;
}

QString TFrameERPModul::BreitenSchluessel() const
{
  return QStringLiteral("liste.") + FDef.Id + FilterTeil(FFilterFeld, FFilterWert) + QStringLiteral(".breiten");
}

QString TFrameERPModul::SortSchluessel() const
{
  return QStringLiteral("liste.") + FDef.Id + FilterTeil(FFilterFeld, FFilterWert) + QStringLiteral(".sort");
}

QString TFrameERPModul::GruppenSchluessel() const
{
  return QStringLiteral("liste.") + FDef.Id + FilterTeil(FFilterFeld, FFilterWert) + QStringLiteral(".gruppen");
}

// ---------------------------------------------------------------------------------------------
// List settings

void TFrameERPModul::EinstellungenLaden()
{
  if (!FSearch)
    return;
  // The stored values are the user's own text: keys the module does not have are dropped by
  // the list frame, unusable widths by its width reader, the rest here.
  const QStringList spalten = Einstellung(SpaltenSchluessel(), true).split(QLatin1Char('|'), Qt::SkipEmptyParts);
  if (!spalten.isEmpty())
    FSearch->SetSpaltenAuswahl(spalten);
  const TListenAnsicht ansicht = AnsichtAusText(Einstellung(AnsichtSchluessel(), true));
  FSearch->SetzeAnsicht(ansicht.Zeilenhoehe, ansicht.Schriftgroesse);
  const QString breiten = Einstellung(BreitenSchluessel(), true);
  if (!breiten.isEmpty())
    FSearch->SetzeSpaltenBreiten(breiten);
  const QString sort = ERPEinstellung(SortSchluessel());
  const qsizetype p = sort.indexOf(QLatin1Char(';'));
  if (p < 0)
    return;
  // Only a column of this module reaches the list and the server; an empty one means unsorted.
  const QString spalte = ModulSpalte(FDef, sort.left(p));
  if (spalte.isEmpty() && p > 0)
    return;
  FSearch->SetzeSortierung(spalte, sort.mid(p + 1, 1) == QLatin1String("1"));
  if (FQuelle)
    FQuelle->SetzeSortierung(FSearch->SortKey(), FSearch->SortAbsteigend());
}

QStringList TFrameERPModul::GespeicherteGruppierung() const
{
  // Each level is a column of the module the list may group by, once, with an optional date
  // interval the server knows; anything else in the stored text is dropped.
  QStringList ergebnis, felder;
  for (const QString &teil : ERPEinstellung(GruppenSchluessel()).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
    const QString feld = ModulSpalte(FDef, teil.section(QLatin1Char('@'), 0, 0).trimmed());
    const QString intervall = teil.contains(QLatin1Char('@')) ? teil.section(QLatin1Char('@'), 1).trimmed().toLower() : QString();
    if (feld.isEmpty() || felder.contains(feld) || (FSearch && !FSearch->Gruppierbar(feld)))
      continue;
    if (!intervall.isEmpty() && intervall != QLatin1String("tag") && intervall != QLatin1String("monat") &&
        intervall != QLatin1String("jahr"))
      continue;
    felder << feld;
    ergebnis << (intervall.isEmpty() ? feld : feld + QLatin1Char('@') + intervall);
  }
  return ergebnis;
}

void TFrameERPModul::EinstellungenSichern()
{
  if (!FSearch)
    return;
  const QString breiten = FSearch->SpaltenBreiten();
  const QString eigene = ERPEinstellung(BreitenSchluessel());
  if (!breiten.isEmpty() && breiten != eigene) {
    // A user who never changed the widths keeps following the tenant default.
    if (!eigene.isEmpty() || breiten != ERPStandardEinstellung(BreitenSchluessel()))
      ERPEinstellungSetzen(BreitenSchluessel(), breiten);
  }
  const QString sort = FSearch->SortKey().isEmpty() ? QString() : SortText(FSearch->SortKey(), FSearch->SortAbsteigend());
  if (sort != ERPEinstellung(SortSchluessel()))
    ERPEinstellungSetzen(SortSchluessel(), sort);
}

bool TFrameERPModul::KannSpalten() const
{
  return !ImDetail();
}

void TFrameERPModul::SpaltenGeaendert(QObject *Sender)
{
  ERPEinstellungSetzen(SpaltenSchluessel(), FSearch->SpaltenAuswahl().join(QLatin1Char('|')));
  SummenPruefen();
}

void TFrameERPModul::SortierungGeaendert(QObject *Sender)
{
  if (FQuelle)
    FQuelle->SetzeSortierung(FSearch->SortKey(), FSearch->SortAbsteigend());
  ERPEinstellungSetzen(SortSchluessel(), SortText(FSearch->SortKey(), FSearch->SortAbsteigend()));
  ListeNeuLaden();
}

void TFrameERPModul::SpaltenAnpassen()
{
  if (FSearch) {
    TListenAnsicht ansicht = AnsichtAusText(Einstellung(AnsichtSchluessel(), true));
    QStringList keys, captions;
    for (const TERPColumnDef &c : FDef.Columns) {
      keys << c.Key;
      captions << c.Caption;
    }
    QStringList gezeigt = FSearch->SpaltenAuswahl();
    const bool darfStandard = ERPDarf(FDef.Id, QStringLiteral("designen"));
    switch (SpaltenAuswahlAusfuehren(FDef.Caption, keys, captions, gezeigt, ansicht, darfStandard)) {
    case TSpaltenAuswahlErgebnis::saUebernehmen:
      ERPEinstellungSetzen(SpaltenSchluessel(), gezeigt.join(QLatin1Char('|')));
      ERPEinstellungSetzen(AnsichtSchluessel(), ansicht.ToText());
      FSearch->SetSpaltenAuswahl(gezeigt);
      FSearch->SetzeAnsicht(ansicht.Zeilenhoehe, ansicht.Schriftgroesse);
      break;
    case TSpaltenAuswahlErgebnis::saAlsStandard:
      try {
        ERPStandardEinstellungSetzen(SpaltenSchluessel(), gezeigt.join(QLatin1Char('|')));
        ERPStandardEinstellungSetzen(AnsichtSchluessel(), ansicht.ToText());
        // An empty value counts as absent: the user follows the new default.
        ERPEinstellungSetzen(SpaltenSchluessel(), QString());
        ERPEinstellungSetzen(AnsichtSchluessel(), QString());
        FSearch->SetSpaltenAuswahl(gezeigt);
        FSearch->SetzeAnsicht(ansicht.Zeilenhoehe, ansicht.Schriftgroesse);
      } catch (const std::exception &E) {
        ERPFehlerZeigen(ERPText(QStringLiteral("Standard konnte nicht gespeichert werden")), E);
      }
      break;
    case TSpaltenAuswahlErgebnis::saZuruecksetzen:
      ERPEinstellungSetzen(SpaltenSchluessel(), QString());
      ERPEinstellungSetzen(AnsichtSchluessel(), QString());
      // Without a tenant default the module's own default columns apply again.
      FSearch->SetSpaltenAuswahl({});
      EinstellungenLaden();
      break;
    case TSpaltenAuswahlErgebnis::saAbbruch:
      break;
    }
  }
  SummenPruefen();
}

// ---------------------------------------------------------------------------------------------
// Design commands

void TFrameERPModul::DesignNeuLaden()
{
  if (!ImDetail())
    return;
  // The main window reloads every open mask when the server's design stamp moves, and the stamp
  // also moves when a frame stores its default layout on first use. A reload that brings the
  // design the mask already shows leaves the mask alone: rebuilding it would destroy the field
  // with the keyboard focus and drop what was typed into the open record.
  TERPDesign neu = DesignLadenNormalisiert();
  if (!FDesignNeuBauen && DesignZuJson(neu) == DesignZuJson(FDesign))
    return;
  // A rebuild replaces every field: the focus goes back to the field of the same key, or to the
  // start field, so that keys typed meanwhile still reach the mask.
  QWidget *fokus = QApplication::focusWidget();
  const bool fokusImDetail = fokus != nullptr && FDetail->isAncestorOf(fokus);
  QString fokusFeld;
  if (fokusImDetail) {
    const QList<QWidget *> &controls = FDetail->EditorControls();
    for (qsizetype i = 0; i < controls.size() && fokusFeld.isEmpty(); ++i)
      if (controls[i] == fokus || controls[i]->isAncestorOf(fokus))
        fokusFeld = FDetail->EditorKeys().value(i);
  }
  // Set until the rebuild has run through: a rebuild that failed half-way leaves a mask that is
  // not the design's, and the next reload must build it even though the design is the same.
  FDesignNeuBauen = true;
  FDesign = std::move(neu);
  SkriptErzeugen();
  FDetail->SetLayout(FDesign.Felder);
  if (SatzInIndex(FCurrentIndex))
    FDetail->SetModul(FDef.Id);
  FDetail->ShowRecord(FDef.Columns, FCurrentValues);
  DetailFussAktualisieren();
  FDesignNeuBauen = false;
  if (fokusImDetail) {
    if (!fokusFeld.isEmpty())
      FDetail->SkriptFokus(fokusFeld);
    QWidget *jetzt = QApplication::focusWidget();
    if (jetzt == nullptr || !FDetail->isAncestorOf(jetzt))
      FDetail->StartfokusSetzen();
  }
}

void TFrameERPModul::DesignZuruecksetzen()
{
  LayoutSpeichern(FDef.Id, StandardLayout(FDef.Columns, FDef.Id));
  FDetail->SetLayout(DesignLadenUndAnwenden());
  if (SatzInIndex(FCurrentIndex))
    FDetail->SetModul(FDef.Id);
  FDetail->ShowRecord(FDef.Columns, FCurrentValues);
  DetailFussAktualisieren();
}

void TFrameERPModul::OeffneDesigner()
{
  if (!ImDetail() || !DesignerOeffnen)
    return;
  const TERPFieldLayoutArray layout = DesignLadenUndAnwenden();
  QPointer<TFrameERPModul> selbst(this);
  DesignerOeffnen(FDef, layout, [selbst] {
    if (selbst)
      selbst->DesignNeuLaden();
  }, FDetail->AktiveSektion());
}

bool TFrameERPModul::DarfDesignen() const
{
  // Without the designer there is nothing to design with.
  return ImDetail() && DesignerOeffnen && ERPDarf(FDef.Id, QStringLiteral("designen"));
}

QPointF TFrameERPModul::DesignGroesse() const
{
  return FDetail ? FDetail->DesignGroesse() : QPointF(0, 0);
}

QPointF TFrameERPModul::DialogGroesse() const
{
  return FDetail ? FDetail->DialogGroesse() : QPointF(0, 0);
}

void TFrameERPModul::MenueVerbergen()
{
  if (FDetail)
    FDetail->SetMenueVerbergen(true);
}

void TFrameERPModul::SucheFokus()
{
  if (ImDetail())
    ZeigeListe();
  if (FSearch && FSearch->edSearch)
    FSearch->edSearch->setFocus();
}

void TFrameERPModul::SektionWaehlen(const QString &APfad)
{
  if (ImDetail())
    FDetail->SektionWaehlen(APfad);
}

// ---------------------------------------------------------------------------------------------
// Document list status

namespace {

// The three readings of a document date: the program's own settings, German, and ISO dates.
struct TDatumsFormate {
  TFormatSettings Standard, Deutsch, Iso;
  TDatumsFormate() : Standard(FormatSettings()), Deutsch(GermanFormatSettings()), Iso(FormatSettings())
  {
    Iso.DateSeparator = QLatin1Char('-');
    Iso.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
  }
};

const TDatumsFormate &DatumsFormate()
{
  static const TDatumsFormate formate;
  return formate;
}

} // namespace

bool TFrameERPModul::DatumLesen(const QString &AText, QDate &ADatum)
{
  const QString t = AText.trimmed();
  if (t.isEmpty())
    return false;
  const TDatumsFormate &f = DatumsFormate();
  TDateTime wert = 0;
  // The date-and-time reader also takes a time alone ("12", "08:15") as a time on day zero; that
  // is no date, and it would make every such document overdue.
  auto mitDatum = [&wert](const QString &AText, const TFormatSettings &AFormat) {
    return TryStrToDateTime(AText, wert, AFormat) && std::trunc(wert) != 0;
  };
  const bool gelesen = mitDatum(t, f.Standard) || TryStrToDate(t.left(10), wert, f.Standard) || mitDatum(t, f.Deutsch) ||
                       TryStrToDate(t.left(10), wert, f.Deutsch) || TryStrToDate(t.left(10), wert, f.Iso);
  if (!gelesen)
    return false;
  int jahr = 0, monat = 0, tag = 0;
  DecodeDate(wert, jahr, monat, tag);
  ADatum = QDate(jahr, monat, tag);
  return ADatum.isValid();
}

QString TFrameERPModul::BelegStatus(const QStringList &AZeile) const
{
  auto zelle = [&AZeile](int AIndex) { return AIndex >= 0 ? AZeile.value(AIndex).trimmed() : QString(); };
  if (!zelle(FSpalteFibu).isEmpty())
    return QStringLiteral("uebergeben");
  if (zelle(FSpalteClosed).compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("erledigt");
  QDate liefer;
  if (DatumLesen(zelle(FSpalteLiefer), liefer) && QDate::currentDate() > liefer)
    return QStringLiteral("faellig");
  return {};
}

QString TFrameERPModul::BelegSperrStatus(const QStringList &AZeile) const
{
  const QString s = BelegStatus(AZeile);
  return s == QLatin1String("faellig") ? QString() : s;
}

QVector<TERPListenFilter> TFrameERPModul::StatusZusatzFilter() const
{
  if (!Belegliste())
    return {};
  const QString s = FStatusFilter.toLower();
  if (s == QLatin1String("offen"))
    return {ERPListenFilter(QStringLiteral("closed"), QStringLiteral("ja"), QStringLiteral("ungleich"))};
  if (s == QLatin1String("erledigt"))
    return {ERPListenFilter(QStringLiteral("closed"), QStringLiteral("ja"), QStringLiteral("gleich"))};
  if (s == QLatin1String("faellig"))
    return {ERPListenFilter(QStringLiteral("closed"), QStringLiteral("ja"), QStringLiteral("ungleich")),
            ERPListenFilter(QStringLiteral("delivery_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                            QStringLiteral("kleiner"))};
  return {};
}

void TFrameERPModul::StatusLeisteAnlegen()
{
  FSearch->SetStatusFilterEintraege(QStringLiteral("alle=") + ERPText(QStringLiteral("Alle")) + QStringLiteral("|offen=") +
                                    ERPText(QStringLiteral("Offen")) + QStringLiteral("|erledigt=") +
                                    ERPText(QStringLiteral("Erledigt")) + QStringLiteral("|faellig=") +
                                    ERPText(QStringLiteral("Fällig")));
  FSearch->SetStatusFilter(FStatusFilter.toLower());
  FSearch->OnStatusFilterWechsel = [this](QObject *Sender) { StatusFilterGewechselt(Sender); };
  auto index = [this](const char *AKey) {
    for (int i = 0; i < FDef.Columns.size(); ++i)
      if (FDef.Columns[i].Key.compare(QLatin1String(AKey), Qt::CaseInsensitive) == 0)
        return i;
    return -1;
  };
  FSpalteClosed = index("closed");
  FSpalteClosedDate = index("closeddate");
  FSpalteFibu = index("fibu_export");
  FSpalteLiefer = index("delivery_date");
  FSearch->OnZeilenFarbe = [this](QObject *Sender, int ADatenIndex, QRgb &AFarbe) {
    return BelegZeilenFarbe(Sender, ADatenIndex, AFarbe);
  };
}

void TFrameERPModul::StatusFilterSetzen(const QString &AFilter)
{
  static const QStringList gueltig{QStringLiteral("alle"), QStringLiteral("offen"), QStringLiteral("erledigt"),
                                   QStringLiteral("faellig")};
  if (!Belegliste() || !gueltig.contains(AFilter, Qt::CaseInsensitive))
    return;
  FStatusFilter = AFilter.toLower();
  if (FSearch && FSearch->StatusFilter() != FStatusFilter)
    FSearch->SetStatusFilter(FStatusFilter);
  ERPEinstellungSetzen(QStringLiteral("liste.belege.status"), FStatusFilter);
  if (FQuelle)
    FQuelle->SetzeZusatzFilter(StatusZusatzFilter());
  ListeNeuLaden();
}

void TFrameERPModul::StatusFilterGewechselt(QObject *Sender)
{
  StatusFilterSetzen(FSearch->StatusFilter());
}

bool TFrameERPModul::BelegZeilenFarbe(QObject *Sender, int ADatenIndex, QRgb &AFarbe)
{
  if (!Belegliste() || ADatenIndex < 0 || ADatenIndex >= static_cast<int>(FRows.size()) || !ERPStatusFarbe)
    return false;
  const QString status = BelegStatus(FRows[static_cast<size_t>(ADatenIndex)]);
  if (status.isEmpty())
    return false;
  AFarbe = ERPStatusFarbe(status);
  return true;
}

void TFrameERPModul::BelegWiederOeffnen()
{
  if (!SatzInIndex(FCurrentIndex) || !FQuelle || FSpalteClosed < 0)
    return;
  try {
    QStringList zellen = FRows[FCurrentIndex];
    if (zellen.size() <= FSpalteClosed)
      while (zellen.size() < FDef.Columns.size())
        zellen << QString();
    zellen[FSpalteClosed] = QStringLiteral("nein");
    if (FSpalteClosedDate >= 0 && FSpalteClosedDate < zellen.size())
      zellen[FSpalteClosedDate].clear();
    if (!FQuelle->Speichern(FIds[FCurrentIndex], FRowVersions[FCurrentIndex], zellen))
      ERPInfoDialog(ERPText(QStringLiteral("Hinweis")),
                    ERPText(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert. Die Zeile wird neu geladen.")));
    TERPDatensatz satz;
    if (FQuelle->Einzeln(FIds[FCurrentIndex], satz)) {
      FRows[FCurrentIndex] = satz.Zellen;
      FCurrentValues = satz.Zellen;
      FRowVersions[FCurrentIndex] = satz.RowVersion;
      FSearch->ZeileAktualisieren(FCurrentIndex, satz.Zellen);
    }
  } catch (const Exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Beleg wieder öffnen")), E);
    return;
  }
  ZeigeDetail();
}

// ---------------------------------------------------------------------------------------------
// Server grouping

bool TFrameERPModul::ServerGruppiert() const
{
  return FSearch && FSearch->Gruppiert() && static_cast<bool>(FSearch->OnGruppeLaden);
}

void TFrameERPModul::GruppierungGeaendert(QObject *Sender)
{
  ERPEinstellungSetzen(GruppenSchluessel(), FSearch->Gruppierung().join(QLatin1Char('|')));
  if (FSearch->OnGruppeLaden)
    ListeNeuLaden();
  AnsichtGeaendert();
}

QVector<TERPListenFilter> TFrameERPModul::GruppenFilter(const TKivERPGruppenKnoten *AKnoten) const
{
  QVector<TERPListenFilter> filter;
  for (const TKivERPGruppenKnoten *k = AKnoten; k && k->Ebene() >= 0; k = k->Eltern()) {
    const QString feld = FSearch->GruppenFeld(k->Ebene());
    const QString typ = FSearch->GruppenTyp(feld);
    QString art;
    // The server puts null and empty values into one empty group whatever the column's type
    // (a date column may hold an empty text), so its rows are those of "leer"; "null" would
    // leave the empty texts counted in the group but never listed.
    if (k->Leer)
      art = QStringLiteral("leer");
    else if (typ == QLatin1String("datum") && !FSearch->GruppenIntervall(k->Ebene()).isEmpty())
      art = FSearch->GruppenIntervall(k->Ebene());
    else
      art = QStringLiteral("gleich");
    filter.prepend(ERPListenFilter(feld, k->Wert, art));
  }
  return filter;
}

void TFrameERPModul::GruppeLaden(QObject *Sender, TKivERPGruppenKnoten *AKnoten)
{
  if (!AKnoten || !FQuelle)
    return;
  QVector<TERPListenFilter> filter = GruppenFilter(AKnoten);
  filter += StatusZusatzFilter();
  if (!FSearch->IstUntersteEbene(AKnoten)) {
    const int n = AKnoten->Ebene() + 1;
    const QString intervall = FSearch->GruppenIntervall(n);
    const QString gruppe = FSearch->GruppenFeld(n) + (intervall.isEmpty() ? QString() : QLatin1Char(':') + intervall);
    const QStringList summen = FSearch->SummenSpalten();
    const TERPGruppenErgebnis r = FQuelle->Gruppen(filter, gruppe, summen, FSearch->GruppenAbsteigend(n), 2000);
    FSearch->SetzeGruppenTyp(FSearch->GruppenFeld(n), r.Typ);
    if (AKnoten->Ebene() < 0)
      FSearch->SetzeGruppenGekappt(r.Mehr);
    for (const TERPGruppe &g : r.Gruppen)
      // The answer's own sums are the totals over all groups; a group's sums pair with the
      // columns asked for.
      FSearch->GruppeAnlegen(AKnoten, g.Wert, g.Leer, g.Anzahl, summen, g.Summen);
    return;
  }
  auto daten = std::dynamic_pointer_cast<TGruppenQuelle>(AKnoten->Daten);
  if (!daten) {
    daten = std::make_shared<TGruppenQuelle>();
    daten->Quelle = QuelleErzeugen(FDef.Id);
    if (!FFilterFeld.isEmpty())
      daten->Quelle->SetzeFilter(FFilterFeld, FFilterWert);
    daten->Quelle->SetzeSortierung(FSearch->SortKey(), FSearch->SortAbsteigend());
    daten->Quelle->SetzeSuche(FSearch->Suchtext(), FSearch->SpaltenAuswahl());
    daten->Quelle->SetzeZusatzFilter(filter);
    AKnoten->Daten = daten;
  }
  std::vector<QStringList> zeilen;
  for (const TERPDatensatz &satz : daten->Quelle->NaechsteSeite()) {
    SatzAnhaengen(satz);
    zeilen.push_back(satz.Zellen);
  }
  FSearch->GruppenZeilenAnhaengen(AKnoten, zeilen, daten->Quelle->AlleGeladen());
  ZeilenInfosWeitergeben();
}

void TFrameERPModul::SummenPruefen()
{
  if (ServerGruppiert() && FSearch->SummenSpalten().join(QLatin1Char('|')) != FGruppenSummen)
    ListeNeuLaden();
}
