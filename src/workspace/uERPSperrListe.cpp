/*
 * Shows the server's record locks in a modal grid and lets one be lifted. ERPSperrListeZeigen
 * checks sign-in and right before it builds the dialog, whose constructor lays out the controls
 * and loads once. ListeLaden turns the service's JSON answer into grid rows and, in the same pass,
 * into FModule and FIds, so a grid row number is also the index of that lock's key. AufhebenKlick
 * depends on this pairing and finishes with a fresh load instead of editing the rows itself.
 */
#include "workspace/uERPSperrListe.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Json.h"

namespace {

// Gives an empty text for a missing field or one that is no string. The contains test has to come
// first, since reading an absent key through a const JSON object is undefined.
QString SperrListeText(const TJson &AObjekt, const char *AName)
{
  if (!AObjekt.contains(AName) || !AObjekt[AName].is_string())
    return {};
  return Utf8ToQString(AObjekt[AName].get<std::string>());
}

} // namespace

TERPSperrListe::TERPSperrListe(QWidget *AOwner) : QDialog(AOwner)
{
  setObjectName(QStringLiteral("frmSperrListe"));
  setWindowTitle(ERPText(QStringLiteral("Datensatzsperren")));
  resize(900, 520);
  DialogFormVorbereiten(this);

  QWidget *leiste = DialogKnopfleiste(this);
  DialogKnopf(leiste, QStringLiteral("Schließen"), mrCancel, 110, false)->SetCancel(true);
  DialogKnopf(leiste, QStringLiteral("Sperre aufheben"), mrNone, 140, false, [this](QObject *) { AufhebenKlick(); });
  DialogKnopf(leiste, QStringLiteral("Aktualisieren"), mrNone, 110, true, [this](QObject *) { ListeLaden(); });

  FInfo = new QLabel(ERPText(QStringLiteral("Diese Datensätze werden gerade bearbeitet. Eine aufgehobene Sperre bemerkt die "
                                            "andere Sitzung innerhalb von 30 Sekunden; ihre Maske wird dann schreibgeschützt.")),
                     this);
  FInfo->setObjectName(QStringLiteral("SperrInfo"));
  FInfo->setTextFormat(Qt::PlainText);
  FInfo->setWordWrap(true);
  FInfo->resize(FInfo->width(), 40);
  SetAlign(FInfo, TAlignLayout::Top, QMarginsF(16, 8, 16, 0));

  FGrid = new TKivERPGrid(this);
  FGrid->setObjectName(QStringLiteral("SperrGrid"));
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  const struct {
    const char *Kopf;
    int Breite;
  } spalten[] = {{"Datensatz", 300}, {"Bearbeitet von", 170}, {"Arbeitsplatz", 120}, {"Seit", 120}, {"Lebenszeichen", 110}};
  for (const auto &s : spalten)
    FGrid->SpalteHinzufuegen(ERPText(QString::fromUtf8(s.Kopf)));
  for (int i = 0; i < 5; ++i)
    FGrid->setColumnWidth(i, spalten[i].Breite);
  SetAlign(FGrid, TAlignLayout::Client, QMarginsF(16, 8, 16, 8));

  // Has to stay last, as loading writes into FGrid.
  ListeLaden();
}

