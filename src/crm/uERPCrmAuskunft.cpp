/*
 * Collects what is stored on one partner into named report sources and hands them to the print
 * window or the PDF writer. ERPCrmAuskunftDaten does the collecting for both ways out: it finds
 * the partner record first and gives up without it, then adds contacts, consents and activities.
 * Each source pairs a field list with rows of cells matched by position, so the helpers pad short
 * rows before they add or read a column. Times stored as UTC are added again as local text.
 */
#include "crm/uERPCrmAuskunft.h"

#include "connection/uERPDatenzugriff.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmAnsicht.h"
#include "crm/uERPCrmDaten.h"
#include "platform/rtl/SysUtils.h"
#include "reporting/client/uERPBelegDruck.h"
#include "reporting/core/uERPBerichtQuellen.h"

#include <memory>

namespace {

const QString kAuskunftBericht = QStringLiteral("crm_auskunft");

// Position of the first field with this name, ignoring case, or -1. First match matters for the
// partner source, where added fields may repeat a module column's name.
int AuskunftFeld(const TERPBerichtFelder &AFelder, const QString &AName)
{
  for (size_t i = 0; i < AFelder.size(); ++i)
    if (AFelder[i].Name.compare(AName, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

QString AuskunftZelle(const TERPBerichtFelder &AFelder, const QStringList &AZeile, const QString &AName)
{
  const int i = AuskunftFeld(AFelder, AName);
  // A row may be shorter than the field list, so the index is checked against the row as well.
  return i >= 0 && i < AZeile.size() ? AZeile[i] : QString();
}

// A time cell as the report shows it: local "dd.mm.yyyy hh:nn" when it reads as a date-time, the
// stored text otherwise.
QString AuskunftZeit(const QString &AText)
{
  if (AText.trimmed().isEmpty())
    return {};
  const TDateTime t = ERPCrmUtcLokal(AText);
  // ERPCrmUtcLokal reports unreadable text as 0. Values below 1 are therefore treated as not read,
  // and the stored text is shown instead of a date that means nothing.
  return t >= 1 ? FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), t) : AText;
}

// Sets field AName (appended as text when the module lacks it) in every row.
void AuskunftSetzen(TERPBerichtFelder &AFelder, TERPBerichtZellen &AZeilen, const QString &AName,
                    const std::function<QString(const QStringList &)> &AWert)
{
  int i = AuskunftFeld(AFelder, AName);
  if (i < 0) {
    AFelder.push_back(kivReport::TkrField{AName, kivReport::TkrFieldType::kftText});
    i = int(AFelder.size()) - 1;
  }
  // Each row is widened until position i exists, and only then is AWert called with it. With i =
  // 7, a row of five cells gets three empty ones first. AWert therefore sees the complete row,
  // including the old content of the cell about to be replaced.
  for (QStringList &z : AZeilen) {
    while (z.size() <= i)
      z << QString();
    z[i] = AWert(z);
  }
}

// Rows of a CRM table for the partner: "partner_number" equal, another set "partner_type" dropped.
kivReport::IkrDataSourcePtr AuskunftCrmQuelle(const QString &AName, const QString &AModul, const QString &ATyp, const QString &ANummer)
{
  TERPBerichtFelder felder;
  BerichtFelderAusModul(AModul, felder);
  TERPBerichtZellen zeilen;
  // Some modules may have no "partner_type" column; then the number alone decides and no row is
  // dropped.
  const bool mitTyp = AuskunftFeld(felder, QStringLiteral("partner_type")) >= 0;
  for (const TERPDatensatz &s : ERPCrmQuelle(AModul)->Detailzeilen(QStringLiteral("partner_number"), ANummer)) {
    QStringList z = s.Zellen;
    while (z.size() < int(felder.size()))
      z << QString();
    const QString typ = AuskunftZelle(felder, z, QStringLiteral("partner_type")).trimmed();
    // Customers, prospects and suppliers can share a number, so rows of another type have to go.
    // For type "K", a row with "k" or an empty type stays and one with "L" is dropped. Keeping the
    // untyped rows means the disclosure does not silently lose them.
    if (mitTyp && !typ.isEmpty() && typ.compare(ATyp, Qt::CaseInsensitive) != 0)
      continue;
    zeilen << z;
  }
  return std::make_shared<TERPBerichtQuelle>(AName, felder, zeilen);
}

} // namespace

QString ERPCrmAuskunftSprache()
{
  return ERPAktuelleSprache().compare(QLatin1String("en"), Qt::CaseInsensitive) == 0 ? QStringLiteral("en") : QStringLiteral("de");
}

bool ERPCrmAuskunftDaten(const QString &ATyp, const QString &ANummer, QString &AName, TERPDatenquellen &AQuellen)
{
  // Cleared before the first check, so a caller who gets false never sees the name or sources of
  // an earlier partner.
  AName.clear();
  AQuellen.clear();
  // An unknown type yields empty names here and ends the call before any data source is asked.
  const QString modul = ERPCrmPartnerModul(ATyp), spalte = ERPCrmPartnerNummernSpalte(ATyp);
  if (modul.isEmpty() || spalte.isEmpty())
    return false;
  const TERPDatensaetze partner = ERPCrmQuelle(modul)->Detailzeilen(spalte, ANummer);
  if (partner.isEmpty())
    return false;

  // Partner: every module column, then the plain fields every disclosure shows.
  TERPBerichtFelder felder;
  BerichtFelderAusModul(modul, felder);
  QStringList zeile = partner.first().Zellen;
  while (zeile.size() < int(felder.size()))
    zeile << QString();
  // Captures by reference, yet is called only while the two lists still hold just the module's
  // columns; the added fields follow below.
  const auto zelle = [&](const char *AName) { return AuskunftZelle(felder, zeile, QLatin1String(AName)); };
  QString firma = zelle("company").trimmed();
  QString name = (zelle("first_name").trimmed() + QLatin1Char(' ') + zelle("name").trimmed()).trimmed();
  // A partner without a company is shown under the person's name. With first name "A" and name
  // "B", "firma" becomes "A B" and "name" becomes empty, so the report does not print the person
  // twice.
  if (firma.isEmpty()) {
    firma = name;
    name.clear();
  }
  AName = firma;
  const QList<QPair<QString, QString>> zusatz{{QStringLiteral("partner_art"), ERPCrmPartnerArtName(ATyp)},
                                              {QStringLiteral("partner_nummer"), ANummer},
                                              {QStringLiteral("firma"), firma},
                                              {QStringLiteral("name"), name},
                                              {QStringLiteral("strasse"), zelle("street")},
                                              {QStringLiteral("plz"), zelle("zip")},
                                              {QStringLiteral("ort"), zelle("city")},
                                              {QStringLiteral("land"), zelle("country")},
                                              {QStringLiteral("email"), zelle("email")},
                                              {QStringLiteral("telefon"), zelle("phone")},
                                              {QStringLiteral("angelegt"), partner.first().AngelegtAm},
                                              {QStringLiteral("datum"), FormatDateTime(QStringLiteral("dd.mm.yyyy"), ERPCrmJetzt())}};
  // The added fields come after the module's own, even where a name repeats ("name", "email").
  for (const auto &[feld, wert] : zusatz) {
    // Field and cell are appended together. Because the row was padded to the field count above,
    // each added value lands at the index of its field.
    felder.push_back(kivReport::TkrField{feld, kivReport::TkrFieldType::kftText});
    zeile << wert;
  }
  AQuellen.push_back(std::make_shared<TERPBerichtQuelle>(QStringLiteral("Partner"), felder, TERPBerichtZellen{zeile}));

  // Contacts by the column named like the partner's number column.
  TERPBerichtFelder kf;
  BerichtFelderAusModul(QStringLiteral("kontaktadressen"), kf);
  TERPBerichtZellen kz;
  // For a customer the filter column is "customer_number", for a supplier "supplier_number"; the
  // partner type needs no separate check.
  for (const TERPDatensatz &s : ERPCrmQuelle(QStringLiteral("kontaktadressen"))->Detailzeilen(spalte, ANummer))
    kz << s.Zellen;
  AQuellen.push_back(std::make_shared<TERPBerichtQuelle>(QStringLiteral("Kontakte"), kf, kz));

  // Consents with "am", activities with "zeitpunkt".
  auto einw = std::dynamic_pointer_cast<TERPBerichtQuelle>(
      AuskunftCrmQuelle(QStringLiteral("Einwilligungen"), QStringLiteral("crm_einwilligungen"), ATyp, ANummer));
  TERPBerichtFelder ef;
  // The finished source is taken apart into fields and rows again, because a column has to be
  // added before the source for the report is built.
  for (int i = 0; i < einw->FieldCount(); ++i)
    ef.push_back(einw->GetField(i));
  TERPBerichtZellen ez = einw->Zeilen();
  // The lambda looks its source column up in this copy, which stays unchanged while AuskunftSetzen
  // may append to the list itself. New fields go to the end, so the old positions remain valid.
  const TERPBerichtFelder efAlt = ef;
  AuskunftSetzen(ef, ez, QStringLiteral("am"),
                 [&](const QStringList &Z) { return AuskunftZeit(AuskunftZelle(efAlt, Z, QStringLiteral("granted_at_utc"))); });
  AQuellen.push_back(std::make_shared<TERPBerichtQuelle>(QStringLiteral("Einwilligungen"), ef, ez));

  auto akt = std::dynamic_pointer_cast<TERPBerichtQuelle>(
      AuskunftCrmQuelle(QStringLiteral("Aktivitaeten"), QStringLiteral("crm_aktivitaeten"), ATyp, ANummer));
  TERPBerichtFelder af;
  for (int i = 0; i < akt->FieldCount(); ++i)
    af.push_back(akt->GetField(i));
  TERPBerichtZellen az = akt->Zeilen();
  const TERPBerichtFelder afAlt = af;
  // One time for activities of different kinds: the start, else the due time, else the completion
  // time. A task with only "due_at_utc" filled shows its due time; with all three empty the cell
  // stays empty.
  AuskunftSetzen(af, az, QStringLiteral("zeitpunkt"), [&](const QStringList &Z) {
    QString t = AuskunftZeit(AuskunftZelle(afAlt, Z, QStringLiteral("start_utc")));
    if (t.isEmpty())
      t = AuskunftZeit(AuskunftZelle(afAlt, Z, QStringLiteral("due_at_utc")));
    if (t.isEmpty())
      t = AuskunftZeit(AuskunftZelle(afAlt, Z, QStringLiteral("done_at_utc")));
    return t;
  });
  AQuellen.push_back(std::make_shared<TERPBerichtQuelle>(QStringLiteral("Aktivitaeten"), af, az));
  return true;
}

void ERPCrmAuskunftZeigen(const QString &ATyp, const QString &ANummer)
{
  const QString titel = ERPText(QStringLiteral("DSGVO-Auskunft"));
  // Asked before any data is read, so that a missing login is reported as such and not as a
  // partner that was not found.
  if (!ERPCrmAngemeldet()) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Die Auskunft gibt es nur mit Server-Anmeldung.")));
    return;
  }
  QString name;
  TERPDatenquellen quellen;
  if (!ERPCrmAuskunftDaten(ATyp, ANummer, name, quellen)) {
    ERPInfoDialog(titel, ERPTextFmt(QStringLiteral("Der Partner %s %s wurde nicht gefunden."), {ERPCrmPartnerArtName(ATyp), ANummer}));
    return;
  }
  kivBerichte::BerichtDrucken(kAuskunftBericht, QString(), ERPCrmAuskunftSprache(),
                              ERPTextFmt(QStringLiteral("DSGVO-Auskunft  -  %s %s"), {name, ANummer}), quellen);
}

// Builds the same sources as ERPCrmAuskunftZeigen but opens no dialog of its own: a partner that
// is not found is reported through AMeldung, which is also passed on to the PDF writer.
bool ERPCrmAuskunftPdf(const QString &ATyp, const QString &ANummer, const QString &ADatei, QString &AMeldung)
{
  AMeldung.clear();
  QString name;
  TERPDatenquellen quellen;
  if (!ERPCrmAuskunftDaten(ATyp, ANummer, name, quellen)) {
    AMeldung = ERPTextFmt(QStringLiteral("Der Partner %s %s wurde nicht gefunden."), {ERPCrmPartnerArtName(ATyp), ANummer});
    return false;
  }
  return kivBerichte::BerichtAlsPdf(kAuskunftBericht, QString(), ERPCrmAuskunftSprache(), ADatei, quellen, AMeldung);
}
