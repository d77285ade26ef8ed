// Selection over loaded text, seen from the surface: the painted highlight of a selected word
// ends where the word's glyphs end, and text whose blank runs the layout collapsed can still be
// selected by source range, by mouse and replaced.
#include "surface_test_util.h"

#include <QFontMetricsF>

#include "html/scene/kivHtml.Selection.h"

using namespace kivSurfaceTest;
using kivHtml::THtmlSelectableTextToken;

namespace {

class TSurfaceSelection : public TSurfaceFixture {};

// The token holding the start of the current selection.
const THtmlSelectableTextToken *SelectedToken(TKivHtmlEditorSurface &S)
{
  const kivHtml::THtmlTextSelection sel = S.Viewport()->Selection();
  const int i = std::min(sel.Anchor.TokenIndex, sel.Active.TokenIndex);
  const auto &tokens = S.Viewport()->SelectionTokens();
  return i >= 0 && i < tokens.size() ? &tokens.at(i) : nullptr;
}

TEST_F(TSurfaceSelection, HighlightOfAWordEndsWhereItsGlyphsEnd)
{
  // Words cut off narrow letters by punctuation inside one token; a proportional font, so the
  // letters' share of the token is not their share of its width.
  auto s = MakeSurface(QStringLiteral("<p style=\"font-family:'DejaVu Sans';font-size:16px\">"
                                      "Ein Verweis. Viel Stil, Blatt! Brief: fifi</p>"),
                       700, 200);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(16);
  const QFontMetricsF metrics(font);
  struct TCase {
    QString Word;
    QString Before;  // the token's text in front of the word
  };
  const TCase cases[] = {{QStringLiteral("Verweis"), {}},
                         {QStringLiteral("Stil"), {}},
                         {QStringLiteral("Blatt"), {}},
                         {QStringLiteral("Brief"), {}},
                         {QStringLiteral("if"), QStringLiteral("f")}};
  for (const TCase &c : cases) {
    ASSERT_TRUE(s->SetSelectionSourceRange(RangeOf(*s, c.Before + c.Word))) << c.Word.toStdString();
    if (!c.Before.isEmpty()) {
      kivHtml::THtmlTextSourceRange r = RangeOf(*s, c.Before + c.Word);
      r.StartTextOffset += int(c.Before.size());
      ASSERT_TRUE(s->SetSelectionSourceRange(r));
    }
    const THtmlSelectableTextToken *token = SelectedToken(*s);
    ASSERT_NE(token, nullptr);
    ASSERT_TRUE(token->Text.startsWith(c.Before + c.Word)) << token->Text.toStdString();
    ASSERT_GT(token->Text.size(), c.Before.size() + c.Word.size()) << "the word must not fill its token";
    QList<kivHtml::TRectF> rects;
    kivHtml::GetTextSelectionRects(s->Viewport()->SelectionTokens(), s->Viewport()->Selection(), rects);
    ASSERT_EQ(rects.size(), 1) << c.Word.toStdString();
    const double left = token->Rect.Left + metrics.horizontalAdvance(c.Before);
    const double right = token->Rect.Left + metrics.horizontalAdvance(c.Before + c.Word);
    EXPECT_NEAR(rects.at(0).Left, left, 0.75) << c.Word.toStdString();
    EXPECT_NEAR(rects.at(0).Right, right, 0.75) << c.Word.toStdString();
    // The highlight shows what is selected: a point just inside its right end is in the selection.
    const kivHtml::TPointF inside{float(right - 1.0), (token->Rect.Top + token->Rect.Bottom) / 2};
    EXPECT_TRUE(kivHtml::TextSelectionContainsPoint(s->Viewport()->SelectionTokens(), s->Viewport()->Selection(),
                                                    inside))
        << c.Word.toStdString();
    // A caret at the word's end stands where the highlight ended.
    kivHtml::THtmlTextSelection caret = s->Viewport()->Selection();
    caret.Anchor = caret.Active = {std::max(caret.Anchor.TokenIndex, caret.Active.TokenIndex),
                                   std::max(caret.Anchor.TextOffset, caret.Active.TextOffset)};
    kivHtml::TRectF caretRect;
    ASSERT_TRUE(kivHtml::GetCaretRect(s->Viewport()->SelectionTokens(), caret, caretRect));
    EXPECT_NEAR((caretRect.Left + caretRect.Right) / 2, right, 0.75) << c.Word.toStdString();
  }
}

TEST_F(TSurfaceSelection, TextWithCollapsedBlanksSelectsByRangeAndIsReplaced)
{
  struct TCase {
    const char *Name;
    QString Html;
    QString Needle;    // selected by source range
    QString Shown;     // the selected text as the viewer shows it
    QString Replaced;  // the node's text after typing "x" over it
  };
  const TCase cases[] = {
      {"after a doubled blank", QStringLiteral("<p>a  b cc</p>"), QStringLiteral("b"), QStringLiteral("b"),
       QStringLiteral("a  x cc")},
      {"over the doubled blank", QStringLiteral("<p>a  b cc</p>"), QStringLiteral("a  b"), QStringLiteral("a b"),
       QStringLiteral("x cc")},
      {"line break and indent", QStringLiteral("<p>eins\n    zwei drei</p>"), QStringLiteral("zwei"),
       QStringLiteral("zwei"), QStringLiteral("eins\n    x drei")},
      {"several runs", QStringLiteral("<p>a   b  c    dd</p>"), QStringLiteral("dd"), QStringLiteral("dd"),
       QStringLiteral("a   b  c    x")},
      {"no-break space and blank", QStringLiteral("<p>x&nbsp; y zz</p>"), QStringLiteral("y"), QStringLiteral("y"),
       QStringLiteral("x\u00a0 x zz")},
  };
  for (const TCase &c : cases) {
    auto s = MakeSurface(c.Html);
    const THtmlTextSourceRange range = RangeOf(*s, c.Needle);
    ASSERT_NE(range.StartNodeId, 0u) << c.Name;
    ASSERT_TRUE(s->SetSelectionSourceRange(range)) << c.Name;
    EXPECT_EQ(ViewerSelection(*s), range) << c.Name;
    EXPECT_EQ(s->Viewport()->GetSelectedText(), c.Shown) << c.Name;
    ASSERT_TRUE(s->ReplaceSelectionText(QStringLiteral("x"))) << c.Name;
    EXPECT_EQ(BodyText(*s), c.Replaced + u'|') << c.Name;
  }
}

TEST_F(TSurfaceSelection, MouseDragOverCollapsedBlanksGivesASourceRange)
{
  auto s = MakeSurface(QStringLiteral("<p>links  mitte   rechts</p>"));
  auto *v = s->Viewport();
  v->EnsureSelectionTokens();
  const auto &tokens = v->SelectionTokens();
  int first = -1, last = -1;
  for (int i = 0; i < tokens.size(); ++i) {
    if (tokens.at(i).Text.startsWith(QStringLiteral("mitte")))
      first = i;
    if (tokens.at(i).Text.startsWith(QStringLiteral("rechts")))
      last = i;
  }
  ASSERT_GE(first, 0);
  ASSERT_GE(last, 0);
  const kivHtml::TRectF a = tokens.at(first).Rect;
  const kivHtml::TRectF b = tokens.at(last).Rect;
  QWidget *canvas = v->Canvas();
  const QPoint from(int(a.Left) + 1, int((a.Top + a.Bottom) / 2));
  const QPoint to(int(b.Right) - 1, int((b.Top + b.Bottom) / 2));
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(canvas, to);
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
  THtmlTextSourceRange r;
  ASSERT_TRUE(v->TryGetSelectionSourceRange(r));
  EXPECT_EQ(r, RangeOf(*s, QStringLiteral("mitte   rechts")));
}

} // namespace

