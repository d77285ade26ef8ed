/*
 * Turns a stream of choices into HTML documents and editing scripts, and checks the document model
 * after each edit. Every random decision goes through a TChoose, so the same answers reproduce the
 * same document and the same commands. RunScriptInput loads the HTML part of its input, then
 * alternates one runner step with a comparison of the model's state before and after. The runner
 * keeps the caret between steps, and a break that returns a fragment makes the next step a rebase;
 * until then node ids are not compared with a fresh parse.
 */
#pragma once
// Generated documents and random command scripts for the document model: used by the property
// test and by the fuzz target (bench/richedit), each with its own source of choices.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "richedit/kivRichEditor.HtmlDocument.h"

namespace kivRichEditScript {

using kivHtml::THtmlNode;
using kivHtml::THtmlNodeKind;
using kivHtml::THtmlTextSourceRange;
using kivRichEditor::TKivHtmlDocumentModel;

// A choice in [0, AMax); AMax > 0.
using TChoose = std::function<uint32_t(uint32_t AMax)>;

// Paragraphs with inline markup and entities, lists, tables, images, headings, quotes and deep
// chains of wrappers; with AWrapped, inside html and body.
inline QString GenerateDocument(const TChoose &C, bool AWrapped)
{
  // The entries are HTML source, not plain text: entities are left for the parser to decode, and
  // the entry of two blanks puts a run of whitespace between words.
  static const char *const words[] = {"Hallo", "Welt", "a", "&amp;", "&lt;x&gt;", "Gr&uuml;&szlig;e", "&nbsp;",
                                      "Rechnung", "  ", "42", "&#128512;", "z"};
  auto text = [&] {
    QString t;
    const int n = 1 + int(C(4));
    for (int i = 0; i < n; ++i) {
      if (i)
        t += u' ';
      t += QString::fromUtf8(words[C(std::size(words))]);
    }
    return t;
  };
  auto inlineRun = [&] {
    QString t;
    const int n = 1 + int(C(4));
    for (int i = 0; i < n; ++i) {
      // Choices 6 and 7 both reach the default, so plain text takes two of the eight values and
      // each kind of markup one.
      switch (C(8)) {
      case 0: t += "<b>" + text() + "</b>"; break;
      case 1: t += "<i>" + text() + "</i>"; break;
      case 2: t += "<a href=\"https://example.org/\">" + text() + "</a>"; break;
      case 3: t += "<img src=\"bild.png\" width=\"16\" height=\"16\">"; break;
      case 4: t += "<br>"; break;
      case 5: t += "<span style=\"color:#c00\">" + text() + "</span>"; break;
      default: t += text(); break;
      }
    }
    return t;
  };
  QString body;
  const int blocks = 1 + int(C(7));
  for (int b = 0; b < blocks; ++b) {
    // Values 6, 7 and 8 all give an ordinary paragraph.
    switch (C(9)) {
    case 0: {
      const QString tag = C(2) ? "ul" : "ol";
      body += "<" + tag + ">";
      for (int i = 0, n = 1 + int(C(3)); i < n; ++i)
        body += "<li>" + inlineRun() + "</li>";
      body += "</" + tag + ">";
      break;
    }
    case 1: {
      body += "<table>";
      // The column count is fixed before the row loop, so all rows of a table have the same number
      // of cells.
      const int rows = 1 + int(C(3)), cols = 1 + int(C(3));
      for (int r = 0; r < rows; ++r) {
        body += "<tr>";
        for (int c = 0; c < cols; ++c)
          body += C(3) ? "<td>" + text() + "</td>" : "<td><p>" + inlineRun() + "</p></td>";
        body += "</tr>";
      }
      body += "</table>";
      break;
    }
    case 2: {
      // The inner choice is taken first: a 0 there allows a depth of up to 400, any other value at
      // most 12.
      const int depth = 1 + int(C(C(8) == 0 ? 400 : 12));
      for (int i = 0; i < depth; ++i)
        body += i % 2 ? "<span>" : "<div>";
      body += text();
      // Runs the indexes backwards with the same parity test, so the tags close in reverse order:
      // depth 3 opens div, span, div and closes index 2 as div, 1 as span, 0 as div.
      for (int i = depth - 1; i >= 0; --i)
        body += i % 2 ? "</span>" : "</div>";
      break;
    }
    case 3: {
      const QString level = QString::number(1 + C(3));
      const QString run = inlineRun();
      body += "<h" + level + ">" + run + "</h" + level + ">";
      break;
    }
    case 4: body += "<blockquote><p>" + inlineRun() + "</p></blockquote>"; break;
    case 5: body += "<p><img src=\"https://example.org/b.png\" alt=\"b\"></p>"; break;
    default: body += "<p>" + inlineRun() + "</p>"; break;
    }
    if (C(3) == 0)
      body += "\n";
  }
  return AWrapped ? "<html><head><title>t</title></head><body>" + body + "</body></html>" : body;
}

// Runs random commands against a model, with ranges picked from its current nodes. Every choice
// is taken in a statement of its own: the order in which a compiler evaluates function arguments
// is unspecified, and the same bytes must give the same script under gcc and clang.
class TScriptRunner {
public:
  // Keeps a reference to the model, which must outlive the runner.
  TScriptRunner(TKivHtmlDocumentModel &AModel, TChoose AChoose) : M(AModel), C(std::move(AChoose)) {}

