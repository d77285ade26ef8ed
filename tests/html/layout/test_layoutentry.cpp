// The layout entry: body box, doctype, the layout cache, the style sheet parse task and the
// start-up trace file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/layout/kivHtml.LayoutWalk.h"
#include "platform/os/Paths.h"
#include "platform/rtl/Exception.h"


using namespace kivHtml;

namespace {

// The tests here hand blocks or HTML strings to the layout entry's functions and compare margins,
// cache contents, parse information, exceptions and trace bytes with values worked out by hand.
// The body box tests mostly build bare blocks linked by node paths, while the later ones run whole
// documents through parsing and layout. The parse function, the layout cache, the thread's style
// map and the environment are shared beyond a single test, so a guard, a fixture or a closing line
// puts each of them back. Replacement parsers and folders must be in place before the layout or
// trace call that is to use them.
THtmlLayoutBlock EntryTestBlock(const QString &ASource, const QString &AParent, float ATop = 0, float AFont = 0,
                                THtmlLayoutBlockKind AKind = THtmlLayoutBlockKind::mlbParagraph)
{
  THtmlLayoutBlock b;
  ResetLayoutBlock(b);
  b.Kind = AKind;
  b.SourceNodePath = ASource;
  b.ParentNodePath = AParent;
  b.MarginTop = ATop;
  b.FontSize = AFont;
  return b;
}

// Replaces the layout's style sheet parser for one test.
class EntryParseFuncGuard {
public:
  // The setter hands back the function it replaces, so installing the new parser and saving the
  // old one is a single step.
  explicit EntryParseFuncGuard(THtmlLayoutStylesheetParseFunc AFunc)
      : FPrevious(SetHtmlLayoutStylesheetParseFunc(std::move(AFunc)))
  {
  }
  // Runs when an exception or a failed ASSERT leaves the scope early too, so a throwing parser
  // cannot leak into the next test. Nested guards unwind correctly because they are destroyed in
  // reverse order.
  ~EntryParseFuncGuard() { SetHtmlLayoutStylesheetParseFunc(std::move(FPrevious)); }

private:
  THtmlLayoutStylesheetParseFunc FPrevious;
};

// The process-wide cache starts and ends each cache test empty.
class LayoutEntryCache : public ::testing::Test {
protected:
  // The cache tests check absolute entry counts, so a layout left over from another test would
  // break them.
  void SetUp() override { HtmlLayoutCache().Clear(); }
  void TearDown() override { HtmlLayoutCache().Clear(); }
};

// An HTML text of exactly ALength characters.
QString EntryHtmlOfLength(int ALength)
{
  QString html = QStringLiteral("<html><body><p>Hallo</p><!--");
  const QString tail = QStringLiteral("--></body></html>");
  // The filler stands inside an HTML comment, so the text grows while its one paragraph stays the
  // same. The head has 28 characters and the tail 17, so a length of 100 gets 55 filler
  // characters. ALength must be at least 45, because a shorter text cannot hold both parts.
  html += QString(ALength - html.size() - tail.size(), u'x');
  html += tail;
  return html;
}

} // namespace

TEST(LayoutEntryBodyBox, AutoMarginsMoveTopLevelBlocksOnly)
{
  THtmlResolvedStyle body;
  InitDefaultResolvedStyle(body);
  // With the fixed margins at zero, the expected numbers are the auto share alone: (1000 - 600) /
  // 2 = 200 on each side.
  body.MarginLeft = body.MarginRight = body.MarginTop = body.MarginBottom = 0;
  body.WidthPx = 600;
  body.MarginLeftAuto = body.MarginRightAuto = true;
  // A block counts as nested when some ancestor path belongs to a block, not just its direct
  // parent: the last block has no path of its own and its parent "a/b/x" chain has no blocks until
  // "a/b", yet it gets 0.
  THtmlLayoutBlocks blocks{EntryTestBlock("a/b", "a"), EntryTestBlock("a/b/c", "a/b"), EntryTestBlock("a/b/c/d", "a/b/c"),
                           // "a/bc" is no child of "a/b": prefixes are cut at "/" only.
                           EntryTestBlock("a/bc/e", "a/bc"), EntryTestBlock("", "a/b/x/y")};
  ApplyBodyBoxToBlocks(blocks, body, 1000, true);
  const float expected[] = {200, 0, 0, 200, 0};
  for (int i = 0; i < blocks.size(); ++i) {
    EXPECT_FLOAT_EQ(blocks[i].MarginLeft, expected[i]) << i;
    EXPECT_FLOAT_EQ(blocks[i].MarginRight, expected[i]) << i;
  }
}

