#pragma once
// Block statistics of the content heuristics: how much text a subtree holds and how much of it is
// link text, its paragraphs, headings, images and links, how its container lays out its children,
// how wide it is declared and what part it plays in a story.
#include <QString>

#include <functional>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/pipeline/kivHtml.ContentContext.h"

namespace kivHtml {

class THtmlNode;
class THtmlCssStylesheet;

struct TContentStats {
  int TextChars = 0;
  int LinkTextChars = 0;
  int Paragraphs = 0;
  int Punctuation = 0;
  int Headings = 0;
  int Images = 0;
  int Links = 0;
  int Elements = 0;
  bool operator==(const TContentStats &) const = default;
};

int NonLinkChars(const TContentStats &AStats);
double LinkDensity(const TContentStats &AStats);

enum class TContainerLayoutKind { Flow, Row, Column, Grid, TableRow, TableSection, ImplicitRow };
QString LayoutKindName(TContainerLayoutKind AKind);
bool IsSideBySideLayout(TContainerLayoutKind AKind);
bool IsStackedLayout(TContainerLayoutKind AKind);

enum class TBlockRole { Unknown, Heading, Hero, Lead, Body, Media, Meta };
QString BlockRoleName(TBlockRole ARole);

// A style record with every field zero (false, 0, the first kind), as some heuristics take for a
// parent style.
const THtmlResolvedStyle &ZeroFilledResolvedStyle();

// Called once per visible element when its subtree's stats are complete (children before their
// parent), with the lower-case tag.
using TContentStatsVisitor = std::function<void(const THtmlNode *ANode, const QString &ATag, const TContentStats &AStats)>;

// The stats walk over a subtree (an explicit stack: no depth limit); AVisitor may be empty.
void CollectContentStats(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, bool AInLink,
                         TContentStats &AStats, THtmlCssStylesheet *AStylesheet,
                         const TContentStatsVisitor &AVisitor = {});
void CollectContentStats(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, bool AInLink,
                         TContentStats &AStats, const TPrimaryContentContext &ACtx);
// The walk with a zero-filled parent style, outside any link.
TContentStats ComputeContentStats(const THtmlNode *ANode, const TPrimaryContentContext &ACtx);
void AddContentStats(TContentStats &ATotal, const TContentStats &APart);
// Unpaired surrogates replaced, white-space runs as one blank, trimmed.
QString NormalizeStatsText(const QString &AText);
// ".", ":", "?" and "!" in the text.
int CountSentencePunctuation(QStringView AText);

TContainerLayoutKind ClassifyContainerLayout(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle,
                                             const TPrimaryContentContext &ACtx);
// "full", "wide", "main", "narrow" or empty.
QString WidthClass(const THtmlResolvedStyle &AStyle);
TBlockRole ClassifyBlockRole(const THtmlNode *ANode, const TContentStats &AStats);
// How much a block looks like story content.
double ContentBlockScore(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, const TContentStats &AStats);

} // namespace kivHtml