QString TERPSperrListe::ZeitText(const QString &AText)
{
  if (AText.isEmpty())
    return {};
  TDateTime t = 0;
  if (!TryISO8601ToDate(AText, t, false))
    return AText;
  // KivERPDatumUhr, when set, replaces the system clock in deciding what counts as today. A lock
  // taken at 14:05:09 today reads "14:05:09"; one from yesterday reads with its date and "14:05".
  const TDateTime heute = DateOf(KivERPDatumUhr ? KivERPDatumUhr() : Now());
  const QDateTime q = DateTimeToQDateTime(t);
  if (SameDate(t, heute))
    return q.toString(QStringLiteral("HH:mm:ss"));
  return q.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

void TERPSperrListe::ListeLaden()
{
  // Emptied before the call: if it throws, the old rows stay in the grid but have no ids, and
  // AufhebenKlick then does nothing.
  FModule.clear();
  FIds.clear();
  QString antwort;
  try {
    antwort = ERPSperrService()->Liste();
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Datensatzsperren")), e);
    return;
  }
  std::vector<QStringList> zeilen;
  // An answer that does not parse or is no array ends as an empty grid, without a message.
  const std::optional<TJson> j = JsonTryParse(antwort);
  if (j && j->is_array())
    for (const TJson &e : *j) {
      // An element that is no object still becomes a row, with empty ids, so rows and ids keep the
      // same count.
      const TJson o = e.is_object() ? e : TJson::object();
      const QString modul = SperrListeText(o, "modul"), id = SperrListeText(o, "id");
      QString satz = SperrListeText(o, "titel");
      if (satz.isEmpty())
        satz = modul + QLatin1Char(' ') + id;
      QString wer = SperrListeText(o, "name");
      if (wer.isEmpty())
        wer = SperrListeText(o, "benutzer");
      // The type is tested before get<bool>, which throws on any other type.
      if (o.contains("meine") && o["meine"].is_boolean() && o["meine"].get<bool>())
        wer += QLatin1Char(' ') + ERPText(QStringLiteral("(diese Sitzung)"));
      zeilen.push_back({satz, wer, SperrListeText(o, "rechner"), ZeitText(SperrListeText(o, "seit")),
                        ZeitText(SperrListeText(o, "herzschlag"))});
      FModule << modul;
      FIds << id;
    }
  FGrid->SetZeilen(std::move(zeilen));
  if (FGrid->ZeilenAnzahl() > 0 && FGrid->ERPAktuelleZeile() != 0) {
    FGrid->selectRow(0);
    FGrid->scrollTo(FGrid->model()->index(0, 0));
  }
}

void TERPSperrListe::AufhebenKlick()
{
  const int zeile = FGrid->ERPAktuelleZeile();
  // Checked against FIds, not the grid's row count, because after a failed load the grid can hold
  // rows without keys.
  if (zeile < 0 || zeile >= FIds.size())
    return;
  const QString titel = ERPText(QStringLiteral("Sperre aufheben"));
  if (!ERPFrageDialog(titel,
                      ERPTextFmt(QStringLiteral("Sperre von \"%s\" (%s) aufheben? Nicht gespeicherte Änderungen dieser Sitzung "
                                                "lassen sich danach nicht mehr speichern."),
                                 {FGrid->Zelle(0, zeile), FGrid->Zelle(1, zeile)}),
                      ERPText(QStringLiteral("Aufheben")), ERPText(QStringLiteral("Abbrechen"))))
    return;
  try {
    ERPSperrService()->Aufheben(FModule.value(zeile), FIds.value(zeile));
  } catch (const std::exception &e) {
    ERPFehlerZeigen(titel, e);
  }
  // Runs after a failure too, so the list shows what the server holds now.
  ListeLaden();
}

void ERPSperrListeZeigen()
{
  const QString titel = ERPText(QStringLiteral("Datensatzsperren"));
  if (!ERPAngemeldet) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Die Datensatzsperren gibt es nur mit Server-Anmeldung.")));
    return;
  }
  // Comes after the sign-in test, so a user without a server session gets that message and not the
  // one about the right.
  if (!ERPDarfSperreUebernehmen()) {
    ERPInfoDialog(titel, ERPText(QStringLiteral(
                             "Für die Übersicht der Datensatzsperren fehlt das Recht \"sperren:zivod\" (Rolle Administrator).")));
    return;
  }
  // The dialog has no owner, so the unique_ptr deletes it once exec returns.
  auto form = std::make_unique<TERPSperrListe>();
  form->exec();
}
