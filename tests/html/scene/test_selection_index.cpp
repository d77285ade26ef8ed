// The token index places a caret by reading only the node's own tokens; its answers must be those of
// the walk over the whole list, also after the list was spliced many times through the index.
// Generated lists mix nodes whose tokens stand apart, tokens without a source, shortened tokens
// with and without a collapsed tail, and nodes that start after a collapsed blank; the splices
// replace stretches at the start, inside and at the end of the list, empty ones included, most of
// them moving the tokens after them down the page, and again and again at one place until the keys
// between two neighbours run out.
#include <gtest/gtest.h>

#include <random>

#include "selection_test_util.h"

using namespace kivHtml;
using namespace kivSelectionTest;

namespace {

// A token of node ANode (0: none) at source offset AOffset; every fifth shortened (its shown text
// shorter than its source), half of those with a collapsed tail.
THtmlSelectableTextToken IndexToken(std::mt19937 &ARandom, uint64_t ANode, int AOffset)
{
  static const QString words[] = {QStringLiteral("Wort"), QStringLiteral("a"), QStringLiteral(" "),
                                  QStringLiteral("e\u0301x"), QStringLiteral("\u05D0\u05D1"), QStringLiteral("")};
  const QString text = words[ARandom() % std::size(words)];
  THtmlSelectableTextToken t = SelTok(text, float(ARandom() % 300), float(ARandom() % 40) * 20, 0, 0,
                                      THtmlTextDirectionKind::mtdLtr, ANode, AOffset);
  t.Rect.Right = t.Rect.Left + 10 * float(text.size());
  t.Rect.Bottom = t.Rect.Top + 18;
  if (ANode != 0 && ARandom() % 5 == 0) {
    t.SourceTextLength = int(text.size()) + 1 + int(ARandom() % 3);
    if (ARandom() % 2 == 0)
      t.CollapsedTrailingWidth = 4;
  }
  return t;
}

// ACount tokens of nodes 1..ANodes (and some without a source); each node's offsets grow along the
// list, sometimes leaving a gap (a collapsed blank before a node's first token).
THtmlSelectableTextTokens IndexTokens(std::mt19937 &ARandom, int ACount, int ANodes, QHash<uint64_t, int> &AOffsets)
{
  THtmlSelectableTextTokens tokens;
  for (int i = 0; i < ACount; ++i) {
    const uint64_t node = ARandom() % 7 == 0 ? 0 : 1 + ARandom() % uint64_t(ANodes);
    int &offset = AOffsets[node];
    offset += int(ARandom() % 3 == 0);
    tokens.append(IndexToken(ARandom, node, offset));
    offset += tokens.last().SourceTextLength;
  }
  return tokens;
}

// Every node id up to AMaxNode, every offset up to past its last token, both preferences: the index
// and the walk agree, and so do the first and last tokens of each node.
void ExpectSamePlaces(const THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex, uint64_t AMaxNode,
                      const std::string &AWhen)
{
  for (uint64_t node = 0; node <= AMaxNode; ++node) {
    qsizetype first = -1, last = -1;
    int end = 0;
    for (qsizetype i = 0; i < ATokens.size(); ++i)
      if (ATokens.at(i).SourceNodeId == node) {
        first = first < 0 ? i : first;
        last = i;
        end = std::max(end, ATokens.at(i).SourceTextOffset + ATokens.at(i).SourceTextLength);
      }
    if (node != 0) {
      ASSERT_EQ(AIndex.FirstTokenOf(ATokens, node), first) << AWhen << " node " << node;
      ASSERT_EQ(AIndex.LastTokenOf(ATokens, node), last) << AWhen << " node " << node;
    }
    for (int offset = -1; offset <= end + 1; ++offset)
      for (const bool preferNext : {false, true}) {
        THtmlTextSelectionPoint walked, indexed;
        const bool walkedOk = FindSelectionPointForSource(ATokens, offset, preferNext, walked, node);
        const bool indexedOk = FindSelectionPointForSource(ATokens, AIndex, offset, preferNext, indexed, node);
        ASSERT_EQ(indexedOk, walkedOk) << AWhen << " node " << node << " offset " << offset;
        ASSERT_EQ(indexed, walked) << AWhen << " node " << node << " offset " << offset << " token "
                                   << indexed.TokenIndex << " instead of " << walked.TokenIndex;
      }
  }
}

TEST(SelectionTokenIndex, PlacesAsTheWalkOverTheWholeListAcrossSplices)
{
  std::mt19937 random(20261218);
  for (int round = 0; round < 12; ++round) {
    const int nodes = 3 + round * 2;
    QHash<uint64_t, int> offsets;
    THtmlSelectableTextTokens tokens = IndexTokens(random, 20 + round * 15, nodes, offsets);
    THtmlSelectableTokenIndex index;
    ExpectSamePlaces(tokens, index, nodes + 1, "round " + std::to_string(round) + " before any splice");
    ASSERT_TRUE(index.IsBuilt());
    for (int step = 0; step < 25; ++step) {
      // A stretch at the start, at the end or anywhere, of 0 to 5 tokens, replaced by 0 to 6 new
      // tokens of old nodes, of a new node, or without a source.
      const qsizetype size = tokens.size();
      qsizetype at = random() % (size + 1);
      if (step % 5 == 0)
        at = 0;
      else if (step % 5 == 1)
        at = size;
      const qsizetype remove = std::min<qsizetype>(size - at, random() % 6);
      THtmlSelectableTextTokens fresh;
      for (int k = int(random() % 7); k > 0; --k) {
        const uint64_t node = random() % 6 == 0 ? 0 : 1 + random() % uint64_t(nodes + 1);
        int &offset = offsets[node];
        fresh.append(IndexToken(random, node, offset));
        offset += fresh.last().SourceTextLength;
      }
      // Most splices also move the tokens after the new ones down the page (an Enter moving what
      // follows): the list must be the plain splice with the tail shifted, token for token.
      const float dy = step % 3 == 0 ? 0.0f : 1.5f * float(step);
      THtmlSelectableTextTokens expected = tokens.mid(0, at) + fresh;
      for (qsizetype i = at + remove; i < tokens.size(); ++i) {
        THtmlSelectableTextToken t = tokens.at(i);
        t.Rect.Top += dy;
        t.Rect.Bottom += dy;
        expected.append(t);
      }
      SpliceSelectableTokens(tokens, index, at, remove, std::move(fresh), dy);
      ASSERT_EQ(tokens, expected) << "round " << round << " splice " << step << " at " << at << " remove " << remove;
      ExpectSamePlaces(tokens, index, nodes + 1,
                       "round " + std::to_string(round) + " after splice " + std::to_string(step));
      if (HasFatalFailure())
        return;
    }
  }
}

// Splices at one place again and again, each putting tokens into the gap left by the last:
// the keys between the two neighbours run out, and the index is built again rather than giving
// two tokens one key. A list changed past the index (another length) is indexed anew too.
TEST(SelectionTokenIndex, KeepsItsAnswersWhenTheKeysOfAGapRunOut)
{
  std::mt19937 random(7);
  QHash<uint64_t, int> offsets;
  THtmlSelectableTextTokens tokens = IndexTokens(random, 12, 4, offsets);
  THtmlSelectableTokenIndex index;
  ExpectSamePlaces(tokens, index, 8, "before any splice");
  bool rebuilt = false;
  for (int step = 0; step < 12 && !HasFatalFailure(); ++step) {
    // Forty tokens between the first two of the forty put in before: each gap is a 41st of the last.
    THtmlSelectableTextTokens fresh;
    for (int k = 0; k < 40; ++k)
      fresh.append(IndexToken(random, 5 + uint64_t(step % 3), offsets[5 + uint64_t(step % 3)]++));
    SpliceSelectableTokens(tokens, index, step == 0 ? 6 : 7, 0, std::move(fresh));
    rebuilt = rebuilt || !index.IsBuilt();
    ExpectSamePlaces(tokens, index, 8, "splice " + std::to_string(step));
  }
  EXPECT_TRUE(rebuilt) << "the gap never ran out: the case did not test the rebuild";

  // Changed without the index: one token more is noticed by the length.
  tokens.append(IndexToken(random, 2, offsets[2]));
  ExpectSamePlaces(tokens, index, 8, "after a change past the index");
}

} // namespace
