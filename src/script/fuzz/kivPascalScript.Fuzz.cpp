// libFuzzer entry: arbitrary text through the lexer, the parser and the
// compiler. Script errors are expected results; anything else (a crash, a sanitizer report,
// another exception type) is a finding.
#include "script/kivPascalScript.Parser.h"
#include "script/kivPascalScript.Compiler.h"
#include "script/kivPascalScript.Host.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  using namespace kivPascalScript;
  const QString source = QString::fromUtf8(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
  try {
    TkpsLexer lexer(source);
    while (lexer.Next().Kind != TkpsTokenKind::ttEOF) {
    }
  } catch (const EkpsCompileError &) {
  }
  // The same text as a script value through every conversion.
  const TkpsValue text = TkpsValue::FromString(source);
  const auto swallow = [](auto AConversion) {
    try {
      AConversion();
    } catch (const EkpsRuntimeError &) {
    }
  };
  swallow([&] { text.AsBool(); });
  swallow([&] { TkpsValue::FromInt(text.AsInt()).AsCurr(); });
  swallow([&] { TkpsValue::FromFloat(text.AsFloat()).AsInt(); });
  swallow([&] { TkpsValue::FromCurr(text.AsCurr()).AsString(); });
  swallow([&] { TkpsValue::FromFloat(text.AsFloat()).AsCurr(); });
  swallow([&] { KpsCompareValues(text, TkpsValue::FromFloat(1.5)); });
  try {
    TkpsParser parser(source);
    std::unique_ptr<TkpsProgram> program = parser.Parse();
    TkpsHostRegistry host;
    TkpsHostRegistry standard;
    TkpsCompiler compiler(program.get(), &host, &standard);
    compiler.Compile();
  } catch (const EkpsError &) {
  }
  return 0;
}
