#include "kivServer.BelegAusgabe.h"

#include "kivServer.Berichte.h"
#include "kivServer.Datenbank.h"

#include "core/uERPBelegAusgabeDef.h"
#include "core/uERPBelegfluss.h"
#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Decimal.h"
#include "einvoice/kivEInvoice.Ubl.h"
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

const QString kAusgabePruefTitel = QStringLiteral("Stand-in-Prüfung: Pflichtangaben und Summen");
const QString kAusgabeXRechnung = QStringLiteral("urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0");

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

// Findings of the stand-in check: mandatory data of seller, buyer and document, and whether the
// stored totals are those of the positions. Empty when all is fine.
QStringList AusgabeBefunde(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F)
{
  QStringList b;
  const TAusgabeZeile m = AusgabeMandant(A);
  const auto fehlt = [&](const TAusgabeZeile &Z, const char *ASpalte, const QString &AText) {
    if (Z.value(QLatin1String(ASpalte)).trimmed().isEmpty())
      b << AText;
  };
  fehlt(B, "document_number", QStringLiteral("Die Rechnungsnummer fehlt."));
  fehlt(B, "document_date", QStringLiteral("Das Rechnungsdatum fehlt."));
  fehlt(m, "name", QStringLiteral("Der Name des Verkäufers (Mandant) fehlt."));
  fehlt(m, "street", QStringLiteral("Die Straße des Verkäufers (Mandant) fehlt."));
  fehlt(m, "zip", QStringLiteral("Die Postleitzahl des Verkäufers (Mandant) fehlt."));
  fehlt(m, "city", QStringLiteral("Der Ort des Verkäufers (Mandant) fehlt."));
  fehlt(m, "country", QStringLiteral("Das Land des Verkäufers (Mandant) fehlt."));
  fehlt(m, "vat_id", QStringLiteral("Die USt-IdNr. des Verkäufers (Mandant) fehlt."));
  if (B.value(QStringLiteral("name")).trimmed().isEmpty() && B.value(QStringLiteral("company")).trimmed().isEmpty())
    b << QStringLiteral("Der Name des Käufers fehlt.");
  fehlt(B, "city", QStringLiteral("Der Ort des Käufers fehlt."));
  fehlt(B, "country", QStringLiteral("Das Land des Käufers fehlt."));
  if (F.Leitweg && B.value(QStringLiteral("leitweg_id")).trimmed().isEmpty())
    b << QStringLiteral("Die Leitweg-ID (Käuferreferenz) fehlt.");
  const QVector<TAusgabeZeile> pos = AusgabePositionen(A, B.value(QStringLiteral("id")));
  int64_t netto = 0;
  int zeilen = 0;
  for (const TAusgabeZeile &p : pos)
    if (AusgabeZaehlt(p.value(QStringLiteral("line_type")))) {
      ++zeilen;
      netto += AusgabeCent(p.value(QStringLiteral("total_price")));
    }
  if (zeilen == 0)
    b << QStringLiteral("Der Beleg hat keine Rechnungsposition.");
  if (netto != AusgabeCent(B.value(QStringLiteral("net"))))
    b << QStringLiteral("Die Nettosumme des Belegs ist nicht die Summe seiner Positionen.");
  if (AusgabeCent(B.value(QStringLiteral("gross"))) != AusgabeCent(B.value(QStringLiteral("net"))) + AusgabeCent(B.value(QStringLiteral("tax"))))
    b << QStringLiteral("Brutto ist nicht Netto plus Steuer.");
  return b;
}

TJson AusgabePruefung(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F)
{
  const QStringList b = AusgabeBefunde(A, B, F);
  const QString text = kAusgabePruefTitel + QStringLiteral(": ") + (b.isEmpty() ? QStringLiteral("keine Befunde.") : QStringLiteral("\n") + b.join(QLatin1Char('\n')));
  return TJson{{"ok", b.isEmpty()}, {"befunde", AU8(text)}};
}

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

