#pragma once
// The business rules of EN 16931 (and, for XRechnung, the German CIUS) checked on the invoice
// model as the CII and UBL writers write it: every mandatory business term the writers can leave
// out, and the calculation rules. The ids are those of the published rule sets, so that a finding
// here names the same rule the official validation names.
#include "einvoice/kivEInvoice.Model.h"

#include <QString>

#include <vector>

namespace kivEInvoice {

struct TeiRuleFinding {
  QString RuleId; // "BR-03", "BR-CO-10", "BR-DE-15"
  QString Text;   // German, for the user
  bool Fatal = true;
};

// The syntax the invoice is written in: a few rules can only break in one of them (UBL writes
// C62 for a missing unit; CII leaves out an account element without an account id).
enum class TeiRuleSyntax { rsCii, rsUbl };

// AXRechnung adds the German rules (BR-DE-*). Warnings of the rule sets come back with Fatal
// false; BR-CO-25, which the published artefacts do not test, is a warning as well.
std::vector<TeiRuleFinding> CheckInvoiceRules(const TeiInvoice &AInvoice, bool AXRechnung,
                                              TeiRuleSyntax ASyntax = TeiRuleSyntax::rsCii);
// True when the text is an IBAN whose check digits hold (ISO 13616, modulo 97).
bool IbanChecksumValid(const QString &AIban);

} // namespace kivEInvoice