// Thousands of sections: every nested block is found below the block of its section, whatever
// its neighbours in the set of seen paths; a path that only shares characters is no child.
TEST(LayoutEntryBodyBox, NestingFoundAmongThousandsOfSections)
{
  THtmlResolvedStyle body;
  InitDefaultResolvedStyle(body);
  body.MarginLeft = body.MarginRight = body.MarginTop = body.MarginBottom = 0;
  body.WidthPx = 600;
  body.MarginLeftAuto = body.MarginRightAuto = true;
  THtmlLayoutBlocks blocks;
  std::vector<float> expected;
  for (int i = 0; i < 3000; ++i) {
    // Each round adds four blocks: the section (200), its paragraph (0), a block without a path
    // two levels down (0), and one whose parent merely begins with the section's characters (200).
    // For i = 5 that last parent is "div[5]0/p[0]", which is not below "div[5]".
    const QString section = QStringLiteral("html[0]/body[0]/div[%1]").arg(i);
    blocks << EntryTestBlock(section, QStringLiteral("html[0]/body[0]"));
    blocks << EntryTestBlock(section + QStringLiteral("/p[0]"), section);
    blocks << EntryTestBlock(QString(), section + QStringLiteral("/p[0]/b[1]"));
    blocks << EntryTestBlock(QString(), section + QStringLiteral("0/p[0]"));  // "div[i]0" is no section
    expected.insert(expected.end(), {200, 0, 0, 200});
  }
  ApplyBodyBoxToBlocks(blocks, body, 1000, true);
  // Mismatches are counted, so a failure gives one message instead of up to 12000. Comparing
  // floats exactly works because 200 and 0 have exact float values.
  int wrong = 0;
  for (qsizetype i = 0; i < blocks.size(); ++i)
    wrong += blocks[i].MarginLeft != expected[size_t(i)] || blocks[i].MarginRight != expected[size_t(i)];
  EXPECT_EQ(wrong, 0);
}

TEST(LayoutEntryBodyBox, WidthClampsAndInsetsTable)
{
  // A zero width, maximum or minimum means that the limit is not set: "content box" has both
  // maximums at 0 and still keeps its 600 px. Left and Right are the expected margins of the
  // block, with the body's padding and border already included.
  struct Case {
    const char *Name;
    float WidthPercent, WidthPx, MaxPercent, MaxPx, MinPercent, MinPx, MarginLeft, MarginRight, PaddingLeft, Border;
    bool LeftAuto, RightAuto, BorderBox;
    float Left, Right;
  };
  const Case cases[] = {
      // W - margins = 1000 - 8 - 8; no auto margins: insets are the margins.
      {"plain margins", 0, 0, 0, 0, 0, 0, 8, 8, 0, 0, false, false, false, 8, 8},
      // 50 % = 500, capped at 400 px, raised to 450 px: (1000 - 450) / 2 on each side.
      {"clamp order", 50, 0, 0, 400, 0, 450, 0, 0, 0, 0, true, true, false, 275, 275},
      // max-width 30 % caps 600 px at 300, min-width 40 % raises it to 400.
      {"percent clamps", 0, 600, 30, 0, 40, 0, 0, 0, 0, 0, true, true, false, 300, 300},
      // Content box: 600 + 10 + 2 x 2 = 614 outer; (1000 - 614) / 2 = 193 plus padding and border.
      {"content box", 0, 600, 0, 0, 0, 0, 0, 0, 10, 2, true, true, false, 193 + 10 + 2, 193 + 2},
      {"border box", 0, 600, 0, 0, 0, 0, 0, 0, 10, 2, true, true, true, 200 + 10 + 2, 200 + 2},
      // Only the left margin auto: 1000 - 600 - 30 on the left.
      {"left auto", 0, 600, 0, 0, 0, 0, 0, 30, 0, 0, true, false, false, 370, 30},
      {"right auto", 0, 600, 0, 0, 0, 0, 30, 0, 0, 0, false, true, false, 30, 370},
      // Negative margins count as 0; an outer box wider than the layout gives no extra.
      {"negative and wide", 0, 1200, 0, 0, 0, 0, -20, -20, 0, 0, true, true, false, 0, 0},
  };
  for (const Case &c : cases) {
    THtmlResolvedStyle body;
    InitDefaultResolvedStyle(body);
    body.WidthPercent = c.WidthPercent;
    body.WidthPx = c.WidthPx;
    body.MaxWidthPercent = c.MaxPercent;
    body.MaxWidthPx = c.MaxPx;
    body.MinWidthPercent = c.MinPercent;
    body.MinWidthPx = c.MinPx;
    body.MarginLeft = c.MarginLeft;
    body.MarginRight = c.MarginRight;
    body.PaddingLeft = c.PaddingLeft;
    // Padding is set on the left only, so the two expected sides differ by exactly that padding
    // and a swap of sides would show.
    body.PaddingRight = 0;
    body.BorderWidth = c.Border;
    body.MarginLeftAuto = c.LeftAuto;
    body.MarginRightAuto = c.RightAuto;
    // In a border box the 600 px already contain padding and border, so each side gets (1000 -
    // 600) / 2 = 200 before the 10 px and 2 px are added. The same numbers in a content box make
    // the outer box 614 px wide and leave 193.
    body.BoxSizingKind = c.BorderBox ? THtmlBoxSizingKind::mbxBorderBox : THtmlBoxSizingKind::mbxContentBox;
    THtmlLayoutBlocks blocks{EntryTestBlock("p", "")};
    ApplyBodyBoxToBlocks(blocks, body, 1000, true);
    EXPECT_NEAR(blocks[0].MarginLeft, c.Left, 0.01) << c.Name;
    EXPECT_NEAR(blocks[0].MarginRight, c.Right, 0.01) << c.Name;
  }
}