  QString LastCommand;
  // A break handed out a layout fragment and the rebase has not run yet: the new nodes carry
  // the DOM's fresh ids.
  bool PendingRebase = false;

  // One command; its result.
  bool Step()
  {
    // Takes no choice, so a caller that counts used script bytes sees no progress here and needs a
    // step limit of its own.
    if (!M.HasDocument())
      return false;
    // The rebase comes before any new command and uses no choice. The flag is cleared first, so
    // the rebase is tried once, and RunScriptInput compares ids again after this step whatever its
    // result.
    if (PendingRebase) {
      PendingRebase = false;
      LastCommand = "rebase";
      THtmlTextSourceRange r;
      const bool ok = M.RebaseSelectionAfterIncrementalEdit(Caret, r);
      Caret = r;
      return ok;
    }
    THtmlTextSourceRange out;
    bool ok = false;
    // The thresholds are cumulative, so the width of each interval is the command's weight: typing
    // has 0 to 9, ten of thirty; undo has 17 and 18; redo only 19.
    const uint32_t pick = C(30);
    if (pick < 10) {
      static const char16_t *const typed[] = {u"a", u"b", u" ", u"<", u"&", u">", u"\u00a0", u"\U0001F600", u"\u00fc", u"x"};
      const QString t = QString::fromUtf16(typed[C(std::size(typed))]);
      // A start node id of 0 means that no caret is known yet. Otherwise three of four values go
      // on typing at the last result, so that runs of typing build up at one place. The choice
      // stands first in the condition and is therefore used up in either case.
      const THtmlTextSourceRange at = C(4) && Caret.StartNodeId ? Caret : PickCaret();
      LastCommand = "type " + t;
      ok = M.ReplaceTextInputRange(at, M.PrepareTextReplacement(at, t), {}, out);
    } else if (pick < 11) {
      LastCommand = "replace";
      const THtmlTextSourceRange r = PickRange();
      ok = M.ReplaceTextRange(r, C(3) ? "neu" : "eins\r\nzwei", out);
    } else if (pick < 13) {
      const bool paragraph = C(2);
      LastCommand = paragraph ? "enter" : "shift-enter";
      QString fragment;
      // Only a paragraph break may replace a selection, on one value in five; a line break gets a
      // caret.
      ok = paragraph ? M.InsertParagraphBreak(C(5) ? PickCaret() : PickRange(), out, fragment)
                     : M.InsertLineBreak(PickCaret(), out, fragment);
      PendingRebase = ok && !fragment.isEmpty();
    } else if (pick < 15) {
      LastCommand = "delete";
      const THtmlTextSourceRange at = C(2) && Caret.StartNodeId ? Caret : PickCaret();
      const bool backwards = C(2);
      ok = M.DeleteAt(at, backwards, out);
    } else if (pick < 16) {
      LastCommand = "tab";
      const THtmlTextSourceRange at = PickCaret();
      const bool backwards = C(4) == 0;
      // Gives positions from -20 to 279, so negative ones occur too. In RunScriptInput a bound of
      // 300 uses two bytes: 1 and 44 make 300, which wraps to 0 and gives -20.
      const float position = float(C(300)) - 20;
      ok = M.HandleTabAtPosition(at, backwards, position, out);
    } else if (pick < 17) {
      LastCommand = "format";
      const THtmlTextSourceRange r = PickRange();
      // The bound limits the cast to the values 0 to 3; a higher enumerator would not be tried
      // until the bound is raised. The other enum casts in this method work the same way.
      const auto format = kivHtml::THtmlEditorInlineFormat(C(4));
      const bool enabled = C(2);
      ok = M.SetInlineFormat(r, format, enabled, out);
    } else if (pick < 19) {
      LastCommand = "undo";
      ok = M.Undo(out);
    } else if (pick < 20) {
      LastCommand = "redo";
      ok = M.Redo(out);
    } else if (pick < 21) {
      LastCommand = "list";
      const THtmlTextSourceRange r = PickRange();
      ok = M.ToggleList(r, C(2) ? kivHtml::helkBullet : kivHtml::helkNumbered, out);
    } else if (pick < 22) {
      LastCommand = "image";
      switch (C(3)) {
      case 0: {
        const THtmlTextSourceRange r = PickRange();
        const int w = int(C(50));
        const int h = int(C(50));
        ok = M.InsertImage(r, "neu.png", "n", w, h, out);
        break;
      }
      case 1: {
        const THtmlTextSourceRange image = PickImage();
        const THtmlTextSourceRange target = PickCaret();
        ok = M.MoveImage(image, target, out);
        break;
      }
      default: {
        kivRichEditor::TKivEditorObjectLayout l = kivRichEditor::TKivEditorObjectLayout::CreateDefault(kivRichEditor::keokImage);
        l.Wrap = kivRichEditor::TKivEditorTextWrap(C(5));
        // Without an image in the document PickImage gives an ordinary range, so the command is
        // also tried on something that is not an image.
        ok = M.SetImageObjectLayout(PickImage(), l, out);
      }
      }
    } else if (pick < 23) {
      LastCommand = "link";
      const bool set = C(2);
      const THtmlTextSourceRange r = PickRange();
      // Taken for removal as well, where it has no effect, so both branches use the same number of
      // choices up to here.
      const bool title = C(2);
      ok = set ? M.SetLink(r, "https://example.org/x?a=1&b=2", "T", title, out) : M.RemoveLink(r, out);
    } else if (pick < 24) {
      LastCommand = "table";
      if (C(4)) {
        const THtmlTextSourceRange r = C(8) ? PickCaret() : PickRange();
        const auto command = kivRichEditor::TKivHtmlTableCommand(C(8));
        ok = M.ExecuteTableCommand(r, command, out);
      } else {
        const THtmlTextSourceRange r = PickCaret();
        const int columns = 1 + int(C(3));
        const int rows = 1 + int(C(3));
        ok = M.InsertTable(r, columns, rows, out);
      }
    } else if (pick < 25) {
      LastCommand = "paragraph";
      if (C(2)) {
        const THtmlTextSourceRange r = PickRange();
        ok = M.SetParagraphStyle(r, kivHtml::THtmlEditorParagraphStyle(C(10)), out);
      } else {
        const THtmlTextSourceRange r = PickRange();
        ok = M.SetParagraphAlignment(r, kivHtml::THtmlEditorParagraphAlignment(C(4)), out);
      }
    } else if (pick < 26) {
      LastCommand = "fragment";
      const THtmlTextSourceRange r = PickRange();
      ok = M.ReplaceHtmlFragment(r, C(2) ? "<b>fett</b> &amp; mehr" : "<p>eins</p><p>zwei</p>", out);
    } else if (pick < 27) {
      LastCommand = "ranges";
      // A braced list is evaluated from left to right, so these two picks keep a fixed order
      // although they stand in one call. They are independent and may overlap. The call returns a
      // number, and anything above 0 counts as success.
      ok = M.ReplaceTextRanges({PickRange(), PickRange()}, "R", Caret, out) > 0;
    } else if (pick < 28) {
      LastCommand = "style";
      kivHtml::THtmlEditorCharacterStyle s;
      s.FontSizeDefined = true;
      s.FontSizeCss = "14px";
      ok = C(2) ? M.SetCharacterStyle(PickRange(), s, out) : M.ReplaceTextInputRange(PickCaret(), "s", s, out);
    } else {
      LastCommand = "indent";
      const THtmlTextSourceRange r = PickRange();
      ok = M.AdjustParagraphIndent(r, int(C(80)) - 40, out);
    }
    // A refused command leaves the caret where it was; whatever it wrote to out is dropped.
    if (ok)
      Caret = out;
    return ok;
  }

