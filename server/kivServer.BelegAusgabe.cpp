#include "kivServer.BelegAusgabe.h"

#include "kivServer.Berichte.h"
#include "kivServer.Datenbank.h"

#include "core/uERPBelegAusgabeDef.h"
#include "core/uERPBelegfluss.h"
#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Decimal.h"
#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/kivEInvoice.Rules.h"
#include "einvoice/kivEInvoice.Units.h"
#include "einvoice/readers/kivEInvoice.EbInterface.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Json.h"
#include "report/export/kivReport.PdfExport.h"
#include "report/model/kivReport.Core.Model.h"
#include "report/output/kivReport.Rendering.Fonts.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/render/kivReport.Rendering.Engine.h"
#include "reporting/core/uERPBelegDruck.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QStringList>

#include <cmath>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace kivServer {

namespace {

using TAusgabeZeile = QHash<QString, QString>;

const QString kAusgabePruefTitel = QStringLiteral("Prüfung nach EN 16931 (Pflichtangaben und Rechenregeln)");
const QString kAusgabePruefTitelXRechnung = QStringLiteral("Prüfung nach EN 16931 und XRechnung (Pflichtangaben, Rechenregeln, BR-DE)");
const QString kAusgabeXRechnung = QStringLiteral("urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0");
const QString kAusgabeExtended = QStringLiteral("urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended");
const QString kAusgabeProfilExtended = QStringLiteral("facturx_extended");

// The ZUGFeRD formats to EN 16931 can also carry their XML in the profile EXTENDED.
bool AusgabeExtendedMoeglich(const TERPAusgabeFormat &F)
{
  return F.Art == QLatin1String("zugferd") && !F.Leitweg;
}

void AusgabeRecht(const TDatenAufruf &A, const char *AAktion)
{
  if (!RechtEnthalten(A.S.Rechte, QStringLiteral("belege"), QLatin1String(AAktion)))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: belege:%1").arg(QLatin1String(AAktion)));
}

void AusgabeAntwort(TDatenAufruf &A, const TJson &AWert)
{
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), ERPBelegJsonText(AWert));
}

std::string AU8(const QString &AText) { return QStringToUtf8(AText); }

TAusgabeZeile AusgabeZeile(TAbfrage &AQ)
{
  TAusgabeZeile z;
  for (int i = 0; i < AQ.ColumnCount(); ++i)
    z.insert(AQ.ColumnName(i), AQ.Text(i));
  return z;
}

TAusgabeZeile AusgabeBeleg(TDatenAufruf &A)
{
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM belege WHERE id = ? AND tenant_id = ? AND is_deleted = 0"),
                        {A.Anfrage.ReadString(QStringLiteral("ABelegId")).trimmed(), A.S.MandantId});
  if (!q->Next())
    throw EERPUngueltigeAnfrage(QStringLiteral("Den Beleg gibt es nicht."));
  return AusgabeZeile(*q);
}

TAusgabeZeile AusgabeMandant(TDatenAufruf &A)
{
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM mandant WHERE id = ?"), {A.S.MandantId});
  return q->Next() ? AusgabeZeile(*q) : TAusgabeZeile();
}

TAusgabeZeile AusgabeKunde(TDatenAufruf &A, const TAusgabeZeile &ABeleg)
{
  const QString nr = ABeleg.value(QStringLiteral("address_number")).trimmed();
  if (nr.isEmpty())
    return {};
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM kunden WHERE tenant_id = ? AND is_deleted = 0 AND customer_number = ? LIMIT 1"),
                        {A.S.MandantId, nr});
  return q->Next() ? AusgabeZeile(*q) : TAusgabeZeile();
}

QVector<TAusgabeZeile> AusgabePositionen(TDatenAufruf &A, const QString &ABelegId)
{
  QVector<TAusgabeZeile> l;
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM belegpositionen WHERE document_id = ? AND tenant_id = ? AND is_deleted = 0"
                                       " ORDER BY CAST(pos_number AS REAL), rowid"),
                        {ABelegId, A.S.MandantId});
  while (q->Next())
    l << AusgabeZeile(*q);
  return l;
}

bool AusgabeRelay(TDatenAufruf &A)
{
  return bool(A.Db.Wert(QStringLiteral("SELECT 1 FROM relayserver WHERE tenant_id = ? AND is_deleted = 0 LIMIT 1"), {A.S.MandantId}));
}

// The formats offered for the document's type: electronic invoices only for invoice types.
QVector<TERPAusgabeFormat> AusgabeFormate(const QString &ATyp)
{
  const bool rechnung = ATyp.trimmed().toUpper() == QLatin1String("R") || ATyp.trimmed().toUpper() == QLatin1String("G");
  QVector<TERPAusgabeFormat> l;
  for (const TERPAusgabeFormat &f : ERPAusgabeFormate())
    if (f.Id != 0 && (rechnung || !f.ERechnung))
      l << f;
  return l;
}

std::optional<TERPAusgabeFormat> AusgabeFormat(const QString &ATyp, const QString &AFormat)
{
  bool ok = false;
  const int id = AFormat.trimmed().toInt(&ok);
  if (ok)
    for (const TERPAusgabeFormat &f : AusgabeFormate(ATyp))
      if (f.Id == id)
        return f;
  return std::nullopt;
}