// Percentage paddings of the body count against the layout width, on every side.
TEST(LayoutEntryBodyBox, PercentPaddingsCountAgainstTheWidth)
{
  THtmlResolvedStyle body;
  InitDefaultResolvedStyle(body);
  body.MarginLeft = body.MarginRight = body.MarginTop = body.MarginBottom = 0;
  body.PaddingLeftPercent = 12;
  body.PaddingRightPercent = 5;
  body.PaddingTopPercent = 2;
  body.PaddingBottomPercent = 1;
  // Pixel and percentage padding on one side add up: 12 % of 1000 is 120, and 3 more give the 123
  // expected below.
  body.PaddingLeft = 3;
  // Two blocks are needed to tell the edges apart, since the body's top padding goes to the first
  // block and its bottom padding to the last.
  THtmlLayoutBlocks blocks{EntryTestBlock("p", ""), EntryTestBlock("q", "")};
  ApplyBodyBoxToBlocks(blocks, body, 1000, true);
  EXPECT_FLOAT_EQ(blocks[0].MarginLeft, 123.0f);
  EXPECT_FLOAT_EQ(blocks[0].MarginRight, 50.0f);
  EXPECT_FLOAT_EQ(blocks[0].MarginTop, 20.0f);
  EXPECT_FLOAT_EQ(blocks[1].MarginBottom, 10.0f);
}

TEST(LayoutEntryBodyBox, FirstAndLastBlockMarginsTable)
{
  // Without body padding or border at the top, the larger of the two top margins wins: 8 against
  // 16 gives 16, and 8 against 4 gives 8. The quirks exception needs a missing doctype, a
  // paragraph, and a top margin within about 0.1 of the font size.
  struct Case {
    const char *Name;
    bool Doctype;
    float BodyPaddingTop, BodyBorder, BlockTop, BlockFont;
    THtmlLayoutBlockKind Kind;
    float ExpectedTop;
  };
  const Case cases[] = {
      // Quirks: a first paragraph whose top margin is one font size takes the body's 8 px.
      {"quirks paragraph", false, 0, 0, 16, 16, THtmlLayoutBlockKind::mlbParagraph, 8},
      {"quirks within 0.1", false, 0, 0, 16.05f, 16, THtmlLayoutBlockKind::mlbParagraph, 8},
      {"quirks off by 0.2", false, 0, 0, 16.2f, 16, THtmlLayoutBlockKind::mlbParagraph, 16.2f},
      {"quirks heading", false, 0, 0, 16, 16, THtmlLayoutBlockKind::mlbHeading, 16},
      {"standards", true, 0, 0, 16, 16, THtmlLayoutBlockKind::mlbParagraph, 16},
      {"standards small margin", true, 0, 0, 4, 16, THtmlLayoutBlockKind::mlbParagraph, 8},
      // Body padding or border: nothing collapses through, the margins add up.
      {"body padding", true, 5, 0, 16, 16, THtmlLayoutBlockKind::mlbParagraph, 8 + 16 + 5},
      {"body border", false, 0, 1, 16, 16, THtmlLayoutBlockKind::mlbParagraph, 8 + 16},
  };
  for (const Case &c : cases) {
    THtmlResolvedStyle body;
    InitDefaultResolvedStyle(body);
    body.MarginTop = 8;
    body.MarginBottom = 8;
    body.PaddingTop = c.BodyPaddingTop;
    body.PaddingBottom = 2;
    // A body border stops the top margins from collapsing, but its own width is not added to the
    // top: 8 + 16 stays 24 with a 1 px border. The table above counts the border in the side
    // margins, however.
    body.BorderWidth = c.BodyBorder;
    THtmlLayoutBlocks blocks{EntryTestBlock("p", "", c.BlockTop, c.BlockFont, c.Kind)};
    blocks[0].MarginBottom = 4;
    ApplyBodyBoxToBlocks(blocks, body, 1000, c.Doctype);
    EXPECT_NEAR(blocks[0].MarginTop, c.ExpectedTop, 0.001) << c.Name;
    // The only block is also the last one.
    EXPECT_NEAR(blocks[0].MarginBottom, 8 + 4 + 2, 0.001) << c.Name;
  }
  // With two blocks the first keeps its bottom margin and the second its top margin.
  THtmlResolvedStyle body;
  InitDefaultResolvedStyle(body);
  body.MarginTop = body.MarginBottom = 8;
  // Top and bottom follow different rules. The top margins collapse to the larger one, max(8, 3) =
  // 8, while the bottom margins are added even without padding, 8 + 3 = 11.
  THtmlLayoutBlocks two{EntryTestBlock("a", "", 3), EntryTestBlock("b", "", 3)};
  two[0].MarginBottom = two[1].MarginBottom = 3;
  ApplyBodyBoxToBlocks(two, body, 1000, true);
  EXPECT_FLOAT_EQ(two[0].MarginTop, 8);
  EXPECT_FLOAT_EQ(two[0].MarginBottom, 3);
  EXPECT_FLOAT_EQ(two[1].MarginTop, 3);
  EXPECT_FLOAT_EQ(two[1].MarginBottom, 11);
}

