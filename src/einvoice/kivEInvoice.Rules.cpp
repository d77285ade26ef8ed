/*
 * Tests an invoice model against the e-invoice rules and returns the broken ones as findings with
 * rule id, German text and severity. CheckInvoiceRules puts a TChecker on the stack and runs its
 * rule groups in turn; they read the invoice through a const reference and append to the shared
 * Findings list by way of Fail. No group uses the result of another, so their order decides just
 * the order of the findings. Stated totals are compared with sums formed here and are not
 * corrected. IbanChecksumValid needs no checker and also serves callers outside.
 */
#include "einvoice/kivEInvoice.Rules.h"

#include <QRegularExpression>
#include <QSet>

namespace kivEInvoice {

namespace {

// Holds the state of one run. It keeps a reference to the invoice, not a copy, so the invoice has
// to outlive the checker. The syntax is reduced to the flag Ubl, which switches off some line
// tests, switches on BR-61 and widens the tolerance of BR-S-08.
class TChecker {
public:
  TChecker(const TeiInvoice &AInv, TeiRuleSyntax ASyntax) : I(AInv), Ubl(ASyntax == TeiRuleSyntax::rsUbl) {}
  std::vector<TeiRuleFinding> Findings;

  // Records a rule once per run: a second call with the same id is dropped together with its text.
  // With three unnamed lines the user therefore reads about the first of them, and the severity of
  // the first call stands too.
  void Fail(const char *ARule, const QString &AText, bool AFatal = true)
  {
    for (const TeiRuleFinding &f : Findings)
      if (f.RuleId == QLatin1String(ARule))
        return;
    Findings.push_back({QLatin1String(ARule), AText, AFatal});
  }
  // Shorthand for a fatal finding on a missing term. The arguments are evaluated before the call,
  // so the text is built even when nothing is missing; the condition must not be relied on to
  // protect an expression inside the text.
  void Mandatory(bool AMissing, const char *ARule, const QString &AText)
  {
    if (AMissing)
      Fail(ARule, AText);
  }

  // An absent amount counts as zero in the arithmetic. A missing total is thus not reported as
  // missing, but fails its calculation rule as soon as the other side is not zero.
  static TeiDecimal Amount(const TeiDecimal &A) { return A.OrZero(); }
  // A text of nothing but white space is treated like a missing one.
  static bool Blank(const QString &A) { return A.trimmed().isEmpty(); }

  void Core();
  void Lines();
  void Totals();
  void Vat();
  void Payment();
  void German();