bool AusgabeZaehlt(const QString &ATyp)
{
  const QString t = ATyp.trimmed().toUpper();
  return t.isEmpty() || t == QLatin1String("A") || t == QLatin1String("H") || t == QLatin1String("E");
}

int64_t AusgabeCent(const QString &AText) { return std::llround(TERPJsonLesen::Zahl(AText) * 100.0); }

kivEInvoice::TeiDate AusgabeDatum(const QString &AIso)
{
  const QDate d = QDate::fromString(AIso.left(10), Qt::ISODate);
  return d.isValid() ? double(d.toJulianDay() - QDate(1899, 12, 30).toJulianDay()) : 0.0;
}

kivEInvoice::TeiDecimal AusgabeDezimal(const QString &AText)
{
  kivEInvoice::TeiDecimal d;
  QString t = AText.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  if (t.isEmpty() || !kivEInvoice::TeiDecimal::TryParse(t, d))
    kivEInvoice::TeiDecimal::TryParse(QStringLiteral("0"), d);
  return d;
}

// The first row of a tenant's module whose column ASpalte equals AWert (empty AWert: none).
TAusgabeZeile AusgabeErste(TDatenAufruf &A, const char *AModul, const char *ASpalte, const QString &AWert)
{
  if (AWert.trimmed().isEmpty())
    return {};
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM %1 WHERE tenant_id = ? AND is_deleted = 0 AND %2 = ? LIMIT 1")
                            .arg(QLatin1String(AModul), QLatin1String(ASpalte)),
                        {A.S.MandantId, AWert.trimmed()});
  return q->Next() ? AusgabeZeile(*q) : TAusgabeZeile();
}

// The tenant's own account the buyer pays to: the first active bank account with an IBAN.
TAusgabeZeile AusgabeKonto(TDatenAufruf &A)
{
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM bankkonten WHERE tenant_id = ? AND is_deleted = 0 AND TRIM(COALESCE(iban, '')) <> ''"
                                       " ORDER BY CAST(number AS INTEGER), number, rowid LIMIT 1"),
                        {A.S.MandantId});
  return q->Next() ? AusgabeZeile(*q) : TAusgabeZeile();
}

// The customer's account with a SEPA mandate, for direct debit: the customer's default bank
// connection that holds IBAN and mandate reference.
TAusgabeZeile AusgabeMandat(TDatenAufruf &A, const QString &AKunde)
{
  if (AKunde.trimmed().isEmpty())
    return {};
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM bankverbindungen WHERE tenant_id = ? AND is_deleted = 0 AND id_number = ?"
                                       " AND TRIM(COALESCE(iban, '')) <> '' AND TRIM(COALESCE(mandate_reference, '')) <> ''"
                                       " AND COALESCE(is_inactive, '') NOT IN ('1', 'ja', 'true')"
                                       " ORDER BY CASE WHEN is_default IN ('1', 'ja', 'true') THEN 0 ELSE 1 END, rowid LIMIT 1"),
                        {A.S.MandantId, AKunde.trimmed()});
  return q->Next() ? AusgabeZeile(*q) : TAusgabeZeile();
}

bool AusgabeJa(const QString &AText)
{
  const QString t = AText.trimmed().toLower();
  return t == QLatin1String("1") || t == QLatin1String("ja") || t == QLatin1String("true") || t == QLatin1String("x");
}

// The document's date as the invoice carries it; invalid when the stored text is no date of the
// calendar (a default such as "2026-02-31" is refused, never written as an empty issue date).
QDate AusgabeBelegdatum(const TAusgabeZeile &B) { return QDate::fromString(B.value(QStringLiteral("document_date")).trimmed().left(10), Qt::ISODate); }

// Why the document cannot become an electronic invoice at all; empty when it can.
QString AusgabeSperrgrund(const TAusgabeZeile &B)
{
  if (!AusgabeBelegdatum(B).isValid())
    return QStringLiteral("Das Belegdatum \"%1\" ist kein gültiges Datum; die E-Rechnung wird nicht geschrieben.")
        .arg(B.value(QStringLiteral("document_date")).trimmed().left(20));
  return {};
}

// The UN/ECE Recommendation 20 code of a position's unit: the tenant's unit record names it
// (column edifact_code or zugferd), else the shipped table; C62 ("one") for a unit the table
// does not know, with a hint.
QString AusgabeEinheit(TDatenAufruf &A, const QString &AEinheit, QStringList &AHinweise)
{
  const TAusgabeZeile e = AusgabeErste(A, "einheiten", "abbreviation", AEinheit);
  for (const char *spalte : {"zugferd", "edifact_code"}) {
    const QString code = e.value(QLatin1String(spalte)).trimmed().toUpper();
    if (!code.isEmpty())
      return code;
  }
  const QString code = kivEInvoice::UnitCodeForName(AEinheit);
  if (!code.isEmpty())
    return code;
  AHinweise << QStringLiteral("Die Einheit \"%1\" hat keinen Code nach UN/ECE Rec. 20; sie wurde als C62 (Stück/Einheit) geschrieben.")
                   .arg(AEinheit.trimmed().left(40));
  return QStringLiteral("C62");
}