TEST(LayoutEntryBodyBox, NonFiniteWidthCountsAsZero)
{
  THtmlResolvedStyle body;
  InitDefaultResolvedStyle(body);
  body.MarginLeft = body.MarginRight = 0;
  body.WidthPx = 100;
  body.MarginLeftAuto = body.MarginRightAuto = true;
  // Used as it is, NaN or infinity would spread through (width - 100) / 2 into the block margins.
  // Counted as 0, the layout is narrower than the 100 px body, so nothing is left to share out and
  // both margins stay 0.
  for (float w : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    THtmlLayoutBlocks blocks{EntryTestBlock("p", "")};
    ApplyBodyBoxToBlocks(blocks, body, w, true);
    EXPECT_FLOAT_EQ(blocks[0].MarginLeft, 0);
    EXPECT_FLOAT_EQ(blocks[0].MarginRight, 0);
  }
}

TEST(LayoutEntryDoctype, Table)
{
  // The name must be html as a whole word in either case, so "HTML" after several spaces passes
  // and "htmlx" fails. A line break may stand around the name, and a public identifier after it
  // does not matter.
  const struct {
    const char *Html;
    bool Expected;
  } cases[] = {
      {"<!DOCTYPE html><p>x</p>", true},
      {"<!doctype   HTML>", true},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">", true},
      {"<!doctype\nhtml\n>", true},
      {"<!doctype htmlx>", false},
      {"<!doctype>", false},
      {"<html><p>x</p></html>", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(HtmlDeclaresHtmlDoctype(QString::fromUtf8(c.Html)), c.Expected) << c.Html;
}

TEST_F(LayoutEntryCache, SecondCallReturnsTheCachedArray)
{
  const QString html = QStringLiteral("<html><body><p>Eins</p><p>Zwei</p></body></html>");
  const THtmlLayoutBlocks first = GetCachedHtmlLayout(html, QString(), 600, 0);
  ASSERT_FALSE(first.isEmpty());
  const THtmlLayoutBlocks second = GetCachedHtmlLayout(html, QString(), 600, 0);
  // Qt containers share their buffer between copies, so equal addresses prove that the second call
  // built nothing. The first array is still alive here, which rules out a new build landing at the
  // same address by chance.
  EXPECT_EQ(first.constData(), second.constData());
  // A viewport width of 0 means the layout width: the key carries 600 twice.
  EXPECT_TRUE(HtmlLayoutCache().Contains(MakeLayoutCacheKey(html, QString(), 600, 600)));
  EXPECT_EQ(GetCachedHtmlLayout(html, QString(), 600, 600).constData(), first.constData());
  // Another width, another layout.
  EXPECT_NE(GetCachedHtmlLayout(html, QString(), 500, 0).constData(), first.constData());
  // A caller writing to its copy does not change the cached layout.
  THtmlLayoutBlocks mine = second;
  // The non-const index operator detaches this copy from the shared buffer before the write, which
  // leaves the cached array as it was.
  mine[0].MarginLeft = 12345;
  EXPECT_NE(GetCachedHtmlLayout(html, QString(), 600, 0)[0].MarginLeft, 12345);
}

TEST_F(LayoutEntryCache, KeyNumber2049EvictsTheLeastRecent)
{
  auto html = [](int i) { return QStringLiteral("<p>%1</p>").arg(i); };
  for (int i = 0; i < KLayoutCacheMaxEntries; ++i)
    GetCachedHtmlLayout(html(i), QString(), 300, 0);
  // Confirms that the texts gave distinct keys and that the cache is exactly full, so the next new
  // key has to push one out.
  ASSERT_EQ(HtmlLayoutCache().Count(), KLayoutCacheMaxEntries);
  // Touching the oldest makes the second oldest the least recently used one.
  GetCachedHtmlLayout(html(0), QString(), 300, 0);
  GetCachedHtmlLayout(html(KLayoutCacheMaxEntries), QString(), 300, 0);
  EXPECT_EQ(HtmlLayoutCache().Count(), KLayoutCacheMaxEntries);
  EXPECT_TRUE(HtmlLayoutCache().Contains(MakeLayoutCacheKey(html(0), QString(), 300, 300)));
  // After the touch the order of use is 1, 2, ..., 0, so the new key removes entry 1. Entry 2
  // still being there shows that a single entry goes, not a batch.
  EXPECT_FALSE(HtmlLayoutCache().Contains(MakeLayoutCacheKey(html(1), QString(), 300, 300)));
  EXPECT_TRUE(HtmlLayoutCache().Contains(MakeLayoutCacheKey(html(2), QString(), 300, 300)));
  EXPECT_TRUE(HtmlLayoutCache().Contains(MakeLayoutCacheKey(html(KLayoutCacheMaxEntries), QString(), 300, 300)));
}

TEST_F(LayoutEntryCache, FourThreadsMissingOneKeyStoreItOnce)
{
  // Every build waits at the latch until all four have missed, so all four build.
  std::latch allBuilding(4);
  std::atomic<int> parses{0};
  // The text is short, so each thread parses inline and arrives at the latch itself. A thread
  // served from the cache, or a cache lock held during the build, would leave the latch short of
  // four and the test would hang. The guard is declared after the latch and the counter it
  // captures, so it is gone before they are.
  EntryParseFuncGuard guard([&](const QString &ASource, float AViewport) {
    ++parses;
    allBuilding.arrive_and_wait();
    return ParseHtmlStylesheet(ASource, AViewport);
  });
  const QString html = QStringLiteral("<body><p>Gleich</p></body>");
  // The vector has its full size before the threads start, and each thread writes to its own
  // element, so no lock is needed.
  std::vector<THtmlLayoutBlocks> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&results, &html, i] { results[size_t(i)] = GetCachedHtmlLayout(html, QString(), 640, 0); });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(parses.load(), 4);
  EXPECT_EQ(HtmlLayoutCache().Count(), 1);
  // This lookup has to be a hit: another parse would arrive a fifth time at a latch that has
  // already counted down to zero, which std::latch does not allow.
  const THtmlLayoutBlocks cached = GetCachedHtmlLayout(html, QString(), 640, 0);
  int sharing = 0;
  for (const THtmlLayoutBlocks &r : results) {
    EXPECT_EQ(r, cached);
    sharing += r.constData() == cached.constData() ? 1 : 0;
  }
  // One result shares its buffer with the stored layout. The other three are equal in content but
  // keep the arrays their own threads built.
  EXPECT_EQ(sharing, 1);
}

