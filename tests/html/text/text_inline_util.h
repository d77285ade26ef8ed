/*
 * Builds the input for a paragraph layout run and gathers its results into one value. Texts become
 * fragments, fragments a paragraph, and InlineLayout runs the paragraphs with the metrics it is
 * handed. The measurer and font lookup are process-wide state, so a TInlineMachine has to stay
 * alive for as long as the layout runs.
 */
#pragma once
// The inline-layout tests' machine: the fake measurer (0.5 x size per character), Windows' font
// families (so "Arial" resolves to itself and its line height is ceil(size x 1.125)), and
// paragraphs made from plain texts.
#include <memory>

#include "html/text/kivHtml.InlineLayout.h"
#include "text_fallback_util.h"
#include "text_test_util.h"

namespace kivTextTest {

struct TInlineMachine {
  // Members are destroyed in reverse order, so the font lookup is restored before the measurer;
  // nested machines must likewise end innermost first.
  TMeasurerGuard Measurer{std::make_shared<kivHtml::THtmlFakeTextMeasurer>()};
  TAvailabilityGuard Fonts{TFontMachine(WindowsFamilies()).Function()};
  std::shared_ptr<kivHtml::THtmlFakeTextLayoutMetrics> Metrics = std::make_shared<kivHtml::THtmlFakeTextLayoutMetrics>();
};

inline kivHtml::THtmlParagraphFragment InlineText(const QString &AText, float ASize = 16, uint64_t ANode = 1,
                                                  int AOffset = 0)
{
  kivHtml::THtmlParagraphFragment f;
  f.Kind = kivHtml::THtmlLayoutRunKind::mlrText;
  f.Text = AText;
  f.FontSize = ASize;
  f.FontFamily = QStringLiteral("Arial");
  f.FontColor = 0xFF000000u;
  f.SourceNodeId = ANode;
  f.SourceTextOffset = AOffset;
  // Node 0 gets a source length of 0; with any other node "abc" gets 3, counted in UTF-16 units.
  f.SourceTextLength = ANode ? int(AText.size()) : 0;
  return f;
}

inline kivHtml::THtmlParagraph InlineParagraph(const kivHtml::THtmlParagraphFragments &AFragments)
{
  kivHtml::THtmlParagraphs ps;
  kivHtml::AppendHtmlParagraph(ps, AFragments, kivHtml::THtmlParagraphBreakKind::mpbParagraph, 0, 0);
  // Returns a copy, since the list dies here; first() needs the append to have added a paragraph.
  return ps.first();
}

struct TInlineResult {
  kivHtml::THtmlTextLayoutTokens Tokens;
  float Height = 0;
  bool Truncated = false;
  kivHtml::THtmlTextLayoutBreakToken Break;
};

inline TInlineResult InlineLayout(kivHtml::IHtmlTextLayoutMetrics *AMetrics, const kivHtml::THtmlParagraphs &AParagraphs,
                                  float AWidth, kivHtml::THtmlTextAlign AAlign = kivHtml::THtmlTextAlign::mtaAuto,
                                  const kivHtml::THtmlTextFlowExclusions &AExclusions = {}, float AMaxHeight = 0,
                                  bool AHasStart = false, const kivHtml::THtmlTextLayoutStart &AStart = {},
                                  float AIndent = 0)
{
  TInlineResult r;
  // The box starts at 0,0, so its right edge equals AWidth; a height limit is passed separately as
  // AMaxHeight.
  kivHtml::LayoutHtmlParagraphsCore(AMetrics, AParagraphs, kivHtml::TRectF{0, 0, AWidth, 100000}, 16,
                                    QStringLiteral("Arial"), 0xFF102030u, AAlign, AIndent, AExclusions, r.Height, 0,
                                    r.Tokens, r.Truncated, r.Break, AMaxHeight, AHasStart, AStart);
  return r;
}

} // namespace kivTextTest