// The payment means of the document (BG-16): the payment term's UNTDID 4461 code when it names
// one, otherwise direct debit (59) when the customer takes part in automatic payment and has a
// mandate, otherwise a SEPA credit transfer (58) to the tenant's account, 30 for an account that
// is no IBAN; a credit note is refunded to the customer's account. Without any account the
// means stay "not defined" (1) rather than naming a transfer without an account.
void AusgabeZahlung(TDatenAufruf &A, const TAusgabeZeile &B, const TAusgabeZeile &K, const TAusgabeZeile &M,
                    const TAusgabeZeile &ZB, kivEInvoice::TeiInvoice &inv)
{
  using namespace kivEInvoice;
  TeiPayment &z = inv.Payment;
  z.RemittanceInfo = B.value(QStringLiteral("payment_reference")).trimmed();
  if (z.RemittanceInfo.isEmpty())
    z.RemittanceInfo = inv.Id;
  QString code = ZB.value(QStringLiteral("untdid")).trimmed();
  const TAusgabeZeile konto = AusgabeKonto(A);
  const TAusgabeZeile mandat = AusgabeMandat(A, B.value(QStringLiteral("address_number")));
  const bool gutschrift = inv.TypeCode == QLatin1String("381");
  const QString lastschrift = AusgabeJa(K.value(QStringLiteral("payment_transactions"))) && !mandat.isEmpty() ? QStringLiteral("59") : QString();
  if (code.isEmpty())
    code = gutschrift ? QString() : lastschrift;
  if (code == QLatin1String("59") && !mandat.isEmpty() && !gutschrift) {
    z.MeansCode = code;
    z.MeansText = QStringLiteral("SEPA-Lastschrift");
    z.MandateId = mandat.value(QStringLiteral("mandate_reference")).trimmed();
    z.CreditorId = M.value(QStringLiteral("sepa_creditor_id")).trimmed();
    z.DebitedAccount = mandat.value(QStringLiteral("iban")).simplified().remove(QLatin1Char(' ')).toUpper();
    return;
  }
  if (code == QLatin1String("10")) {
    z.MeansCode = code;
    z.MeansText = QStringLiteral("Barzahlung");
    return;
  }
  // A transfer: to the tenant's account, for a credit note to the customer's.
  TeiCreditTransfer t;
  if (gutschrift) {
    t.AccountId = K.value(QStringLiteral("iban")).simplified().remove(QLatin1Char(' ')).toUpper();
    t.ServiceProviderId = K.value(QStringLiteral("bic")).trimmed();
    t.AccountName = inv.Buyer.Name;
  } else {
    t.AccountId = konto.value(QStringLiteral("iban")).simplified().remove(QLatin1Char(' ')).toUpper();
    t.ServiceProviderId = konto.value(QStringLiteral("bic")).trimmed();
    t.AccountName = konto.value(QStringLiteral("account_holder")).trimmed();
    if (t.AccountName.isEmpty())
      t.AccountName = inv.Seller.Name;
  }
  if (t.AccountId.isEmpty()) {
    z.MeansCode = code.isEmpty() || code == QLatin1String("58") || code == QLatin1String("30") || code == QLatin1String("59") ? QStringLiteral("1") : code;
    return;
  }
  z.MeansCode = code == QLatin1String("30") || !LooksLikeIban(t.AccountId) ? QStringLiteral("30") : QStringLiteral("58");
  z.MeansText = z.MeansCode == QLatin1String("58") ? QStringLiteral("SEPA-Überweisung") : QStringLiteral("Überweisung");
  z.CreditTransfers.push_back(t);
}

