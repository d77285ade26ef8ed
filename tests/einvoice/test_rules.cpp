// The rule check of the model against the official rule sets: one clean invoice that passes
// EN 16931 and XRechnung in CII and UBL, and a table of broken copies, each breaking one rule.
// The check's fatal rule ids must be those Saxon-HE reports with the EN 16931 rules for CII and
// UBL and the XRechnung rules for both, file by file.
#include "EInvoiceFixtures.h"
#include "kivSaxon.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Rules.h"
#include "einvoice/kivEInvoice.Units.h"
#include "einvoice/kivEInvoice.Ubl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <vector>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

// Takes amounts as text, so the decimal gets exactly the digits written here and no binary double
// stands between, as in "33.33" or "0.01".
TeiDecimal D(const char *AText) { return TeiDecimal::Parse(QLatin1String(AText)); }

const char *const kXRechnung = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";

// A complete XRechnung: seller with contact, VAT id and tax number, a buyer with reference,
// SEPA transfer, three lines (one with a discount as line allowance), 19 % and 7 %.
std::unique_ptr<TeiInvoice> Clean()
{
  // Each call builds a new invoice, so a case may damage its copy without touching the next one.
  // Every part set here has a use in the table of broken cases: they clear or replace single
  // fields and rely on all the others being complete.
  auto inv = std::make_unique<TeiInvoice>();
  inv->Id = QStringLiteral("RE2026-00042");
  // The dates fit the terms below: 2 March plus 14 days is 16 March. A date of 0 stands for no
  // date, which is how the cases remove the issue date and the due date.
  inv->IssueDate = IsoDateToDate(QStringLiteral("2026-03-02"));
  inv->DueDate = IsoDateToDate(QStringLiteral("2026-03-16"));
  inv->ActualDeliveryDate = IsoDateToDate(QStringLiteral("2026-02-27"));
  inv->Guideline = QLatin1String(kXRechnung);
  inv->BuyerReference = QStringLiteral("991-12345-67");
  inv->PaymentTermsText = QStringLiteral("Zahlbar innerhalb von 14 Tagen ohne Abzug.");
  inv->Seller.Name = QStringLiteral("Profiltechnik Sommer GmbH");
  // VAT id and tax number are both set, so that one case can remove the VAT id alone and another
  // can remove both.
  inv->Seller.VatId = QStringLiteral("DE123456788");
  inv->Seller.TaxRegistrationId = QStringLiteral("143/175/40218");
  inv->Seller.Address = {QStringLiteral("Gewerbering 12"), {}, {}, QStringLiteral("München"), QStringLiteral("80939"), {}, QStringLiteral("DE")};
  inv->Seller.Contact = {QStringLiteral("Julia Brandt"), QStringLiteral("089 99998100"), QStringLiteral("rechnung@sommer.example.com")};
  inv->Seller.ElectronicAddress = TeiId::Create(QStringLiteral("rechnung@sommer.example.com"), QStringLiteral("EM"));
  inv->Buyer.Name = QStringLiteral("Stadt Beispiel");
  inv->Buyer.Address = {QStringLiteral("Rathausplatz 2"), {}, {}, QStringLiteral("Berlin"), QStringLiteral("10115"), {}, QStringLiteral("DE")};
  inv->Buyer.ElectronicAddress = TeiId::Create(QStringLiteral("eingang@stadt.example.com"), QStringLiteral("EM"));
  inv->Payment.MeansCode = QStringLiteral("58");
  // Takes the number as it is now. The case that later clears Id leaves this text in place.
  inv->Payment.RemittanceInfo = inv->Id;
  inv->Payment.CreditTransfers.push_back({QStringLiteral("DE02120300000000202051"), QStringLiteral("Profiltechnik Sommer GmbH"), QStringLiteral("BYLADEM1001")});
  // Net amounts are written out by hand and must fit quantity, price and discount: 9 x 33.33 =
  // 299.97, less 30.00 gives 269.97; 2.5 x 68.00 = 170.00. A null in the last column means the
  // line has no allowance. The broken cases address the lines by position, so a change of order
  // here changes what they break.
  const struct {
    const char *Name, *Menge, *Einheit, *Preis, *Netto, *Satz, *Rabatt;
  } zeilen[] = {{"Aluminiumprofil 40x40", "9", "H87", "33.33", "269.97", "19", "30.00"},
                {"Montage", "2.5", "HUR", "68.00", "170.00", "19", nullptr},
                {"Fachbuch", "1", "H87", "24.90", "24.90", "7", nullptr}};
  int n = 0;
  for (const auto &z : zeilen) {
    TeiInvoiceLine *l = inv->AddLine();
    l->Id = QString::number(++n);
    l->ItemName = QLatin1String(z.Name);
    l->Quantity = D(z.Menge);
    l->UnitCode = QLatin1String(z.Einheit);
    l->NetPrice = D(z.Preis);
    l->NetAmount = D(z.Netto);
    l->VatCategory = QStringLiteral("S");
    l->VatRate = D(z.Satz);
    if (z.Rabatt) {
      TeiAllowanceCharge *a = l->AllowanceCharges.Add();
      a->Amount = D(z.Rabatt);
      // The base is the first line's 9 x 33.33 and is not taken from the row. A second row with a
      // discount would need a base of its own.
      a->BaseAmount = D("299.97");
      a->ReasonCode = QStringLiteral("95");
      a->Reason = QStringLiteral("Rabatt");
    }
  }
  // Has to come last, once all lines are there: 269.97 + 170.00 + 24.90 = 464.87 net, of which
  // 439.97 stands at 19 % and 24.90 at 7 %. The cases shift the totals from their correct values
  // and address the VAT breakdown at index 0 and 1, so both rates must be present.
  inv->Calculate();
  return inv;
}

