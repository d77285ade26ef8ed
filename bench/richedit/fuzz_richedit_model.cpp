// libFuzzer entry for the rich-text document model. The input is an HTML text (UTF-8, up to the
// first 0 byte) and a command script (the bytes after it): every choice of the script (command,
// text, node, offset) takes the next byte, and ranges are picked from the model's current text
// and atomic nodes (tests/richedit/richedit_script.h, shared with the tests, which replay every
// find kept in tests/richedit/fuzz-finds). Checked after every command: EditingHtml is the DOM's
// serialisation, a fresh parse of it serialises to the same text and gives the same node ids
// (except between a break's fragment and its rebase), Html is the loaded text while not modified;
// a refused command leaves EditingHtml, Modified and both stacks as they were and the revision not
// smaller; the undo stack never holds more than 128 steps.
#include "richedit/richedit_script.h"  // tests/richedit

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const QString finding = kivRichEditScript::RunScriptInput(AData, ASize);
  if (!finding.isEmpty()) {
    std::fprintf(stderr, "richedit fuzz: %s\n", qPrintable(finding));
    std::abort();
  }
  return 0;
}