// The invoice of the server's tables in the invoice model: the tenant's company as seller with
// its contact, the header as buyer, payment from payment term and bank data, and every line so
// that quantity × net price less its allowance is the stored line total to the cent.
void AusgabeModell(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F, kivEInvoice::TeiInvoice &inv,
                   QStringList &AHinweise)
{
  using namespace kivEInvoice;
  const TAusgabeZeile m = AusgabeMandant(A);
  const TAusgabeZeile k = AusgabeKunde(A, B);
  const auto wert = [](const TAusgabeZeile &Z, const char *ASpalte) { return Z.value(QLatin1String(ASpalte)).trimmed(); };
  const auto erstes = [](std::initializer_list<QString> AWerte) {
    for (const QString &w : AWerte)
      if (!w.trimmed().isEmpty())
        return w.trimmed();
    return QString();
  };
  inv.Id = wert(B, "document_number");
  const QDate datum = AusgabeBelegdatum(B);
  inv.IssueDate = AusgabeDatum(datum.toString(Qt::ISODate));
  inv.TypeCode = wert(B, "document_type").toUpper() == QLatin1String("G") ? QStringLiteral("381") : QStringLiteral("380");
  const QString waehrung = wert(B, "currency");
  inv.CurrencyCode = waehrung.isEmpty() ? QStringLiteral("EUR") : waehrung;
  inv.Guideline = F.Leitweg                                 ? kAusgabeXRechnung
                  : F.Profil == kAusgabeProfilExtended ? kAusgabeExtended
                                                       : QStringLiteral("urn:cen.eu:en16931:2017");
  inv.BuyerReference = erstes({wert(B, "leitweg_id"), wert(k, "leitweg_id"), wert(B, "your_reference")});
  inv.PurchaseOrderReference = wert(B, "your_order");

  // The seller is the tenant's company; its internal name only when no company is set.
  inv.Seller.Name = erstes({wert(m, "company"), wert(m, "name")});
  inv.Seller.VatId = wert(m, "vat_id");
  inv.Seller.TaxRegistrationId = wert(m, "tax_number");
  // Register and managing director, as the tenant's address additions carry them (BT-33).
  QStringList rechtlich;
  for (const char *z : {"addition1", "addition2"})
    if (!wert(m, z).isEmpty())
      rechtlich << wert(m, z);
  inv.Seller.LegalInfo = rechtlich.join(QStringLiteral(", "));
  inv.Seller.Address.Line1 = (wert(m, "street") + QLatin1Char(' ') + wert(m, "house_number")).trimmed();
  inv.Seller.Address.PostCode = wert(m, "zip");
  inv.Seller.Address.City = wert(m, "city");
  inv.Seller.Address.CountryCode = wert(m, "country").left(2).toUpper();
  // The contact (BG-6): the document's clerk, else the tenant's contact person (third address
  // addition), with the tenant's phone and mail.
  inv.Seller.Contact.Name = erstes({wert(B, "employee"), wert(m, "addition3")});
  inv.Seller.Contact.Phone = erstes({wert(m, "phone1"), wert(m, "phone2")});
  inv.Seller.Contact.Email = wert(m, "email");
  if (!inv.Seller.Contact.Email.isEmpty())
    inv.Seller.ElectronicAddress = TeiId::Create(inv.Seller.Contact.Email, QStringLiteral("EM"));

  inv.Buyer.Name = erstes({wert(B, "company"), (wert(B, "first_name") + QLatin1Char(' ') + wert(B, "name")).trimmed()});
  inv.Buyer.Address.Line1 = wert(B, "street");
  inv.Buyer.Address.PostCode = wert(B, "zip");
  inv.Buyer.Address.City = wert(B, "city");
  // A document without a country is one of the customer's country, else a domestic one.
  inv.Buyer.Address.CountryCode = erstes({wert(B, "country"), wert(k, "country"), wert(m, "country")}).left(2).toUpper();
  inv.Buyer.VatId = wert(k, "vat_id");
  const QString mail = erstes({wert(B, "edoc_email"), wert(k, "email")});
  if (!mail.isEmpty())
    inv.Buyer.ElectronicAddress = TeiId::Create(mail, QStringLiteral("EM"));

  // Service date (BT-72): the document's, else the delivery date.
  const QDate leistung = QDate::fromString(erstes({wert(B, "service_date"), wert(B, "delivery_date")}).left(10), Qt::ISODate);
  if (leistung.isValid())
    inv.ActualDeliveryDate = AusgabeDatum(leistung.toString(Qt::ISODate));

  // Payment terms: the document's term (else the customer's) gives text, due date and discount.
  const TAusgabeZeile zb = AusgabeErste(A, "zahlungsbedingungen", "abbreviation", erstes({wert(B, "payment_term"), wert(k, "payment_term")}));
  bool ok = false;
  int tage = wert(B, "due_days").toInt(&ok);
  if (!ok)
    tage = wert(zb, "due_days").toInt(&ok);
  QStringList bedingung;
  if (!wert(zb, "description").isEmpty())
    bedingung << wert(zb, "description");
  if (ok && datum.isValid()) {
    inv.DueDate = AusgabeDatum(datum.addDays(tage).toString(Qt::ISODate));
    if (bedingung.isEmpty())
      bedingung << (tage == 0 ? QStringLiteral("Zahlbar sofort ohne Abzug.") : QStringLiteral("Zahlbar innerhalb von %1 Tagen ohne Abzug.").arg(tage));
  }
  const int skontoTage = erstes({wert(B, "cash_discount_days1"), wert(zb, "cash_discount1_days")}).toInt();
  const double skonto = TERPJsonLesen::Zahl(erstes({wert(B, "cash_discount_percent1"), wert(zb, "cash_discount1_percent")}));
  // The discount in the form XRechnung reads (one line of its own, at the end of the text).
  if (skontoTage > 0 && skonto > 0)
    bedingung << QStringLiteral("#SKONTO#TAGE=%1#PROZENT=%2#").arg(skontoTage).arg(QString::number(skonto, 'f', 2));
  inv.PaymentTermsText = bedingung.isEmpty() ? QStringLiteral("Zahlbar ohne Abzug.") : bedingung.join(QLatin1Char('\n'));
  if (inv.PaymentTermsText.contains(QLatin1String("#SKONTO#")))
    inv.PaymentTermsText += QLatin1Char('\n');
  AusgabeZahlung(A, B, k, m, zb, inv);

  int n = 0;
  for (const TAusgabeZeile &p : AusgabePositionen(A, wert(B, "id"))) {
    if (!AusgabeZaehlt(p.value(QStringLiteral("line_type"))))
      continue;
    TeiInvoiceLine *l = inv.AddLine();
    l->Id = QString::number(++n);
    l->ItemName = erstes({wert(p, "description"), wert(p, "article_number"), QStringLiteral("Position %1").arg(n)});
    l->ItemDescription = wert(p, "addition");
    l->SellerItemId = wert(p, "article_number");
    l->Quantity = AusgabeDezimal(p.value(QStringLiteral("quantity")));
    l->UnitCode = AusgabeEinheit(A, wert(p, "unit"), AHinweise);
    l->NetAmount = AusgabeDezimal(p.value(QStringLiteral("total_price"))).Round(2);
    // Net price and allowance so that the line adds up exactly (BR-LIN-04): the unit price when
    // quantity × price is the total, else the unit price with the difference as a line allowance
    // (the discount), else a net price with as many decimals as the total needs.
    const TeiDecimal preis = AusgabeDezimal(p.value(QStringLiteral("unit_price")));
    const TeiDecimal brutto = l->Quantity * preis;
    const TeiDecimal rabatt = brutto - l->NetAmount;
    if (l->Quantity.IsZero()) {
      l->NetPrice = preis;
    } else if (brutto == l->NetAmount) {
      l->NetPrice = preis;
    } else if (brutto.Round(2) == brutto && rabatt.Sign() > 0) {
      l->NetPrice = preis;
      TeiAllowanceCharge *r = l->AllowanceCharges.Add();
      r->IsCharge = false;
      r->Amount = rabatt.Round(2);
      r->BaseAmount = brutto.Round(2);
      const TeiDecimal prozent = AusgabeDezimal(p.value(QStringLiteral("discount")));
      // The percentage only where it gives the amount to the cent.
      if (prozent.Sign() > 0 && (brutto * prozent).Divide(TeiDecimal::FromInt(100), 2) == r->Amount)
        r->Percentage = prozent.Normalized();
      r->ReasonCode = QStringLiteral("95");
      r->Reason = QStringLiteral("Rabatt");
    } else {
      int stellen = 2;
      l->NetPrice = l->NetAmount.Divide(l->Quantity, stellen);
      while (stellen < 6 && (l->Quantity * l->NetPrice).Round(2) != l->NetAmount)
        l->NetPrice = l->NetAmount.Divide(l->Quantity, ++stellen);
      if ((l->Quantity * l->NetPrice).Round(2) != l->NetAmount)
        AHinweise << QStringLiteral("Position %1: Menge × Nettopreis ergibt den Positionsbetrag nicht auf den Cent.").arg(n);
    }
    const double satz = TERPJsonLesen::Zahl(p.value(QStringLiteral("tax_percent")));
    l->VatCategory = satz > 0 ? QStringLiteral("S") : QStringLiteral("Z");
    l->VatRate = AusgabeDezimal(QString::number(satz, 'f', 2));
  }
  inv.Calculate();
}

