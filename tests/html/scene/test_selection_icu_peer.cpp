// Word moves against ICU's word break iterator: on texts of Latin words, digits, punctuation and
// spaces, the places Ctrl+Right and Ctrl+Left land on are the starts of ICU's word-status
// segments. ICU keeps an apostrophe or a decimal point inside a word ("don't", "3.14"); the caret
// stops there too, as the table lists and the test checks.
#include <gtest/gtest.h>

#include <unicode/ubrk.h>
#include <unicode/utypes.h>

#include <set>

#include "html/scene/kivHtml.SelectionMove.h"
#include "selection_test_util.h"

using namespace kivHtml;
using namespace kivSelectionTest;

namespace {

// Starts of the segments ICU marks as words (letters, numbers, kana, ideographs).
std::set<int> IcuWordStarts(const QString &AText)
{
  std::set<int> starts;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator *it = ubrk_open(UBRK_WORD, "en", reinterpret_cast<const UChar *>(AText.utf16()),
                                 int32_t(AText.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  if (!U_SUCCESS(status))
    return starts;
  int32_t previous = ubrk_first(it);
  for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
    if (ubrk_getRuleStatus(it) >= UBRK_WORD_NONE_LIMIT)
      starts.insert(previous);
    previous = b;
  }
  ubrk_close(it);
  return starts;
}

// The text as the layout would give it: one token per word, space run or punctuation mark.
THtmlSelectableTextTokens IcuPeerTokens(const QString &AText)
{
  THtmlSelectableTextTokens tokens;
  int i = 0;
  float x = 0;
  while (i < AText.size()) {
    int j = i + 1;
    const auto kind = [&](int k) { return AText[k].isSpace() ? 0 : AText[k].isLetterOrNumber() ? 1 : 2; };
    if (kind(i) != 2)
      while (j < AText.size() && kind(j) == kind(i))
        ++j;
    const QString chunk = AText.mid(i, j - i);
    tokens.append(SelTok(chunk, x, 0, x + 8 * float(chunk.size()), 18, THtmlTextDirectionKind::mtdLtr, 1, i));
    x += 8 * float(chunk.size());
    i = j;
  }
  return tokens;
}

// Where repeated key presses land, as global offsets, until nothing moves.
std::set<int> IcuPeerLandings(const THtmlSelectableTextTokens &ATokens, uint8_t AKind, THtmlTextSelection ASelection)
{
  std::set<int> landings;
  THtmlTextSelection next;
  for (int guard = 0; guard < 1000 && MoveTextSelection(ATokens, ASelection, AKind, 0, -1, next, false); ++guard) {
    landings.insert(GlobalTextOffsetOf(ATokens, next.Active));
    ASelection = next;
  }
  return landings;
}

} // namespace

TEST(HtmlSelectionIcuPeer, WordMovesLandOnIcuWordStarts)
{
  struct TCase {
    QString Text;
    std::set<int> Intended; // word starts of the caret that ICU does not have
  };
  const TCase cases[] = {
      {QStringLiteral("Hello world"), {}},
      {QStringLiteral("first, second"), {}},
      {QStringLiteral("abc 123 def"), {}},
      {QStringLiteral("Hello, world! How are you?"), {}},
      {QStringLiteral("  leading and trailing  "), {}},
      {QStringLiteral("tab\tseparated\twords"), {}},
      {QStringLiteral("one-two three"), {}},
      {QStringLiteral("(quoted) [square] {curly}"), {}},
      {QStringLiteral("x-1 y+2 = 3"), {}},
      {QStringLiteral("abc123 def456"), {}},
      {QStringLiteral("snake_case words"), {}},
      {QStringLiteral("100 % ... !!"), {}},
      {QStringLiteral("don't stop"), {4}},        // ICU: "don't" is one word
      {QStringLiteral("pi is 3.14 today"), {8}},  // ICU: "3.14" is one number
  };
  for (const TCase &c : cases) {
    const THtmlSelectableTextTokens tokens = IcuPeerTokens(c.Text);
    const int length = int(c.Text.size());
    const THtmlTextSelectionPoint last{int(tokens.size()) - 1, int(tokens.last().Text.size())};
    // Ctrl+Right from the start lands on every later word start, then the end of the text.
    std::set<int> right = IcuPeerLandings(tokens, KHtmlMoveWordRight, SelCaret(0, 0));
    right.erase(length);
    // Ctrl+Left from the end lands on every word start, then the text's start.
    std::set<int> left = IcuPeerLandings(tokens, KHtmlMoveWordLeft, THtmlTextSelection{last, last});
    std::set<int> icu = IcuWordStarts(c.Text);
    ASSERT_FALSE(icu.empty()) << c.Text.toStdString();
    if (!icu.count(0))
      left.erase(0);
    std::set<int> icuAfterStart = icu;
    icuAfterStart.erase(0);
    std::set<int> expectedCaret = icu;
    expectedCaret.insert(c.Intended.begin(), c.Intended.end());
    std::set<int> expectedRight = icuAfterStart;
    expectedRight.insert(c.Intended.begin(), c.Intended.end());
    EXPECT_EQ(right, expectedRight) << "Ctrl+Right over \"" << c.Text.toStdString() << "\"";
    EXPECT_EQ(left, expectedCaret) << "Ctrl+Left over \"" << c.Text.toStdString() << "\"";
    // The listed differences are real: ICU has no word start there.
    for (int d : c.Intended)
      EXPECT_EQ(icu.count(d), 0u) << "ICU now starts a word at " << d << " in \"" << c.Text.toStdString() << "\"";
  }
}
