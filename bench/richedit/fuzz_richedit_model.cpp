// libFuzzer entry for the rich-text document model. The input is an HTML text (UTF-8, up to the
// first 0 byte) and a command script (the bytes after it): every choice of the script (command,
// text, node, offset) takes the next byte, and ranges are picked from the model's current text
// and atomic nodes. Checked after every command: EditingHtml is the DOM's serialisation, a fresh
// parse of it serialises to the same text and gives the same node ids (except between a break's
// fragment and its rebase), Html is the loaded text while not modified; a refused command leaves
// EditingHtml, Modified and both stacks as they were and the revision not smaller.
#include "richedit/richedit_script.h"  // tests/richedit

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kivRichEditScript;

namespace {

QString IdDump(THtmlNode *ARoot)
{
  QString out;
  kivHtml::ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    out += QString::number(int(n->Kind)) + n->TagName + u'#' +
           (n->Kind == THtmlNodeKind::hnDocument ? QString() : QString::number(n->NodeId)) + u' ';
    return true;
  });
  return out;
}

[[noreturn]] void Fail(const char *AWhat, const QString &ACommand)
{
  std::fprintf(stderr, "richedit fuzz: %s after %s\n", AWhat, qPrintable(ACommand));
  std::abort();
}

void CheckInvariant(TKivHtmlDocumentModel &M, bool ACheckIds, const QString &ACommand)
{
  if (!M.HasDocument())
    return;
  const QString editing = M.EditingHtml();
  if (editing != M.Document()->ToHtml())
    Fail("EditingHtml differs from ToHtml", ACommand);
  auto fresh = kivHtml::ParseHtmlDocument(editing);
  if (!fresh || fresh->ToHtml() != editing)
    Fail("a fresh parse serialises differently", ACommand);
  if (ACheckIds && IdDump(fresh->Root()) != IdDump(M.Document()->Root()))
    Fail("node ids differ from a fresh parse", ACommand);
  if (!M.Modified() && M.Html() != M.OriginalHtml())
    Fail("Html differs from the loaded text while not modified", ACommand);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(AData, 0, ASize));
  const size_t htmlLength = zero ? size_t(zero - AData) : ASize;
  if (htmlLength > 64 * 1024)
    return 0;
  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(htmlLength));
  const uint8_t *script = zero ? zero + 1 : AData + ASize;
  const size_t scriptLength = size_t(AData + ASize - script);
  size_t pos = 0;
  const TChoose choose = [&](uint32_t AMax) -> uint32_t {
    if (AMax <= 1)
      return 0;
    uint32_t v = pos < scriptLength ? script[pos] : 0;
    ++pos;
    if (AMax > 256 && pos < scriptLength)
      v = v * 256 + script[pos++];
    return v % AMax;
  };

  TKivHtmlDocumentModel m;
  uint64_t now = 0;
  m.SetTickSource([&now] { return now; });
  m.LoadHtml(html);
  CheckInvariant(m, true, QStringLiteral("load"));
  TScriptRunner runner(m, choose);
  for (int step = 0; step < 64 && pos < scriptLength; ++step) {
    now += 700;
    const QString beforeHtml = m.EditingHtml();
    const uint64_t beforeRevision = m.Revision();
    const bool beforeModified = m.Modified();
    const qsizetype undo = m.UndoStack().size(), redo = m.RedoStack().size();
    const bool ok = runner.Step();
    if (!ok && (m.EditingHtml() != beforeHtml || m.Modified() != beforeModified || m.UndoStack().size() != undo ||
                m.RedoStack().size() != redo || m.Revision() < beforeRevision))
      Fail("a refused command changed the model", runner.LastCommand);
    if (m.UndoStack().size() > TKivHtmlDocumentModel::KMaxUndoEntries)
      Fail("more than 128 undo steps", runner.LastCommand);
    CheckInvariant(m, !runner.PendingRebase, runner.LastCommand);
  }
  return 0;
}
