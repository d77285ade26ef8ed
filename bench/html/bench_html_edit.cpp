// Editing commands on large mail-like documents (about 1 MB with some 20,000 text nodes, and the
// same at 4 MB): bold over 1,000 text nodes, a range replacement across 200 paragraphs, and a
// column inserted into a 200 x 20 table, Enter in the middle, the caret anchors over the whole
// tree, Backspace at the end of one 1 MB text node and a 10,000-line plain-text paste (also
// 40,000 lines). Each command runs on a freshly parsed document; the median of five runs is
// printed with the 4 MB / 1 MB (40,000 / 10,000 lines) ratio. Budgets on one core at 1 MB: 20 ms,
// the anchors 50 ms, Backspace 10 ms, the paste 1 s; a ratio of at most 5. Exit code 1 when a
// budget is missed. Run by hand; never in ctest.
//
// Rich-text editing III adds: a 1 MB mail-like HTML fragment pasted into the 1 MB document (also
// a 4 MB fragment; budget 300 ms, ratio at most 5), a bullet list toggled over 2,000 paragraphs
// (50 ms) and a link set over a selection of 2,000 text nodes (50 ms).
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kivHtml;

namespace {

// Paragraphs with inline formatting and links inside wrapper divs, and one 200 x 20 table in the
// middle; about ABytes characters.
QString BenchEditDocument(qsizetype ABytes)
{
  QString out = "<!DOCTYPE html><html><head><title>Mail</title></head><body><div class=\"wrap\">\n";
  out.reserve(ABytes + 200000);
  int i = 0;
  bool table = false;
  while (out.size() < ABytes) {
    const QString n = QString::number(i++);
    out += "<p style=\"margin:0 0 8px;line-height:1.4\">Absatz " + n +
           ": Sehr geehrte Damen und Herren, vielen Dank f&uuml;r Ihre Bestellung vom Montag. Die Ware wird in "
           "zwei Teillieferungen verschickt; die Rechnung folgt gesondert per Post. <b>wichtig</b> ist die "
           "Lieferung " + n +
           " bis Freitag &ndash; <a href=\"https://example.org/" + n + "\">Details</a> und <i>Hinweise</i>.</p>\n";
    if (!table && out.size() > ABytes / 2) {
      table = true;
      out += "<table id=\"grid\" border=\"1\">";
      for (int r = 0; r < 200; ++r) {
        out += "<tr>";
        for (int c = 0; c < 20; ++c)
          out += QString("<td>r%1c%2</td>").arg(r).arg(c);
        out += "</tr>";
      }
      out += "</table>\n";
    }
  }
  out += "</div></body></html>";
  return out;
}

// APrepare finds the nodes (not timed) and returns the command to time.
using TBenchEditCommand = std::function<bool()>;
using TBenchEditPrepare = std::function<TBenchEditCommand(THtmlDomDocument &)>;

double BenchEditMedianMs(const QString &AHtml, const TBenchEditPrepare &APrepare)
{
  std::vector<double> runs;
  for (int k = 0; k < 5; ++k) {
    auto doc = THtmlDomDocument::Parse(AHtml);
    doc->FindNodeById(1);  // the id index is built before timing, as an editor session has it
    const TBenchEditCommand command = APrepare(*doc);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = command();
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
      std::fprintf(stderr, "command refused\n");
      return 1e9;
    }
    runs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// The AIndex-th non-blank text node.
THtmlNode *BenchEditText(THtmlDomDocument &ADoc, int AIndex)
{
  const QList<THtmlNode *> texts = ADoc.EditableTextNodes();
  int seen = 0;
  for (THtmlNode *t : texts)
    if (!TrimAscii(t->Text).isEmpty() && seen++ == AIndex)
      return t;
  return nullptr;
}

THtmlNode *BenchEditParagraphText(THtmlDomDocument &ADoc, int AParagraph)
{
  int seen = 0;
  THtmlNode *found = nullptr;
  ForEachNodePreorder(ADoc.Root(), [&](THtmlNode *n) {
    if (found)
      return false;
    if (n->Kind == THtmlNodeKind::hnElement && n->TagName == u"p" && seen++ == AParagraph)
      found = n->Children.First();
    return true;
  });
  return found;
}

// A clipboard fragment as mail programs write it: office markup, styles, comments, handlers and
// images among the paragraphs; about ABytes characters.
QString BenchEditFragment(qsizetype ABytes)
{
  QString out = "<!--StartFragment--><style>p.MsoNormal{margin:0}</style>";
  out.reserve(ABytes + 4000);
  int i = 0;
  while (out.size() < ABytes) {
    const QString n = QString::number(i++);
    out += "<p class=\"MsoNormal\" style=\"margin:0cm;font-family:Calibri\" onclick=\"track(" + n +
           ")\">Zeile " + n + " <b>fett</b> und <span style=\"color:#1f497d\">farbig</span><o:p></o:p> "
           "<a href=\"https://example.org/" + n + "\" target=\"_blank\">Link</a> <img src=\"cid:image" + n +
           "\" width=\"20\" height=\"20\"><!-- Kommentar --></p>\n";
  }
  return out + "<!--EndFragment-->";
}

// AParagraphs plain paragraphs with bold and italic runs (five text nodes each), no links.
QString BenchEditPlainDocument(int AParagraphs)
{
  QString out = "<html><body><div>\n";
  for (int i = 0; i < AParagraphs; ++i)
    out += "<p>Absatz " + QString::number(i) + " mit <b>fettem</b> und <i>kursivem</i> Text.</p>\n";
  return out + "</div></body></html>";
}

} // namespace

int main()
{
  struct TCase {
    const char *Name;
    TBenchEditPrepare Command;
    double BudgetMs = 20;
  };
  // The paragraph in the middle of the document.
  auto middle = [](THtmlDomDocument &d) {
    int count = 0;
    ForEachNodePreorder(d.Root(), [&](THtmlNode *n) {
      count += n->Kind == THtmlNodeKind::hnElement && n->TagName == u"p";
      return true;
    });
    return BenchEditParagraphText(d, count / 2);
  };
  auto paste = [middle](int ALines) {
    return [middle, ALines](THtmlDomDocument &d) -> TBenchEditCommand {
      THtmlNode *t = middle(d);
      QString text;
      for (int i = 0; i < ALines; ++i)
        text += QString("Zeile %1 der eingefuegten Liste\r\n").arg(i);
      return [&d, t, text] {
        THtmlNode *caret = nullptr;
        int co = 0;
        THtmlEditorCharacterStyle bold;
        bold.DefinedFormats = bold.EnabledFormats = InlineFormatBit(heifBold);
        return t && d.ReplaceEditorRangeWithPlainTextById(t->NodeId, 4, t->NodeId, 4, text, bold, caret, co);
      };
    };
  };
  const TCase cases[] = {
      {"bold over 1,000 text nodes",
       [](THtmlDomDocument &d) -> TBenchEditCommand {
         THtmlNode *s = BenchEditText(d, 100), *e = BenchEditText(d, 1099);
         return [&d, s, e] {
           THtmlNode *fs = nullptr, *fe = nullptr;
           int so = 0, eo = 0;
           return s && e &&
                  d.ApplyInlineFormatById(s->NodeId, 0, e->NodeId, int(e->Text.size()), heifBold, true, true, fs, so,
                                          fe, eo);
         };
       }},
      {"replacement across 200 paragraphs",
       [](THtmlDomDocument &d) -> TBenchEditCommand {
         THtmlNode *s = BenchEditParagraphText(d, 10), *e = BenchEditParagraphText(d, 210);
         return [&d, s, e] {
           THtmlNode *caret = nullptr;
           int co = 0;
           return s && e && d.ReplaceEditorRangeById(s->NodeId, 3, e->NodeId, 3, "X", caret, co);
         };
       }},
      {"column into a 200 x 20 table",
       [](THtmlDomDocument &d) -> TBenchEditCommand {
         THtmlNode *cell = nullptr;
         ForEachNodePreorder(d.Root(), [&](THtmlNode *n) {
           if (!cell && n->Kind == THtmlNodeKind::hnText && n->Text == u"r100c10")
             cell = n;
           return !cell;
         });
         return [&d, cell] {
           THtmlNode *caret = nullptr;
           int co = 0;
           return cell && d.InsertTableColumnById(cell->NodeId, false, caret, co);
         };
       }},
  };
  const TCase editCases[] = {
      {"Enter in the middle",
       [middle](THtmlDomDocument &d) -> TBenchEditCommand {
         THtmlNode *t = middle(d);
         return [&d, t] {
           THtmlNode *caret = nullptr;
           int co = 0;
           return t && d.InsertParagraphBreakById(t->NodeId, 5, t->NodeId, 5, caret, co);
         };
       },
       20},
      {"caret anchors over the whole tree",
       [](THtmlDomDocument &d) -> TBenchEditCommand { return [&d] { return d.EnsureEditorCaretAnchors() >= 0; }; },
       50},
  };
  const QString small = BenchEditDocument(1 << 20), large = BenchEditDocument(4 << 20);
  auto one = THtmlDomDocument::Parse(small);
  std::printf("1 MB document: %lld characters, %lld text nodes\n", (long long)small.size(),
              (long long)one->EditableTextNodes().size());
  bool ok = true;
  for (const TCase &c : cases) {
    const double a = BenchEditMedianMs(small, c.Command), b = BenchEditMedianMs(large, c.Command);
    const double ratio = b / std::max(a, 1e-6);
    const bool pass = a < 20 && ratio <= 5;
    ok = ok && pass;
    std::printf("%-36s 1 MB %8.3f ms   4 MB %8.3f ms   ratio %5.2f   %s\n", c.Name, a, b, ratio,
                pass ? "ok" : "OVER BUDGET");
  }
  for (const TCase &c : editCases) {
    const double a = BenchEditMedianMs(small, c.Command), b = BenchEditMedianMs(large, c.Command);
    const double ratio = b / std::max(a, 1e-6);
    const bool pass = a < c.BudgetMs && ratio <= 5;
    ok = ok && pass;
    std::printf("%-36s 1 MB %8.3f ms   4 MB %8.3f ms   ratio %5.2f   %s\n", c.Name, a, b, ratio,
                pass ? "ok" : "OVER BUDGET");
  }
  {
    // One text node of 1 MB (4 MB): Backspace at its end.
    auto oneText = [](qsizetype ABytes) {
      QString t;
      t.reserve(ABytes + 16);
      while (t.size() < ABytes)
        t += "Gr\u00fc\u00dfe aus M\u00fcnchen, ";
      return "<p>" + t + "</p>";
    };
    const TBenchEditPrepare backspace = [](THtmlDomDocument &d) -> TBenchEditCommand {
      THtmlNode *t = BenchEditText(d, 0);
      return [&d, t] {
        THtmlNode *caret = nullptr;
        int co = 0;
        return t && d.DeleteAtById(t->NodeId, int(t->Text.size()), true, caret, co);
      };
    };
    const double a = BenchEditMedianMs(oneText(1 << 20), backspace), b = BenchEditMedianMs(oneText(4 << 20), backspace);
    const double ratio = b / std::max(a, 1e-6);
    const bool pass = a < 10 && ratio <= 5;
    ok = ok && pass;
    std::printf("%-36s 1 MB %8.3f ms   4 MB %8.3f ms   ratio %5.2f   %s\n", "Backspace at the end of 1 MB text", a,
                b, ratio, pass ? "ok" : "OVER BUDGET");
  }
  {
    const double a = BenchEditMedianMs(small, paste(10000)), b = BenchEditMedianMs(small, paste(40000));
    const double ratio = b / std::max(a, 1e-6);
    const bool pass = a < 1000 && ratio <= 5;
    ok = ok && pass;
    std::printf("%-36s 10k %9.3f ms   40k %9.3f ms   ratio %5.2f   %s\n", "plain-text paste, 1 MB document", a, b,
                ratio, pass ? "ok" : "OVER BUDGET");
  }
  {
    // A clipboard fragment of 1 MB (4 MB) pasted into the middle of the 1 MB document.
    auto pasteHtml = [middle](const QString &AFragment) {
      return [middle, AFragment](THtmlDomDocument &d) -> TBenchEditCommand {
        THtmlNode *t = middle(d);
        return [&d, t, AFragment] {
          THtmlNode *caret = nullptr;
          int co = 0;
          return t && d.ReplaceEditorRangeWithHtmlFragmentById(t->NodeId, 4, t->NodeId, 4, AFragment, caret, co);
        };
      };
    };
    const double a = BenchEditMedianMs(small, pasteHtml(BenchEditFragment(1 << 20)));
    const double b = BenchEditMedianMs(small, pasteHtml(BenchEditFragment(4 << 20)));
    const double ratio = b / std::max(a, 1e-6);
    const bool pass = a < 300 && ratio <= 5;
    ok = ok && pass;
    std::printf("%-36s 1 MB %8.3f ms   4 MB %8.3f ms   ratio %5.2f   %s\n", "HTML paste into the 1 MB document", a,
                b, ratio, pass ? "ok" : "OVER BUDGET");
  }
  {
    const QString paragraphs = BenchEditPlainDocument(2100), texts = BenchEditPlainDocument(420);
    const double toggle = BenchEditMedianMs(paragraphs, [](THtmlDomDocument &d) -> TBenchEditCommand {
      THtmlNode *s = BenchEditParagraphText(d, 50), *e = BenchEditParagraphText(d, 2049);
      return [&d, s, e] { return s && e && d.ToggleListById(s->NodeId, 0, e->NodeId, 1, helkBullet); };
    });
    const bool togglePass = toggle < 50;
    std::printf("%-36s %8.3f ms   %s\n", "bullet list over 2,000 paragraphs", toggle, togglePass ? "ok" : "OVER BUDGET");
    const double link = BenchEditMedianMs(texts, [](THtmlDomDocument &d) -> TBenchEditCommand {
      THtmlNode *s = BenchEditText(d, 5), *e = BenchEditText(d, 2004);
      return [&d, s, e] {
        THtmlNode *ls = nullptr, *le = nullptr;
        int lso = 0, leo = 0;
        return s && e &&
               d.SetLinkById(s->NodeId, 0, e->NodeId, int(e->Text.size()), "https://example.org/", "", false, ls, lso,
                             le, leo);
      };
    });
    const bool linkPass = link < 50;
    std::printf("%-36s %8.3f ms   %s\n", "link over 2,000 text nodes", link, linkPass ? "ok" : "OVER BUDGET");
    ok = ok && togglePass && linkPass;
  }
  return ok ? 0 : 1;
}