namespace {

// Typing over a whole inline element empties it; the stored record HTML carries no empty
// formatting elements, while undo brings the word and its format back.
TEST_F(TSurfaceSelection, ReplacingAWholeInlineElementLeavesNoEmptyElementInTheExport)
{
  struct TCase {
    const char *Name;
    QString Html;
    QString Word;
    QString Format;  // the formatting markup around the word, as exported before the edit
    bool ToNextText;  // the selection ends at the start of the text after the element
  };
  const TCase cases[] = {
      {"bold", QStringLiteral("<p>a <b>fett</b> b</p>"), QStringLiteral("fett"), QStringLiteral("<b>fett</b>"), false},
      {"bold up to the next text", QStringLiteral("<p>a <b>fett</b> b</p>"), QStringLiteral("fett"),
       QStringLiteral("<b>fett</b>"), true},
      {"nested", QStringLiteral("<p>a <b><i>fett</i></b> b</p>"), QStringLiteral("fett"),
       QStringLiteral("<b><i>fett</i></b>"), false},
      {"coloured span", QStringLiteral("<p>a <span style=\"color:#FF0000\">rot</span> b</p>"), QStringLiteral("rot"),
       QStringLiteral("<span style=\"color:#FF0000\">rot</span>"), false},
  };
  for (const TCase &c : cases) {
    auto s = MakeSurface(c.Html);
    auto *model = s->DocumentModel();
    // As Ctrl+Shift+Left from the word's end selects it: from the end of the text in front.
    const THtmlTextSourceRange before = RangeOf(*s, QStringLiteral("a "));
    THtmlTextSourceRange range = RangeOf(*s, c.Word);
    range.StartNodeId = before.StartNodeId;
    range.StartTextOffset = before.EndTextOffset;
    if (c.ToNextText) {
      const THtmlTextSourceRange after = RangeOf(*s, QStringLiteral(" b"));
      range.EndNodeId = after.StartNodeId;
      range.EndTextOffset = after.StartTextOffset;
    }
    ASSERT_TRUE(s->SetSelectionSourceRange(range)) << c.Name;
    ASSERT_EQ(s->Viewport()->GetSelectedText(), c.Word) << c.Name;
    ASSERT_TRUE(TypeKey(*s, Qt::Key_X, u'x')) << c.Name;
    const QString edited = model->Html();
    EXPECT_TRUE(edited.contains(QStringLiteral("x"))) << c.Name << ": " << edited.toStdString();
    for (const char *empty : {"<b></b>", "<i></i>", "<b><i></i></b>", "\"></span>"})
      EXPECT_FALSE(edited.contains(QLatin1String(empty))) << c.Name << ": " << edited.toStdString();
    EXPECT_FALSE(edited.contains(c.Word)) << c.Name;
    ASSERT_TRUE(s->Undo()) << c.Name;
    EXPECT_TRUE(model->Html().contains(c.Format) || model->EditingHtml().contains(c.Format))
        << c.Name << ": " << model->Html().toStdString();
    ASSERT_TRUE(s->Redo()) << c.Name;
    EXPECT_EQ(model->Html(), edited) << c.Name;
  }
}

TEST_F(TSurfaceSelection, ExportKeepsElementsThatStillShowOrMark)
{
  // Edited elsewhere so the export is written from the tree: an anchor, a bold line break and a
  // bold blank and a span with an id show or mark something and stay.
  auto s = MakeSurface(QStringLiteral("<p>eins <a name=\"oben\"></a>zwei<b><br></b> <b> </b>drei<span id=\"marke\"></span></p>"));
  ASSERT_TRUE(s->SetSelectionSourceRange(RangeOf(*s, QStringLiteral("eins"))));
  ASSERT_TRUE(s->ReplaceSelectionText(QStringLiteral("1")));
  const QString html = s->DocumentModel()->Html();
  EXPECT_TRUE(html.contains(QStringLiteral("<a name=\"oben\"></a>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<b><br></b>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<b> </b>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("1 "))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<span id=\"marke\"></span>"))) << html.toStdString();
}

} // namespace
