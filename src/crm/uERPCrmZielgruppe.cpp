/*
 * Turns a campaign's target definition from JSON text into form fields and back, with a modal form
 * in between. ERPCrmZielgruppeBearbeiten drives the round trip: the text is parsed leniently into
 * a field record, the record fills the widgets, and once the form is accepted the widgets are read
 * back and a new text is written. The checks run on the same record and hold the form open until
 * they pass. The text is built from the fields alone, so a further criterion needs a place in the
 * record, the form, the loading and the writing.
 */
#include "crm/uERPCrmZielgruppe.h"

#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Json.h"
#include "shell/uERPTheme.h"

#include <QCheckBox>
#include <QDate>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <memory>

#include <nlohmann/json.hpp>

std::function<int(TERPCrmZielgruppeDialog &ADialog)> ERPCrmZielgruppeAntwort;

namespace {

// A member that is missing and one that is null both give empty text, so callers treat the two
// alike as "no restriction".
QString ZielgruppeMember(const TJson &AObjekt, const char *AName)
{
  const auto it = AObjekt.find(AName);
  if (it == AObjekt.end() || it->is_null())
    return {};
  return JsonValueText(*it);
}

// The number text with its first "," as decimal point; empty when it does not read as a number.
QString ZielgruppeBetrag(const QString &AText)
{
  QString t = AText.trimmed();
  const int komma = int(t.indexOf(QLatin1Char(',')));
  if (komma >= 0)
    t[komma] = QLatin1Char('.');
  // Only the first comma was replaced, so "12,5" passes as "12.5" and ",5" as ".5", while
  // "1.234,50" becomes "1.234.50" and fails. Thousands separators are therefore refused, not
  // misread.
  static const QRegularExpression zahl(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
  return zahl.match(t).hasMatch() ? t : QString();
}

} // namespace

QDate ERPCrmZielgruppeDatum(const QString &AText)
{
  const QString t = AText.trimmed();
  if (t.isEmpty())
    return {};
  // The strict pattern goes first; the second one takes days and months without a leading zero, so
  // "1.3.2024" reads as 1 March 2024.
  QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
  if (!d.isValid())
    d = QDate::fromString(t, QStringLiteral("d.M.yyyy"));
  if (d.isValid())
    return d;
  TDateTime v = 0;
  // Only the date is kept from an ISO text that also carries a time.
  if (TryISO8601ToDate(t, v, false))
    return DateTimeToQDateTime(v, false).date();
  return {};
}

TERPCrmZielgruppeFelder ERPCrmZielgruppeLaden(const QString &AJson)
{
  TERPCrmZielgruppeFelder f;
  TJson j = TJson::object();
  // Anything but a JSON object, such as "[1,2]", leaves j as the empty object, so the member
  // lookups below can rely on having an object.
  if (!AJson.trimmed().isEmpty())
    if (const std::optional<TJson> p = JsonTryParse(AJson); p && p->is_object())
      j = *p;
  QString art = ZielgruppeMember(j, "partnerart").toUpper();
  if (art.isEmpty())
    art = QStringLiteral("K");
  // The letters may come in any order and case: "ik" ticks Kunden and Interessenten. A text with
  // none of the three letters ticks no box, and the check then asks for one.
  f.Kunden = art.contains(QLatin1Char('K'));
  f.Interessenten = art.contains(QLatin1Char('I'));
  f.Lieferanten = art.contains(QLatin1Char('L'));
  f.PlzVon = ZielgruppeMember(j, "plz_von");
  f.PlzBis = ZielgruppeMember(j, "plz_bis");
  f.Land = ZielgruppeMember(j, "land");
  f.Kundengruppe = ZielgruppeMember(j, "kundengruppe");
  f.Vertreter = ZielgruppeMember(j, "vertreter");
  f.KeinKontakt = ZielgruppeMember(j, "kein_kontakt_tage");
  f.UmsatzUnter = ZielgruppeMember(j, "umsatz_unter");
  f.UmsatzSeit = ZielgruppeMember(j, "umsatz_seit");
  TDateTime v = 0;
  // A text that does not read as ISO stays as it was stored, so the user sees it in the field and
  // ERPCrmZielgruppePruefen decides whether it is a date.
  if (!f.UmsatzSeit.trimmed().isEmpty() && TryISO8601ToDate(f.UmsatzSeit.trimmed(), v, false))
    f.UmsatzSeit = DateTimeToQDateTime(v, false).date().toString(QStringLiteral("dd.MM.yyyy"));
  return f;
}

QString ERPCrmZielgruppePruefen(const TERPCrmZielgruppeFelder &F)
{
  // At least one kind of partner is required; the other checks look only at fields that are
  // filled, since an empty field means no restriction.
  if (!F.Kunden && !F.Interessenten && !F.Lieferanten)
    return ERPText(QStringLiteral("Bitte mindestens eine Partnerart wählen."));
  if (!F.UmsatzSeit.trimmed().isEmpty() && !ERPCrmZielgruppeDatum(F.UmsatzSeit).isValid())
    return ERPText(QStringLiteral("Das Datum \"Umsatz seit\" ist nicht lesbar (TT.MM.JJJJ)."));
  if (!F.UmsatzUnter.trimmed().isEmpty() && ZielgruppeBetrag(F.UmsatzUnter).isEmpty())
    return ERPText(QStringLiteral("Der Betrag \"unter\" ist keine Zahl."));
  // Nine digits at most, so the largest number, 999999999, still fits a 32-bit int.
  static const QRegularExpression tage(QStringLiteral("^\\d{1,9}$"));
  if (!F.KeinKontakt.trimmed().isEmpty() && !tage.match(F.KeinKontakt.trimmed()).hasMatch())
    return ERPText(QStringLiteral("\"Kein Kontakt seit\" erwartet eine Anzahl Tage."));
  return {};
}

QString ERPCrmZielgruppeText(const TERPCrmZielgruppeFelder &F)
{
  QString art;
  if (F.Kunden)
    art += QLatin1Char('K');
  if (F.Interessenten)
    art += QLatin1Char('I');
  if (F.Lieferanten)
    art += QLatin1Char('L');
  // Without a ticked box this member would be empty, which ERPCrmZielgruppeLaden reads back as
  // "K". The check for at least one box has to come before the text is written.
  TJson j{{"partnerart", QStringToUtf8(art)}};
  // Blank values leave their member out and others are trimmed first. Amounts and days are handed
  // over as text too, not as JSON numbers.
  const auto setzen = [&](const char *AName, const QString &AWert) {
    if (!AWert.trimmed().isEmpty())
      j[AName] = QStringToUtf8(AWert.trimmed());
  };
  setzen("plz_von", F.PlzVon);
  setzen("plz_bis", F.PlzBis);
  setzen("land", F.Land.trimmed().toUpper());
  setzen("kundengruppe", F.Kundengruppe);
  setzen("vertreter", F.Vertreter);
  setzen("kein_kontakt_tage", F.KeinKontakt);
  // The date is stored in ISO form whatever way it was typed, so "5.3.2024" becomes "2024-03-05".
  // An unreadable date drops the member.
  const QDate d = ERPCrmZielgruppeDatum(F.UmsatzSeit);
  if (d.isValid())
    setzen("umsatz_seit", d.toString(QStringLiteral("yyyy-MM-dd")));
  // Stores the normalised amount, "12,5" as "12.5"; an unreadable one comes back empty and is left
  // out.
  setzen("umsatz_unter", ZielgruppeBetrag(F.UmsatzUnter));
  return QString::fromStdString(JsonToAscii(j));
}

TERPCrmZielgruppeDialog *TERPCrmZielgruppeDialog::CreateDialog(QWidget *AOwner) { return new TERPCrmZielgruppeDialog(AOwner); }

TERPCrmZielgruppeDialog::TERPCrmZielgruppeDialog(QWidget *AOwner) : QDialog(AOwner)
{
  setWindowTitle(ERPText(QStringLiteral("Zielgruppe der Kampagne")));
  DialogFormVorbereiten(this);
  setFixedSize(620, 520);
  auto *haupt = new QVBoxLayout(this);
  haupt->setContentsMargins(16, 12, 16, 8);
  FHinweis = new QLabel(ERPText(QStringLiteral("Wer soll die Kampagne erhalten? Leere Felder schränken nicht ein. Die Teilnehmerliste baut der "
                                               "Server aus diesen Angaben (Kampagne > Teilnehmer ermitteln).")),
                        this);
  FHinweis->setWordWrap(true);
  FHinweis->setFixedHeight(44);
  haupt->addWidget(FHinweis);
  const auto ueberschrift = [&](const char *AText) {
    auto *l = new QLabel(ERPText(QString::fromUtf8(AText)), this);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    haupt->addWidget(l);
  };
  auto *raster = static_cast<QGridLayout *>(nullptr);
  // The first call after raster was set to null opens a new grid below whatever the form holds by
  // then; later calls append a row to that grid. The stretch on column 2 takes the spare width, so
  // the inputs stay next to their captions.
  const auto zeile = [&](const char *ACaption, int ABreite) {
    if (!raster) {
      raster = new QGridLayout();
      raster->setColumnMinimumWidth(0, 220);
      raster->setColumnStretch(2, 1);
      haupt->addLayout(raster);
    }
    auto *e = new QLineEdit(this);
    e->setFixedWidth(ABreite);
    const int r = raster->rowCount();
    raster->addWidget(new QLabel(ERPText(QString::fromUtf8(ACaption)), this), r, 0);
    raster->addWidget(e, r, 1);
    return e;
  };
  ueberschrift("Partnerart");
  auto *arten = new QHBoxLayout();
  FKunden = new QCheckBox(ERPText(QStringLiteral("Kunden")), this);
  FInteressenten = new QCheckBox(ERPText(QStringLiteral("Interessenten")), this);
  FLieferanten = new QCheckBox(ERPText(QStringLiteral("Lieferanten")), this);
  for (QCheckBox *c : {FKunden, FInteressenten, FLieferanten})
    arten->addWidget(c);
  arten->addStretch(1);
  haupt->addLayout(arten);
  ueberschrift("Region");
  FPlzVon = zeile("PLZ von", 120);
  FPlzBis = zeile("PLZ bis", 120);
  FLand = zeile("Land (Kennzeichen, z. B. DE)", 120);
  // Ends the grid of this section. Otherwise the next rows would join the old grid and stand above
  // their own heading.
  raster = nullptr;
  ueberschrift("Zuordnung");
  FKundengruppe = zeile("Kundengruppe", 220);
  FVertreter = zeile("Vertreter", 220);
  raster = nullptr;
  ueberschrift("Aktivität und Umsatz");
  FKeinKontakt = zeile("Kein Kontakt seit (Tage)", 120);
  FUmsatzSeit = zeile("Umsatz seit (TT.MM.JJJJ)", 120);
  FUmsatzUnter = zeile("... unter (Betrag)", 120);
  haupt->addStretch(1);
  QWidget *leiste = DialogKnopfleiste(this);
  DialogKnopf(leiste, ERPText(QStringLiteral("Abbrechen")), QDialog::Rejected, 110, false)->SetCancel(true);
  // Accepted is set only in Uebernehmen, after the checks, so the form stays open on bad input.
  TERPDialogKnopf *ok = DialogKnopf(leiste, ERPText(QStringLiteral("Übernehmen")), 0, 130, false, [this](QObject *) { Uebernehmen(); });
  ok->setDefault(true);
  KnopfleisteAnordnen(leiste);
  ThemeAnwenden(this);
}

void TERPCrmZielgruppeDialog::Laden(const QString &AJson)
{
  const TERPCrmZielgruppeFelder f = ERPCrmZielgruppeLaden(AJson);
  FKunden->setChecked(f.Kunden);
  FInteressenten->setChecked(f.Interessenten);
  FLieferanten->setChecked(f.Lieferanten);
  FPlzVon->setText(f.PlzVon);
  FPlzBis->setText(f.PlzBis);
  FLand->setText(f.Land);
  FKundengruppe->setText(f.Kundengruppe);
  FVertreter->setText(f.Vertreter);
  FUmsatzSeit->setText(f.UmsatzSeit);
  FUmsatzUnter->setText(f.UmsatzUnter);
  FKeinKontakt->setText(f.KeinKontakt);
}

// Returns the texts as typed; trimming and the conversion of dates and amounts are left to the
// checks and the writing.
TERPCrmZielgruppeFelder TERPCrmZielgruppeDialog::Felder() const
{
  TERPCrmZielgruppeFelder f;
  f.Kunden = FKunden->isChecked();
  f.Interessenten = FInteressenten->isChecked();
  f.Lieferanten = FLieferanten->isChecked();
  f.PlzVon = FPlzVon->text();
  f.PlzBis = FPlzBis->text();
  f.Land = FLand->text();
  f.Kundengruppe = FKundengruppe->text();
  f.Vertreter = FVertreter->text();
  f.UmsatzSeit = FUmsatzSeit->text();
  f.UmsatzUnter = FUmsatzUnter->text();
  f.KeinKontakt = FKeinKontakt->text();
  return f;
}

void TERPCrmZielgruppeDialog::Uebernehmen()
{
  const QString fehler = ERPCrmZielgruppePruefen(Felder());
  if (!fehler.isEmpty()) {
    ERPInfoDialog(windowTitle(), fehler);
    return;
  }
  done(QDialog::Accepted);
}

bool ERPCrmZielgruppeBearbeiten(QString &ADefinition)
{
  // Created without an owner, so this pointer alone frees the form, and its fields can still be
  // read after exec() has returned.
  std::unique_ptr<TERPCrmZielgruppeDialog> d(TERPCrmZielgruppeDialog::CreateDialog());
  d->Laden(ADefinition);
  // The replacement has to answer QDialog::Accepted for the fields to be taken over. The checks
  // run in that case only if it goes through Uebernehmen.
  const int r = ERPCrmZielgruppeAntwort ? ERPCrmZielgruppeAntwort(*d) : d->exec();
  if (r != QDialog::Accepted)
    return false;
  ADefinition = ERPCrmZielgruppeText(d->Felder());
  return true;
}
