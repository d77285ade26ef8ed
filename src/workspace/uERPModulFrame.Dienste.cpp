// The module frame's list settings, design commands, document-list status and server grouping.
// What the list loading needs of them is here in full (settings keys and loading, sort and column
// changes, the status filter's extra filters, grouping group by group); the column chooser is
// called directly, the mask designer and the theme's status colours are reached through hooks
// and do nothing while those are absent.
#include "workspace/uERPModulFrame.h"

#include <QLineEdit>
#include <QPointer>
#include <QLocale>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.GruppenBaum.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPSprache.h"
#include "mask/uERPDetailFrame.h"
#include "platform/rtl/Exception.h"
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

// "h=%d;f=%d": row height and font size; unknown parts are ignored, missing values are 0.
void AnsichtLesen(const QString &AText, int &AZeilenhoehe, int &ASchriftgroesse)
{
  AZeilenhoehe = 0;
  ASchriftgroesse = 0;
  for (const QString &teil : AText.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString t = teil.trimmed();
    if (t.startsWith(QLatin1String("h=")))
      AZeilenhoehe = t.mid(2).toInt();
    else if (t.startsWith(QLatin1String("f=")))
      ASchriftgroesse = t.mid(2).toInt();
  }
}

} // namespace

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
  const QStringList spalten = Einstellung(SpaltenSchluessel(), true).split(QLatin1Char('|'), Qt::SkipEmptyParts);
  if (!spalten.isEmpty())
    FSearch->SetSpaltenAuswahl(spalten);
  int hoehe = 0, schrift = 0;
  AnsichtLesen(Einstellung(AnsichtSchluessel(), true), hoehe, schrift);
  FSearch->SetzeAnsicht(hoehe, schrift);
  const QString breiten = Einstellung(BreitenSchluessel(), true);
  if (!breiten.isEmpty())
    FSearch->SetzeSpaltenBreiten(breiten);
  const QString sort = ERPEinstellung(SortSchluessel());
  const qsizetype p = sort.indexOf(QLatin1Char(';'));
  if (p >= 0) {
    const bool absteigend = sort.mid(p + 1, 1) == QLatin1String("1");
    FSearch->SetzeSortierung(sort.left(p), absteigend);
    if (FQuelle)
      FQuelle->SetzeSortierung(FSearch->SortKey(), FSearch->SortAbsteigend());
  }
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
  const QString sort = FSearch->SortKey().isEmpty()
                           ? QString()
                           : FSearch->SortKey() + QLatin1Char(';') + (FSearch->SortAbsteigend() ? QLatin1Char('1') : QLatin1Char('0'));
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
  ERPEinstellungSetzen(SortSchluessel(),
                       FSearch->SortKey() + QLatin1Char(';') + (FSearch->SortAbsteigend() ? QLatin1Char('1') : QLatin1Char('0')));
  ListeNeuLaden();
}

void TFrameERPModul::SpaltenAnpassen()
{
  if (FSearch) {
    TListenAnsicht ansicht;
    ansicht.FromText(Einstellung(AnsichtSchluessel(), true));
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
  FDetail->SetLayout(DesignLadenUndAnwenden());
  if (SatzInIndex(FCurrentIndex))
    FDetail->SetModul(FDef.Id);
  FDetail->ShowRecord(FDef.Columns, FCurrentValues);
  DetailFussAktualisieren();
}

void TFrameERPModul::DesignZuruecksetzen()
{
  LayoutSpeichern(FDef.Id, StandardLayout(FDef.Columns, FDef.Id));
  FDetail->SetLayout(DesignLadenUndAnwenden());
  if (SatzInIndex(FCurrentIndex))
    FDetail->SetModul(FDef.Id);
  if (ImDetail()) {
    FDetail->ShowRecord(FDef.Columns, FCurrentValues);
    DetailFussAktualisieren();
  }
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
  return ImDetail() && ERPDarf(FDef.Id, QStringLiteral("designen"));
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

bool TFrameERPModul::DatumLesen(const QString &AText, QDate &ADatum)
{
  const QString t = AText.trimmed();
  if (t.isEmpty())
    return false;
  const QLocale de(QLocale::German, QLocale::Germany);
  for (const QLocale &l : {QLocale(), de}) {
    const QDateTime dt = l.toDateTime(t, QLocale::ShortFormat);
    if (dt.isValid()) {
      ADatum = dt.date();
      return true;
    }
    const QDate d = l.toDate(t.left(10), QLocale::ShortFormat);
    if (d.isValid()) {
      ADatum = d;
      return true;
    }
  }
  const QDate iso = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
  if (iso.isValid()) {
    ADatum = iso;
    return true;
  }
  return false;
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
  // The status colours belong to the theme of the main window; the list keeps its own colours
  // until the main window provides them.
  return false;
}

void TFrameERPModul::BelegWiederOeffnen()
{
  if (!SatzInIndex(FCurrentIndex) || !FQuelle || FSpalteClosed < 0)
    return;
  try {
    QStringList zellen = FRows[FCurrentIndex];
    while (zellen.size() <= FSpalteClosed && zellen.size() < FDef.Columns.size())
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
    if (k->Leer)
      art = typ == QLatin1String("text") ? QStringLiteral("leer") : QStringLiteral("null");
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
    const TERPGruppenErgebnis r =
        FQuelle->Gruppen(filter, gruppe, FSearch->SummenSpalten(), FSearch->GruppenAbsteigend(n), 2000);
    FSearch->SetzeGruppenTyp(FSearch->GruppenFeld(n), r.Typ);
    if (AKnoten->Ebene() < 0)
      FSearch->SetzeGruppenGekappt(r.Mehr);
    for (const TERPGruppe &g : r.Gruppen)
      FSearch->GruppeAnlegen(AKnoten, g.Wert, g.Leer, g.Anzahl, r.Summen, g.Summen);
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
