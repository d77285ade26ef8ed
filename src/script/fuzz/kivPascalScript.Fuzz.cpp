// libFuzzer entry: arbitrary text through the lexer, the parser and, where built, the
// compiler. Script errors are expected results; anything else (a crash, a sanitizer report,
// another exception type) is a finding.
#include "script/kivPascalScript.Parser.h"
#if __has_include("script/kivPascalScript.Compiler.h")
#include "script/kivPascalScript.Compiler.h"
#include "script/kivPascalScript.Host.h"
#define KIV_FUZZ_COMPILER 1
#endif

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
#ifdef KIV_FUZZ_COMPILER
    TkpsHostRegistry host;
    TkpsHostRegistry standard;
    TkpsCompiler compiler(program.get(), &host, &standard);
    compiler.Compile();
#endif
  } catch (const EkpsError &) {
  }
  return 0;
}
