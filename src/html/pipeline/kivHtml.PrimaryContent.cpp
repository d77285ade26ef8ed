#include "html/pipeline/kivHtml.PrimaryContent.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/kivHtml.ContentWords.h"

#include <algorithm>
#include <vector>

namespace kivHtml {

namespace {

// A candidate needs this much text, or more paragraphs than one, unless it is main or article.
constexpr int CandidateMinTextChars = 160;
constexpr int CandidateMinParagraphs = 2;

// Candidate score.
constexpr double PerParagraph = 180;
constexpr double PerPunctuation = 28;
constexpr int PunctuationCap = 24;
constexpr double PerHeading = 95;
constexpr double PerImage = 18;
constexpr int ImageCap = 10;
constexpr double PerElement = 6;
constexpr int ElementCap = 40;
constexpr double HighDensity = 0.65;
constexpr double HighDensityFactor = 1800;
constexpr double MidDensity = 0.4;
constexpr double MidDensityFactor = 900;
constexpr int ManyLinks = 20;
constexpr double PerManyLink = 18;
constexpr double ManyLinksOffset = 360;
constexpr int ThinMaxNonLink = 140;
constexpr int ThinMaxImages = 1;
constexpr double ThinPenalty = 850;
constexpr int LinkListMaxText = 80;
constexpr int LinkListMinLinks = 5;
constexpr double LinkListPenalty = 950;
constexpr int LinkTableMinLinks = 12;
constexpr double LinkTablePenalty = 450;

// Tag and role weights.
constexpr int WeightMain = 2200;
constexpr int WeightArticle = 1800;
constexpr int WeightSection = 900;
constexpr int WeightDiv = 450;
constexpr int WeightBlockquote = 300;
constexpr int WeightPre = 220;
constexpr int WeightTd = 180;
constexpr int WeightTable = 120;
constexpr int RoleMain = 1400;
constexpr int RoleArticle = 900;
constexpr int RoleNavigation = -2200;
constexpr int RoleComplementary = -1400;

// Word score.
constexpr int PrimaryWordBonus = 180;
constexpr int BoilerplateWordPenalty = 260;

} // namespace

bool IsPrimaryCandidateTag(QStringView ATag)
{
  return FastMatchText(ATag, {u"main", u"article", u"section", u"div", u"blockquote", u"pre", u"table", u"td"});
}

int PrimaryTagRoleWeight(QStringView ATag, QStringView ARole)
{
  int weight = 0;
  if (FastSameText(ATag, u"main"))
    weight = WeightMain;
  else if (FastSameText(ATag, u"article"))
    weight = WeightArticle;
  else if (FastSameText(ATag, u"section"))
    weight = WeightSection;
  else if (FastSameText(ATag, u"div"))
    weight = WeightDiv;
  else if (FastSameText(ATag, u"blockquote"))
    weight = WeightBlockquote;
  else if (FastSameText(ATag, u"pre"))
    weight = WeightPre;
  else if (FastSameText(ATag, u"td"))
    weight = WeightTd;
  else if (FastSameText(ATag, u"table"))
    weight = WeightTable;
  if (FastSameText(ARole, u"main"))
    weight += RoleMain;
  else if (FastSameText(ARole, u"article"))
    weight += RoleArticle;
  else if (FastSameText(ARole, u"navigation"))
    weight += RoleNavigation;
  else if (FastSameText(ARole, u"complementary"))
    weight += RoleComplementary;
  return weight;
}

int PrimaryContentWordScore(const THtmlNode *ANode)
{
  if (!IsContentElement(ANode))
    return 0;
  QString text = AsciiLower(TrimAscii(
      QStringList{ANode->Attr(u"class"), ANode->Attr(u"id"), ANode->Attr(u"role"), ANode->Attr(u"aria-label")}.join(
          u' ')));
  text.replace(u'-', u' ');
  text.replace(u'_', u' ');
  text = text.simplified();
  int score = 0;
  for (const QString &w : ContentWordList(TContentWords::PrimaryScore))
    if (text.contains(w))
      score += PrimaryWordBonus;
  for (const QString &w : ContentWordList(TContentWords::Boilerplate))
    if (text.contains(w))
      score -= BoilerplateWordPenalty;
  return score;
}

double ScorePrimaryContentCandidate(const THtmlNode *ANode, const QString &ATag, const TContentStats &AStats)
{
  const int nonLink = NonLinkChars(AStats);
  const double density = LinkDensity(AStats);
  double score = nonLink + PerParagraph * AStats.Paragraphs + PerPunctuation * std::min(AStats.Punctuation, PunctuationCap) +
                 PerHeading * AStats.Headings + PerImage * std::min(AStats.Images, ImageCap) +
                 PerElement * std::min(AStats.Elements, ElementCap) +
                 PrimaryTagRoleWeight(ATag, ANode ? ANode->Attr(u"role") : QString()) + PrimaryContentWordScore(ANode);
  if (density > HighDensity)
    score -= HighDensityFactor * density;
  else if (density > MidDensity)
    score -= MidDensityFactor * density;
  if (AStats.Links > ManyLinks)
    score -= PerManyLink * AStats.Links - ManyLinksOffset;
  if (nonLink < ThinMaxNonLink && AStats.Paragraphs == 0 && AStats.Images <= ThinMaxImages)
    score -= ThinPenalty;
  if (AStats.TextChars < LinkListMaxText && AStats.Links > LinkListMinLinks)
    score -= LinkListPenalty;
  if (ATag == u"table" && AStats.Links > LinkTableMinLinks)
    score -= LinkTablePenalty;
  return score;
}

void FindPrimaryContentNode(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, bool AInLink,
                            TContentStats &AStats, TPrimaryContentSearch &ASearch)
{
  CollectContentStats(ANode, AParentStyle, AInLink, AStats, ASearch.Stylesheet,
                      [&ASearch](const THtmlNode *AElement, const QString &ATag, const TContentStats &AOwn) {
                        if (!IsPrimaryCandidateTag(ATag))
                          return;
                        const double score = ScorePrimaryContentCandidate(AElement, ATag, AOwn);
                        if (score > ASearch.BestScore &&
                            (AOwn.TextChars >= CandidateMinTextChars || AOwn.Paragraphs >= CandidateMinParagraphs ||
                             ATag == u"main" || ATag == u"article")) {
                          ASearch.BestScore = score;
                          ASearch.BestNode = AElement;
                        }
                      });
}

bool IsOnPrimaryPath(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return ANode && std::find(ACtx.PathNodes.begin(), ACtx.PathNodes.end(), ANode) != ACtx.PathNodes.end();
}

void MergeSiblingRange(bool &AInclude, int &AFirst, int &ALast, int ACandidateFirst, int ACandidateLast, bool AFound)
{
  if (!AFound)
    return;
  if (!AInclude) {
    AInclude = true;
    AFirst = ACandidateFirst;
    ALast = ACandidateLast;
    return;
  }
  if (ACandidateLast < AFirst - 1 || ALast + 1 < ACandidateFirst)
    return;
  AFirst = std::min(AFirst, ACandidateFirst);
  ALast = std::max(ALast, ACandidateLast);
}

bool PrimaryContentWithinBudget(const THtmlNode *ABody)
{
  if (!ABody)
    return true;
  int elements = 0;
  std::vector<const THtmlNode *> stack{ABody};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    int children = 0;
    for (const THtmlNode *c : n->Children) {
      if (c->Kind != THtmlNodeKind::hnElement) {
        if (!c->Children.IsEmpty())
          stack.push_back(c);
        continue;
      }
      ++children;
      stack.push_back(c);
    }
    elements += children;
    if (children > PrimaryContentMaxChildren || elements > PrimaryContentMaxElements) {
      if (MailComponentLogEnabled())
        MailComponentLog(QStringLiteral("MAILHTML"),
                         children > PrimaryContentMaxChildren
                             ? QStringLiteral("Primary content: a container with more than %1 element children; "
                                              "heuristics skipped").arg(PrimaryContentMaxChildren)
                             : QStringLiteral("Primary content: body with more than %1 elements; heuristics skipped")
                                   .arg(PrimaryContentMaxElements));
      return false;
    }
  }
  return true;
}

} // namespace kivHtml