  THtmlTextSourceRange Caret;

private:
  // The pointers belong to the current tree and are gathered anew for each pick, since a command
  // may have replaced nodes in between.
  QList<THtmlNode *> Leaves() const
  {
    QList<THtmlNode *> result;
    kivHtml::ForEachNodePreorder(M.Document()->Root(), [&](THtmlNode *n) {
      if (n->Kind == THtmlNodeKind::hnText || kivHtml::IsEditorAtomicNode(n))
        result.append(n);
      return n->Kind == THtmlNodeKind::hnDocument || n->Kind == THtmlNodeKind::hnElement;
    });
    return result;
  }

  THtmlTextSourceRange PointIn(THtmlNode *N)
  {
    const int len = N->Kind == THtmlNodeKind::hnText ? int(N->Text.size()) : 1;
    // The end offset is included, hence the + 1: a text of length 3 gives 0 to 3, and an atomic
    // node 0 or 1, before or after it.
    const int off = int(C(uint32_t(len) + 1));
    return {N->NodeId, off, N->NodeId, off};
  }

  THtmlTextSourceRange PickCaret()
  {
    const QList<THtmlNode *> leaves = Leaves();
    // About one pick in forty is odd on purpose: a start id at or just above the root's and an end
    // id of 0. The model may refuse it, but must then stay unchanged.
    if (leaves.isEmpty() || C(40) == 0)
      return {M.Document()->Root()->NodeId + C(3), int(C(3)), 0, 0};  // unknown or odd ids
    return PointIn(leaves[C(uint32_t(leaves.size()))]);
  }