// The check before output: the invoice as it would be written, against the business rules of
// EN 16931 (and the German ones for XRechnung) with the rule ids of the official validation, and
// whether the stored totals (which the printed document shows) are those of the positions.
TJson AusgabePruefung(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F)
{
  QStringList fehler, warnungen, regeln;
  const QString sperre = AusgabeSperrgrund(B);
  if (!sperre.isEmpty()) {
    fehler << QStringLiteral("[BR-03] ") + sperre;
    regeln << QStringLiteral("BR-03");
  }
  kivEInvoice::TeiInvoice inv;
  QStringList hinweise;
  AusgabeModell(A, B, F, inv, hinweise);
  const auto syntax = F.Profil == QLatin1String("xrechnung_ubl") ? kivEInvoice::TeiRuleSyntax::rsUbl : kivEInvoice::TeiRuleSyntax::rsCii;
  for (const kivEInvoice::TeiRuleFinding &f : kivEInvoice::CheckInvoiceRules(inv, F.Leitweg, syntax)) {
    if (regeln.contains(f.RuleId))
      continue;
    (f.Fatal ? fehler : warnungen) << (f.Fatal ? QString() : QStringLiteral("Warnung ")) + QStringLiteral("[%1] %2").arg(f.RuleId, f.Text);
    if (f.Fatal)
      regeln << f.RuleId;
  }
  int64_t netto = 0;
  for (const TAusgabeZeile &p : AusgabePositionen(A, B.value(QStringLiteral("id"))))
    if (AusgabeZaehlt(p.value(QStringLiteral("line_type"))))
      netto += AusgabeCent(p.value(QStringLiteral("total_price")));
  if (netto != AusgabeCent(B.value(QStringLiteral("net"))))
    fehler << QStringLiteral("Die Nettosumme des Belegs ist nicht die Summe seiner Positionen.");
  if (AusgabeCent(B.value(QStringLiteral("gross"))) != AusgabeCent(B.value(QStringLiteral("net"))) + AusgabeCent(B.value(QStringLiteral("tax"))))
    fehler << QStringLiteral("Brutto ist nicht Netto plus Steuer.");
  for (const QString &h : hinweise)
    warnungen << QStringLiteral("Hinweis: ") + h;
  const QString titel = F.Leitweg ? kAusgabePruefTitelXRechnung : kAusgabePruefTitel;
  QString text = titel + QStringLiteral(": ") + (fehler.isEmpty() ? QStringLiteral("keine Fehler.") : QStringLiteral("\n") + fehler.join(QLatin1Char('\n')));
  if (!warnungen.isEmpty())
    text += QLatin1Char('\n') + warnungen.join(QLatin1Char('\n'));
  TJson ids = TJson::array();
  for (const QString &r : regeln)
    ids.push_back(AU8(r));
  return TJson{{"ok", fehler.isEmpty()}, {"befunde", AU8(text)}, {"regeln", ids}};
}

