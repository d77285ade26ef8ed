#pragma once
// Invoice models for the writer tests: JSON fixtures that mirror the CII example invoices (keys are
// the model's field names) and one model that fills every field.
#include "einvoice/kivEInvoice.Model.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace kivEInvoiceTest {

QString ReferenceDir();                 // schemas, rules and examples
QString FixtureDir();                   // tests/einvoice/fixtures
QStringList ExampleNames();             // base names of the eight examples
std::unique_ptr<kivEInvoice::TeiInvoice> LoadModel(const QString &AJsonFile);
// Every field of the model filled; totals come from Calculate.
std::unique_ptr<kivEInvoice::TeiInvoice> FullModel();
// A model the size of the examples with ALines lines (benchmarks and tests).
std::unique_ptr<kivEInvoice::TeiInvoice> SizedModel(int ALines);

} // namespace kivEInvoiceTest
