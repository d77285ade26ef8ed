#pragma once
// Small services of the scene builder: the height of nested HTML at a width (exact through the
// nested scene, or during the viewer's fast layout pass a cheap estimate from markup counts), two
// cached yes/no probes of fragments (meaningful content, an explicit height), a text block's runs
// as paragraphs with merged fragments, and the inline text probe of a cell fragment: its visible
// text and its minimum and preferred inline widths, without a layout pass.
//
// Every walk over a parsed fragment is iterative with its own stack: a cell can hold a million
// nested elements.
#include <QList>
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/text/kivHtml.TextModel.h"

namespace kivHtml {

class IHtmlSceneViewer;

// 0 for blank HTML; else the height of the fragment's nested scene for the thread's active viewer.
float NestedSceneHeight(const QString &AHtml, float AWidth);
// The estimate during the viewer's fast layout pass; otherwise NestedSceneHeight with the viewer's
// embedded styles and the viewer itself as the thread's context (restored afterwards).
float MeasureNestedHtmlLayoutHeight(IHtmlSceneViewer *AViewer, const QString &AHtml, float AWidth);
float MeasureBlockNestedHeight(const QString &AHtml, IHtmlSceneViewer *AViewer, float AWidth);
// A height from markup counts alone (no parsing).
float EstimateNestedHtmlHeight(IHtmlSceneViewer *AViewer, const QString &AHtml, float AWidth);
// Cached per HTML digest in the measurement cache.
bool HtmlHasMeaningfulContent(const QString &AHtml);
bool HtmlHasExplicitHeight(const QString &AHtml);

// A text block's runs as paragraphs: a CR LF pair ends a paragraph (a lone CR or LF does not).
void BuildBlockParagraphs(const THtmlLayoutBlock &ABlock, THtmlParagraphs &AParagraphs);
void AppendParagraphFragment(THtmlParagraphFragments &AFragments, const QString &AText, const THtmlLayoutBlock &ABlock,
                             int32_t AOffsetBase, const THtmlLayoutRun &ARun);
void AppendImageFragment(THtmlParagraphFragments &AFragments, const THtmlLayoutRun &ARun);
void AppendFormControlFragment(THtmlParagraphFragments &AFragments, const THtmlLayoutRun &ARun);
void FragmentFont(const THtmlLayoutBlock &ABlock, const THtmlLayoutRun &ARun, QString &AFamily, TFontStyles &AStyles,
                  float &ASize);
// The run's colour; a transparent one takes the block's, and a still transparent one is black.
TAlphaColor FragmentColor(const THtmlLayoutBlock &ABlock, const THtmlLayoutRun &ARun);

// ---- Inline text probe ----

struct THtmlInlineIntrinsicTextSegment {
  QString Text;
  float FontSize = 0;  // at least 1
  TFontStyles FontStyles = 0;
  QString FontFamily;
  float LetterSpacing = 0;
  bool operator==(const THtmlInlineIntrinsicTextSegment &) const = default;
};
using THtmlInlineIntrinsicTextSegments = QList<THtmlInlineIntrinsicTextSegment>;

// The visible text of a fragment (whitespace collapsed, block boundaries insert nothing, br and
// hr one space), its widest unbreakable word and the width of all of it on one line.
// Results are kept per fragment and embedded styles while the measurement cache lives.
void ExtractIntrinsicInlineHtmlMetrics(const QString &AHtml, QString &AText, float &AMinWidth,
                                       float &APreferredWidth);
// Forgets the kept results (with the measurement cache, whose widths they were made of).
void ClearInlineProbeMemo();
QString ApplyTextTransform(const QString &AText, THtmlTextTransformKind AKind);
void AppendInlineTextSegment(THtmlInlineIntrinsicTextSegments &ASegments, const QString &AText,
                             const THtmlResolvedStyle &AStyle);
void MeasureInlineSegments(const THtmlInlineIntrinsicTextSegments &ASegments, float &AMinWidth,
                           float &APreferredWidth);

} // namespace kivHtml