TEST_F(LayoutEntryCache, FailedBuildStoresNothing)
{
  const QString html = QStringLiteral("<p>Fehler</p>");
  {
    // The inner scope ends the guard before the second attempt, which then runs with the regular
    // parser.
    EntryParseFuncGuard guard([](const QString &, float) -> std::unique_ptr<THtmlCssStylesheet> {
      throw EConvertError(QStringLiteral("kaputt"));
    });
    // Parsed inline: the exception passes unchanged.
    try {
      GetCachedHtmlLayout(html, QString(), 600, 0);
      FAIL() << "no exception";
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("kaputt"));
    }
  }
  EXPECT_EQ(HtmlLayoutCache().Count(), 0);
  // A failed build leaves no trace under its key, so the same text is built afresh and stored this
  // time.
  EXPECT_FALSE(GetCachedHtmlLayout(html, QString(), 600, 0).isEmpty());
  EXPECT_EQ(HtmlLayoutCache().Count(), 1);
}

TEST(LayoutEntryParse, TaskOnlyFromLengthLimitWithoutExtraMarkup)
{
  // The limit itself still counts as inline, and one character more moves the parse to a task.
  // Extra markup that is not blank keeps it inline at the tested lengths, even at 200000
  // characters.
  const struct {
    int Length;
    const char *Extra;
    bool OnTask;
  } cases[] = {
      {KLayoutInlineStylesheetMaxLength, "", false},
      {KLayoutInlineStylesheetMaxLength + 1, "", true},
      {KLayoutInlineStylesheetMaxLength + 1, "  \n ", true},  // blank markup counts as none
      {KLayoutInlineStylesheetMaxLength + 1, "<style>p{color:red}</style>", false},
      {200000, "<style>p{color:red}</style>", false},
  };
  for (const auto &c : cases) {
    const QString html = EntryHtmlOfLength(c.Length);
    ASSERT_EQ(html.size(), c.Length);
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString::fromUtf8(c.Extra), 600, 0);
    // The information describes the latest build, so it has to be read before the next one starts.
    EXPECT_EQ(LastHtmlLayoutParseInfo().StylesheetOnTask, c.OnTask) << c.Length << " " << c.Extra;
    EXPECT_FALSE(blocks.isEmpty());
  }
  // Task or not, the result is the same layout.
  const QString big = EntryHtmlOfLength(40000);
  const THtmlLayoutBlocks onTask = BuildHtmlLayout(big, QString(), 600, 0);
  ASSERT_TRUE(LastHtmlLayoutParseInfo().StylesheetOnTask);
  // The empty style element forces the inline path without adding a rule, so the two layouts
  // differ only in where the sheet was parsed.
  EXPECT_EQ(onTask, BuildHtmlLayout(big, QStringLiteral("<style></style>"), 600, 0));
}