QByteArray AusgabeCii(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F, QStringList &AHinweise)
{
  kivEInvoice::TeiInvoice inv;
  AusgabeModell(A, B, F, inv, AHinweise);
  const kivEInvoice::TeiCiiScope scope =
      F.Profil == kAusgabeProfilExtended ? kivEInvoice::TeiCiiScope::csExtended : kivEInvoice::TeiCiiScope::csEN16931;
  return kivEInvoice::WriteCii(inv, scope, &AHinweise)->SaveToBytes(true);
}

QByteArray AusgabeUbl(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F, QStringList &AHinweise)
{
  kivEInvoice::TeiInvoice inv;
  AusgabeModell(A, B, F, inv, AHinweise);
  return kivEInvoice::WriteUbl(inv, &AHinweise)->SaveToBytes(true);
}

QByteArray AusgabeEbInterface(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F, QStringList &AHinweise)
{
  kivEInvoice::TeiInvoice inv;
  AusgabeModell(A, B, F, inv, AHinweise);
  return kivEInvoice::WriteEbInterface(inv, &AHinweise)->SaveToBytes(true);
}

// The document's standard report rendered over the server's tables, as the client prints it;
// for ZUGFeRD the CII of AusgabeCii goes in as factur-x.xml and the file becomes PDF/A-3B. Empty
// with AMeldung saying why when the tenant has no report for the type or rendering fails.
QByteArray AusgabePdf(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F, QStringList &AHinweise,
                      QString &AMeldung)
{
  using namespace kivReport;
  QByteArray xml;
  if (F.Art == QLatin1String("zugferd"))
    xml = AusgabeCii(A, B, F, AHinweise);
  // The report model's store and the fonts are process-wide: one document at a time.
  static std::mutex sperre;
  const std::lock_guard<std::mutex> wache(sperre);
  const IERPBerichtDatenPtr daten = std::make_shared<TServerBerichtDaten>(A.Db, A.S.MandantId, A.S.Login);
  std::unique_ptr<TkrReport> report;
  if (!BelegBerichtLaden(daten, B.value(QStringLiteral("id")), B.value(QStringLiteral("document_type")).trimmed().toUpper(), report,
                         AMeldung))
    return {};
  try {
    KrRegisterReportFonts(report.get());
    // However a stored report is made, its document stops at a page count no real one reaches.
    TkrRenderLimits grenzen;
    grenzen.MaxPages = kAusgabeMaxSeiten;
    const std::unique_ptr<TkrRenderedReport> seiten = TkrRenderEngine::Render(report.get(), Now(), KrSharedTextMeasurer(), grenzen);
    for (const QString &w : seiten->Warnings())
      AHinweise << w;
    TkrPdfExportOptions o = xml.isEmpty() ? TkrPdfExportOptions::Standard() : TkrPdfExportOptions::Zugferd(xml);
    o.Title = ERPBelegartName(B.value(QStringLiteral("document_type"))) + QLatin1Char(' ') + B.value(QStringLiteral("document_number"));
    o.Author = AusgabeMandant(A).value(QStringLiteral("name"));
    const QByteArray pdf = KrRenderedReportToPdf(*seiten, o, &AHinweise);
    if (pdf.isEmpty())
      AMeldung = QStringLiteral("PDF konnte nicht erzeugt werden.");
    return pdf;
  } catch (const Exception &e) {
    AMeldung = QStringLiteral("PDF fehlgeschlagen: ") + e.Message();
  } catch (const std::exception &e) {
    AMeldung = QStringLiteral("PDF fehlgeschlagen: ") + QString::fromLocal8Bit(e.what());
  }
  return {};
}