  const TeiInvoice &I;
  const bool Ubl;
};

void TChecker::Core()
{
  Mandatory(Blank(I.Guideline), "BR-01", QStringLiteral("Die Spezifikationskennung (BT-24) fehlt."));
  Mandatory(Blank(I.Id), "BR-02", QStringLiteral("Die Rechnungsnummer (BT-1) fehlt."));
  Mandatory(I.IssueDate == 0, "BR-03", QStringLiteral("Das Rechnungsdatum (BT-2) fehlt oder ist ungültig."));
  Mandatory(Blank(I.TypeCode), "BR-04", QStringLiteral("Der Rechnungstyp (BT-3) fehlt."));
  Mandatory(Blank(I.CurrencyCode), "BR-05", QStringLiteral("Die Rechnungswährung (BT-5) fehlt."));
  Mandatory(Blank(I.Seller.Name), "BR-06", QStringLiteral("Der Name des Verkäufers (BT-27) fehlt."));
  Mandatory(Blank(I.Buyer.Name), "BR-07", QStringLiteral("Der Name des Käufers (BT-44) fehlt."));
  Mandatory(Blank(I.Seller.Address.CountryCode), "BR-09", QStringLiteral("Das Land des Verkäufers (BT-40) fehlt."));
  Mandatory(Blank(I.Buyer.Address.CountryCode), "BR-11", QStringLiteral("Das Land des Käufers (BT-55) fehlt."));
  Mandatory(I.Lines().IsEmpty(), "BR-16", QStringLiteral("Die Rechnung hat keine Rechnungsposition (BG-25)."));
  // A VAT identifier starts with the country's two letters.
  static const QRegularExpression vatPrefix(QStringLiteral("^[A-Z]{2}"));
  // An absent VAT id is no error here; the test looks at a given one. It is case-sensitive after
  // trimming, so "DE123" passes while "de123" and "123" fail. Seller and buyer share the rule id,
  // so when both are wrong the seller's text is the one kept.
  if (!Blank(I.Seller.VatId) && !vatPrefix.match(I.Seller.VatId.trimmed()).hasMatch())
    Fail("BR-CO-09", QStringLiteral("Die USt-IdNr. des Verkäufers (BT-31) beginnt nicht mit dem Ländercode."));
  if (!Blank(I.Buyer.VatId) && !vatPrefix.match(I.Buyer.VatId.trimmed()).hasMatch())
    Fail("BR-CO-09", QStringLiteral("Die USt-IdNr. des Käufers (BT-48) beginnt nicht mit dem Ländercode."));
  // The seller is identified by an identifier, a legal registration or a VAT id.
  if (I.Seller.Identifiers.empty() && I.Seller.LegalRegistration.IsEmpty() && Blank(I.Seller.VatId))
    Fail("BR-CO-26", QStringLiteral("Der Verkäufer hat weder Kennung (BT-29), Registernummer (BT-30) noch USt-IdNr. (BT-31)."));
}

void TChecker::Lines()
{
  int n = 0;
  for (const auto &L : I.Lines()) {
    ++n;
    // The label uses the line's own id and falls back to the one-based count, so that a line
    // without an id can still be found: the second line then reads "Position 2: ".
    const QString pos = QStringLiteral("Position %1: ").arg(Blank(L->Id) ? QString::number(n) : L->Id);
    Mandatory(Blank(L->Id), "BR-21", pos + QStringLiteral("die Positionsnummer (BT-126) fehlt."));
    Mandatory(!Ubl && Blank(L->UnitCode), "BR-23", pos + QStringLiteral("die Mengeneinheit (BT-130) fehlt."));
    Mandatory(Blank(L->ItemName), "BR-25", pos + QStringLiteral("die Artikelbezeichnung (BT-153) fehlt."));
    // An absent price passes this test, and so does a price of zero; a present value below zero
    // breaks the rule.
    if (L->NetPrice.HasValue() && L->NetPrice.Sign() < 0)
      Fail("BR-27", pos + QStringLiteral("der Nettopreis (BT-146) ist negativ."));
    if (!Ubl && L->GrossPrice.HasValue() && L->GrossPrice.Sign() < 0)
      Fail("BR-28", pos + QStringLiteral("der Bruttopreis (BT-148) ist negativ."));
    Mandatory(Blank(L->VatCategory), "BR-CO-04", pos + QStringLiteral("die Umsatzsteuerkategorie (BT-151) fehlt."));
    for (const auto &A : L->AllowanceCharges) {
      if (A->IsCharge)
        continue;
      Mandatory(!A->Amount.HasValue(), "BR-41", pos + QStringLiteral("der Betrag des Nachlasses (BT-136) fehlt."));
      // Either a reason text or a reason code is enough. The same condition is reported under two
      // ids, BR-42 and BR-CO-23, because both rules break together and Fail merges equal ids only.
      Mandatory(Blank(A->Reason) && Blank(A->ReasonCode), "BR-42", pos + QStringLiteral("der Grund des Nachlasses (BT-139/BT-140) fehlt."));
      Mandatory(Blank(A->Reason) && Blank(A->ReasonCode), "BR-CO-23", pos + QStringLiteral("ein Nachlass ohne Grund oder Grundcode."));
    }
    // The two rate tests treat an absent rate differently. Category S needs a rate that is present
    // and above zero, so absent, 0 and negative rates fail. Category Z fails just on a present
    // rate other than zero.
    const QString kat = L->VatCategory.trimmed();
    if (kat == QLatin1String("S") && !(L->VatRate.HasValue() && L->VatRate.Sign() > 0))
      Fail("BR-S-05", pos + QStringLiteral("der Steuersatz einer normal besteuerten Position muss größer als 0 sein."));
    if (kat == QLatin1String("Z") && L->VatRate.HasValue() && !L->VatRate.IsZero())
      Fail("BR-Z-05", pos + QStringLiteral("der Steuersatz einer nullbesteuerten Position muss 0 sein."));
  }
}

void TChecker::Totals()
{
  // The line amounts are added unrounded and the sum is rounded once, so rounding errors do not
  // pile up. Lines of 60.00 and 40.00 demand a stated total of 100.00; the stated value itself is
  // not rounded before the comparison.
  TeiDecimal summe = TeiDecimal::Zero();
  for (const auto &L : I.Lines())
    summe = summe + Amount(L->NetAmount);
  if (Amount(I.LineTotal) != summe.Round(2))
    Fail("BR-CO-10", QStringLiteral("Die Summe der Positionen (BT-106) ist %1, die Positionen ergeben %2.")
                         .arg(Amount(I.LineTotal).ToString(2), summe.Round(2).ToString(2)));
  // Builds on the stated line total, not on the sum formed above, so a wrong line total does not
  // by itself break this rule as well. Example: 100.00 - 10.00 + 5.00 must give 95.00.
  if (Amount(I.TaxExclusiveAmount) != (Amount(I.LineTotal) - Amount(I.AllowanceTotal) + Amount(I.ChargeTotal)).Round(2))
    Fail("BR-CO-13", QStringLiteral("Der Nettobetrag (BT-109) ist nicht Positionssumme minus Nachlässe plus Zuschläge."));
  TeiDecimal steuer = TeiDecimal::Zero();
  for (const auto &B : I.VatBreakdown)
    steuer = steuer + Amount(B->TaxAmount);
  // An absent tax total skips this test, yet counts as zero in the gross total below. A present
  // one must equal the rounded sum of the breakdown rows, which is zero when there are none.
  if (I.TaxTotal.HasValue() && I.TaxTotal != steuer.Round(2))
    Fail("BR-CO-14", QStringLiteral("Die Umsatzsteuer (BT-110) ist nicht die Summe der Steuerbeträge je Kategorie."));
  // With a net amount of 95.00 and a tax of 18.05 the gross amount has to be 113.05; there is no
  // tolerance.
  if (Amount(I.TaxInclusiveAmount) != (Amount(I.TaxExclusiveAmount) + Amount(I.TaxTotal)).Round(2))
    Fail("BR-CO-15", QStringLiteral("Der Bruttobetrag (BT-112) ist nicht Nettobetrag plus Umsatzsteuer."));
  // Continuing with a gross amount of 113.05, a prepayment of 13.05 and no rounding amount leave
  // 100.00 to pay. Unlike the totals above, the result is not rounded before it is compared.
  if (Amount(I.PayableAmount) != Amount(I.TaxInclusiveAmount) - Amount(I.PrepaidAmount) + Amount(I.RoundingAmount))
    Fail("BR-CO-16", QStringLiteral("Der Zahlbetrag (BT-115) ist nicht Bruttobetrag minus Vorauszahlung plus Rundung."));
}

void TChecker::Vat()
{
  // The flags are collected over the lines first, because the tax id rules concern the invoice as
  // a whole and depend on whether a category occurs at all.
  bool sZeilen = false, zZeilen = false;
  for (const auto &L : I.Lines()) {
    sZeilen = sZeilen || L->VatCategory.trimmed() == QLatin1String("S");
    zZeilen = zZeilen || L->VatCategory.trimmed() == QLatin1String("Z");
  }
  // One of the three ids is enough, and the tax representative's VAT id counts as well as the
  // seller's own.
  const bool steuerId = !Blank(I.Seller.VatId) || !Blank(I.Seller.TaxRegistrationId) || !Blank(I.TaxRepresentative.VatId);
  if (sZeilen && !steuerId)
    Fail("BR-S-02", QStringLiteral("Normal besteuerte Positionen verlangen USt-IdNr. oder Steuernummer des Verkäufers (BT-31/BT-32)."));
  if (zZeilen && !steuerId)
    Fail("BR-Z-02", QStringLiteral("Nullbesteuerte Positionen verlangen USt-IdNr. oder Steuernummer des Verkäufers (BT-31/BT-32)."));
  Mandatory(I.VatBreakdown.IsEmpty(), "BR-CO-18", QStringLiteral("Die Aufschlüsselung der Umsatzsteuer (BG-23) fehlt."));
  const TeiDecimal hundert = TeiDecimal::FromInt(100);
  for (const auto &B : I.VatBreakdown) {
    const TeiDecimal basis = Amount(B->TaxableAmount), satz = Amount(B->Rate), betrag = Amount(B->TaxAmount);
    // The expected tax, rounded to cents: 200.00 at 19 gives 38.00. Base and tax are both taken
    // without their sign, so the negative amounts of a correction compare like positive ones; a
    // sign that differs between the two goes unnoticed here.
    const TeiDecimal soll = (basis.Abs() * satz).Divide(hundert, 2);
    // The distance serves two tests with different limits. BR-CO-17 fails above 1, BR-S-09 from 1
    // upwards, so a distance of exactly 1.00 breaks only the latter. For a rate that rounds to 0
    // BR-CO-17 ignores the distance and wants a tax that itself rounds to 0.
    const TeiDecimal abw = (betrag.Abs() - soll).Abs();
    // The rules allow one currency unit of difference (rounding per line is allowed).
    if (satz.Round(0).IsZero() ? !betrag.Round(0).IsZero() : abw > TeiDecimal::FromInt(1))
      Fail("BR-CO-17", QStringLiteral("Der Steuerbetrag %1 (%2 %) ist nicht Bemessungsgrundlage mal Steuersatz.")
                           .arg(betrag.ToString(2), satz.ToString()));
    if (B->Category.trimmed() == QLatin1String("S")) {
      if (abw >= TeiDecimal::FromInt(1))
        Fail("BR-S-09", QStringLiteral("Der Steuerbetrag der Kategorie S (%1 %) ist nicht Bemessungsgrundlage mal Steuersatz.").arg(satz.ToString()));
      // Rebuilds the taxable base of this one rate from its S lines and the document's S
      // allowances and charges. Lines of 100.00 and 50.00 at 19 with an allowance of 10.00 at 19
      // give 140.00; a line at 7 belongs to another breakdown row.
      TeiDecimal summe = TeiDecimal::Zero();
      for (const auto &L : I.Lines())
        if (L->VatCategory.trimmed() == QLatin1String("S") && Amount(L->VatRate) == satz)
          summe = summe + Amount(L->NetAmount);
      for (const auto &A : I.AllowanceCharges)
        if (A->VatCategory.trimmed() == QLatin1String("S") && Amount(A->VatRate) == satz)
          summe = A->IsCharge ? summe + Amount(A->Amount) : summe - Amount(A->Amount);
      // CII compares to the cent, UBL allows less than one currency unit.
      if (Ubl ? (basis - summe).Abs() >= TeiDecimal::FromInt(1) : basis != summe.Round(2))
        Fail("BR-S-08", QStringLiteral("Die Bemessungsgrundlage %1 % (BT-116) ist nicht die Summe der Positionen dieses Satzes.").arg(satz.ToString()));
    }
  }
}

void TChecker::Payment()
{
  const QString code = I.Payment.MeansCode.trimmed();
  // One transfer with an account id satisfies the rule; further transfers without one do no harm.
  bool konto = false;
  for (const TeiCreditTransfer &t : I.Payment.CreditTransfers)
    konto = konto || !Blank(t.AccountId);
  // CII carries no account element without an account id, so only UBL can break this.
  if (Ubl && (code == QLatin1String("30") || code == QLatin1String("58")) && !konto)
    Fail("BR-61", QStringLiteral("Eine Überweisung (Zahlungsart %1) verlangt die IBAN des Zahlungsempfängers (BT-84).").arg(code));
  // An amount of zero or below needs no due date. When something is left to pay, either a date or
  // a terms text will do, and lacking both is a warning, not a fatal finding.
  if (Amount(I.PayableAmount).Sign() > 0 && I.DueDate == 0 && Blank(I.PaymentTermsText))
    Fail("BR-CO-25", QStringLiteral("Ein offener Zahlbetrag verlangt Fälligkeitsdatum (BT-9) oder Zahlungsbedingungen (BT-20)."), false);
}

void TChecker::German()
{
  const QString code = I.Payment.MeansCode.trimmed();
  Mandatory(code.isEmpty(), "BR-DE-1", QStringLiteral("Die Zahlungsanweisungen (BG-16) fehlen."));
  // An entirely empty contact is reported once as BR-DE-2. The rules for its name, phone and
  // e-mail apply when at least part of a contact is there, which spares the user three follow-up
  // findings.
  if (I.Seller.Contact.IsEmpty()) {
    Fail("BR-DE-2", QStringLiteral("Der Kontakt des Verkäufers (BG-6) fehlt."));
  } else {
    Mandatory(Blank(I.Seller.Contact.Name), "BR-DE-5", QStringLiteral("Der Ansprechpartner des Verkäufers (BT-41) fehlt."));
    Mandatory(Blank(I.Seller.Contact.Phone), "BR-DE-6", QStringLiteral("Die Telefonnummer des Verkäufers (BT-42) fehlt."));
    Mandatory(Blank(I.Seller.Contact.Email), "BR-DE-7", QStringLiteral("Die E-Mail-Adresse des Verkäufers (BT-43) fehlt."));
    // Asks for three digits with anything between them, so "0 30/1" passes and "12" fails. A blank
    // number is left to BR-DE-6.
    static const QRegularExpression telefon(QStringLiteral(".*([0-9].*){3,}.*"));
    if (!Blank(I.Seller.Contact.Phone) && !telefon.match(I.Seller.Contact.Phone).hasMatch())
      Fail("BR-DE-27", QStringLiteral("Die Telefonnummer des Verkäufers hat weniger als drei Ziffern."), false);
    static const QRegularExpression mail(QStringLiteral("^[^@\\s]+@([^@.\\s]+\\.)+[^@.\\s]+$"));
    if (!Blank(I.Seller.Contact.Email) && !mail.match(I.Seller.Contact.Email.trimmed()).hasMatch())
      Fail("BR-DE-28", QStringLiteral("Die E-Mail-Adresse des Verkäufers ist keine gültige Adresse."), false);
  }
  Mandatory(Blank(I.Seller.Address.City), "BR-DE-3", QStringLiteral("Der Ort des Verkäufers (BT-37) fehlt."));
  Mandatory(Blank(I.Seller.Address.PostCode), "BR-DE-4", QStringLiteral("Die Postleitzahl des Verkäufers (BT-38) fehlt."));
  Mandatory(Blank(I.Buyer.Address.City), "BR-DE-8", QStringLiteral("Der Ort des Käufers (BT-52) fehlt."));
  Mandatory(Blank(I.Buyer.Address.PostCode), "BR-DE-9", QStringLiteral("Die Postleitzahl des Käufers (BT-53) fehlt."));
  Mandatory(Blank(I.BuyerReference), "BR-DE-15", QStringLiteral("Die Käuferreferenz bzw. Leitweg-ID (BT-10) fehlt."));
  // Categories that oblige the seller to give a tax id. One line with a listed code is enough; a
  // code outside the set, such as "O", does not trigger the rule.
  static const QSet<QString> kategorien{QStringLiteral("S"), QStringLiteral("Z"), QStringLiteral("E"), QStringLiteral("AE"),
                                        QStringLiteral("K"), QStringLiteral("G"), QStringLiteral("L"), QStringLiteral("M")};
  bool steuerpflichtig = false;
  for (const auto &L : I.Lines())
    steuerpflichtig = steuerpflichtig || kategorien.contains(L->VatCategory.trimmed());
  if (steuerpflichtig && Blank(I.Seller.VatId) && Blank(I.Seller.TaxRegistrationId) && Blank(I.TaxRepresentative.VatId))
    Fail("BR-DE-16", QStringLiteral("USt-IdNr. oder Steuernummer des Verkäufers (BT-31/BT-32) fehlt."));
  static const QSet<QString> typen{QStringLiteral("326"), QStringLiteral("380"), QStringLiteral("384"), QStringLiteral("389"),
                                   QStringLiteral("381"), QStringLiteral("875"), QStringLiteral("876"), QStringLiteral("877")};
  // A blank type is already BR-04, so it is kept out of this warning.
  if (!Blank(I.TypeCode) && !typen.contains(I.TypeCode.trimmed()))
    Fail("BR-DE-17", QStringLiteral("Der Rechnungstyp %1 ist in XRechnung nicht vorgesehen.").arg(I.TypeCode), false);
  // Cash discount lines: "#SKONTO#TAGE=n#PROZENT=n.nn#", the text ending with a line break.
  static const QRegularExpression skonto(
      QStringLiteral("(^|\\r?\\n)#(SKONTO)#TAGE=([0-9]+#PROZENT=[0-9]+\\.[0-9]{2})(#BASISBETRAG=-?[0-9]+\\.[0-9]{2})?#$"));
  bool skontoFalsch = false, skontoZeile = false;
  // The terms are taken line by line, since free text may stand beside the discount lines. Lines
  // that do not begin with # after trimming are ignored, so plain terms never break the rule.
  for (const QString &z : I.PaymentTermsText.split(QRegularExpression(QStringLiteral("\\r?\\n")))) {
    if (!z.simplified().startsWith(QLatin1Char('#')))
      continue;
    skontoZeile = true;
    // "#SKONTO#TAGE=14#PROZENT=2.00#" matches, also with "#BASISBETRAG=100.00" before the last #.
    // "PROZENT=2" fails for want of two decimals. One bad line is enough to mark the whole text.
    skontoFalsch = skontoFalsch || !skonto.match(z.simplified()).hasMatch();
  }
  // The final line break is tested on the whole raw text, because splitting has removed the breaks
  // from the single lines. Well-formed discount lines without it still break the rule.
  if (skontoZeile && (skontoFalsch || !I.PaymentTermsText.endsWith(QLatin1Char('\n'))))
    Fail("BR-DE-18", QStringLiteral("Die Skonto-Angabe in den Zahlungsbedingungen hat nicht die Form #SKONTO#TAGE=n#PROZENT=n.nn#."));
  // Compares the beginning only, so an identifier that continues after this text is accepted. A
  // blank one is reported here in addition to BR-01.
  if (!I.Guideline.trimmed().startsWith(QLatin1String("urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0")))
    Fail("BR-DE-21", QStringLiteral("Die Spezifikationskennung (BT-24) ist nicht die von XRechnung 3.0."), false);
  bool konto = false;
  for (const TeiCreditTransfer &t : I.Payment.CreditTransfers) {
    konto = konto || !Blank(t.AccountId);
    // The check digits are tested for code 58 alone; under code 30 an account id of another form
    // is accepted. Of several bad accounts the first is named.
    if (code == QLatin1String("58") && !Blank(t.AccountId) && !IbanChecksumValid(t.AccountId))
      Fail("BR-DE-19", QStringLiteral("%1 ist keine gültige IBAN.").arg(t.AccountId), false);
  }
  // Applies in both syntaxes, so a UBL transfer without an account gets this finding as well as
  // BR-61.
  if ((code == QLatin1String("30") || code == QLatin1String("58")) && !konto)
    Fail("BR-DE-23-a", QStringLiteral("Eine Überweisung verlangt die Kontoverbindung des Zahlungsempfängers (BG-17)."));
  if (code == QLatin1String("59")) {
    Mandatory(Blank(I.Payment.CreditorId), "BR-DE-30", QStringLiteral("Eine Lastschrift verlangt die Gläubiger-ID (BT-90)."));
    Mandatory(Blank(I.Payment.DebitedAccount), "BR-DE-31", QStringLiteral("Eine Lastschrift verlangt die IBAN des Zahlers (BT-91)."));
    if (!Blank(I.Payment.DebitedAccount) && !IbanChecksumValid(I.Payment.DebitedAccount))
      Fail("BR-DE-20", QStringLiteral("%1 ist keine gültige IBAN.").arg(I.Payment.DebitedAccount), false);
  }
}

} // namespace

bool IbanChecksumValid(const QString &AIban)
{
  // Blanks and lower case are tolerated, so an IBAN printed in groups of four can be passed as it
  // is.
  const QString t = QString(AIban).remove(QLatin1Char(' ')).toUpper();
  if (t.size() < 15 || t.size() > 34)
    return false;
  // The check runs over the text with country code and check digits moved to the end.
  const QString umgestellt = t.mid(4) + t.left(4);
  // The remainder is carried from character to character, because the whole number would have far
  // more digits than an int holds. It stays below 97, so the largest step is 96 * 100 + 35 and
  // cannot overflow.
  int rest = 0;
  for (const QChar c : umgestellt) {
    // isDigit also accepts digits of other scripts; the limit of 128 keeps them out, and they end
    // in the branch that returns false.
    if (c.isDigit() && c.unicode() < 128)
      rest = (rest * 10 + c.digitValue()) % 97;
    else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
      rest = (rest * 100 + (c.unicode() - 'A' + 10)) % 97;
    else
      return false;
  }
  return rest == 1;
}

// Runs the general groups for any invoice and the German one on request. An empty result means
// that none of the rules tested here is broken; whether findings block the invoice is left to the
// caller, who can tell by Fatal.
std::vector<TeiRuleFinding> CheckInvoiceRules(const TeiInvoice &AInvoice, bool AXRechnung, TeiRuleSyntax ASyntax)
{
  TChecker c(AInvoice, ASyntax);
  c.Core();
  c.Lines();
  c.Totals();
  c.Vat();
  c.Payment();
  if (AXRechnung)
    c.German();
  return c.Findings;
}

} // namespace kivEInvoice