TEST(LayoutEntryParse, TaskErrorsReachTheCaller)
{
  // One character above the inline limit, so the parser's exceptions come out of the task path,
  // which rewords them, unlike the inline path in the cache test above.
  const QString html = EntryHtmlOfLength(KLayoutInlineStylesheetMaxLength + 1);
  auto message = [&html]() -> QString {
    try {
      BuildHtmlLayout(html, QString(), 600, 0);
    } catch (const Exception &e) {
      return e.Message();
    }
    // An empty string means that nothing was thrown, and it fails the comparisons below.
    return QString();
  };
  {
    EntryParseFuncGuard guard([](const QString &, float) -> std::unique_ptr<THtmlCssStylesheet> {
      throw EConvertError(QStringLiteral("unlesbar"));
    });
    EXPECT_EQ(message(), QStringLiteral("parallel CSS parse failed: EConvertError: unlesbar"));
  }
  {
    EntryParseFuncGuard guard([](const QString &, float) -> std::unique_ptr<THtmlCssStylesheet> {
      throw std::runtime_error("zu lang");
    });
    // A standard exception is reported under the general name std::exception, not as
    // std::runtime_error, whereas the program's own exceptions keep their class name.
    EXPECT_EQ(message(), QStringLiteral("parallel CSS parse failed: std::exception: zu lang"));
  }
  {
    // An int carries no message that could be put into the wrapped text, so it reaches the caller
    // with its type and value unchanged.
    EntryParseFuncGuard guard([](const QString &, float) -> std::unique_ptr<THtmlCssStylesheet> { throw 42; });
    try {
      BuildHtmlLayout(html, QString(), 600, 0);
      FAIL() << "no exception";
    } catch (int v) {
      EXPECT_EQ(v, 42);
    }
  }
}

TEST(LayoutEntryParse, SaturatedPoolTakesTheTaskBack)
{
  // Every thread of the default pool is busy until the layout is done; a layout that waited for
  // its queued parse task would never return.
  QThreadPool *pool = QThreadPool::globalInstance();
  const int threads = pool->maxThreadCount();
  std::latch started(threads);
  std::latch release(1);
  for (int i = 0; i < threads; ++i)
    pool->start([&started, &release] {
      started.count_down();
      release.wait();
    });
  // The layout may start only when every pool thread is held by a blocker; otherwise a free thread
  // could pick up the parse task and nothing would need to be taken back.
  started.wait();
  const THtmlLayoutBlocks blocks = BuildHtmlLayout(EntryHtmlOfLength(50000), QString(), 600, 0);
  // Read before the blockers are released, so the values describe a layout that finished while the
  // pool was still full.
  const THtmlLayoutParseInfo info = LastHtmlLayoutParseInfo();
  release.count_down();
  // The blockers refer to both latches on this stack frame, so they must have ended before the
  // function returns.
  pool->waitForDone();
  // The two flags do not exclude each other: a parse that was handed to a task and then taken back
  // sets both.
  EXPECT_TRUE(info.StylesheetOnTask);
  EXPECT_TRUE(info.StylesheetTakenBack);
  EXPECT_FALSE(blocks.isEmpty());
}