// The name serves as the file name of the XML and of its reports, as part of the key for the
// expected ids and as the label in failures, so it must be unique and usable as a file name.
// Brechen changes a finished invoice in place; nothing is calculated again afterwards, so a
// changed amount stays at odds with the totals built on it.
struct TFall {
  const char *Name;
  std::function<void(TeiInvoice &)> Brechen;
};

// Each case breaks one rule; some rules drag others along (a wrong total breaks the sums built
// on it), which both sides must then name alike.
const std::vector<TFall> &Faelle()
{
  // Built once on first use and handed out by reference, as the writing loop and the comparing
  // loop both walk it. The first entry changes nothing and shows that both sides accept the
  // undamaged invoice.
  static const std::vector<TFall> f = {
      {"clean", [](TeiInvoice &) {}},
      {"no-number", [](TeiInvoice &I) { I.Id.clear(); }},
      {"no-issue-date", [](TeiInvoice &I) { I.IssueDate = 0; }},
      {"no-type", [](TeiInvoice &I) { I.TypeCode.clear(); }},
      {"no-seller-name", [](TeiInvoice &I) { I.Seller.Name.clear(); }},
      {"no-buyer-name", [](TeiInvoice &I) { I.Buyer.Name.clear(); }},
      {"no-seller-country", [](TeiInvoice &I) { I.Seller.Address.CountryCode.clear(); }},
      {"no-buyer-country", [](TeiInvoice &I) { I.Buyer.Address.CountryCode.clear(); }},
      {"no-line-id", [](TeiInvoice &I) { I.Lines()[1]->Id.clear(); }},
      {"no-unit", [](TeiInvoice &I) { I.Lines()[0]->UnitCode.clear(); }},
      {"no-item-name", [](TeiInvoice &I) { I.Lines()[2]->ItemName.clear(); }},
      {"negative-net-price", [](TeiInvoice &I) { I.Lines()[2]->NetPrice = D("-24.90"); }},
      {"negative-gross-price", [](TeiInvoice &I) { I.Lines()[1]->GrossPrice = D("-68.00"); }},
      {"allowance-without-reason", [](TeiInvoice &I) { I.Lines()[0]->AllowanceCharges[0]->Reason.clear(); I.Lines()[0]->AllowanceCharges[0]->ReasonCode.clear(); }},
      {"seller-vat-id-without-country", [](TeiInvoice &I) { I.Seller.VatId = QStringLiteral("123456788"); }},
      {"line-total-off", [](TeiInvoice &I) { I.LineTotal = I.LineTotal + D("1.00"); }},
      {"tax-basis-off", [](TeiInvoice &I) { I.TaxExclusiveAmount = I.TaxExclusiveAmount + D("0.01"); }},
      {"tax-total-off", [](TeiInvoice &I) { I.TaxTotal = I.TaxTotal + D("0.10"); }},
      {"grand-total-off", [](TeiInvoice &I) { I.TaxInclusiveAmount = I.TaxInclusiveAmount - D("0.01"); }},
      {"payable-off", [](TeiInvoice &I) { I.PayableAmount = I.PayableAmount + D("5.00"); }},
      {"vat-amount-off", [](TeiInvoice &I) {
         // The extra 2.00 is carried through the tax total, the gross total and the amount due, so
         // these still agree with each other. What no longer fits is the entry's tax amount
         // against its own base and rate.
         I.VatBreakdown[0]->TaxAmount = I.VatBreakdown[0]->TaxAmount + D("2.00");
         I.TaxTotal = I.TaxTotal + D("2.00");
         I.TaxInclusiveAmount = I.TaxInclusiveAmount + D("2.00");
         I.PayableAmount = I.PayableAmount + D("2.00");
       }},
      {"vat-basis-off", [](TeiInvoice &I) { I.VatBreakdown[1]->TaxableAmount = I.VatBreakdown[1]->TaxableAmount + D("0.50"); }},
      {"no-seller-tax-ids", [](TeiInvoice &I) { I.Seller.VatId.clear(); I.Seller.TaxRegistrationId.clear(); }},
      {"only-tax-number", [](TeiInvoice &I) { I.Seller.VatId.clear(); }},
      {"transfer-without-account", [](TeiInvoice &I) { I.Payment.CreditTransfers.clear(); }},
      {"no-due-date-no-terms", [](TeiInvoice &I) { I.DueDate = 0; I.PaymentTermsText.clear(); }},
      {"no-payment-means", [](TeiInvoice &I) { I.Payment = TeiPayment(); }},
      {"no-seller-contact", [](TeiInvoice &I) { I.Seller.Contact = TeiContact(); }},
      {"contact-without-name", [](TeiInvoice &I) { I.Seller.Contact.Name.clear(); }},
      {"contact-without-phone", [](TeiInvoice &I) { I.Seller.Contact.Phone.clear(); }},
      {"contact-without-mail", [](TeiInvoice &I) { I.Seller.Contact.Email.clear(); }},
      {"no-seller-city", [](TeiInvoice &I) { I.Seller.Address.City.clear(); }},
      {"no-seller-postcode", [](TeiInvoice &I) { I.Seller.Address.PostCode.clear(); }},
      {"no-buyer-city", [](TeiInvoice &I) { I.Buyer.Address.City.clear(); }},
      {"no-buyer-postcode", [](TeiInvoice &I) { I.Buyer.Address.PostCode.clear(); }},
      {"no-buyer-reference", [](TeiInvoice &I) { I.BuyerReference.clear(); }},
      {"bad-discount-line", [](TeiInvoice &I) { I.PaymentTermsText += QStringLiteral("\n#SKONTO#TAGE=10#PROZENT=2#\n"); }},
      {"good-discount-line", [](TeiInvoice &I) { I.PaymentTermsText += QStringLiteral("\n#SKONTO#TAGE=10#PROZENT=2.00#\n"); }},
      {"debit-without-creditor-id", [](TeiInvoice &I) {
         // Replacing the whole payment drops the transfer account and the remittance text too.
         // Mandate and debited account are then filled in, so the creditor id is the one direct
         // debit detail left out.
         I.Payment = TeiPayment();
         I.Payment.MeansCode = QStringLiteral("59");
         I.Payment.MandateId = QStringLiteral("MR-10003");
         I.Payment.DebitedAccount = QStringLiteral("DE02120300000000202051");
       }},
      {"debit-without-account", [](TeiInvoice &I) {
         // Counterpart of the case above: the creditor id is given and the debited account is left
         // out.
         I.Payment = TeiPayment();
         I.Payment.MeansCode = QStringLiteral("59");
         I.Payment.MandateId = QStringLiteral("MR-10003");
         I.Payment.CreditorId = QStringLiteral("DE98ZZZ09999999999");
       }},
      {"standard-rate-zero", [](TeiInvoice &I) { I.Lines()[2]->VatRate = D("0"); }},
      {"no-vat-category", [](TeiInvoice &I) { I.Lines()[1]->VatCategory.clear(); }},
  };
  return f;
}