void Info(TDatenAufruf &A)
{
  AusgabeRecht(A, "ansehen");
  const TAusgabeZeile b = AusgabeBeleg(A);
  const TAusgabeZeile k = AusgabeKunde(A, b);
  const QString typ = b.value(QStringLiteral("document_type"));
  const QVector<TERPAusgabeFormat> formate = AusgabeFormate(typ);
  const int kundeFormat = k.value(QStringLiteral("doc_output")).trimmed().toInt();
  int format = b.value(QStringLiteral("edoc_format")).trimmed().toInt();
  if (!AusgabeFormat(typ, QString::number(format)))
    format = AusgabeFormat(typ, QString::number(kundeFormat)) ? kundeFormat : 1;
  TJson l = TJson::array();
  for (const TERPAusgabeFormat &f : formate)
    l.push_back(TJson{{"id", f.Id}, {"name", AU8(f.Name)}, {"erechnung", f.ERechnung}, {"extended", AusgabeExtendedMoeglich(f)}});
  QString an = b.value(QStringLiteral("edoc_email")).trimmed();
  if (an.isEmpty())
    an = k.value(QStringLiteral("email")).trimmed();
  QString leitweg = b.value(QStringLiteral("leitweg_id")).trimmed();
  if (leitweg.isEmpty())
    leitweg = k.value(QStringLiteral("leitweg_id")).trimmed();
  const QString art = ERPBelegartName(typ);
  const QString nummer = b.value(QStringLiteral("document_number"));
  QString name = b.value(QStringLiteral("company")).trimmed();
  if (name.isEmpty())
    name = b.value(QStringLiteral("name")).trimmed();
  TJson info{{"belegart_name", AU8(art)},
             {"nummer", AU8(nummer)},
             {"kunde", AU8(b.value(QStringLiteral("address_number")))},
             {"name", AU8(name)},
             {"versendet_am", AU8(b.value(QStringLiteral("edoc_sent_at_utc")))},
             {"versendet_an", AU8(b.value(QStringLiteral("edoc_sent_to")))},
             {"format", format},
             {"format_kunde", kundeFormat},
             {"formate", l},
             {"leitweg", AU8(leitweg)},
             {"an", AU8(an)},
             {"betreff", AU8(art + QLatin1Char(' ') + nummer)},
             {"text", AU8(QStringLiteral("Guten Tag,\n\nanbei erhalten Sie %1 %2.\n\nMit freundlichen Grüßen").arg(art, nummer))},
             {"relay", AusgabeRelay(A)}};
  if (const auto f = AusgabeFormat(typ, QString::number(format)); f && f->ERechnung)
    info["pruefung"] = AusgabePruefung(A, b, *f);
  AusgabeAntwort(A, info);
}

TERPAusgabeFormat AusgabeFormatPflicht(TDatenAufruf &A, const TAusgabeZeile &B)
{
  // The format's number, optionally followed by ":" and a profile: "20:extended" writes the
  // ZUGFeRD to EN 16931 in the profile EXTENDED.
  const QString text = A.Anfrage.ReadString(QStringLiteral("AFormat"));
  const qsizetype doppelpunkt = text.indexOf(QLatin1Char(':'));
  auto f = AusgabeFormat(B.value(QStringLiteral("document_type")), text.left(doppelpunkt));
  if (!f)
    throw EERPUngueltigeAnfrage(QStringLiteral("Das Ausgabeformat \"%1\" gibt es für diesen Beleg nicht.").arg(text.left(20)));
  const QString profil = doppelpunkt < 0 ? QString() : text.mid(doppelpunkt + 1).trimmed().toLower();
  if (profil == QLatin1String("extended")) {
    if (!AusgabeExtendedMoeglich(*f))
      throw EERPUngueltigeAnfrage(QStringLiteral("Das Profil EXTENDED gibt es nur für ZUGFeRD (EN 16931)."));
    f->Profil = kAusgabeProfilExtended;
  } else if (doppelpunkt >= 0) {
    throw EERPUngueltigeAnfrage(QStringLiteral("Das Profil \"%1\" gibt es nicht.").arg(profil.left(20)));
  }
  return *f;
}

void Pruefen(TDatenAufruf &A)
{
  AusgabeRecht(A, "ansehen");
  const TAusgabeZeile b = AusgabeBeleg(A);
  const TERPAusgabeFormat f = AusgabeFormatPflicht(A, b);
  if (!f.ERechnung) {
    AusgabeAntwort(A, TJson{{"ok", true}, {"befunde", ""}});
    return;
  }
  AusgabeAntwort(A, AusgabePruefung(A, b, f));
}

// A file name of the document number: letters, digits, "-" and "_" only.
QString AusgabeDateiname(const QString &ANummer, const char *AEndung)
{
  QString n;
  for (const QChar c : ANummer)
    n += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('_') ? c : QLatin1Char('_');
  return (n.isEmpty() ? QStringLiteral("Beleg") : n) + QLatin1String(AEndung);
}

