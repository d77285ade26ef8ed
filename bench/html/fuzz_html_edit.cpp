// libFuzzer entry for the editing commands. The input is a document (UTF-8, up to the first 0
// byte) and a command script (the bytes after it): each command takes an opcode byte and draws
// its node ids and offsets from the document's current nodes. Checked after every command: every
// node is found by its id and ids are unique; a refused command (and every query) leaves ToHtml
// and Revision unchanged (except the failures that keep earlier work: a paragraph break over a
// selection and a multi-line insertion); ToHtml parses again to the same tree; a second
// EnsureEditorCaretAnchors adds nothing. The image, link and list commands joined the script
// (opcodes 31 to 46).
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.Parser.h"

#include <QHash>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace kivHtml;

namespace {

// Hands out the command script byte by byte. Reading past the end yields 0 instead of failing, so
// a command whose bytes run out midway still completes with zero arguments. The step loop asks
// Empty only between commands.
struct TFuzzEditReader {
  const uint8_t *Data;
  size_t Size;
  size_t Pos = 0;
  bool Empty() const { return Pos >= Size; }
  uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
};

// Elements with attributes, texts joined and empty ones left out: what a parser would build.
QString FuzzEditDump(const THtmlNode *ARoot)
{
  QString out;
  struct TFrame {
    const THtmlNode *Node;
    int Next;
  };
  // An explicit stack replaces recursion, so deeply nested input costs heap rather than call
  // stack.
  std::vector<TFrame> stack{{ARoot, 0}};
  bool lastWasText = false;
  while (!stack.empty()) {
    TFrame &f = stack.back();
    // When a frame has no children left, its element is closed with ")". The reset of lastWasText
    // makes a text after that element start with its own "|".
    if (f.Next >= f.Node->Children.Count()) {
      out += u')';
      lastWasText = false;
      stack.pop_back();
      continue;
    }
    // Next moves on before any push, so the parent resumes at the following child. The reference f
    // must not be used after push_back, which may reallocate the stack.
    const THtmlNode *c = f.Node->Children[f.Next++];
    if (c->Kind == THtmlNodeKind::hnText || c->Kind == THtmlNodeKind::hnRawText) {
      // Skipping without touching lastWasText lets texts on both sides of an empty one still join:
      // "a", "", "b" dumps as "|ab".
      if (c->Text.isEmpty())
        continue;
      if (!lastWasText)
        out += u'|';
      out += c->Text;
      lastWasText = true;
      continue;
    }
    lastWasText = false;
    // Kinds other than text and element are dumped by their Text alone, so two such nodes of
    // different kinds with equal Text look the same here.
    if (c->Kind != THtmlNodeKind::hnElement) {
      out += QStringLiteral("<!") + c->Text + u'>';
      continue;
    }
    out += u'<' + c->TagName;
    for (const auto &a : c->Attributes)
      out += u' ' + a.Name + u'=' + a.Value;
    out += u'(';
    stack.push_back({c, 0});
  }
  return out;
}

// Aborts unless each visited node has a nonzero id, shares it with no node seen earlier, and is
// the very node FindNodeById returns for it. A stale index entry that points to another node
// therefore fails too.
void FuzzEditCheckIds(THtmlDomDocument &ADoc)
{
  QHash<uint64_t, THtmlNode *> seen;
  std::vector<THtmlNode *> all;
  ForEachNodePreorder(ADoc.Root(), [&all](THtmlNode *n) {
    all.push_back(n);
    return true;
  });
  for (THtmlNode *n : all) {
    if (n->NodeId == 0 || seen.contains(n->NodeId) || ADoc.FindNodeById(n->NodeId) != n) {
      if (std::getenv("KIV_FUZZ_EDIT_TRACE"))
        std::fprintf(stderr, "id check: node %llu kind %d tag %s text %s zero %d dup %d found %p\n",
                     (unsigned long long)n->NodeId, int(n->Kind), qPrintable(n->TagName), qPrintable(n->Text),
                     n->NodeId == 0, seen.contains(n->NodeId), (void *)ADoc.FindNodeById(n->NodeId));
      std::abort();
    }
    seen.insert(n->NodeId, n);
  }
}

} // namespace

// With KIV_FUZZ_EDIT_TRACE set, each step and the failed check are printed to stderr.
void FuzzEditFail(const char *ACheck, int AOpcode, const QString &ABefore, const QString &AAfter)
{
  if (std::getenv("KIV_FUZZ_EDIT_TRACE"))
    std::fprintf(stderr, "%s after opcode %d\nbefore: %s\nafter:  %s\n", ACheck, AOpcode, qPrintable(ABefore),
                 qPrintable(AAfter));
  std::abort();
}

