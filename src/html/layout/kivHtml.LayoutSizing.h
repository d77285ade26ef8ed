#pragma once
// Block sizing without shaping: used inline sizes, min-content and max-content estimates from
// character counts and font sizes, intrinsic sizes, the height of a block laid out at a width
// and the first-baseline estimate. Only a button label's max-content width asks the real text
// measurement. Arithmetic runs in double; results are 32-bit floats.
#include <QString>

#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

struct THtmlKernelWork;

bool HasWidthConstraint(const THtmlLayoutBlock &ABlock);
bool HasHeightConstraint(const THtmlLayoutBlock &ABlock);
bool IsTextBearingBlock(const THtmlLayoutBlock &ABlock);
bool IsIntrinsicSizeSet(const THtmlIntrinsicSizeSpec &ASpec);

// "normal" line height of a font size: the ascent, descent and gap of the common mail faces
// (Arial, Helvetica and their metric twins) come to 1.15 of the size, rounded to whole pixels
// as browsers round them.
constexpr double KNormalLineHeightFactor = 1.15;
double NormalLineHeight(double AFontSize);
// The text of a piece of markup: tags and comments become spaces, so that an attribute value
// never counts as a word of the text.
QString MarkupTextForEstimates(QStringView AMarkup);

// lh: LineHeight when above 0, else the normal line height of FontSize.
double LayoutBlockLineHeight(const THtmlLayoutBlock &ABlock);

float ResolveBlockInlineSize(const THtmlLayoutBlock &ABlock, bool AShrinkToFit, float AAvailable);
float EstimateBlockMinContentWidth(const THtmlLayoutBlock &ABlock, float AAvailable);
float EstimateBlockMaxContentWidth(const THtmlLayoutBlock &ABlock, float AAvailable);
float EstimateBlockFitWidth(const THtmlLayoutBlock &ABlock, float AAvailable);
float ResolveIntrinsicInlineSize(const THtmlLayoutBlock &ABlock, const THtmlIntrinsicSizeSpec &ASpec, float AAvailable);
float ResolveIntrinsicBlockSize(const THtmlIntrinsicSizeSpec &ASpec, float AAvailable, float AContentHeight);
float ResolveFitContentLimit(const THtmlIntrinsicSizeSpec &ASpec, float AAvailable);

// Border-box height of block AIndex (the copy ABlock) laid out at AInlineSize, at least 1. Flex
// and grid containers are measured through their children in AWork; without a work state (or
// below the nesting limit) they count as containers without children.
float MeasureBlockHeight(THtmlKernelWork *AWork, int32_t AIndex, const THtmlLayoutBlock &ABlock, float AInlineSize);

float EstimateFirstBaseline(const THtmlLayoutBlock &ABlock, float AHeight);
QString CollectBlockPlainText(const THtmlLayoutBlock &ABlock);
int64_t EstimateBlockTextLength(const THtmlLayoutBlock &ABlock);
int32_t LongestWordLength(const QString &AText);
QString ApplyHtmlTextTransform(const QString &AText, THtmlTextTransformKind AKind);

} // namespace kivHtml
