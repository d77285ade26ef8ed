// libFuzzer entry: arbitrary text as an expression (parsed, evaluated against a context that
// knows every name), as a field text and as a display format. Expression errors are expected
// results; a crash, a sanitizer report or another exception type is a finding.
#include "report/model/kivReport.Core.Expressions.h"

#include <cstddef>
#include <cstdint>

using namespace kivReport;

namespace {
class TAnyContext : public TkrExpressionContext {
public:
  bool ResolveName(const QString &AName, TkrValue &AValue) override
  {
    switch (AName.size() % 6) {
    case 0: AValue = TkrValue::FromInt(INT64_MIN + AName.size()); break;
    case 1: AValue = TkrValue::FromFloat(1e300 * AName.size()); break;
    case 2: AValue = TkrValue::FromDate(45000.5); break;
    case 3: AValue = TkrValue::FromString(AName); break;
    case 4: AValue = TkrValue::FromDecimal(TCurrency::FromRaw(INT64_MAX - AName.size())); break;
    default: AValue = TkrValue::Null(); break;
    }
    return true;
  }
  bool Aggregate(TkrAggregate, const TkrExprNode *AArg, TkrValue &AValue) override
  {
    AValue = AArg ? AArg->Evaluate(this) : TkrValue::FromInt(3);
    return true;
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
  TAnyContext context;
  try {
    const TkrExpression e(text);
    QStringList names;
    e.CollectNames(names);
    (void)e.HasAggregate();
    (void)e.Evaluate(&context).AsText();
  } catch (const EkrExpressionError &) {
  }
  QStringList warnings;
  (void)KrExpandText(text, &context, QString(), &warnings);
  for (const TkrValue &v : {TkrValue::FromFloat(-1234.5678), TkrValue::FromInt(42), TkrValue::FromDate(45000.75)}) {
    try {
      (void)KrFormatValue(v, text);
    } catch (const Exception &) {
    }
  }
  return 0;
}