// The fatal rule ids of one SVRL report.
QSet<QString> FatalIds(const QString &APfad)
{
  QFile f(APfad);
  QSet<QString> r;
  if (!f.open(QIODevice::ReadOnly))
    return {QStringLiteral("<kein Bericht>")};
  const QString s = QString::fromUtf8(f.readAll());
  // The report is searched as text, not parsed, so this depends on the svrl prefix and on
  // attributes in double quotes. The id and flag are looked up separately within each tag, so
  // their order does not matter.
  static const QRegularExpression tag(QStringLiteral("<svrl:failed-assert\\b[^>]*>"));
  static const QRegularExpression id(QStringLiteral("\\bid=\"([^\"]+)\""));
  static const QRegularExpression flag(QStringLiteral("\\bflag=\"([^\"]+)\""));
  for (auto it = tag.globalMatch(s); it.hasNext();) {
    const QString t = it.next().captured(0);
    // Warnings are passed over. The result is a set, so a rule that fails on several lines counts
    // once, as it does on the side of the check.
    if (flag.match(t).captured(1) == QLatin1String("fatal"))
      r.insert(id.match(t).captured(1));
  }
  return r;
}

// QSet has no fixed order, so the ids are sorted to give equal sets the same text: BR-CO-15 and
// BR-CO-10 become "BR-CO-10 BR-CO-15" whichever was inserted first. In a failure the two lists can
// then be read side by side.
QString Liste(const QSet<QString> &AIds)
{
  QStringList l(AIds.begin(), AIds.end());
  l.sort();
  return l.join(QLatin1Char(' '));
}

} // namespace

