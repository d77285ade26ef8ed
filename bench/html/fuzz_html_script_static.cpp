// libFuzzer target of the static compilation of mail-script helpers. The input is UTF-8 text in
// up to four lines: a helper body, a parameter text, an argument tail and the elements of a local
// collection (separated by "|"; a first element "O" makes it an object). The body goes through
// CompileHelperBodyExpression, parameters and tail through FlattenDestructuredParameters, the body
// and the elements through ExpandLocalCollectionReferences and the compiled expression through
// ProbeScriptExpression. Guarantees checked: no crash and no stack overflow (the sanitizers),
// every produced text within the cap (65,536 characters, or the input's own length for an
// expansion of a longer text), outputs left as the inputs when flattening fails, and the
// evaluator's nesting counter back at zero. libFuzzer's -timeout=1 holds every input under one
// second.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

#include "html/script/kivHtml.ScriptEval.h"
#include "html/script/kivHtml.ScriptExpansion.h"
#include "html/script/kivHtml.ScriptHelperCompile.h"

using namespace kivHtml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize > 100000)
    return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  const QStringList lines = text.split(u'\n');
  const QString body = lines.value(0);
  const QString parameters = lines.value(1);
  const QString tail = lines.value(2);
  QStringList elements = lines.size() > 3 ? lines[3].split(u'|') : QStringList();
  if (!elements.isEmpty() && elements.first() == u"O") {
    elements.first() = KScriptObjectRestMarker;
    if (elements.size() % 2 == 0)
      elements.removeLast();
  }

  QString expression;
  if (CompileHelperBodyExpression(body, QStringLiteral("e"), expression)) {
    if (expression.isEmpty() || expression.size() > KScriptFoldedTextMaxLength ||
        expression.contains(KScriptUnsupportedLocalMarker))
      std::abort();
    (void)ProbeScriptExpression(expression, QStringLiteral("e"));
  } else if (!expression.isEmpty()) {
    std::abort();
  }

  QString newParameters, newTail;
  if (!FlattenDestructuredParameters(parameters, tail, newParameters, newTail) &&
      (newParameters != parameters || newTail != tail))
    std::abort();

  QString expanded;
  if (ExpandLocalCollectionReferences(body, QStringLiteral("items"), elements, true, expanded) &&
      expanded.size() > std::max<qsizetype>(KScriptFoldedTextMaxLength, body.size()))
    std::abort();
  if (TScriptNestingGuard::CurrentDepth() != 0)
    std::abort();
  return 0;
}
