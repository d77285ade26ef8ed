// The search text of the editor's document and the match test. Mail HTML can nest elements very
// deep, so the walk keeps its own stack instead of recursing.
#include "richedit/kivRichEditor.HtmlSearch.h"

#include <QChar>

#include <algorithm>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"

namespace kivRichEditor {

using namespace kivHtml;

// Flattens a mail document into one plain string and finds matches in it, with a map that ties
// each UTF-16 unit of the string to the document range it came from. BuildDocumentText walks the
// tree once and fills string and map in step, so a match index also works as a map index, and
// IndexOfPosition leads back from a node and offset to an index. Text nodes parted by a block or a
// left-out element get one CR LF between them; the copy variant parts the cells of a row by tabs.
// The match functions then work on the string alone.
const QSet<QString> &SearchBlockTags()
{
  // Names are stored in lower case, so a caller has to lower a tag name before the lookup. td and
  // th are listed too: search text breaks the line at a cell, while copied text takes cells out of
  // the block case.
  static const QSet<QString> tags{
      QStringLiteral("address"), QStringLiteral("article"),    QStringLiteral("aside"),  QStringLiteral("blockquote"),
      QStringLiteral("dd"),      QStringLiteral("div"),        QStringLiteral("dl"),     QStringLiteral("dt"),
      QStringLiteral("fieldset"), QStringLiteral("figcaption"), QStringLiteral("figure"), QStringLiteral("footer"),
      QStringLiteral("form"),    QStringLiteral("h1"),         QStringLiteral("h2"),     QStringLiteral("h3"),
      QStringLiteral("h4"),      QStringLiteral("h5"),         QStringLiteral("h6"),     QStringLiteral("header"),
      QStringLiteral("hgroup"),  QStringLiteral("hr"),         QStringLiteral("li"),     QStringLiteral("main"),
      QStringLiteral("nav"),     QStringLiteral("ol"),         QStringLiteral("p"),      QStringLiteral("pre"),
      QStringLiteral("section"), QStringLiteral("table"),      QStringLiteral("tbody"),  QStringLiteral("td"),
      QStringLiteral("tfoot"),   QStringLiteral("th"),         QStringLiteral("thead"),  QStringLiteral("tr"),
      QStringLiteral("ul")};
  return tags;
}

// Elements whose whole subtree stays out of the text. They still leave a pending break, so the
// text before and after them is not joined into one word.
const QSet<QString> &SearchSkippedTags()
{
  static const QSet<QString> tags{QStringLiteral("head"), QStringLiteral("style"), QStringLiteral("script"),
                                  QStringLiteral("title"), QStringLiteral("meta"),  QStringLiteral("link"),
                                  QStringLiteral("base"),  QStringLiteral("template")};
  return tags;
}

TKivHtmlSearchCharacters::TKivHtmlSearchCharacters(std::initializer_list<TKivHtmlSearchCharacter> AEntries)
{
  for (const TKivHtmlSearchCharacter &e : AEntries)
    push_back(e);
}

void TKivHtmlSearchCharacters::clear()
{
  FRuns.clear();
  FSize = 0;
}

// Adds one entry and sorts it into a run. An entry that covers exactly one unit of one node goes
// the way of AppendText; anything else is an edge, such as a line break that spans the gap between
// two nodes.
void TKivHtmlSearchCharacters::push_back(const TKivHtmlSearchCharacter &AEntry)
{
  // Widened to 64 bits so that adding 1 to the largest 32-bit offset cannot overflow.
  const bool text =
      AEntry.StartNodeId == AEntry.EndNodeId && int64_t(AEntry.EndOffset) == int64_t(AEntry.StartOffset) + 1;
  if (text) {
    AppendText(AEntry.StartNodeId, AEntry.StartOffset, 1);
    return;
  }
  // Equal edges in a row share one run and just raise the size. The CR and LF of a break are
  // pushed with the same edge, so they make one run of length 2.
  if (FRuns.empty() || FRuns.back().Text || !(FRuns.back().First == AEntry))
    FRuns.push_back({FSize, AEntry, false});
  ++FSize;
}

// Adds ACount units of a node as one run, whatever their number. A zero or negative count adds
// nothing.
void TKivHtmlSearchCharacters::AppendText(uint64_t ANodeId, int32_t AOffset, int32_t ACount)
{
  if (ACount <= 0)
    return;
  // The last run grows when the new text starts where it ends in the same node. With a run from
  // offset 0 and 3 units so far, an append at offset 3 extends it, and one at offset 4 opens a new
  // run.
  const bool continues = !FRuns.empty() && FRuns.back().Text && FRuns.back().First.StartNodeId == ANodeId &&
                         int64_t(FRuns.back().First.StartOffset) + int64_t(FSize - FRuns.back().Start) == AOffset;
  // Stores the range of the first unit alone; EntryOf derives the others from it.
  if (!continues)
    FRuns.push_back({FSize, {ANodeId, AOffset, ANodeId, AOffset + 1}, true});
  FSize += size_t(ACount);
}

// In an edge run every index has the same range. In a text run the offset moves with the index: a
// run that starts at index 10 with offset 4 gives index 12 the range 6 to 7.
TKivHtmlSearchCharacter TKivHtmlSearchCharacters::EntryOf(const TRun &ARun, size_t AIndex)
{
  if (!ARun.Text)
    return ARun.First;
  const int32_t at = int32_t(ARun.First.StartOffset + int64_t(AIndex - ARun.Start));
  return {ARun.First.StartNodeId, at, ARun.First.StartNodeId, at + 1};
}

// A run keeps no length of its own: it ends where the next one starts, or at the total size if it
// is the last. Runs must therefore stay in order of Start without gaps.
size_t TKivHtmlSearchCharacters::RunLength(size_t ARun) const
{
  return (ARun + 1 < FRuns.size() ? FRuns[ARun + 1].Start : FSize) - FRuns[ARun].Start;
}

// Binary search over the runs: upper_bound finds the first run that starts after the index, and
// the one before it holds the index. The first run starts at 0, so for an index below the size
// there is always one before.
TKivHtmlSearchCharacter TKivHtmlSearchCharacters::operator[](size_t AIndex) const
{
  Q_ASSERT(AIndex < FSize);
  auto after = std::upper_bound(FRuns.begin(), FRuns.end(), AIndex,
                                [](size_t AAt, const TRun &ARun) { return AAt < ARun.Start; });
  return EntryOf(*(after - 1), AIndex);
}

// Prefers the unit that starts at the position, and otherwise takes the index just after a unit
// that ends there. For "ab" in node 1, a break, and "cd" in node 2, (1,2) gives 2, the CR, (2,0)
// gives 4, and (2,2) gives 6, the end of the text. A position that no entry touches gives -1.
int TKivHtmlSearchCharacters::IndexOfPosition(uint64_t ANodeId, int AOffset) const
{
  for (size_t r = 0; r < FRuns.size(); ++r) {
    const TRun &run = FRuns[r];
    if (run.First.StartNodeId != ANodeId)
      continue;
    const int64_t from = run.First.StartOffset;
    if (run.Text ? AOffset >= from && AOffset < from + int64_t(RunLength(r)) : AOffset == from)
      return int(run.Start + size_t(AOffset - from));
  }
  for (size_t r = FRuns.size(); r-- > 0;) {
    const TRun &run = FRuns[r];
    const size_t length = RunLength(r);
    if (run.Text) {
      const int64_t from = run.First.StartOffset;
      if (run.First.StartNodeId == ANodeId && AOffset > from && AOffset <= from + int64_t(length))
        return int(run.Start + size_t(AOffset - from));
    } else if (run.First.EndNodeId == ANodeId && run.First.EndOffset == AOffset) {
      return int(run.Start + length);
    }
  }
  return -1;
}

// Compares the entries one by one instead of the runs, so two maps that split the same entries
// into different runs are still equal.
bool TKivHtmlSearchCharacters::operator==(const TKivHtmlSearchCharacters &AOther) const
{
  if (FSize != AOther.FSize)
    return false;
  for (size_t r = 0; r < FRuns.size(); ++r)
    for (size_t i = FRuns[r].Start, end = FRuns[r].Start + RunLength(r); i < end; ++i)
      if (!(EntryOf(FRuns[r], i) == AOther[i]))
        return false;
  return true;
}

namespace {

// An element marked contenteditable="false", in any letter case, is left out like the listed tags.
bool IsSkippedSearchElement(const THtmlNode *ANode)
{
  if (SearchSkippedTags().contains(ANode->TagName.toLower()))
    return true;
  const int at = ANode->Attributes.IndexOfName(u"contenteditable");
  return at >= 0 && ANode->Attributes.ValueFromIndex(at).compare(u"false", Qt::CaseInsensitive) == 0;
}

// One open element of the walk, in place of a recursive call. LengthAtEntry is the text length
// when the element was entered, which tells at its end whether it added any text.
struct TSearchWalkFrame {
  const THtmlNode *Node;
  int NextChild;
  qsizetype LengthAtEntry;
  bool Block;
};

} // namespace

namespace {

bool IsCellTag(const THtmlNode *ANode)
{
  return ANode->Kind == THtmlNodeKind::hnElement &&
         (ANode->TagName.compare(u"td", Qt::CaseInsensitive) == 0 ||
          ANode->TagName.compare(u"th", Qt::CaseInsensitive) == 0);
}

// A cell with an element cell before it in its row.
bool HasCellBefore(const THtmlNode *ANode)
{
  const THtmlNode *row = ANode->Parent;
  if (!row)
    return false;
  for (int i = 0; i < row->Children.Count() && row->Children[i] != ANode; ++i)
    if (IsCellTag(row->Children[i]))
      return true;
  return false;
}

bool BuildDocumentText(const THtmlDomDocument *ADocument, QString &AText, TKivHtmlSearchCharacters &AChars,
                       bool ACellTabs);

} // namespace

bool BuildSearchText(const THtmlDomDocument *ADocument, QString &AText, TKivHtmlSearchCharacters &AChars)
{
  return BuildDocumentText(ADocument, AText, AChars, false);
}

// Builds the map as well, since the walk fills both, and drops it.
bool BuildCopyText(const THtmlDomDocument *ADocument, QString &AText)
{
  TKivHtmlSearchCharacters chars;
  return BuildDocumentText(ADocument, AText, chars, true);
}

namespace {

// Separators are not written where a boundary is met but kept pending until the next non-empty
// text node. So the result has no separator at its start or end, and several nested block
// boundaries make a single CR LF. Returns false just for a missing document or root, with both
// outputs empty; a document without text gives true.
bool BuildDocumentText(const THtmlDomDocument *ADocument, QString &AText, TKivHtmlSearchCharacters &AChars,
                       bool ACellTabs)
{
  AText.clear();
  AChars.clear();
  if (!ADocument || !ADocument->Root())
    return false;
  // One allocation of the right size: growing a megabyte of text and its map step by step
  // costs far more than a walk that counts the text first.
  qsizetype bound = 0, texts = 0;
  ForEachNodePreorder(ADocument->Root(), [&bound, &texts](THtmlNode *ANode) {
    if (ANode->Kind == THtmlNodeKind::hnText) {
      // The 2 is room for a CR LF before the node.
      bound += ANode->Text.size() + 2;
      ++texts;
    }
    return true;
  });
  AText.reserve(bound);
  AChars.reserve(size_t(2 * texts));  // a run per text node and one per break before it
  bool breakPending = false;
  int tabsPending = 0;  // cell boundaries of one row, with ACellTabs
  const THtmlNode *lastText = nullptr;
  std::vector<TSearchWalkFrame> stack;

  // Returns whether the walk goes into the node's children.
  auto visit = [&](const THtmlNode *ANode) -> bool {
    switch (ANode->Kind) {
    case THtmlNodeKind::hnText: {
      if (ANode->Text.isEmpty())
        return false;
      // A pending break wins over pending tabs. Text already written means that lastText is set,
      // so the edge can run from its end to the start of this node.
      if (breakPending && !AText.isEmpty()) {
        const TKivHtmlSearchCharacter edge{lastText->NodeId, int32_t(lastText->Text.size()), ANode->NodeId, 0};
        AText += QChar(u'\r');
        AText += QChar(u'\n');
        AChars.push_back(edge);
        AChars.push_back(edge);
      } else if (tabsPending > 0 && !AText.isEmpty()) {
        const TKivHtmlSearchCharacter edge{lastText->NodeId, int32_t(lastText->Text.size()), ANode->NodeId, 0};
        // Empty cells count too: a row with "a", an empty cell and "b" gives two tabs between a
        // and b, both with the same edge.
        for (int k = 0; k < tabsPending; ++k) {
          AText += QChar(u'\t');
          AChars.push_back(edge);
        }
      }
      breakPending = false;
      tabsPending = 0;
      const int32_t n = int32_t(ANode->Text.size());
      AText += ANode->Text;
      // Must add as many entries as units were added to the string, or all later indexes would be
      // off.
      AChars.AppendText(ANode->NodeId, 0, n);
      lastText = ANode;
      return false;
    }
    case THtmlNodeKind::hnComment:
    case THtmlNodeKind::hnDoctype:
    case THtmlNodeKind::hnRawText:
      return false;
    case THtmlNodeKind::hnDocument:
      stack.push_back({ANode, 0, AText.size(), false});
      return true;
    case THtmlNodeKind::hnElement:
      break;
    }
    if (IsSkippedSearchElement(ANode) || IsEditorAtomicNode(ANode)) {
      if (!AText.isEmpty())
        breakPending = true;
      return false;
    }
    // Copied text parts the cells of a row by a TAB each, as browsers copy tables; a block or
    // table that ends inside a cell still ends the line.
    const bool cell = ACellTabs && IsCellTag(ANode);
    if (cell && HasCellBefore(ANode))
      ++tabsPending;
    const bool block = !cell && SearchBlockTags().contains(ANode->TagName.toLower());
    if (block && !AText.isEmpty())
      breakPending = true;
    if (block)
      tabsPending = 0;
    stack.push_back({ANode, 0, AText.size(), block});
    return true;
  };

  visit(ADocument->Root());
  while (!stack.empty()) {
    TSearchWalkFrame &top = stack.back();
    if (top.NextChild < top.Node->Children.Count()) {
      const THtmlNode *child = top.Node->Children[top.NextChild++];
      visit(child);  // may grow the stack: top is not used after this
      continue;
    }
    // Needed for plain text after a block: in "<div>a</div>b" nothing precedes the div, so its
    // start asks for no break, and its end does because the length went from 0 to 1. A block that
    // added no text asks for none here.
    if (top.Block && AText.size() > top.LengthAtEntry)
      breakPending = true;
    stack.pop_back();
  }
  return true;
}

} // namespace

int FindSearchCharIndex(const TKivHtmlSearchCharacters &AChars, uint64_t ANodeId, int AOffset)
{
  return AChars.IndexOfPosition(ANodeId, AOffset);
}

// APosition counts from 1, so position 1 is the unit at index 0. Positions outside the text give
// false, which makes both ends of the text word boundaries.
bool IsSearchWordChar(const QString &AText, int APosition)
{
  if (APosition < 1 || APosition > AText.size())
    return false;
  const qsizetype i = APosition - 1;
  char32_t code = AText.at(i).unicode();
  if (QChar::isLowSurrogate(code) && i > 0 && AText.at(i - 1).isHighSurrogate())
    code = QChar::surrogateToUcs4(AText.at(i - 1), AText.at(i));
  else if (QChar::isHighSurrogate(code) && i + 1 < AText.size() && AText.at(i + 1).isLowSurrogate())
    // The character right after a match may be the first half of a pair: judge the whole pair.
    code = QChar::surrogateToUcs4(AText.at(i), AText.at(i + 1));
  switch (QChar::category(code)) {
  case QChar::Letter_Lowercase:
  case QChar::Letter_Modifier:
  case QChar::Letter_Other:
  case QChar::Letter_Titlecase:
  case QChar::Letter_Uppercase:
  // Marks count as word characters, so a letter followed by its combining accent does not end a
  // word there.
  case QChar::Mark_SpacingCombining:
  case QChar::Mark_Enclosing:
  case QChar::Mark_NonSpacing:
  case QChar::Number_DecimalDigit:
  case QChar::Number_Letter:
  case QChar::Number_Other:
  case QChar::Punctuation_Connector:
    return true;
  default:
    return false;
  }
}

namespace {

// Folds A to Z alone, so "Ä" and "ä" stay different without match case. Each unit maps to one
// unit, which keeps the indexes of text and sought string aligned.
inline char16_t FoldSearchAscii(char16_t C) { return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C; }

} // namespace

// Tests one place, with AIndex counted from 0. The two flags come in the opposite order to those
// of FindAllSearchMatches.
bool MatchSearchTextAt(const QString &AText, const QString &ASought, int AIndex, bool AWholeWord, bool AMatchCase)
{
  const qsizetype n = ASought.size();
  if (AText.isEmpty() || AIndex < 0 || AIndex + n > AText.size())
    return false;
  const QChar *text = AText.constData() + AIndex;
  const QChar *sought = ASought.constData();
  if (AMatchCase) {
    for (qsizetype i = 0; i < n; ++i)
      if (text[i] != sought[i])
        return false;
  } else {
    for (qsizetype i = 0; i < n; ++i)
      if (FoldSearchAscii(text[i].unicode()) != FoldSearchAscii(sought[i].unicode()))
        return false;
  }
  if (AWholeWord) {
    // The 0-based index of the match is the 1-based position of the unit before it; at the start
    // of the text it is 0 and gives false.
    if (IsSearchWordChar(AText, AIndex))
      return false;
    const qsizetype after = AIndex + n;
    // The 1 turns the index after the match into a position. For a match of 3 units at index 4,
    // after is 7 and position 8 is tested.
    if (after < AText.size() && IsSearchWordChar(AText, int(after + 1)))
      return false;
  }
  return true;
}

std::vector<int> FindAllSearchMatches(const QString &AText, const QString &ASought, bool AMatchCase,
                                      bool AWholeWord)
{
  std::vector<int> result;
  const int last = int(AText.size() - ASought.size());
  // An empty sought string has to stop here: it would match with length 0, and the loop below
  // would never move on.
  if (ASought.isEmpty() || last < 0)
    return result;
  int i = 0;
  while (i <= last) {
    if (MatchSearchTextAt(AText, ASought, i, AWholeWord, AMatchCase)) {
      result.push_back(i);
      // Goes on behind the match, so matches do not overlap: "aa" in "aaaa" is found at 0 and 2,
      // not at 1.
      i += int(ASought.size());
    } else {
      ++i;
    }
  }
  return result;
}

} // namespace kivRichEditor
