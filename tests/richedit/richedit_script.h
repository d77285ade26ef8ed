#pragma once
// Generated documents and random command scripts for the document model: used by the property
// test and by the fuzz target (bench/richedit), each with its own source of choices.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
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
      const int depth = 1 + int(C(C(8) == 0 ? 400 : 12));
      for (int i = 0; i < depth; ++i)
        body += i % 2 ? "<span>" : "<div>";
      body += text();
      for (int i = depth - 1; i >= 0; --i)
        body += i % 2 ? "</span>" : "</div>";
      break;
    }
    case 3: body += "<h" + QString::number(1 + C(3)) + ">" + inlineRun() + "</h" + QString::number(1 + C(3)) + ">"; break;
    case 4: body += "<blockquote><p>" + inlineRun() + "</p></blockquote>"; break;
    case 5: body += "<p><img src=\"https://example.org/b.png\" alt=\"b\"></p>"; break;
    default: body += "<p>" + inlineRun() + "</p>"; break;
    }
    if (C(3) == 0)
      body += "\n";
  }
  // Headings above close with a possibly different level: keep the markup well formed.
  body.replace(QRegularExpression("<h([1-3])>(.*?)</h[1-3]>"), "<h\\1>\\2</h\\1>");
  return AWrapped ? "<html><head><title>t</title></head><body>" + body + "</body></html>" : body;
}

// Runs random commands against a model, with ranges picked from its current nodes.
class TScriptRunner {
public:
  TScriptRunner(TKivHtmlDocumentModel &AModel, TChoose AChoose) : M(AModel), C(std::move(AChoose)) {}

  QString LastCommand;
  // A break handed out a layout fragment and the rebase has not run yet: the new nodes carry
  // the DOM's fresh ids.
  bool PendingRebase = false;

  // One command; its result.
  bool Step()
  {
    if (!M.HasDocument())
      return false;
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
    const uint32_t pick = C(30);
    if (pick < 10) {
      static const char16_t *const typed[] = {u"a", u"b", u" ", u"<", u"&", u">", u"\u00a0", u"\U0001F600", u"\u00fc", u"x"};
      const QString t = QString::fromUtf16(typed[C(std::size(typed))]);
      const THtmlTextSourceRange at = C(4) && Caret.StartNodeId ? Caret : PickCaret();
      LastCommand = "type " + t;
      ok = M.ReplaceTextInputRange(at, M.PrepareTextReplacement(at, t), {}, out);
    } else if (pick < 11) {
      LastCommand = "replace";
      ok = M.ReplaceTextRange(PickRange(), C(3) ? "neu" : "eins\r\nzwei", out);
    } else if (pick < 13) {
      const bool paragraph = C(2);
      LastCommand = paragraph ? "enter" : "shift-enter";
      QString fragment;
      ok = paragraph ? M.InsertParagraphBreak(C(5) ? PickCaret() : PickRange(), out, fragment)
                     : M.InsertLineBreak(PickCaret(), out, fragment);
      PendingRebase = ok && !fragment.isEmpty();
    } else if (pick < 15) {
      LastCommand = "delete";
      ok = M.DeleteAt(C(2) && Caret.StartNodeId ? Caret : PickCaret(), C(2), out);
    } else if (pick < 16) {
      LastCommand = "tab";
      ok = M.HandleTabAtPosition(PickCaret(), C(4) == 0, float(C(300)) - 20, out);
    } else if (pick < 17) {
      LastCommand = "format";
      ok = M.SetInlineFormat(PickRange(), kivHtml::THtmlEditorInlineFormat(C(4)), C(2), out);
    } else if (pick < 19) {
      LastCommand = "undo";
      ok = M.Undo(out);
    } else if (pick < 20) {
      LastCommand = "redo";
      ok = M.Redo(out);
    } else if (pick < 21) {
      LastCommand = "list";
      ok = M.ToggleList(PickRange(), C(2) ? kivHtml::helkBullet : kivHtml::helkNumbered, out);
    } else if (pick < 22) {
      LastCommand = "image";
      switch (C(3)) {
      case 0: ok = M.InsertImage(PickRange(), "neu.png", "n", int(C(50)), int(C(50)), out); break;
      case 1: ok = M.MoveImage(PickImage(), PickCaret(), out); break;
      default: {
        kivRichEditor::TKivEditorObjectLayout l = kivRichEditor::TKivEditorObjectLayout::CreateDefault(kivRichEditor::keokImage);
        l.Wrap = kivRichEditor::TKivEditorTextWrap(C(5));
        ok = M.SetImageObjectLayout(PickImage(), l, out);
      }
      }
    } else if (pick < 23) {
      LastCommand = "link";
      ok = C(2) ? M.SetLink(PickRange(), "https://example.org/x?a=1&b=2", "T", C(2), out) : M.RemoveLink(PickRange(), out);
    } else if (pick < 24) {
      LastCommand = "table";
      ok = C(4) ? M.ExecuteTableCommand(C(8) ? PickCaret() : PickRange(), kivRichEditor::TKivHtmlTableCommand(C(8)), out)
                : M.InsertTable(PickCaret(), 1 + int(C(3)), 1 + int(C(3)), out);
    } else if (pick < 25) {
      LastCommand = "paragraph";
      ok = C(2) ? M.SetParagraphStyle(PickRange(), kivHtml::THtmlEditorParagraphStyle(C(10)), out)
                : M.SetParagraphAlignment(PickRange(), kivHtml::THtmlEditorParagraphAlignment(C(4)), out);
    } else if (pick < 26) {
      LastCommand = "fragment";
      ok = M.ReplaceHtmlFragment(PickRange(), C(2) ? "<b>fett</b> &amp; mehr" : "<p>eins</p><p>zwei</p>", out);
    } else if (pick < 27) {
      LastCommand = "ranges";
      ok = M.ReplaceTextRanges({PickRange(), PickRange()}, "R", Caret, out) > 0;
    } else if (pick < 28) {
      LastCommand = "style";
      kivHtml::THtmlEditorCharacterStyle s;
      s.FontSizeDefined = true;
      s.FontSizeCss = "14px";
      ok = C(2) ? M.SetCharacterStyle(PickRange(), s, out) : M.ReplaceTextInputRange(PickCaret(), "s", s, out);
    } else {
      LastCommand = "indent";
      ok = M.AdjustParagraphIndent(PickRange(), int(C(80)) - 40, out);
    }
    if (ok)
      Caret = out;
    return ok;
  }

  THtmlTextSourceRange Caret;

private:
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
    const int off = int(C(uint32_t(len) + 1));
    return {N->NodeId, off, N->NodeId, off};
  }

  THtmlTextSourceRange PickCaret()
  {
    const QList<THtmlNode *> leaves = Leaves();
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
    const uint32_t b = std::min<uint32_t>(uint32_t(leaves.size()) - 1, a + C(4));
    const THtmlTextSourceRange s = PointIn(leaves[a]), e = PointIn(leaves[b]);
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
    return {id, 0, id, 1};
  }

  TKivHtmlDocumentModel &M;
  TChoose C;
};

} // namespace kivRichEditScript
