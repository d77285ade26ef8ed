#pragma once
// The invoice model as JSON text, key by key as the fixtures name the fields; two models are
// equal when their dumps are. Decimals are written normalized (scale does not count), dates ISO.
#include "einvoice/kivEInvoice.Model.h"

#include <QString>

namespace kivEInvoiceTest {

// ATrimTexts drops blanks and line breaks at both ends of every text (the fixtures hold texts so).
QString DumpModel(const kivEInvoice::TeiInvoice &AInvoice, bool ATrimTexts = false);
// Line by line difference of two dumps, for failure messages; empty when equal.
QString DumpDiff(const QString &AExpected, const QString &AActual);

} // namespace kivEInvoiceTest
