/*
 * Reads elements as lower-case word text and answers word, tag and role questions about them.
 * NodeDescriptorText is the base: token lists, subtree descriptors, story masks and the section
 * lookup draw their words from it. The signature tokens gathered on the way up from one node are
 * later looked for in the descriptors of other subtrees. The entry points at the end keep their
 * results through ContentMemoised under a key made from the node alone, so tree, attributes and
 * context must not change while one memo is in use.
 */
#include "html/pipeline/kivHtml.ContentMemo.h"
#include "html/pipeline/kivHtml.ContentWords.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/pipeline/kivHtml.ContentWordLists.inc"

#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

namespace kivHtml {

namespace {

// Nodes of the signature climb, counting the start node.
constexpr int SignatureClimbNodes = 7;
// Elements a subtree descriptor covers.
constexpr int SubtreeDescriptorElements = 48;
// Depth of the subtree descriptor used for signature matches.
constexpr int SignatureDescriptorDepth = 2;
// Signature bonus: one match, and per match beside the base for two or more.
constexpr double SignatureBonusSingle = 110;
constexpr double SignatureBonusPerMatch = 110;
constexpr double SignatureBonusBase = 140;
// Shortest token kept; at most this many shared tokens count.
constexpr int MinTokenLength = 3;
constexpr int MaxSharedTokens = 4;

bool IsAsciiSpace(QChar c)
{
  const char16_t u = c.unicode();
  return u == u' ' || (u >= 9 && u <= 13);
}

bool IsLowerAlnum(char16_t c)
{
  return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Every white-space run becomes one blank.
QString CollapseSpaces(const QString &AText)
{
  // A run at either end also leaves one blank, so a caller that needs clean ends has to trim as
  // well.
  QString out;
  out.reserve(AText.size());
  bool inSpace = false;
  for (const QChar c : AText) {
    if (IsAsciiSpace(c)) {
      if (!inSpace)
        out += u' ';
      inSpace = true;
    } else {
      out += c;
      inSpace = false;
    }
  }
  return out;
}

QStringList ToList(std::span<const std::u16string_view> AWords)
{
  QStringList out;
  out.reserve(qsizetype(AWords.size()));
  for (const std::u16string_view w : AWords)
    out << QString::fromUtf16(w.data(), qsizetype(w.size()));
  return out;
}

bool ListHas(const QStringList &AList, QStringView AWord)
{
  for (const QString &w : AList)
    if (SameTextAscii(w, AWord))
      return true;
  return false;
}

} // namespace

const QStringList &ContentWordList(TContentWords AList)
{
  using namespace ContentWordLists;
  // Built on the first call and kept until the program ends, so returned references stay valid.
  // The enumerator is the index, so an entry must stand at its enumerator's position; with one
  // entry too few the array would still compile and end in an empty list.
  static const std::array<QStringList, ContentWordListCount> lists = {
      ToList(StopTokenWords),  ToList(CoreContentWords),    ToList(StoryWords),          ToList(ContentSignatureWords),
      ToList(BodyCopyWords),   ToList(ChromeWords),         ToList(SectionContentWords), ToList(SectionChromeWords),
      ToList(HeroWords),       ToList(LeadWords),           ToList(PaginationWords),     ToList(BodyWords),
      ToList(MetaWords),       ToList(RoleContentWords),    ToList(ContentKeepWords),    ToList(BoilerplateWords),
      ToList(HeadlineWords),   ToList(CardWords),           ToList(StoryMainWords),      ToList(StoryFlowWords),
      ToList(BridgeWords),     ToList(PrimaryScoreWords)};
  return lists[size_t(AList)];
}

bool IsContentElement(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement;
}

QString ContentTagOf(const THtmlNode *ANode)
{
  return IsContentElement(ANode) ? AsciiLower(ANode->TagName) : QString();
}

QString ContentRoleOf(const THtmlNode *ANode)
{
  return IsContentElement(ANode) ? AsciiLower(TrimAscii(ANode->Attr(u"role"))) : QString();
}

QString ItemTypeWords(const QString &AItemType)
{
  QStringList parts;
  const QString value = TrimAscii(AItemType);
  qsizetype i = 0;
  while (i < value.size()) {
    while (i < value.size() && IsAsciiSpace(value[i]))
      ++i;
    qsizetype j = i;
    while (j < value.size() && !IsAsciiSpace(value[j]))
      ++j;
    if (j > i) {
      QString piece = value.mid(i, j - i);
      // A # counts as a path separator, so types#Story gives Story. The query goes before the cut
      // is looked for, or a slash inside it would be taken as the last separator.
      piece.replace(u'#', u'/');
      if (const qsizetype q = piece.indexOf(u'?'); q >= 0)
        piece.truncate(q);
      const qsizetype cut = std::max(piece.lastIndexOf(u':'), piece.lastIndexOf(u'/'));
      piece = TrimAscii(piece.mid(cut + 1));
      if (!piece.isEmpty())
        parts << piece;
    }
    i = j;
  }
  return parts.join(u' ');
}

QString NodeDescriptorTextUncached(const THtmlNode *ANode)
{
  if (!IsContentElement(ANode))
    return QString();
  const QString joined = TrimAscii(QStringList{ANode->Attr(u"class"), ANode->Attr(u"id"), ANode->Attr(u"role"),
                                               ANode->Attr(u"aria-label"), ANode->Attr(u"itemprop"),
                                               ItemTypeWords(ANode->Attr(u"itemtype"))}
                                       .join(u' '));
  // "([a-z0-9])([A-Z])" to "$1 $2": storyBody reads as two words.
  QString split;
  split.reserve(joined.size() + 8);
  for (qsizetype i = 0; i < joined.size(); ++i) {
    const char16_t c = joined[i].unicode();
    split += joined[i];
    // The split needs the capitals and so runs before lower-casing. It takes a lower-case letter
    // or digit in front of a capital: col2Main gives col2 main, while mainHTMLBox gives main
    // htmlbox.
    if (IsLowerAlnum(c) && i + 1 < joined.size() && joined[i + 1].unicode() >= u'A' && joined[i + 1].unicode() <= u'Z')
      split += u' ';
  }
  QString lower = AsciiLower(split);
  // The text was trimmed before this step, so a leading dash or underscore leaves one leading
  // blank in the result.
  lower.replace(u'-', u' ');
  lower.replace(u'_', u' ');
  return CollapseSpaces(lower);
}

QString NodeTagRoleDescriptor(const THtmlNode *ANode)
{
  if (!IsContentElement(ANode))
    return QString();
  return TrimAscii(ContentTagOf(ANode) + u' ' + ContentRoleOf(ANode) + u' ' + NodeDescriptorText(ANode));
}

bool IsAllDigits(QStringView AText)
{
  if (AText.isEmpty())
    return false;
  for (const QChar c : AText)
    if (c < u'0' || c > u'9')
      return false;
  return true;
}

bool IsStopToken(QStringView AToken)
{
  return AToken.size() < MinTokenLength || ListHas(ContentWordList(TContentWords::StopToken), AToken);
}

// Expects lower-case text, since a capital ends a run like any other separator. Tokens keep the
// order in which they are first met, and a repeated one is added once.
QStringList ExtractDescriptorTokens(const QString &AText)
{
  QStringList out;
  const auto add = [&out](const QString &AToken) {
    if (!ListHas(out, AToken))
      out << AToken;
  };
  const qsizetype n = AText.size();
  qsizetype i = 0;
  while (i < n) {
    if (!IsLowerAlnum(AText[i].unicode())) {
      ++i;
      continue;
    }
    qsizetype j = i;
    bool digit = false;
    while (j < n && IsLowerAlnum(AText[j].unicode())) {
      digit = digit || AText[j].isDigit();
      ++j;
    }
    if (j - i >= 2) {
      const QString match = AText.mid(i, j - i);
      if (!IsAllDigits(match) && !IsStopToken(match))
        add(match);
      // Letters on both sides of the digits are joined, and the result must pass the length and
      // stop tests by itself: ab12 can give ab12 but not ab.
      if (digit) {
        QString letters;
        for (const QChar c : match)
          if (c < u'0' || c > u'9')
            letters += c;
        if (letters.size() >= MinTokenLength && !IsStopToken(letters))
          add(letters);
      }
    }
    i = j;
  }
  return out;
}

// Counts a word once per element from its descriptor and again from a main or article tag or role,
// then keeps words counted twice or more. An article element with the class article can thus reach
// two by itself. Core content words need one count and follow at the end in list order.
QStringList CollectPrimarySignatureTokens(const THtmlNode *ANode)
{
  QStringList order;
  QHash<QString, int> counts;
  const auto count = [&](const QString &AWord) {
    if (!counts.contains(AWord))
      order << AWord;
    ++counts[AWord];
  };
  int visited = 0;
  // Nodes that are not elements use up a step of the climb too.
  for (const THtmlNode *n = ANode; n && visited < SignatureClimbNodes; n = n->Parent, ++visited) {
    if (!IsContentElement(n))
      continue;
    for (const QString &t : ExtractDescriptorTokens(NodeDescriptorText(n)))
      count(t);
    const QString tag = ContentTagOf(n);
    if (tag == u"main" || tag == u"article")
      count(tag);
    const QString role = ContentRoleOf(n);
    if (role == u"main" || role == u"article")
      count(role);
  }
  QStringList out;
  for (const QString &w : order)
    if (counts.value(w) >= 2)
      out << w;
  for (const QString &w : ContentWordList(TContentWords::CoreContent))
    if (counts.value(w) >= 1 && !ListHas(out, w))
      out << w;
  return out;
}

QString SubtreeDescriptor(const THtmlNode *ANode, int AMaxDepth)
{
  if (!IsContentElement(ANode))
    return QString();
  QString text;
  int taken = 0;
  // Last in, first out, with children pushed from last to first, gives document order. The element
  // limit therefore cuts off the later parts of the subtree, not its start.
  std::vector<std::pair<const THtmlNode *, int>> stack{{ANode, 0}};
  while (!stack.empty() && taken < SubtreeDescriptorElements) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    ++taken;
    text += ContentTagOf(node) + u' ';
    if (const QString role = ContentRoleOf(node); !role.isEmpty())
      text += role + u' ';
    text += NodeDescriptorText(node) + u' ';
    if (depth < AMaxDepth)
      for (int i = node->Children.Count() - 1; i >= 0; --i)
        if (IsContentElement(node->Children[i]))
          stack.emplace_back(node->Children[i], depth + 1);
  }
  text = TrimAscii(text);
  return text.isEmpty() ? text : u' ' + CollapseSpaces(text) + u' ';
}

int CountSignatureTokenMatchesUncached(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  if (ACtx.SignatureTokens.isEmpty())
    return 0;
  QString descriptor = SubtreeDescriptor(ANode, SignatureDescriptorDepth);
  const THtmlNode *parent = ANode ? ANode->Parent : nullptr;
  // A node directly below a path node also takes in the words of that parent, so the children of
  // one path node have the parent's matches in common.
  if (parent && std::find(ACtx.PathNodes.begin(), ACtx.PathNodes.end(), parent) != ACtx.PathNodes.end()) {
    if (const QString own = NodeTagRoleDescriptor(parent); !own.isEmpty()) {
      if (!descriptor.isEmpty())
        descriptor += u' ';
      descriptor += own;
      // Padded again because the appended parent text ends without a blank and its last word would
      // not be found.
      descriptor = u' ' + TrimAscii(CollapseSpaces(descriptor)) + u' ';
    }
  }
  if (TrimAscii(descriptor).isEmpty())
    return 0;
  int matches = 0;
  for (const QString &t : ACtx.SignatureTokens)
    if (descriptor.contains(u' ' + t + u' '))
      ++matches;
  return matches;
}

double SignatureMatchBonus(int AMatches)
{
  if (AMatches <= 0)
    return 0;
  // The base comes in at two matches, which makes that step the largest: one gives 110, two give
  // 110 * 2 + 140 = 360, three give 470.
  if (AMatches == 1)
    return SignatureBonusSingle;
  return SignatureBonusPerMatch * AMatches + SignatureBonusBase;
}

bool ContainsAnyWord(const QString &AText, const QStringList &AWords)
{
  return ContainsAnyFragment(AText, AWords);
}

int CountSharedStoryWords(const QString &A, const QString &B)
{
  int shared = 0;
  for (const QString &w : ContentWordList(TContentWords::Story))
    if (A.contains(w) && B.contains(w))
      ++shared;
  return shared;
}

int CountNodeSharedStoryWords(const THtmlNode *A, const THtmlNode *B)
{
  static_assert(std::size(ContentWordLists::StoryWords) <= 32, "the story words fit one mask");
  auto mask = [](const THtmlNode *ANode) {
    // Bit i stands for word i of the list. The mask passes through the memo as a double, which
    // holds any 32-bit value exactly.
    return uint32_t(ContentMemoised<double>(TContentMemoSlot::StoryWordMask, ContentMemoKey(ANode, nullptr), [&] {
      const QString d = NodeDescriptorText(ANode);
      uint32_t bits = 0;
      const QStringList &words = ContentWordList(TContentWords::Story);
      for (qsizetype i = 0; i < words.size(); ++i)
        if (d.contains(words[i]))
          bits |= 1u << i;
      return double(bits);
    }));
  };
  return std::popcount(mask(A) & mask(B));
}

int CountSharedTokens(const QString &A, const QString &B)
{
  return CountSharedTokenLists(ExtractDescriptorTokens(A), ExtractDescriptorTokens(B));
}

// The result lies between 0 and 4, as the scan stops at the cap. A word repeated in the first list
// would count each time, so the lists should be free of duplicates, as ExtractDescriptorTokens
// makes them.
int CountSharedTokenLists(const QStringList &a, const QStringList &b)
{
  if (a.isEmpty() || b.isEmpty())
    return 0;
  int shared = 0;
  for (const QString &t : a)
    if (ListHas(b, t) && ++shared == MaxSharedTokens)
      break;
  return shared;
}

bool IsStructuralTag(QStringView ATag)
{
  return FastMatchText(ATag, {u"body", u"main", u"article", u"header", u"section", u"figure", u"blockquote", u"aside",
                              u"nav", u"footer"});
}

bool IsLandmarkRole(QStringView ARole)
{
  return FastMatchText(TrimAscii(ARole),
                       {u"main", u"article", u"banner", u"region", u"complementary", u"navigation", u"contentinfo"});
}

bool IsNavigationLike(const THtmlNode *ANode)
{
  if (!IsContentElement(ANode))
    return false;
  return FastMatchText(ANode->TagName, {u"nav", u"footer", u"menu", u"form", u"dialog"}) ||
         FastMatchText(ContentRoleOf(ANode), {u"navigation", u"contentinfo"});
}

const THtmlNode *FindSectionAncestorUncached(const THtmlNode *ANode)
{
  for (const THtmlNode *n = ANode; n; n = n->Parent) {
    if (!IsContentElement(n))
      continue;
    const QString d = NodeDescriptorText(n);
    const bool marks = IsStructuralTag(n->TagName) || IsLandmarkRole(ContentRoleOf(n)) ||
                       ContainsAnyWord(d, TContentWords::SectionContent);
    // A chrome word overrules the marks, structural tags included, and the climb goes on to the
    // parent.
    if (marks && !ContainsAnyWord(d, TContentWords::SectionChrome))
      return n;
  }
  return nullptr;
}

int CommonPrefixLength(const QStringList &A, const QStringList &B)
{
  const qsizetype n = std::min(A.size(), B.size());
  qsizetype i = 0;
  while (i < n && SameTextAscii(A[i], B[i]))
    ++i;
  return int(i);
}

int CommonSuffixLength(const QStringList &A, const QStringList &B)
{
  const qsizetype n = std::min(A.size(), B.size());
  qsizetype i = 0;
  while (i < n && SameTextAscii(A[A.size() - 1 - i], B[B.size() - 1 - i]))
    ++i;
  return int(i);
}

int GreedyMatchCount(const QStringList &A, const QStringList &B)
{
  // One pass that skips an entry of the list with more left, or of the second list on a tie. The
  // names main, div, p against div, p skip main and give 2. The count can fall short of the
  // longest common sequence: nav, div against div, p gives 0.
  qsizetype i = 0, j = 0;
  int count = 0;
  while (i < A.size() && j < B.size()) {
    if (SameTextAscii(A[i], B[j])) {
      ++i;
      ++j;
      ++count;
    } else if (A.size() - i > B.size() - j) {
      ++i;
    } else {
      ++j;
    }
  }
  return count;
}

const THtmlNode *ChildContaining(const THtmlNode *AAncestor, const THtmlNode *ADescendant)
{
  if (!AAncestor || !ADescendant)
    return nullptr;
  // The descendant itself is returned when it is a direct child. If both arguments are the same
  // node, the climb starts above it and ends in null.
  for (const THtmlNode *n = ADescendant; n; n = n->Parent)
    if (n->Parent == AAncestor)
      return n;
  return nullptr;
}

// --- Memoised entry points ---------------------------------------------------------------

QString NodeDescriptorText(const THtmlNode *ANode)
{
  return ContentMemoised<QString>(TContentMemoSlot::Descriptor, ContentMemoKey(ANode, nullptr), [&] { return QString(NodeDescriptorTextUncached(ANode)); });
}

const THtmlNode *FindSectionAncestor(const THtmlNode *ANode)
{
  return ContentMemoised<const THtmlNode *>(TContentMemoSlot::Section, ContentMemoKey(ANode, nullptr), [&] { return static_cast<const THtmlNode *>(FindSectionAncestorUncached(ANode)); });
}

int CountSignatureTokenMatches(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  // The key leaves out the context, so one memo may serve one context only; a second one with
  // other tokens or path nodes would get the counts of the first. The count is kept as a double,
  // which is exact for an int.
  return int(ContentMemoised<double>(TContentMemoSlot::SignatureMatches, ContentMemoKey(ANode, nullptr), [&] { return double(CountSignatureTokenMatchesUncached(ANode, ACtx)); }));
}

} // namespace kivHtml