TEST(EInvoiceRules, CleanInvoiceHasNoFindingsAndIbanCheckDigits)
{
  const auto inv = Clean();
  // Any finding fails here, including those that are not fatal; the comparison with Saxon further
  // down looks at fatal ones only.
  for (const TeiRuleFinding &f : CheckInvoiceRules(*inv, true))
    ADD_FAILURE() << f.RuleId.toStdString() << " " << f.Text.toStdString();
  // The first number is valid and has spaces, which must not matter. The second has check digits
  // 03 in place of 02, which moves the remainder modulo 97 from the required 1 to 2. The third
  // lacks its last digit and has 21 characters, where a German IBAN has 22.
  EXPECT_TRUE(IbanChecksumValid(QStringLiteral("DE02 1203 0000 0000 2020 51")));
  EXPECT_FALSE(IbanChecksumValid(QStringLiteral("DE03120300000000202051")));
  EXPECT_FALSE(IbanChecksumValid(QStringLiteral("DE0212030000000020205")));
}

// Each rule set runs once over the folder of all cases, in the program's one Saxon JVM.
TEST(EInvoiceRules, AgreesWithSaxonOnBrokenInvoices)
{
  // A missing peer fails the test instead of skipping it, so a run without Saxon cannot pass for
  // agreement.
  if (const QString fehlt = kivSaxon::Missing(); !fehlt.isEmpty())
    GTEST_FAIL() << fehlt.toStdString();
  // A lower bound, so new cases need no change here, while a table that has lost several entries
  // is noticed.
  ASSERT_GE(Faelle().size(), 41u);
  QTemporaryDir dir;
  // The first two folders take the written invoices, the other four the reports, one for each pair
  // of syntax and rule set. The temporary directory removes them all when the test ends.
  for (const char *sub : {"cii", "ubl", "cii-en", "cii-xr", "ubl-en", "ubl-xr"})
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QLatin1String(sub))));
  std::map<std::string, QSet<QString>> erwartet; // "case/syntax" -> fatal ids of the check
  for (const TFall &fall : Faelle()) {
    auto inv = Clean();
    fall.Brechen(*inv);
    for (const auto syntax : {TeiRuleSyntax::rsCii, TeiRuleSyntax::rsUbl}) {
      QSet<QString> ids;
      for (const TeiRuleFinding &f : CheckInvoiceRules(*inv, true, syntax))
        if (f.Fatal)
          ids.insert(f.RuleId);
      // The suffix must match the syntax names used in the comparing loop, because looking up an
      // unknown key in the map would quietly create an empty set.
      erwartet[std::string(fall.Name) + (syntax == TeiRuleSyntax::rsCii ? "/cii" : "/ubl")] = ids;
    }
    QStringList hinweise;
    for (const auto &[sub, xml] : {std::pair{"cii", WriteCii(*inv, TeiCiiScope::csEN16931, &hinweise)->SaveToBytes(true)},
                                   std::pair{"ubl", WriteUbl(*inv, &hinweise)->SaveToBytes(true)}}) {
      // The file is closed at the end of each pass, so its content is on disk before Saxon reads
      // the folder.
      QFile f(dir.filePath(QStringLiteral("%1/%2.xml").arg(QLatin1String(sub), QLatin1String(fall.Name))));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(xml);
    }
  }
  const QString ref = ReferenceDir();
  // The report folders are named syntax plus "-en" or "-xr", and the comparing loop puts the same
  // names together again. Each syntax goes through two rule sets.
  const struct {
    const char *Ein, *Aus, *Xsl;
  } laeufe[] = {{"cii", "cii-en", "/en16931-cii/EN16931-CII-validation.xslt"},
                {"cii", "cii-xr", "/xrechnung/XRechnung-CII-validation.xsl"},
                {"ubl", "ubl-en", "/ubl/xslt/EN16931-UBL-validation.xslt"},
                {"ubl", "ubl-xr", "/xrechnung/XRechnung-UBL-validation.xsl"}};
  std::vector<kivSaxon::TRun> runs;
  for (const auto &l : laeufe)
    runs.push_back({ref + QLatin1String(l.Xsl), dir.filePath(QLatin1String(l.Ein)), dir.filePath(QLatin1String(l.Aus))});
  const std::vector<kivSaxon::TResult> ergebnisse = kivSaxon::Run(runs);
  // Results come in the order of the runs, so one index serves all three lists. A run that failed
  // ends the test here, before its reports are compared.
  for (size_t i = 0; i < runs.size(); ++i)
    ASSERT_TRUE(ergebnisse[i].Ok()) << laeufe[i].Xsl << "\n" << ergebnisse[i].Messages.toStdString();
  for (const TFall &fall : Faelle()) {
    for (const char *syntax : {"cii", "ubl"}) {
      // The check is asked for EN 16931 and XRechnung findings together, so the ids of both
      // reports are united before they are compared with it.
      QSet<QString> saxonIds = FatalIds(dir.filePath(QStringLiteral("%1-en/%2.xml").arg(QLatin1String(syntax), QLatin1String(fall.Name))));
      saxonIds.unite(FatalIds(dir.filePath(QStringLiteral("%1-xr/%2.xml").arg(QLatin1String(syntax), QLatin1String(fall.Name)))));
      // The syntax-binding rules (CII-SR-*, UBL-SR-*) check the XML's form, not the invoice; the
      // business rules (BR-*) are compared.
      for (auto it = saxonIds.begin(); it != saxonIds.end();)
        it = it->startsWith(QLatin1String("BR-")) ? std::next(it) : saxonIds.erase(it);
      const QSet<QString> &eigene = erwartet[std::string(fall.Name) + "/" + syntax];
      EXPECT_EQ(Liste(eigene).toStdString(), Liste(saxonIds).toStdString()) << fall.Name << " (" << syntax << ")";
      // The verdict: valid exactly when neither side names a fatal rule.
      EXPECT_EQ(eigene.isEmpty(), saxonIds.isEmpty()) << fall.Name << " (" << syntax << ")";
    }
  }
}