  THtmlTextSourceRange PickRange()
  {
    const QList<THtmlNode *> leaves = Leaves();
    if (leaves.isEmpty())
      return {};
    const uint32_t a = C(uint32_t(leaves.size()));
    // The end lies at most three leaves after the start and is held at the last one: with five
    // leaves and a = 3, a choice of 3 gives min(4, 6) = 4. The check for an empty list above keeps
    // the size - 1 from wrapping.
    const uint32_t b = std::min<uint32_t>(uint32_t(leaves.size()) - 1, a + C(4));
    const THtmlTextSourceRange s = PointIn(leaves[a]), e = PointIn(leaves[b]);
    // Different leaves are already in document order; only two points in the same leaf can be
    // reversed, so offsets 5 and 2 become 2 to 5.
    if (a == b && s.StartTextOffset > e.StartTextOffset)
      return {e.StartNodeId, e.StartTextOffset, s.StartNodeId, s.StartTextOffset};
    return {s.StartNodeId, s.StartTextOffset, e.StartNodeId, e.StartTextOffset};
  }

  THtmlTextSourceRange PickImage()
  {
    QList<THtmlNode *> images;
    for (THtmlNode *n : Leaves())
      if (n->TagName.compare(u"img", Qt::CaseInsensitive) == 0 || n->TagName.compare(u"picture", Qt::CaseInsensitive) == 0)
        images.append(n);
    if (images.isEmpty())
      return PickRange();
    const uint64_t id = images[C(uint32_t(images.size()))]->NodeId;
    // Offsets 0 to 1 span the whole image, matching the length of 1 that PointIn gives atomic
    // nodes.
    return {id, 0, id, 1};
  }

  TKivHtmlDocumentModel &M;
  TChoose C;
};

// The model's invariant: empty when it holds, else what failed.
inline QString IdDumpForCheck(THtmlNode *ARoot)
{
  QString out;
  kivHtml::ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    // One entry per node with kind, tag name and id. The document node's own id is left out, so
    // two trees that differ only there compare as equal.
    out += QString::number(int(n->Kind)) + n->TagName + u'#' +
           (n->Kind == THtmlNodeKind::hnDocument ? QString() : QString::number(n->NodeId)) + u' ';
    return true;
  });
  return out;
}