TEST(LayoutEntryParse, ThreadStyleMapIsRestored)
{
  THtmlComputedStyleMap outer;
  SetThreadComputedStyleMap(&outer);
  BuildHtmlLayout(QStringLiteral("<p>a</p>"), QString(), 600, 0);
  EXPECT_EQ(ThreadComputedStyleMap(), &outer);
  {
    // Covers the way out by exception: the outer map must be in place again even when the build
    // ends in the parser.
    EntryParseFuncGuard guard([](const QString &, float) -> std::unique_ptr<THtmlCssStylesheet> { throw 1; });
    EXPECT_ANY_THROW(BuildHtmlLayout(QStringLiteral("<p>a</p>"), QString(), 600, 0));
  }
  EXPECT_EQ(ThreadComputedStyleMap(), &outer);
  // The map is a local variable, so the thread must not keep its address after the test.
  SetThreadComputedStyleMap(nullptr);
}

TEST(LayoutEntryKernel, ForwardsToTheCore)
{
  const THtmlLayoutBlocks blocks =
      BuildHtmlLayout(QStringLiteral("<body style='margin:20px'><p>Eins</p><p>Zwei</p></body>"), QString(), 500, 0);
  ASSERT_FALSE(blocks.isEmpty());
  THtmlLayoutKernel viaEntry, viaCore;
  BuildHtmlLayoutKernel(blocks, viaEntry, 500);
  BuildHtmlLayoutKernelCore(blocks, viaCore, 500);
  // Without this check two empty kernels would give equal dumps and the comparison would prove
  // nothing.
  EXPECT_FALSE(viaEntry.Fragments.empty());
  EXPECT_EQ(DumpHtmlLayoutKernel(viaEntry), DumpHtmlLayoutKernel(viaCore));
}

