// libFuzzer: a workflow definition read from any text, checked and written: never a crash, the
// written text is pure ASCII and reads back to the same text.
#include "workflow/model/uERPWorkflowDef.h"

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t AGroesse)
{
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(AGroesse));
  TERPWorkflowDefinition d;
  d.AusJson(text);
  const QStringList m = d.Pruefen();
  for (const TERPWorkflowKnoten &k : d.Knoten) {
    d.Eigenschaft(k.Id, QStringLiteral("frist_tage"));
    d.Naechster(k.Id, QStringLiteral("ja"));
  }
  d.Startknoten();
  const QString j = d.NachJson();
  for (const QChar c : j)
    if (c.unicode() > 127)
      abort();
  TERPWorkflowDefinition z;
  z.AusJson(j);
  if (z.NachJson() != j || z.Pruefen() != m)
    abort();
  return 0;
}