// Splits the input, brings the document to a stable form, then runs up to 24 commands on one
// document. Each step draws its arguments, takes a snapshot, runs the command and checks the
// result against that snapshot, so later commands work on whatever earlier ones left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  // The first 0 byte separates document and script: "<p>a</p>", 0, then script gives docSize 8 and
  // a script starting at index 9. Without a 0 byte the script is empty and no command runs.
  const void *sep = std::memchr(AData, 0, ASize);
  const size_t docSize = sep ? size_t(static_cast<const uint8_t *>(sep) - AData) : ASize;
  QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(docSize));
  // The commands start from a canonical document: a text that the parser and a full rebuild by
  // the serializer give back unchanged. Only then do kept source tokens agree with the tree, so
  // that re-serializing part of it cannot change the meaning of the rest (malformed source such
  // as a "<" at the end of the input, or misnested tags the parser moved). Inputs without such
  // a form are the parser's and serializer's concern (kiv_fuzz_html) and are skipped here.
  auto rebuilt = [](const QString &AHtml) {
    auto d = THtmlDomDocument::Parse(AHtml);
    // An unmodified document returns its source text as it was, so each node is flagged to make
    // ToHtml write from the tree. Without this, any input would look canonical after one pass.
    ForEachNodePreorder(d->Root(), [](THtmlNode *n) {
      n->SyntaxModified = true;
      return true;
    });
    d->MarkModified();
    return d->ToHtml();
  };
  bool canonical = false;
  // One pass may produce text that the next still changes, so up to four are tried until output
  // equals input. If the first pass turns h0 into h1 and the second returns h1, the loop stops
  // with html at h1.
  for (int k = 0; k < 4 && !canonical; ++k) {
    const QString next = rebuilt(html);
    canonical = next == html;
    html = next;
  }
  if (!canonical)
    return 0;
  auto doc = THtmlDomDocument::Parse(html);
  TFuzzEditReader r{AData + docSize + (sep ? 1 : 0), ASize - docSize - (sep ? 1 : 0)};

  // A step reads 6 to 8 bytes, plus one more for opcode 28. The cap of 24 bounds the time a long
  // script can take.
  for (int step = 0; step < 24 && !r.Empty(); ++step) {
    // The list is collected anew in each step, since the previous command may have removed nodes
    // and left old pointers dangling.
    std::vector<THtmlNode *> nodes;
    ForEachNodePreorder(doc->Root(), [&nodes](THtmlNode *n) {
      nodes.push_back(n);
      return true;
    });
    // Draws an id from two bytes taken as a big-endian number: 1 and 44 give 300, which picks
    // index 6 among 7 nodes. A first byte of 255 uses up no second byte.
    auto node = [&]() -> uint64_t {
      const uint8_t b = r.Byte();
      if (b == 255)
        return 0xFFFFFFFFull;  // an id no node has
      return nodes[(size_t(b) * 256 + r.Byte()) % nodes.size()]->NodeId;
    };
    // Yields 0 to len + 1, or -1 for byte 255, so offsets just outside the node are tried as well.
    // In a text of 3 characters the byte is taken modulo 5, and 4 is already past the end. An id
    // without a node counts as length 1.
    auto offset = [&](uint64_t AId) {
      const THtmlNode *n = doc->FindNodeById(AId);
      const int len = !n ? 1 : n->Kind == THtmlNodeKind::hnText ? int(n->Text.size())
                             : IsEditorAtomicNode(n)            ? 1
                                                                : n->Children.Count();
      const uint8_t b = r.Byte();
      return b == 255 ? -1 : int(b) % (len + 2);
    };
    // Text and revision are taken before the command runs; the refusal check below compares
    // against both.
    const QString before = doc->ToHtml();
    const uint64_t revision = doc->Revision();
    THtmlNode *caret = nullptr, *end = nullptr;
    int co = 0, eo = 0;
    bool changed = false, any = false, all = false;
    bool query = false;
    bool result = false;
    // Each draw is its own statement because the order of bytes must be fixed. As arguments of one
    // call they would be evaluated in an unspecified order, and a saved input could replay
    // differently.
    const uint64_t a = node();
    const int ao = offset(a);
    const uint64_t b = node();
    const int bo = offset(b);
    const uint8_t p = r.Byte();
    // The modulus must be one more than the highest case label. Opcode 30 has no label and falls
    // to default; once the script has run out, the byte 0 selects opcode 0, a query.
    const int opcode = r.Byte() % 47;
    bool keepsEarlierWork = false;
    switch (opcode) {
    case 0:
      query = true;
      doc->QueryInlineFormatById(a, ao, b, bo, THtmlEditorInlineFormat(p % 4), any, all);
      break;
    case 1:
      result = doc->ApplyInlineFormatById(a, ao, b, bo, THtmlEditorInlineFormat(p % 4), p & 4, p & 8, caret, co, end,
                                          eo);
      break;
    case 2: {
      THtmlEditorCharacterStyle s;
      // The low four bits say which formats are defined and the high four which are enabled, so a
      // format can be enabled without being defined: p = 0x35 gives 5 and 3, where bit 2 is
      // enabled only.
      s.DefinedFormats = p & 15;
      s.EnabledFormats = p >> 4;
      s.FontSizeDefined = p & 16;
      s.FontSizeCss = "12pt";
      s.FontColorDefined = p & 32;
      s.FontColorCss = "#112233";
      result = doc->ApplyCharacterStyleById(a, ao, b, bo, s, caret, co, end, eo);
      break;
    }
    case 3: result = doc->ApplyParagraphAlignmentById(a, ao, b, bo, THtmlEditorParagraphAlignment(p % 4)); break;
    case 4: result = doc->ApplyParagraphSpacingById(a, ao, b, bo, float(p) / 40.0f, float(p % 7), float(p % 5)); break;
    case 5: result = doc->AdjustParagraphLineHeightById(a, ao, b, bo, (float(p) - 128.0f) / 100.0f); break;
    case 6: result = doc->AdjustParagraphIndentById(a, ao, b, bo, int(p) - 128); break;
    case 7: result = doc->ApplyParagraphStyleById(a, ao, b, bo, THtmlEditorParagraphStyle(p % 10)); break;
    // Odd p replaces the range with nothing, which is a deletion; even p inserts text containing a
    // no-break space.
    case 8: result = doc->ReplaceEditorRangeById(a, ao, b, bo, (p & 1) ? QString() : QStringLiteral("x\u00a0y"), caret, co); break;
    case 9: result = doc->ReplaceObjectRangeById(a, ao, bo, (p & 1) ? QString() : QStringLiteral("z"), caret, co); break;
    case 10: result = doc->InsertTableRowById(a, p & 1, caret, co); break;
    case 11: result = doc->DeleteTableRowById(a, caret, co); break;
    case 12: result = doc->InsertTableColumnById(a, p & 1, caret, co); break;
    case 13: result = doc->DeleteTableColumnById(a, caret, co); break;
    case 14: result = doc->MergeTableCellsById(a, b, caret, co); break;
    case 15: result = doc->SplitTableCellById(a, caret, co); break;
    case 16: result = doc->SetTableColumnWidthById(a, int32_t(p) * 20); break;
    case 17:
      result = doc->InsertTabById(a, ao, float(p) / 2.0f, THtmlEditorTabAlignment(p % 4),
                                  THtmlEditorTabLeader((p >> 2) % 5), caret, co);
      break;
    case 18: result = doc->HandleStructuralTabById(a, ao, p & 1, caret, co, changed); break;
    case 19:
      // The single "|" is deliberate: "||" would stop at the first true answer and leave the
      // remaining queries unrun.
      query = true;
      (void)(doc->CanInsertTableRowById(a, p & 1) | doc->CanDeleteTableRowById(a) |
             doc->CanInsertTableColumnById(a, p & 1) | doc->CanDeleteTableColumnById(a) |
             doc->CanMergeTableCellsById(a, b) | doc->CanSplitTableCellById(a) | doc->CanSetTableColumnWidthById(a));
      break;
    case 20:
      result = doc->ApplyParagraphLayoutById(a, ao, b, bo, 1.5f, 2, 3, float(p) - 100.0f, 4, -5);
      break;
    case 21: {
      query = true;
      THtmlEditorParagraphStyle s;
      doc->QueryParagraphStyleById(a, ao, b, bo, s);
      break;
    }
    case 22: result = doc->EnsureEditableTextNode(doc->FindNodeById(a)) != nullptr; break;
    case 23: result = doc->InsertDefaultTabById(a, ao, caret, co); break;
    case 24:
      // Only a real range has a deletion that may survive a refused break. With both ends equal, a
      // refusal must leave the document untouched.
      keepsEarlierWork = a != b || ao != bo;
      result = doc->InsertParagraphBreakById(a, ao, b, bo, caret, co);
      break;
    case 25: result = doc->InsertLineBreakById(a, ao, b, bo, caret, co); break;
    case 26:
    case 27: result = doc->DeleteAtById(a, ao, opcode == 26, caret, co); break;
    case 28: {
      // Lines joined by every kind of line break, in a character style drawn from the script.
      static const char16_t *const breaks[] = {u"\n", u"\r", u"\r\n", u"\u2028", u"\u2029"};
      // Bit i of p decides whether line i has a word, so empty lines occur. For p = 7 there are
      // two breaks: "w0", U+2028, "w1 ", U+2029, "w2".
      QString text;
      const int lines = p % 5;
      for (int i = 0; i <= lines; ++i) {
        if (i > 0)
          text += QString::fromUtf16(breaks[(p + i) % 5]);
        if ((p >> i) & 1)
          text += QStringLiteral("w") + QString::number(i) + (i % 2 ? QStringLiteral(" ") : QString());
      }
      THtmlEditorCharacterStyle s;
      const uint8_t q = r.Byte();
      s.DefinedFormats = q & 15;
      s.EnabledFormats = q >> 4;
      s.FontColorDefined = q & 64;
      s.FontColorCss = "#336699";
      // Here lines counts the breaks. With none the text is a single line, and a refusal must then
      // change nothing.
      keepsEarlierWork = lines > 0;
      result = doc->ReplaceEditorRangeWithPlainTextById(a, ao, b, bo, text, s, caret, co);
      break;
    }
    case 29: {
      // Mostly small tables, but p divisible by 4 uses p itself as the column count and p % 4 == 1
      // uses p / 3 rows. So p = 0 asks for 0 columns, p = 1 for 0 rows, and p = 252 for 252
      // columns by 3 rows.
      const int columns = p % 4 == 0 ? int(p) : p % 6 + 1, rows = p % 4 == 1 ? int(p) / 3 : p % 5 + 1;
      if (p & 128)
        result = doc->InsertTableById(a, ao, columns, rows, caret, co);
      else
        query = true, (void)doc->CanInsertTableById(a, ao, columns, rows);
      break;
    }
    case 31: {
      query = true;
      QString src, alt;
      int w = 0, h = 0;
      bool we = false, he = false;
      THtmlEditorObjectLayout l;
      (void)(doc->QueryImageById(a, src, alt, w, h, we, he) | doc->QueryImageObjectLayoutById(a, l) |
             doc->CanInsertImageById(a, ao));
      break;
    }
    case 32:
      // Bit 1 switches the size on, and the factor 200 makes it lopsided: p = 255 asks for 51000
      // by 256.
      result = doc->SetImagePropertiesById(a, (p & 1) ? QString() : QStringLiteral("alt \"x\""), (p & 2) ? p * 200 : 0,
                                           (p & 2) ? p + 1 : 0, p & 2);
      break;
    case 33: {
      THtmlEditorObjectLayout l;
      l.ObjectId = (p & 1) ? QStringLiteral("{0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3}") : QStringLiteral("x");
      l.Anchor = THtmlEditorObjectAnchor(p % 4);
      l.Wrap = THtmlEditorTextWrap((p >> 2) % 5);
      // The layout mixes ordinary and extreme values: OffsetX runs from -38400 to 38100,
      // DistanceLeft can be negative, and DistanceBottom is NaN once p reaches 128. If the command
      // refuses them, the document must stay as it was.
      l.OffsetX = (float(p) - 128.0f) * 300.0f;
      l.OffsetY = float(p) / 7.0f;
      l.DistanceLeft = float(p % 9) - 3.0f;
      l.DistanceTop = 0.0004f * float(p);
      l.DistanceRight = float(p);
      l.DistanceBottom = (p & 128) ? std::numeric_limits<float>::quiet_NaN() : 1.5f;
      l.ZOrder = (int32_t(p) - 128) * 1000;
      result = doc->SetImageObjectLayoutById(a, l);
      break;
    }
    // The low four bits give a horizontal move of -8 to 7 and the high four a vertical one of 0 to
    // 3.75 in quarters; p = 8 is a move by zero.
    case 34: result = doc->OffsetImageById(a, float(p % 16) - 8.0f, float(p >> 4) * 0.25f); break;
    case 35:
      result = doc->InsertImageById(a, ao, (p & 1) ? QStringLiteral(" a.png ") : QStringLiteral("javascript:x"),
                                    QStringLiteral("alt"), p % 3 == 0 ? 40000 : p, p % 50, caret, co);
      break;
    case 36: {
      query = true;
      QString href, title;
      bool explicitTitle = false;
      (void)(doc->QueryLinkById(a, ao, b, bo, href, title, explicitTitle) | doc->CanSetLinkById(a, ao, b, bo));
      break;
    }
    case 37: {
      // The targets vary in scheme, surrounding blanks, emptiness, relative form and a space in
      // the host, so both accepted and refused links can be reached.
      static const char16_t *const targets[] = {u"https://example.org/x", u" mailto:a@b ", u"javascript:alert(1)",
                                                u"", u"rel/path?q=1#f", u"http://a b"};
      result = doc->SetLinkById(a, ao, b, bo, QString::fromUtf16(targets[p % 6]), QStringLiteral("T"), p & 8, caret,
                                co, end, eo);
      break;
    }
    case 38: result = doc->RemoveLinkById(a, ao, b, bo, caret, co, end, eo); break;
    case 39: {
      query = true;
      THtmlEditorListKind k;
      THtmlEditorListStyle s;
      int32_t start = 0;
      bool ex = false, rev = false;
      (void)(doc->QueryListKindById(a, ao, b, bo, k) | doc->QueryListStyleById(a, ao, b, bo, s) |
             doc->QueryOrderedListStartById(a, ao, b, bo, start, ex, rev));
      break;
    }
    // Several labels on one command give it a larger share of the opcodes, here three of 47.
    case 40:
    case 41:
    case 42: result = doc->ToggleListById(a, ao, b, bo, THtmlEditorListKind(p % 5)); break;
    case 43:
    case 44: result = doc->SetListStyleById(a, ao, b, bo, THtmlEditorListStyle(p % 13)); break;
    // Start values run from -1152000 to 1143000, with 0 at p = 128.
    case 45: result = doc->SetOrderedListStartById(a, ao, b, bo, (int32_t(p) - 128) * 9000); break;
    case 46: {
      // Inline content, several blocks, a list item outside a list followed by a table, markup
      // with script-bearing attributes, and a lone blank each take a different shape at the
      // insertion point.
      static const char *const fragments[] = {"<b>x</b>", "<p>p1</p><p>p2</p>", "<li>i</li><table><tr><td>c</td></tr></table>",
                                              "<img src=x onerror=y><a href=javascript:z>a</a>", " "};
      // Set for each fragment, so a refusal here is not compared with the snapshot; the caret, id
      // and parse checks still apply.
      keepsEarlierWork = true;
      result = doc->ReplaceEditorRangeWithHtmlFragmentById(a, ao, b, bo, QString::fromLatin1(fragments[p % 5]), caret,
                                                           co);
      break;
    }
    default:
      // A first pass that adds nothing counts as a refusal, so the check below also proves that it
      // left text and revision alone.
      result = doc->EnsureEditorCaretAnchors() > 0;
      if (doc->EnsureEditorCaretAnchors() != 0)
        FuzzEditFail("a second anchor pass added anchors", opcode, before, doc->ToHtml());
      break;
    }
    const QString after = doc->ToHtml();
    // Revision is compared along with the text, so a refused command that changes something and
    // restores it is still caught if the counter moved.
    if ((query || (!result && !keepsEarlierWork)) && (after != before || doc->Revision() != revision))
      FuzzEditFail("refusal changed the document", opcode, before, after);
    // The caret may stay null, but one that is set must point into the current tree, not at a node
    // the command detached.
    if (caret && !doc->ContainsNode(caret))
      FuzzEditFail("caret outside the document", opcode, before, after);
    if (std::getenv("KIV_FUZZ_EDIT_TRACE"))
      std::fprintf(stderr, "step %d opcode %d result %d\n%s\n", step, opcode, int(result), qPrintable(after));
    FuzzEditCheckIds(*doc);
    // KIV_FUZZ_EDIT_NO_REPARSE turns the re-parse check off, to look past a known parser
    // divergence (it then finds only crashes, id faults and refusals that changed something).
    if (std::getenv("KIV_FUZZ_EDIT_NO_REPARSE"))
      continue;
    // Dumps are compared instead of nodes because ids and the splitting of texts may differ
    // between an edited tree and a freshly parsed one. This check comes last, so that the switch
    // above skips nothing else.
    auto again = BuildHtmlNodeTree(after, true);
    if (FuzzEditDump(again.get()) != FuzzEditDump(doc->Root()))
      FuzzEditFail(qPrintable("parsed again differently: " + FuzzEditDump(again.get()) + "\nours:   " +
                              FuzzEditDump(doc->Root())),
                   opcode, before, after);
  }
  return 0;
}