// The unit table: names of documents map to codes the rule sets accept (their UN/ECE Rec. 20 list,
// the one containing H87), "one" stays C62, and an unknown unit is left to the caller.
TEST(EInvoiceUnits, TableCodesAreInTheRuleSetsList)
{
  QFile f(ReferenceDir() + QStringLiteral("/en16931-cii/EN16931-CII-validation.xslt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString xsl = QString::fromUtf8(f.readAll());
  // The captured text keeps the blank at each end of the list, so the first and last code are also
  // enclosed by blanks. A search for " KGM " then finds whole codes and never a part of a longer
  // one.
  static const QRegularExpression liste(QStringLiteral("contains\\('( [^']* )'"));
  QString rec20;
  for (auto it = liste.globalMatch(xsl); it.hasNext();) {
    const QString l = it.next().captured(1);
    // The stylesheet holds other lists in the same form; the one that contains both of these codes
    // is taken as the unit list.
    if (l.contains(QLatin1String(" H87 ")) && l.contains(QLatin1String(" C62 ")))
      rec20 = l;
  }
  ASSERT_FALSE(rec20.isEmpty());
  const QStringList codes = UnitCodesOfTable();
  // Without a minimum, an empty table would pass the loop below without a single comparison.
  ASSERT_GE(codes.size(), 20);
  for (const QString &c : codes)
    EXPECT_TRUE(rec20.contains(QLatin1Char(' ') + c + QLatin1Char(' '))) << c.toStdString();
  // Besides plain names, this covers a name with blanks around it, an empty name, which gives C62,
  // and a code that is already valid and comes back unchanged.
  for (const auto &[name, code] : {std::pair{"Stk", "H87"}, std::pair{"Pck", "XPK"}, std::pair{"kg", "KGM"}, std::pair{" m ", "MTR"},
                                   std::pair{"Std", "HUR"}, std::pair{"Pausch", "LS"}, std::pair{"", "C62"}, std::pair{"H87", "H87"}})
    EXPECT_EQ(UnitCodeForName(QString::fromUtf8(name)), QLatin1String(code)) << name;
  EXPECT_TRUE(UnitCodeForName(QStringLiteral("Fass")).isEmpty());
}