void Erzeugen(TDatenAufruf &A)
{
  AusgabeRecht(A, "ansehen");
  const TAusgabeZeile b = AusgabeBeleg(A);
  const TERPAusgabeFormat f = AusgabeFormatPflicht(A, b);
  const bool pdf = f.Art == QLatin1String("pdf") || f.Art == QLatin1String("zugferd");
  const bool ubl = f.Art == QLatin1String("xml") && f.Profil == QLatin1String("xrechnung_ubl");
  const bool eb = f.Art == QLatin1String("xml") && f.Profil == QLatin1String("ebinterface");
  if (!pdf && !ubl && !eb && !(f.Art == QLatin1String("xml") && f.Profil == QLatin1String("xrechnung_cii"))) {
    AusgabeAntwort(A, TJson{{"ok", false}, {"meldung", AU8(QStringLiteral("Dieses Format erzeugt der Stand-in-Server nicht."))}});
    return;
  }
  // Pages, XML and memory grow with the positions: a document beyond the limit is refused before
  // anything is built.
  constexpr int kMaxPositionen = 5000;
  if (A.Db.Wert(QStringLiteral("SELECT count(*) > ? FROM belegpositionen WHERE document_id = ? AND tenant_id = ? AND is_deleted = 0"),
                {kMaxPositionen, b.value(QStringLiteral("id")), A.S.MandantId}) == QLatin1String("1")) {
    AusgabeAntwort(A, TJson{{"ok", false},
                            {"meldung", AU8(QStringLiteral("Der Beleg hat zu viele Positionen für die Ausgabe (höchstens %1).").arg(kMaxPositionen))}});
    return;
  }
  if (f.ERechnung) {
    const QString sperre = AusgabeSperrgrund(b);
    if (!sperre.isEmpty()) {
      AusgabeAntwort(A, TJson{{"ok", false}, {"meldung", AU8(sperre)}});
      return;
    }
  }
  QStringList hinweise;
  QByteArray daten;
  if (pdf) {
    QString meldung;
    daten = AusgabePdf(A, b, f, hinweise, meldung);
    if (daten.isEmpty()) {
      AusgabeAntwort(A, TJson{{"ok", false}, {"meldung", AU8(meldung)}});
      return;
    }
  } else {
    daten = ubl ? AusgabeUbl(A, b, f, hinweise) : eb ? AusgabeEbInterface(A, b, f, hinweise) : AusgabeCii(A, b, f, hinweise);
  }
  AusgabeAntwort(A, TJson{{"ok", true},
                          {"name", AU8(AusgabeDateiname(b.value(QStringLiteral("document_number")), pdf ? ".pdf" : ".xml"))},
                          {"daten", daten.toBase64().toStdString()},
                          {"hinweise", AU8(hinweise.join(QLatin1Char('\n')))},
                          {"meldung", ""}});
}

void Senden(TDatenAufruf &A)
{
  AusgabeRecht(A, "senden");
  const TAusgabeZeile b = AusgabeBeleg(A);
  const TERPAusgabeFormat f = AusgabeFormatPflicht(A, b);
  if (!AusgabeRelay(A)) {
    AusgabeAntwort(A, TJson{{"ok", false}, {"meldung", "Kein Relay-Server eingerichtet."}});
    return;
  }
  QStringList an;
  for (const QString &e : A.Anfrage.ReadString(QStringLiteral("AAn")).split(QLatin1Char(';')))
    if (!e.trimmed().isEmpty())
      an << e.trimmed();
  if (an.isEmpty() || an.size() > 20)
    throw EERPUngueltigeAnfrage(QStringLiteral("Bitte eine bis zwanzig E-Mail-Adressen angeben."));
  for (const QString &e : an)
    if (e.size() > 254 || e.count(QLatin1Char('@')) != 1 || e.startsWith(QLatin1Char('@')) || e.endsWith(QLatin1Char('@')) ||
        e.contains(QLatin1Char('\r')) || e.contains(QLatin1Char('\n')) || e.contains(QLatin1Char(' ')))
      throw EERPUngueltigeAnfrage(QStringLiteral("\"%1\" ist keine E-Mail-Adresse.").arg(e.left(80)));
  const QString betreff = A.Anfrage.ReadString(QStringLiteral("ABetreff")).left(500);
  if (betreff.contains(QLatin1Char('\r')) || betreff.contains(QLatin1Char('\n')))
    throw EERPUngueltigeAnfrage(QStringLiteral("Der Betreff darf keinen Zeilenumbruch enthalten."));
  A.Db.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kiv_ausgang (id TEXT PRIMARY KEY, tenant_id TEXT NOT NULL, beleg_id TEXT NOT NULL,"
                           " format INTEGER NOT NULL, an TEXT NOT NULL, betreff TEXT NOT NULL, text TEXT NOT NULL,"
                           " erstellt_am_utc TEXT NOT NULL, erstellt_von TEXT NOT NULL, status TEXT NOT NULL)"));
  const QString jetzt = JetztUtc();
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_ausgang (id, tenant_id, beleg_id, format, an, betreff, text, erstellt_am_utc, erstellt_von, status)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'wartet')"),
            {NeueId(), A.S.MandantId, b.value(QStringLiteral("id")), f.Id, an.join(QStringLiteral("; ")), betreff,
             A.Anfrage.ReadString(QStringLiteral("AText")).left(100000), jetzt, A.S.Login});
  A.Db.Exec(QStringLiteral("UPDATE belege SET edoc_sent_at_utc = ?, edoc_sent_to = ?, edoc_sent_by = ?, edoc_format = ? WHERE id = ? AND tenant_id = ?"),
            {jetzt, an.join(QStringLiteral("; ")), A.S.Login, QString::number(f.Id), b.value(QStringLiteral("id")), A.S.MandantId});
  AusgabeAntwort(A, TJson{{"ok", true},
                          {"meldung", "Der Beleg liegt im Postausgang des Servers (kiv_ausgang); dieser Server verschickt selbst keine E-Mails."}});
}

} // namespace

void BelegAusgabeRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren)
{
  ARegistrieren("BelegAusgabeService", "Info", Info);
  ARegistrieren("BelegAusgabeService", "Erzeugen", Erzeugen);
  ARegistrieren("BelegAusgabeService", "Pruefen", Pruefen);
  ARegistrieren("BelegAusgabeService", "Senden", Senden);
}

} // namespace kivServer