// Returns the first failure. The order matters: the text is first shown to match the live tree, so
// that a fresh parse of it can then stand as the reference for serialisation and ids.
inline QString CheckModelInvariant(TKivHtmlDocumentModel &M, bool ACheckIds)
{
  if (!M.HasDocument())
    return M.EditingHtml().isEmpty() ? QString() : QStringLiteral("editing HTML without a document");
  const QString editing = M.EditingHtml();
  if (editing != M.Document()->ToHtml())
    return QStringLiteral("EditingHtml differs from ToHtml");
  auto fresh = kivHtml::ParseHtmlDocument(editing);
  if (!fresh || fresh->ToHtml() != editing)
    return QStringLiteral("a fresh parse serialises differently");
  if (ACheckIds && IdDumpForCheck(fresh->Root()) != IdDumpForCheck(M.Document()->Root()))
    return QStringLiteral("node ids differ from a fresh parse");
  // Holds after an undo as well: once the model reports itself unmodified, Html must give back
  // exactly the text that was loaded, not its normalised form.
  if (!M.Modified() && M.Html() != M.OriginalHtml())
    return QStringLiteral("Html differs from the loaded text while not modified");
  return QString();
}

// One fuzz input: an HTML text (UTF-8, up to the first 0 byte) and a script (the bytes after it),
// each choice taking the next byte (two for choices above 256). Runs up to 64 commands and checks
// the invariant and the refusal rule after each; empty when everything held, else the finding.
inline QString RunScriptInput(const uint8_t *AData, size_t ASize)
{
  // The bytes of <p>a</p>, then 0, 3, 7 give 8 bytes of HTML and a script of two. Without a 0 byte
  // the script is empty and only the check after loading runs.
  const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(AData, 0, ASize));
  const size_t htmlLength = zero ? size_t(zero - AData) : ASize;
  if (htmlLength > 64 * 1024)
    return QString();
  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(htmlLength));
  const uint8_t *script = zero ? zero + 1 : AData + ASize;
  const size_t scriptLength = size_t(AData + ASize - script);
  size_t pos = 0;
  const TChoose choose = [&](uint32_t AMax) -> uint32_t {
    if (AMax <= 1)
      return 0;
    // Past the end the script reads as zeros, so a command begun with the last byte still
    // completes. Otherwise the value is reduced to the bound: byte 200 with a bound of 30 gives
    // 20, the list command.
    uint32_t v = pos < scriptLength ? script[pos] : 0;
    ++pos;
    if (AMax > 256 && pos < scriptLength)
      v = v * 256 + script[pos++];
    return v % AMax;
  };
  TKivHtmlDocumentModel m;
  uint64_t now = 0;
  // The model's clock is this variable, advanced only by the loop below, so the outcome does not
  // depend on how fast the machine runs.
  m.SetTickSource([&now] { return now; });
  m.LoadHtml(html);
  if (QString e = CheckModelInvariant(m, true); !e.isEmpty())
    return e + " after load";
  TScriptRunner runner(m, choose);
  // A rebase uses no script bytes, nor does a step without a document, so the count of 64 is what
  // surely ends the loop.
  for (int step = 0; step < 64 && pos < scriptLength; ++step) {
    now += 700;
    const QString beforeHtml = m.EditingHtml();
    const uint64_t beforeRevision = m.Revision();
    const bool beforeModified = m.Modified();
    const qsizetype undo = m.UndoStack().size(), redo = m.RedoStack().size();
    const bool ok = runner.Step();
    // The refusal rule: text, modified flag and both stack sizes must be as before. The revision
    // is treated more loosely: it may rise, but not fall.
    if (!ok && (m.EditingHtml() != beforeHtml || m.Modified() != beforeModified || m.UndoStack().size() != undo ||
                m.RedoStack().size() != redo || m.Revision() < beforeRevision))
      return "a refused command changed the model after " + runner.LastCommand;
    if (m.UndoStack().size() > TKivHtmlDocumentModel::KMaxUndoEntries)
      return "more than 128 undo steps after " + runner.LastCommand;
    // Ids are skipped only while a rebase is pending; the other parts of the invariant must hold
    // even then.
    if (QString e = CheckModelInvariant(m, !runner.PendingRebase); !e.isEmpty())
      return e + " after " + runner.LastCommand;
  }
  return QString();
}

} // namespace kivRichEditScript