namespace {
// Points the program's temporary folder and the trace switch at a test folder for one test.
class EntryTraceEnvGuard {
public:
  // The old values are read in the initialiser list, before the body overwrites them. The folder
  // is reset last, so that it is determined again from the new variable.
  explicit EntryTraceEnvGuard(const QString &ARuntimeDir)
      : FOldRuntime(qgetenv("XDG_RUNTIME_DIR")), FHadRuntime(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")),
        FOldTrace(qgetenv("KIVBROWSER_BOOTSTRAP_TRACE")), FHadTrace(qEnvironmentVariableIsSet("KIVBROWSER_BOOTSTRAP_TRACE"))
  {
    qputenv("XDG_RUNTIME_DIR", ARuntimeDir.toLocal8Bit());
    qputenv("KIVBROWSER_BOOTSTRAP_TRACE", "1");
    ResetProgramTempFolder();
  }
  ~EntryTraceEnvGuard()
  {
    // A variable that was not set before is removed again instead of being left behind as an empty
    // one.
    FHadRuntime ? (void)qputenv("XDG_RUNTIME_DIR", FOldRuntime) : (void)qunsetenv("XDG_RUNTIME_DIR");
    FHadTrace ? (void)qputenv("KIVBROWSER_BOOTSTRAP_TRACE", FOldTrace) : (void)qunsetenv("KIVBROWSER_BOOTSTRAP_TRACE");
    ResetProgramTempFolder();
  }

private:
  QByteArray FOldRuntime;
  bool FHadRuntime;
  QByteArray FOldTrace;
  bool FHadTrace;
};
} // namespace

TEST(LayoutEntryTrace, AppendsLinesToAPrivateFile)
{
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  // Declared after the temporary folder and therefore destroyed first, so the environment is
  // restored while that folder still exists.
  EntryTraceEnvGuard env(runtime.path());
  const QString file = ProgramTempFolder() + u'/' + LayoutBootstrapTraceFileName();
  WriteLayoutBootstrapTrace(QStringLiteral("eins"));
  WriteLayoutBootstrapTrace(QStringLiteral("zwei"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  // Splitting at LF leaves an empty third piece after the last line and keeps the CR at the end of
  // the other two. Finding both lines shows that the second call appends instead of starting the
  // file again.
  ASSERT_EQ(lines.size(), 3);  // two lines ending in CR LF
  EXPECT_TRUE(lines[0].endsWith("  uHtmlViewerLayout  eins\r"));
  EXPECT_TRUE(lines[1].endsWith("  uHtmlViewerLayout  zwei\r"));
  // The date takes 10 characters, the space 1 and the time with milliseconds 12, which makes 23.
  EXPECT_EQ(lines[0].indexOf("  uHtmlViewerLayout"), 23);  // yyyy-mm-dd hh:nn:ss.zzz
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
  // The mask drops the file type bits from the mode; what remains must be read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LayoutEntryTrace, NothingIsWrittenThroughAPlantedLink)
{
  QTemporaryDir runtime, elsewhere;
  ASSERT_TRUE(runtime.isValid() && elsewhere.isValid());
  EntryTraceEnvGuard env(runtime.path());
  const QString victim = elsewhere.path() + QStringLiteral("/victim.txt");
  {
    // The inner scope closes the file, so its text is on disk before the trace call.
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("unberuehrt");
  }
  // The path has to be taken after the guard has switched the folder, or the link would lie where
  // the trace does not look.
  const QString file = ProgramTempFolder() + u'/' + LayoutBootstrapTraceFileName();
  ASSERT_TRUE(QFile::link(victim, file));
  WriteLayoutBootstrapTrace(QStringLiteral("boese"));  // swallowed, no exception
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  EXPECT_EQ(v.readAll(), QByteArray("unberuehrt"));
  // The link itself is left alone too: the call neither follows it nor replaces it with a regular
  // file.
  EXPECT_TRUE(QFileInfo(file).isSymLink());
}

TEST(LayoutEntryBodyBox, RealDocumentsTable)
{
  // Layout width 1000; the first block's left, right and top margin and the last block's bottom.
  const struct {
    const char *Html;
    // The div in the first document adds no block of its own, so there are two blocks and the
    // paragraph inside it counts as top level, with 200 on each side.
    int Blocks;
    float Left, Right, Top, Bottom;
  } cases[] = {
      // Auto margins around 600 px: every top-level block moves right by 200, narrows by 200.
      {"<!doctype html><html><head><style>body{margin:0 auto;width:600px}</style></head>"
       "<body><p>Eins</p><div><p>Zwei</p></div></body></html>",
       2, 200, 200, 16, 16},
      // Quirks: the first paragraph's one-em top margin gives way to the body's 8 px.
      {"<html><body><p>Eins</p></body></html>", 1, 8, 8, 8, 8 + 16},
      {"<!doctype html><html><body><p>Eins</p></body></html>", 1, 8, 8, 16, 8 + 16},
      {"<html><body style='padding:4px'><p>Eins</p></body></html>", 1, 12, 12, 8 + 16 + 4, 8 + 16 + 4},
      // No body element: no body box.
      {"<p>ohne</p>", 1, 0, 0, 16, 16},
  };
  for (const auto &c : cases) {
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(QString::fromUtf8(c.Html), QString(), 1000, 0);
    ASSERT_EQ(blocks.size(), c.Blocks) << c.Html;
    for (const THtmlLayoutBlock &b : blocks) {
      EXPECT_NEAR(b.MarginLeft, c.Left, 0.01) << c.Html;
      EXPECT_NEAR(b.MarginRight, c.Right, 0.01) << c.Html;
    }
    // For the padded body without a doctype the one-em exception does not apply: 8 + 16 + 4 = 28
    // at the top and the same at the bottom. Without padding the top is 8 and the bottom 8 + 16 =
    // 24.
    EXPECT_NEAR(blocks.first().MarginTop, c.Top, 0.01) << c.Html;
    EXPECT_NEAR(blocks.last().MarginBottom, c.Bottom, 0.01) << c.Html;
  }
}

TEST_F(LayoutEntryCache, NewsletterAtTwoWidthsThroughCacheAndKernel)
{
  QFile f(QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/fixtures/newsletter.html"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  // The extra style sheet is part of the cache key, so both lookups at one width must pass the
  // same text.
  const QString extra = QStringLiteral("<style>p{color:#333333}td{font-family:Arial}</style>");
  for (float width : {600.0f, 320.0f}) {
    const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, extra, width, 0);
    ASSERT_FALSE(blocks.isEmpty()) << width;
    EXPECT_EQ(GetCachedHtmlLayout(html, extra, width, 0).constData(), blocks.constData()) << width;
    int rows = 0;
    for (const THtmlLayoutBlock &b : blocks) {
      if (b.Kind != THtmlLayoutBlockKind::mlbTableRow)
        continue;
      ++rows;
      // The grid metadata ran: one slot per column, columns within 0..95.
      EXPECT_EQ(b.TableGridSlots.size(), b.TableColumnCount) << width;
      EXPECT_GE(b.TableColumnCount, 1);
      EXPECT_LE(b.TableColumnCount, KTableMaxColumns);
      for (const THtmlLayoutCell &c : b.CellItems) {
        EXPECT_GE(c.ColumnIndex, 0);
        EXPECT_LT(c.ColumnIndex, KTableMaxColumns);
      }
    }
    // The checks in the loop would pass unnoticed if the fixture gave no table rows at all.
    EXPECT_GT(rows, 0) << width;
    THtmlLayoutKernel kernel;
    BuildHtmlLayoutKernel(blocks, kernel, width);
    // The kernel keeps one entry for each block, so a block index can be used directly to look up
    // its fragment.
    EXPECT_EQ(kernel.BlockToFragmentIndexes.size(), size_t(blocks.size())) << width;
  }
  // One entry for each of the two widths; the repeated lookups were hits and added none.
  EXPECT_EQ(HtmlLayoutCache().Count(), 2);
}
