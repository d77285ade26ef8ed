#pragma once
// Units of measure of a document mapped to the UN/ECE Recommendation 20 codes an electronic
// invoice carries (BT-130, BT-150). The table is data (data/einvoice/unit_codes.json).
#include <QString>
#include <QStringList>

namespace kivEInvoice {

// The code for a unit as a document names it ("Stk", "kg", "Stunde"): matched without case and
// surrounding blanks; a name that is already a code of the table ("H87") stays as it is. Empty
// when the table does not know the unit, so that the caller decides (and says so).
QString UnitCodeForName(const QString &AUnit);
// Every code the table names, for tests against the rule sets' code list.
QStringList UnitCodesOfTable();

} // namespace kivEInvoice