// The invoice of the server's tables in the invoice model: tenant as seller, header as buyer.
void AusgabeModell(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F, kivEInvoice::TeiInvoice &inv)
{
  using namespace kivEInvoice;
  const TAusgabeZeile m = AusgabeMandant(A);
  inv.Id = B.value(QStringLiteral("document_number"));
  inv.IssueDate = AusgabeDatum(B.value(QStringLiteral("document_date")));
  inv.TypeCode = B.value(QStringLiteral("document_type")).trimmed().toUpper() == QLatin1String("G") ? QStringLiteral("381") : QStringLiteral("380");
  const QString waehrung = B.value(QStringLiteral("currency")).trimmed();
  inv.CurrencyCode = waehrung.isEmpty() ? QStringLiteral("EUR") : waehrung;
  inv.Guideline = F.Leitweg ? kAusgabeXRechnung : QStringLiteral("urn:cen.eu:en16931:2017");
  inv.BuyerReference = B.value(QStringLiteral("leitweg_id")).trimmed();
  if (inv.BuyerReference.isEmpty())
    inv.BuyerReference = B.value(QStringLiteral("your_reference")).trimmed();
  inv.Seller.Name = m.value(QStringLiteral("name"));
  inv.Seller.VatId = m.value(QStringLiteral("vat_id"));
  inv.Seller.Address.Line1 = m.value(QStringLiteral("street"));
  inv.Seller.Address.PostCode = m.value(QStringLiteral("zip"));
  inv.Seller.Address.City = m.value(QStringLiteral("city"));
  inv.Seller.Address.CountryCode = m.value(QStringLiteral("country")).trimmed().left(2).toUpper();
  inv.Seller.Contact.Email = m.value(QStringLiteral("email"));
  if (!inv.Seller.Contact.Email.isEmpty())
    inv.Seller.ElectronicAddress = TeiId::Create(inv.Seller.Contact.Email, QStringLiteral("EM"));
  const QString kaeufer = B.value(QStringLiteral("company")).trimmed();
  inv.Buyer.Name = kaeufer.isEmpty() ? B.value(QStringLiteral("name")) : kaeufer;
  inv.Buyer.Address.Line1 = B.value(QStringLiteral("street"));
  inv.Buyer.Address.PostCode = B.value(QStringLiteral("zip"));
  inv.Buyer.Address.City = B.value(QStringLiteral("city"));
  inv.Buyer.Address.CountryCode = B.value(QStringLiteral("country")).trimmed().left(2).toUpper();
  const QString mail = B.value(QStringLiteral("edoc_email")).trimmed();
  if (!mail.isEmpty())
    inv.Buyer.ElectronicAddress = TeiId::Create(mail, QStringLiteral("EM"));
  // A credit transfer needs the payee's account, which the tenant's data do not hold: the means
  // stay "not defined" rather than naming a transfer without an IBAN.
  inv.Payment.MeansCode = QStringLiteral("1");
  inv.PaymentTermsText = QStringLiteral("Zahlbar ohne Abzug.");
  int n = 0;
  for (const TAusgabeZeile &p : AusgabePositionen(A, B.value(QStringLiteral("id")))) {
    if (!AusgabeZaehlt(p.value(QStringLiteral("line_type"))))
      continue;
    TeiInvoiceLine *l = inv.AddLine();
    l->Id = QString::number(++n);
    l->ItemName = p.value(QStringLiteral("description")).trimmed().isEmpty() ? p.value(QStringLiteral("article_number"))
                                                                              : p.value(QStringLiteral("description"));
    if (l->ItemName.trimmed().isEmpty())
      l->ItemName = QStringLiteral("Position %1").arg(n);
    l->SellerItemId = p.value(QStringLiteral("article_number"));
    l->Quantity = AusgabeDezimal(p.value(QStringLiteral("quantity")));
    l->UnitCode = QStringLiteral("C62");
    l->NetAmount = AusgabeDezimal(p.value(QStringLiteral("total_price")));
    const double menge = TERPJsonLesen::Zahl(p.value(QStringLiteral("quantity")));
    const double netto = TERPJsonLesen::Zahl(p.value(QStringLiteral("total_price")));
    l->NetPrice = AusgabeDezimal(menge != 0 ? QString::number(std::nearbyint(netto / menge * 100.0) / 100.0, 'f', 2)
                                            : p.value(QStringLiteral("unit_price")));
    const double satz = TERPJsonLesen::Zahl(p.value(QStringLiteral("tax_percent")));
    l->VatCategory = satz > 0 ? QStringLiteral("S") : QStringLiteral("Z");
    l->VatRate = AusgabeDezimal(QString::number(satz, 'f', 2));
  }
  inv.Calculate();
}

QByteArray AusgabeCii(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F, QStringList &AHinweise)
{
  kivEInvoice::TeiInvoice inv;
  AusgabeModell(A, B, F, inv);
  return kivEInvoice::WriteCii(inv, kivEInvoice::TeiCiiScope::csEN16931, &AHinweise)->SaveToBytes(true);
}

QByteArray AusgabeUbl(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F, QStringList &AHinweise)
{
  kivEInvoice::TeiInvoice inv;
  AusgabeModell(A, B, F, inv);
  return kivEInvoice::WriteUbl(inv, &AHinweise)->SaveToBytes(true);
}

QByteArray AusgabeEbInterface(TDatenAufruf &A, const TAusgabeZeile &B, const TERPAusgabeFormat &F, QStringList &AHinweise)
{
  kivEInvoice::TeiInvoice inv;
  AusgabeModell(A, B, F, inv);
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
    const std::unique_ptr<TkrRenderedReport> seiten = TkrRenderEngine::Render(report.get(), Now(), KrSharedTextMeasurer());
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
    l.push_back(TJson{{"id", f.Id}, {"name", AU8(f.Name)}, {"erechnung", f.ERechnung}});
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
  const QString text = A.Anfrage.ReadString(QStringLiteral("AFormat"));
  const auto f = AusgabeFormat(B.value(QStringLiteral("document_type")), text);
  if (!f)
    throw EERPUngueltigeAnfrage(QStringLiteral("Das Ausgabeformat \"%1\" gibt es für diesen Beleg nicht.").arg(text.left(20)));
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
