// Selection, caret and image handles of the viewport: the token list taken from the scene (text,
// images, rules and table cells; built once per scene; the selection clamped after a relayout),
// mouse selection with whole-image clicks, select-all, the line-move goal x, the 530 ms caret
// blink on the manual clock, the painted highlight, caret and handles, and resizing and moving an
// image in editable mode.
#include "viewer_input_test_util.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SelectionMove.h"
#include "viewer_paint_test_util.h"
#include "viewer_peer_util.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerInputTest;

namespace {

class TViewerSelection : public TViewerFixture {
protected:
  std::unique_ptr<THtmlViewerViewport> Loaded(bool AEditable = false, const QString &AHtml = InputDocument())
  {
    auto v = MakeViewport();
    v->SetEditable(AEditable);
    v->LoadHtml(AHtml);
    v->EnsureSelectionTokens();
    return v;
  }
};

TEST_F(TViewerSelection, TokensComeFromTextImagesRulesAndCellsOncePerScene)
{
  auto v = Loaded();
  const THtmlSelectableTextTokens &tokens = v->SelectionTokens();
  ASSERT_FALSE(tokens.isEmpty());
  const uint64_t builds = v->SelectionTokenBuildCount();
  v->EnsureSelectionTokens();
  (void)v->GetDocumentText();
  EXPECT_EQ(v->SelectionTokenBuildCount(), builds) << "a valid list is not built again";

  const int guten = TokenIndexOf(*v, QStringLiteral("Guten"));
  const int die = TokenIndexOf(*v, QStringLiteral("die"));
  ASSERT_GE(guten, 0);
  ASSERT_GT(die, guten);
  EXPECT_TRUE(tokens.at(guten).StartsTextBlock);
  EXPECT_TRUE(tokens.at(die).StartsTextBlock);
  EXPECT_FALSE(tokens.at(guten + 1).StartsTextBlock);
  EXPECT_NE(tokens.at(guten).SourceNodeId, 0u);

  const int image = FirstImageToken(*v);
  ASSERT_GE(image, 0);
  EXPECT_EQ(tokens.at(image).Text, QString(QChar(0xFFFC)));
  EXPECT_TRUE(tokens.at(image).IsObject);
  EXPECT_NEAR(tokens.at(image).Rect.Width(), 40, 0.5);
  EXPECT_EQ(tokens.at(image).SourceTextLength, 1);

  // The rule follows the image as an object of its own, with height even when drawn as a line.
  ASSERT_LT(image + 1, tokens.size());
  const THtmlSelectableTextToken &rule = tokens.at(image + 1);
  EXPECT_TRUE(rule.IsObject);
  EXPECT_FALSE(rule.IsImage);
  EXPECT_GT(rule.Rect.Height(), 0);

  // Table cells: their text comes after the rule, in cell order.
  const int zwei = TokenIndexOf(*v, QStringLiteral("zwei"));
  const int eins = TokenIndexOf(*v, QStringLiteral("eins"));
  EXPECT_GT(eins, image + 1);
  EXPECT_GT(zwei, eins);

  // A new scene rebuilds the list on demand, once.
  v->MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
  v->RunDocumentLifecycle(false);
  v->EnsureSelectionTokens();
  v->EnsureSelectionTokens();
  EXPECT_EQ(v->SelectionTokenBuildCount(), builds + 1);
}

// A word's selectable token holds its layout token's style group itself (no copy: the toolbar
// reads the same size, family and colours), a link's word the group with the link; only an
// image's token holds an address.
TEST_F(TViewerSelection, TokensShareTheirLayoutTokensStyleAndOnlyImagesHoldAnAddress)
{
  auto v = Loaded();
  const THtmlSelectableTextTokens &tokens = v->SelectionTokens();
  for (const QString &word : {QStringLiteral("Guten"), QStringLiteral("Rechnung")}) {
    const THtmlTextLayoutToken *layout = nullptr;
    for (const THtmlPaintItem &item : v->Items())
      for (const THtmlTextLayoutToken &t : item.TextTokens)
        if (t.Text == word && !layout)
          layout = &t;
    const int index = TokenIndexOf(*v, word);
    ASSERT_TRUE(layout) << word.toStdString();
    ASSERT_GE(index, 0) << word.toStdString();
    EXPECT_EQ(&tokens.at(index).Style(), &layout->Style()) << word.toStdString();
    EXPECT_GT(tokens.at(index).Style().FontSize, 0) << word.toStdString();
  }
  EXPECT_EQ(tokens.at(TokenIndexOf(*v, QStringLiteral("Rechnung"))).Style().LinkHref,
            QStringLiteral("https://a.example/x"));
  const int image = FirstImageToken(*v);
  ASSERT_GE(image, 0);
  EXPECT_EQ(tokens.at(image).Image().Url, RedPngDataUrl());
  for (qsizetype i = 0; i < tokens.size(); ++i)
    EXPECT_EQ(tokens.at(i).ImageFields.IsHeld(), i == image) << i;
}

bool SameSelectableTokens(const THtmlSelectableTextTokens &A, const THtmlSelectableTextTokens &B)
{
  if (A.size() != B.size())
    return false;
  for (qsizetype i = 0; i < A.size(); ++i)
    if (A[i].Rect != B[i].Rect || A[i].Text != B[i].Text || A[i].SourceNodeId != B[i].SourceNodeId ||
        A[i].SourceTextOffset != B[i].SourceTextOffset || A[i].IsObject != B[i].IsObject)
      return false;
  return true;
}

// The same tokens, their rectangles equal within a thousandth of a pixel: two ways of building one
// scene may add the same fractional advances in another order, which can round a coordinate to
// the neighbouring float.
bool SameSelectableTokensWithinRounding(const THtmlSelectableTextTokens &A, const THtmlSelectableTextTokens &B)
{
  const auto near = [](float X, float Y) { return std::fabs(X - Y) <= 1.0e-3f; };
  if (A.size() != B.size())
    return false;
  for (qsizetype i = 0; i < A.size(); ++i)
    if (!near(A[i].Rect.Left, B[i].Rect.Left) || !near(A[i].Rect.Top, B[i].Rect.Top) ||
        !near(A[i].Rect.Right, B[i].Rect.Right) || !near(A[i].Rect.Bottom, B[i].Rect.Bottom) ||
        A[i].Text != B[i].Text || A[i].SourceNodeId != B[i].SourceNodeId ||
        A[i].SourceTextOffset != B[i].SourceTextOffset || A[i].IsObject != B[i].IsObject)
      return false;
  return true;
}

// A newsletter with nested scenes (columns and cells of markup). The shared nested-scene cache may
// drop any of them (a long mail has more than it holds); the viewer keeps its document's own, so
// a token walk lays nothing out again, and a second viewer on the same scene is not served the
// first one's.
TEST_F(TViewerSelection, TokenWalksReadTheDocumentsNestedScenesEvenWhenTheSharedCacheDroppedThem)
{
  QFile file(QString::fromUtf8(KIV_HTML_VIEWER_DIR) +
             QStringLiteral("/../pipeline/fixtures/newsletters/02-two-columns.html"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(file.readAll());
  ClearSharedSceneCaches();
  const auto load = [&] {
    auto v = MakeViewport();
    v->SetCaptureSnapshotMode(true); // the exact scene at once
    v->LoadHtml(html);
    Drain();
    return v;
  };
  auto a = load();
  ASSERT_GT(NestedSceneCacheCount(), 0) << "the fixture has nested scenes";
  a->EnsureSelectionTokens();
  const THtmlSelectableTextTokens first = a->SelectionTokens();
  ASSERT_GT(first.size(), 20);
  auto b = load(); // a scene-cache hit

  ClearNestedSceneCache();
  a->InvalidateSelectionTokens();
  a->EnsureSelectionTokens();
  EXPECT_TRUE(SameSelectableTokens(a->SelectionTokens(), first));
  EXPECT_EQ(NestedSceneCacheCount(), 0) << "the walk laid out no nested scene again";

  b->EnsureSelectionTokens();
  EXPECT_TRUE(SameSelectableTokens(b->SelectionTokens(), first));
  EXPECT_GT(NestedSceneCacheCount(), 0) << "the second viewer built its nested scenes itself";
  const int built = NestedSceneCacheCount();
  ClearNestedSceneCache();
  b->InvalidateSelectionTokens();
  b->EnsureSelectionTokens();
  EXPECT_TRUE(SameSelectableTokens(b->SelectionTokens(), first));
  EXPECT_EQ(NestedSceneCacheCount(), 0) << "and keeps them after its first walk (" << built << " built)";
}

// A later walk takes each unchanged cell's tokens from the list the walk before made, where the
// first token of a cell was then marked for its place in its row: the later lists equal the
// first one in every field, cell breaks included, as does a viewer whose memo starts empty.
TEST_F(TViewerSelection, LaterWalksGiveTheFirstWalksTokensInEveryField)
{
  QFile file(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/fixtures/newsletter_viewer.html"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const struct {
    const char *Name;
    QString Html;
  } cases[] = {
      {"rows of three cells, one holding a table",
       "<table><tr><td>eins</td><td>zwei</td><td>drei</td></tr>"
       "<tr><td></td><td><table><tr><td>innen</td><td>auch</td></tr></table></td><td>vier</td></tr></table>"
       "<p>danach</p><table><tr><td><p>a</p><p>b</p></td><td>c</td></tr></table>"},
      {"newsletter compiled from MJML", QString::fromUtf8(file.readAll())},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport();
    v->SetCaptureSnapshotMode(true);
    v->LoadHtml(c.Html);
    Drain();
    v->EnsureSelectionTokens();
    const THtmlSelectableTextTokens first = v->SelectionTokens();
    int marked = 0;
    for (const THtmlSelectableTextToken &t : first)
      marked += t.TableCellBreak != 0;
    ASSERT_GT(marked, 2) << "cells are marked for their rows";
    for (int walk = 0; walk < 2; ++walk) {
      v->InvalidateSelectionTokens();
      v->EnsureSelectionTokens();
      EXPECT_TRUE(v->SelectionTokens() == first) << "walk " << walk + 2;
    }
    auto fresh = MakeViewport();
    fresh->SetCaptureSnapshotMode(true);
    fresh->LoadHtml(c.Html);
    Drain();
    fresh->EnsureSelectionTokens();
    EXPECT_TRUE(fresh->SelectionTokens() == first) << "a viewer of its own";
  }
}

// The pins answer only the very request, for the inputs they were filled under.
TEST(NestedScenePins, AnswerOnlyUnderTheInputsTheyWereFilledUnder)
{
  const auto viewerA = reinterpret_cast<const IHtmlSceneViewer *>(uintptr_t(0x1000));
  const auto viewerB = reinterpret_cast<const IHtmlSceneViewer *>(uintptr_t(0x2000));
  const QString styles = QStringLiteral("p{color:red}");
  const QString html = QStringLiteral("<p>eins</p>");
  auto entry = std::make_shared<THtmlSceneCacheEntry>();
  entry->Height = 17;
  THtmlNestedScenePins pins;
  pins.Store(viewerA, styles, 600, 3, html, 200, entry);
  EXPECT_EQ(pins.Find(viewerA, styles, 600, 3, html, 200), entry);
  struct TCase {
    const char *Name;
    const IHtmlSceneViewer *Viewer;
    QString Styles;
    float CssWidth;
    int64_t Generation;
    QString Html;
    float Width;
  } cases[] = {
      {"another viewer", viewerB, styles, 600, 3, html, 200},
      {"other styles", viewerA, QStringLiteral("p{color:blue}"), 600, 3, html, 200},
      {"other CSS width", viewerA, styles, 800, 3, html, 200},
      {"images moved on", viewerA, styles, 600, 4, html, 200},
      {"other fragment", viewerA, styles, 600, 3, QStringLiteral("<p>zwei</p>"), 200},
      {"other width", viewerA, styles, 600, 3, html, 200.6f},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(pins.Find(c.Viewer, c.Styles, c.CssWidth, c.Generation, c.Html, c.Width), nullptr) << c.Name;
  // Widths count rounded, as the shared cache's keys take them.
  EXPECT_EQ(pins.Find(viewerA, styles, 600, 3, html, 199.7f), entry);
  // A store under new inputs lets the old ones go; nothing is kept for no viewer.
  pins.Store(viewerA, styles, 600, 4, html, 200, entry);
  EXPECT_EQ(pins.Count(), 1);
  EXPECT_EQ(pins.Find(viewerA, styles, 600, 3, html, 200), nullptr);
  pins.Store(nullptr, styles, 600, 4, QStringLiteral("<p>drei</p>"), 200, entry);
  EXPECT_EQ(pins.Count(), 1);
  pins.Clear();
  EXPECT_EQ(pins.Find(viewerA, styles, 600, 4, html, 200), nullptr);
}

// The kept choice of a cell's structured markup answers only the very texts it was made for
// (their data, not just equal words) under the style sheet it was made with.
TEST(NestedScenePins, KeepTheCellMarkupChoiceOnlyForTheSameTextsAndStyles)
{
  const QString styles = QStringLiteral("td{color:red}");
  // Texts of their own, as the layout makes them (a literal's data is not its own).
  const QString content = QString::fromLatin1("<table><tr><td>eins</td></tr></table>");
  const QString nested = QString::fromLatin1("<div>eins</div>");
  THtmlNestedScenePins pins;
  pins.StoreCellStructuredHtml(styles, content, nested, content);
  QString found;
  ASSERT_TRUE(pins.FindCellStructuredHtml(styles, QString(content), nested, found)) << "a shared copy answers";
  EXPECT_EQ(found, content);
  QString edited = content;
  edited[8] = u'T'; // a change detaches the text
  struct TCase {
    const char *Name;
    QString Styles, Content, Nested;
  } cases[] = {
      {"edited markup", styles, edited, nested},
      {"equal words in other data", styles, QString(content.constData(), content.size()), nested},
      {"other styles", QStringLiteral("td{color:blue}"), content, nested},
      {"other nested markup", styles, content, QStringLiteral("<div>zwei</div>")},
  };
  for (const TCase &c : cases)
    EXPECT_FALSE(pins.FindCellStructuredHtml(c.Styles, c.Content, c.Nested, found)) << c.Name;
  // Texts over foreign data are never kept; a clear forgets everything.
  static const char16_t raw[] = u"<p>roh</p>";
  const QString foreign = QString::fromRawData(reinterpret_cast<const QChar *>(raw), 10);
  pins.StoreCellStructuredHtml(styles, foreign, nested, foreign);
  EXPECT_FALSE(pins.FindCellStructuredHtml(styles, foreign, nested, found));
  pins.Clear();
  EXPECT_FALSE(pins.FindCellStructuredHtml(styles, content, nested, found));
}

// A kept flow list answers only a cell equal to the one it was built for (also when the cell
// shares its texts with it), at the same width, bitmap size and inputs.
TEST(NestedScenePins, KeepCellFlowsOnlyForEqualCellsUnderTheSameInputs)
{
  const auto viewerA = reinterpret_cast<const IHtmlSceneViewer *>(uintptr_t(0x1000));
  const auto viewerB = reinterpret_cast<const IHtmlSceneViewer *>(uintptr_t(0x2000));
  const QString styles = QString::fromLatin1("td{color:red}");
  THtmlLayoutCell cell;
  cell.ContentHtml = QString::fromLatin1("<div>eins</div>");
  cell.NestedHtml = cell.ContentHtml;
  cell.PaddingTop = 4;
  const QString text = QString::fromLatin1("eins");
  auto flow = std::make_shared<const THtmlCellFlowFragments>(
      THtmlCellFlowFragments{{THtmlCellFragmentKind::mcfNestedHtml, cell.ContentHtml, 21}});
  THtmlNestedScenePins pins;
  pins.StoreCellFlow(viewerA, styles, 600, 3, cell, text, QImage(), 120, flow);
  EXPECT_EQ(pins.FindCellFlow(viewerA, styles, 600, 3, cell, text, QImage(), 120.001f), flow);
  THtmlLayoutCell padded = cell; // shares every text with the kept cell
  padded.PaddingTop = 5;
  const QImage bitmap(8, 8, QImage::Format_ARGB32);
  struct TCase {
    const char *Name;
    const IHtmlSceneViewer *Viewer;
    float CssWidth;
    int64_t Generation;
    THtmlLayoutCell Cell;
    QImage Bitmap;
    float Width;
  } cases[] = {
      {"another padding", viewerA, 600, 3, padded, QImage(), 120},
      {"a bitmap", viewerA, 600, 3, cell, bitmap, 120},
      {"other width", viewerA, 600, 3, cell, QImage(), 121},
      {"another viewer", viewerB, 600, 3, cell, QImage(), 120},
      {"other CSS width", viewerA, 800, 3, cell, QImage(), 120},
      {"images moved on", viewerA, 600, 4, cell, QImage(), 120},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(pins.FindCellFlow(c.Viewer, styles, c.CssWidth, c.Generation, c.Cell, text, c.Bitmap, c.Width), nullptr)
        << c.Name;
  EXPECT_EQ(pins.FindCellFlow(viewerA, styles, 600, 3, cell, QString::fromLatin1("zwei"), QImage(), 120), nullptr);
  // Both cells kept side by side; a store under new inputs lets the old lists go.
  pins.StoreCellFlow(viewerA, styles, 600, 3, padded, text, QImage(), 120, flow);
  EXPECT_EQ(pins.CellFlowCount(), 2);
  pins.StoreCellFlow(viewerA, styles, 600, 4, cell, text, QImage(), 120, flow);
  EXPECT_EQ(pins.CellFlowCount(), 1);
  EXPECT_EQ(pins.FindCellFlow(viewerA, styles, 600, 3, cell, text, QImage(), 120), nullptr);
}

// The pins hold scenes the shared cache has let go, so they count them by the cache's own
// estimate, together with their flow lists and markup choices, keep the process-wide total in
// step, and pin nothing beyond their limit.
TEST(NestedScenePins, CountWhatTheyHoldByTheCachesEstimateWithinTheirLimit)
{
  const auto viewer = reinterpret_cast<const IHtmlSceneViewer *>(uintptr_t(0x1000));
  const QString styles = QString::fromLatin1("p{color:red}");
  const int64_t before = NestedScenePinsTotalCost();
  // A scene whose items all show one long text: the estimate counts it once per item, so the
  // cost passes the limit while the test holds the text once.
  const auto heavyScene = [](int AItems) {
    auto e = std::make_shared<THtmlSceneCacheEntry>();
    const QString text(1 << 20, QLatin1Char('x'));
    for (int i = 0; i < AItems; ++i) {
      THtmlPaintItem item;
      item.Text = text;
      e->Items << item;
      e->ItemVisualBounds << TRectF{0, 0, 10, 10};
    }
    return THtmlSceneCacheEntryPtr(std::move(e));
  };
  auto small = std::make_shared<THtmlSceneCacheEntry>();
  small->Items.resize(3);
  small->ItemVisualBounds.resize(3);
  const THtmlSceneCacheEntryPtr heavy = heavyScene(75); // about 150 MiB by estimate
  const QString html = QString::fromLatin1("<p>eins</p>");
  const QString heavyHtml = QString::fromLatin1("<p>schwer</p>");
  ASSERT_GT(int64_t(NestedSceneStoredCost(heavyHtml.size(), *heavy)) * 2, KHtmlNestedScenePinCostLimit);
  ASSERT_LT(int64_t(NestedSceneStoredCost(heavyHtml.size(), *heavy)), KHtmlNestedScenePinCostLimit);
  {
    THtmlNestedScenePins pins;
    EXPECT_EQ(pins.Cost(), 0);
    int64_t expected = NestedSceneStoredCost(html.size(), *small);
    ASSERT_GE(expected, EstimateNestedSceneCost(html, *small)) << "at least the cache's estimate rule";
    pins.Store(viewer, styles, 600, 3, html, 200, small);
    EXPECT_EQ(pins.Cost(), expected);
    pins.Store(viewer, styles, 600, 3, html, 200, small);
    EXPECT_EQ(pins.Cost(), expected) << "a store of the same request replaces, it does not add";

    THtmlLayoutCell cell;
    cell.ContentHtml = QString::fromLatin1("<div>eins</div>");
    const QString text = QString::fromLatin1("eins");
    auto flow = std::make_shared<const THtmlCellFlowFragments>(
        THtmlCellFlowFragments{{THtmlCellFragmentKind::mcfText, text, 14}});
    pins.StoreCellFlow(viewer, styles, 600, 3, cell, text, QImage(), 120, flow);
    expected += EstimateCellFlowFragmentsSize(*flow);
    EXPECT_EQ(pins.Cost(), expected);
    const QString content = QString::fromLatin1("<table><tr><td>eins</td></tr></table>");
    const QString nested = QString::fromLatin1("<div>eins</div>");
    pins.StoreCellStructuredHtml(styles, content, nested, nested);
    expected += 2 * (content.size() + 2 * nested.size());
    EXPECT_EQ(pins.Cost(), expected);
    EXPECT_EQ(NestedScenePinsTotalCost() - before, expected) << "the process-wide total follows";

    // Within the limit the heavy scene is pinned; a second one would pass it and is not.
    pins.Store(viewer, styles, 600, 3, heavyHtml, 200, heavy);
    expected += NestedSceneStoredCost(heavyHtml.size(), *heavy);
    EXPECT_EQ(pins.Find(viewer, styles, 600, 3, heavyHtml, 200), heavy);
    EXPECT_EQ(pins.Cost(), expected);
    pins.Store(viewer, styles, 600, 3, heavyHtml, 300, heavy);
    EXPECT_EQ(pins.Find(viewer, styles, 600, 3, heavyHtml, 300), nullptr) << "beyond the limit";
    EXPECT_EQ(pins.Cost(), expected);
    EXPECT_LE(pins.Cost(), KHtmlNestedScenePinCostLimit);
    EXPECT_EQ(pins.Find(viewer, styles, 600, 3, html, 200), small) << "what was pinned stays";

    // New inputs let the old scenes go and their cost with them.
    pins.Store(viewer, styles, 600, 4, heavyHtml, 300, heavy);
    EXPECT_EQ(pins.Find(viewer, styles, 600, 4, heavyHtml, 300), heavy);
    expected = NestedSceneStoredCost(heavyHtml.size(), *heavy) + EstimateCellFlowFragmentsSize(*flow) +
               2 * (content.size() + 2 * nested.size());
    EXPECT_EQ(pins.Cost(), expected);
    pins.Clear();
    EXPECT_EQ(pins.Cost(), 0);
    EXPECT_EQ(NestedScenePinsTotalCost(), before);
    pins.Store(viewer, styles, 600, 3, html, 200, small);
    EXPECT_GT(NestedScenePinsTotalCost(), before);
  }
  EXPECT_EQ(NestedScenePinsTotalCost(), before) << "pins that end take their cost with them";
}

// A heavy mail is first built fast (cells of nested markup measured by estimate), then exactly.
// The exact scene and its token walk must be what an exact build from nothing gives: a nested
// scene the fast pass built never stands in for the exact one, nor is it kept for the walks.
TEST_F(TViewerSelection, TheExactSceneAfterAFastPassEqualsAnExactBuildFromNothing)
{
  const QDir dir(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/../pipeline/fixtures/newsletters"));
  const QStringList names = dir.entryList({QStringLiteral("??-*.html")}, QDir::Files, QDir::Name)
                                .filter(QRegularExpression(QStringLiteral("^[0-9]{2}-[a-z-]+\\.html$")));
  ASSERT_EQ(names.size(), 12);
  int deferred = 0;
  for (const QString &name : names) {
    SCOPED_TRACE(name.toStdString());
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    ClearSharedSceneCaches();
    auto refined = MakeViewport();
    refined->LoadHtml(html);
    if (!refined->LastLoadTrace().endsWith(QStringLiteral("deferred=True")))
      continue; // light enough to be built exactly at once
    ++deferred;
    Drain();
    ASSERT_TRUE(refined->DeferredExactRefineQueued());
    FClock->Advance(75);
    ASSERT_TRUE(refined->LastSceneKey().endsWith(QStringLiteral("|fast=0")));
    refined->EnsureSelectionTokens();

    ClearSharedSceneCaches();
    auto exact = MakeViewport();
    exact->SetCaptureSnapshotMode(true);
    exact->LoadHtml(html);
    Drain();
    exact->EnsureSelectionTokens();
    ASSERT_GT(exact->SelectionTokens().size(), 5);
    EXPECT_EQ(refined->GetDocumentHeight(), exact->GetDocumentHeight());
    // Measured by Qt's fonts, the fast pass's estimates differ by whole pixels; the exact scene
    // after it may differ from a fresh one only by rounding.
    EXPECT_TRUE(SameSelectableTokensWithinRounding(refined->SelectionTokens(), exact->SelectionTokens()));
  }
  EXPECT_GE(deferred, 6) << "most of the newsletters are heavy enough for a fast pass";
}

TEST_F(TViewerSelection, SelectionOnATokenBeyondTheNewListIsClampedAfterRelayout)
{
  // Five hundred one-word paragraphs, then a relayout of a document with three hundred.
  QString big = QStringLiteral("<html><body>");
  for (int i = 0; i < 600; ++i)
    big += QStringLiteral("<p>w%1</p>").arg(i);
  big += QStringLiteral("</body></html>");
  auto v = Loaded(false, big);
  // A long document shows its loading text first and is laid out on the event loop.
  for (int i = 0; i < 50 && (v->Items().isEmpty() || !v->LoadingText().isEmpty()); ++i) {
    Drain();
    FClock->Advance(100);
  }
  v->EnsureSelectionTokens();
  const int count = int(v->SelectionTokens().size());
  ASSERT_GE(count, 300);
  // A selection stored on token count + 200 stands for one made on a longer list before a
  // relayout dropped tokens.
  v->StoreSelection({{count + 200, 1}, {count + 200, 99}});
  v->MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
  v->RunDocumentLifecycle(false);
  v->EnsureSelectionTokens();
  const THtmlTextSelection s = v->Selection();
  EXPECT_EQ(s.Anchor.TokenIndex, count - 1);
  EXPECT_EQ(s.Active.TokenIndex, count - 1);
  EXPECT_EQ(s.Active.TextOffset, v->SelectionTokens().at(count - 1).Text.size());
  EXPECT_EQ(s.Anchor.TextOffset, 1);
}

TEST_F(TViewerSelection, ClickOnAnImageSelectsItWholeAndShiftExtendsInstead)
{
  auto v = Loaded();
  const int image = FirstImageToken(*v);
  const int guten = TokenIndexOf(*v, QStringLiteral("Guten"));
  ASSERT_GE(image, 0);
  int changes = 0;
  v->OnSelectionChanged = [&changes](QObject *) { ++changes; };

  const TPointF onImage = Centre(v->SelectionTokens().at(image).Rect);
  v->BeginSelectionAt(onImage, false);
  EXPECT_EQ(v->Selection(), (THtmlTextSelection{{image, 0}, {image, 1}}));
  EXPECT_FALSE(v->SelectingText()) << "an image click starts no drag";
  EXPECT_EQ(changes, 1);

  v->BeginSelectionAt(TPointF{v->SelectionTokens().at(guten).Rect.Left + 1, Centre(v->SelectionTokens().at(guten).Rect).Y},
                      false);
  EXPECT_EQ(v->Selection().Anchor, (THtmlTextSelectionPoint{guten, 0}));
  EXPECT_TRUE(v->SelectingText());
  v->EndSelectionAt(onImage);
  v->BeginSelectionAt(onImage, true);
  EXPECT_EQ(v->Selection().Anchor, (THtmlTextSelectionPoint{guten, 0})) << "Shift keeps the anchor";
  EXPECT_EQ(v->Selection().Active.TokenIndex, image);

  // A press far from every token still finds the nearest; ClearSelection empties.
  v->ClearSelection();
  EXPECT_EQ(v->Selection(), THtmlTextSelection());
  EXPECT_EQ(v->GetSelectedText(), QString());
}

TEST_F(TViewerSelection, SelectAllCoversTheDocumentAndDragsExtendTheActiveEnd)
{
  auto v = Loaded();
  v->SelectAll();
  EXPECT_TRUE(v->IsWholeDocumentSelected());
  EXPECT_EQ(v->GetSelectedText(), v->GetDocumentText());
  EXPECT_TRUE(v->GetSelectedText().startsWith(QStringLiteral("Guten Tag Welt,\r\ndie Rechnung")));

  // A drag from "Tag" into "liegt" selects across the paragraph boundary.
  const int tag = TokenIndexOf(*v, QStringLiteral("Tag"));
  const int liegt = TokenIndexOf(*v, QStringLiteral("liegt"));
  const TRectF a = v->SelectionTokens().at(tag).Rect;
  const TRectF b = v->SelectionTokens().at(liegt).Rect;
  v->BeginSelectionAt(TPointF{a.Left + 0.1f, Centre(a).Y}, false);
  v->ExtendSelectionTo(TPointF{b.Right - 0.1f, Centre(b).Y});
  v->EndSelectionAt(TPointF{b.Right - 0.1f, Centre(b).Y});
  EXPECT_FALSE(v->SelectingText());
  EXPECT_FALSE(v->IsWholeDocumentSelected());
  EXPECT_EQ(v->GetSelectedText(), QStringLiteral("Tag Welt,\r\ndie Rechnung liegt"));
  THtmlTextSourceRange range;
  EXPECT_TRUE(v->TryGetSelectionSourceRange(range));
  EXPECT_EQ(range.StartNodeId, v->SelectionTokens().at(tag).SourceNodeId);
  EXPECT_EQ(range.StartTextOffset, 6);

  // The source range back to a selection gives the same text.
  v->ClearSelection();
  EXPECT_TRUE(v->SetSelectionSourceRange(range));
  EXPECT_EQ(v->GetSelectedText(), QStringLiteral("Tag Welt,\r\ndie Rechnung liegt"));
}

TEST_F(TViewerSelection, LineMovesKeepTheGoalXAndOtherMovesForgetIt)
{
  const QString html = QStringLiteral("<html><body><p>abcdefghijklmnop</p><p>ab</p><p>abcdefghijklmnop</p></body></html>");
  auto v = Loaded(true, html);
  const int first = TokenIndexOf(*v, QStringLiteral("abcdefghijklmnop"));
  ASSERT_GE(first, 0);
  v->StoreSelection({{first, 10}, {first, 10}});
  EXPECT_FALSE(v->NavigationGoalXValid());

  ASSERT_TRUE(v->MoveCaret(KHtmlMoveLineDown, false));
  ASSERT_TRUE(v->NavigationGoalXValid());
  const float goal = v->NavigationGoalX();
  const int middle = v->Selection().Active.TokenIndex;
  EXPECT_EQ(v->SelectionTokens().at(middle).Text, QStringLiteral("ab")) << "the short line takes the caret at its end";
  ASSERT_TRUE(v->MoveCaret(KHtmlMoveLineDown, false));
  EXPECT_FLOAT_EQ(v->NavigationGoalX(), goal);
  // Back on a long line the caret returns to the column it started in.
  EXPECT_EQ(v->Selection().Active.TextOffset, 10);

  ASSERT_TRUE(v->MoveCaret(KHtmlMoveClusterLeft, false));
  EXPECT_FALSE(v->NavigationGoalXValid());

  // Read-only viewers move no caret (the key goes on).
  auto r = Loaded(false, html);
  r->StoreSelection({{0, 1}, {0, 1}});
  EXPECT_FALSE(r->MoveCaret(KHtmlMoveLineDown, false));
}

TEST_F(TViewerSelection, CaretBlinksEvery530MsOnlyWhenItCanBeDrawn)
{
  auto v = Loaded(true);
  ASSERT_TRUE(FocusCanvas(*v));
  v->StoreSelection({{1, 0}, {1, 0}});
  v->ResetCaretBlink();
  ASSERT_TRUE(v->CanDrawCaret());
  EXPECT_TRUE(v->CaretBlinkTimerActive());
  EXPECT_TRUE(v->CaretVisible());
  FClock->Advance(529);
  EXPECT_TRUE(v->CaretVisible());
  FClock->Advance(1);
  EXPECT_FALSE(v->CaretVisible());
  FClock->Advance(530);
  EXPECT_TRUE(v->CaretVisible());

  // A selection that is not collapsed has no caret: the next tick hides it and stops the timer.
  v->StoreSelection({{1, 0}, {2, 1}});
  FClock->Advance(530);
  EXPECT_FALSE(v->CaretVisible());
  EXPECT_FALSE(v->CaretBlinkTimerActive());

  // Read-only viewers never blink.
  auto r = Loaded(false);
  r->StoreSelection({{1, 0}, {1, 0}});
  r->ResetCaretBlink();
  EXPECT_FALSE(r->CaretBlinkTimerActive());
}

TEST_F(TViewerSelection, PaintingDrawsHighlightCaretOrImageFrameWithHandles)
{
  auto v = Loaded(true);
  ASSERT_TRUE(FocusCanvas(*v));
  const int tag = TokenIndexOf(*v, QStringLiteral("Tag"));
  struct TCase {
    const char *Name;
    THtmlTextSelection Selection;
    QStringList Expected;  // substrings of the draw lines, in order
  };
  const int image = FirstImageToken(*v);
  const TCase cases[] = {
      {"highlight", {{tag, 0}, {tag, 3}}, {QStringLiteral("#663a86ff")}},
      {"caret", {{tag, 1}, {tag, 1}}, {QStringLiteral("#ff1b1b1b")}},
      {"image", {{image, 0}, {image, 1}},
       {QStringLiteral("strokeRect"), QStringLiteral("#ffffffff"), QStringLiteral("#ff2b72d6")}},
  };
  for (const TCase &c : cases) {
    v->StoreSelection(c.Selection);
    v->ResetCaretBlink();
    THtmlRecordingCanvas canvas;
    v->PaintSelection(canvas);
    const QString all = canvas.Lines(true).join(u'\n');
    for (const QString &e : c.Expected)
      EXPECT_TRUE(all.contains(e)) << c.Name << ": " << all.toStdString();
    if (QString(c.Name) == QStringLiteral("image"))
      // The frame and eight handles, each handle filled and stroked.
      EXPECT_EQ(canvas.DrawOps().size(), 1 + 8 * 2) << all.toStdString();
    else
      EXPECT_EQ(canvas.DrawOps().size(), 1) << c.Name;
  }
  // A hidden caret phase draws nothing; an invalid selection neither.
  v->StoreSelection({{tag, 1}, {tag, 1}});
  v->HideCaret();
  THtmlRecordingCanvas hidden;
  v->PaintSelection(hidden);
  EXPECT_TRUE(hidden.DrawOps().isEmpty());
  v->StoreSelection(THtmlTextSelection());
  v->PaintSelection(hidden);
  EXPECT_TRUE(hidden.DrawOps().isEmpty());
}

TEST_F(TViewerSelection, ImageResizeReportsClampedWholePixelsAndOnlyRealChanges)
{
  auto v = Loaded(true);
  const int image = FirstImageToken(*v);
  const TRectF rect = v->SelectionTokens().at(image).Rect;
  QList<std::tuple<uint64_t, int, int>> reports;
  v->OnImageResize = [&reports](QObject *, uint64_t ANode, int32_t AW, int32_t AH) { reports.append({ANode, AW, AH}); };
  const TPointF bottomRight{rect.Right, rect.Bottom};

  // Not selected: no handle.
  EXPECT_FALSE(v->TryBeginImageResize(bottomRight));
  v->BeginSelectionAt(Centre(rect), false);
  ASSERT_TRUE(v->TryBeginImageResize(TPointF{rect.Right + 3, rect.Bottom - 3}));
  EXPECT_EQ(v->ImageResizeHandle(), THtmlImageResizeHandle::hirhBottomRight);
  v->EndImageResize(bottomRight);
  EXPECT_TRUE(reports.isEmpty()) << "a release without a size change raises nothing";

  ASSERT_TRUE(v->TryBeginImageResize(bottomRight));
  v->UpdateImageResize(TPointF{rect.Right + 40, rect.Bottom + 30});
  EXPECT_NEAR(v->ImageResizePreviewBounds().Width(), 80, 0.5);
  v->EndImageResize(TPointF{40000, 30000 + rect.Bottom});
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(std::get<0>(reports.at(0)), v->SelectionTokens().at(image).SourceNodeId);
  EXPECT_EQ(std::get<1>(reports.at(0)), 32767);
  EXPECT_LE(std::get<2>(reports.at(0)), 32767);
  EXPECT_GE(std::get<2>(reports.at(0)), 1);
  EXPECT_FALSE(v->ImageResizeActive());

  // Read-only viewers never resize.
  auto r = Loaded(false);
  r->BeginSelectionAt(Centre(r->SelectionTokens().at(FirstImageToken(*r)).Rect), false);
  EXPECT_FALSE(r->TryBeginImageResize(bottomRight));
}

TEST_F(TViewerSelection, ImageMoveNeedsAPixelAndKnowsWhetherItsTargetIsValid)
{
  auto v = Loaded(true);
  const int image = FirstImageToken(*v);
  const TRectF rect = v->SelectionTokens().at(image).Rect;
  struct TMove {
    uint64_t Node;
    THtmlTextSourceRange Target;
    float Dx, Dy;
    bool Valid;
  };
  QList<TMove> moves;
  v->OnImageMove = [&moves](QObject *, uint64_t ANode, const THtmlTextSourceRange &ATarget, float ADx, float ADy,
                            bool AValid) { moves.append({ANode, ATarget, ADx, ADy, AValid}); };
  v->BeginSelectionAt(Centre(rect), false);
  const TPointF start = Centre(rect);

  ASSERT_TRUE(v->TryBeginImageMove(start));
  v->EndImageMove(TPointF{start.X + 0.5f, start.Y + 0.5f});
  EXPECT_TRUE(moves.isEmpty()) << "less than one pixel is no move";

  // Dropped onto itself: a move, but not to a valid place.
  ASSERT_TRUE(v->TryBeginImageMove(start));
  v->EndImageMove(TPointF{start.X + 3, start.Y});
  ASSERT_EQ(moves.size(), 1);
  EXPECT_FALSE(moves.at(0).Valid);
  EXPECT_FLOAT_EQ(moves.at(0).Dx, 3);

  // Dropped into the first paragraph's text: a valid target in that text node.
  const int tag = TokenIndexOf(*v, QStringLiteral("Tag"));
  const TRectF tagRect = v->SelectionTokens().at(tag).Rect;
  ASSERT_TRUE(v->TryBeginImageMove(start));
  v->EndImageMove(Centre(tagRect));
  ASSERT_EQ(moves.size(), 2);
  EXPECT_TRUE(moves.at(1).Valid);
  EXPECT_EQ(moves.at(1).Target.StartNodeId, v->SelectionTokens().at(tag).SourceNodeId);
  EXPECT_FLOAT_EQ(moves.at(1).Dy, Centre(tagRect).Y - start.Y);
}

TEST_F(TViewerSelection, QueriesAnswerFalseWithClearedValuesWithoutASelection)
{
  auto v = Loaded(true);
  TRectF bounds{1, 2, 3, 4};
  float position = 7;
  int32_t column = 5;
  THtmlFloatArray widths{1};
  uint64_t node = 9;
  THtmlTextSourceRange range{1, 2, 3, 4};
  EXPECT_FALSE(v->TryGetCaretBounds(bounds));
  EXPECT_EQ(bounds, TRectF());
  EXPECT_FALSE(v->TryGetCaretLinePosition(position));
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(v->TryGetSelectedTableColumnLayout(column, widths));
  EXPECT_EQ(column, -1);
  EXPECT_TRUE(widths.isEmpty());
  EXPECT_FALSE(v->TryGetSelectedImage(node, bounds));
  EXPECT_EQ(node, 0u);
  EXPECT_FALSE(v->TryGetSelectionSourceRange(range));
  EXPECT_EQ(range, THtmlTextSourceRange());

  // With a caret in the second table cell: its column and the table's column widths.
  const int zwei = TokenIndexOf(*v, QStringLiteral("zwei"));
  v->StoreSelection({{zwei, 1}, {zwei, 1}});
  ASSERT_TRUE(v->TryGetSelectedTableColumnLayout(column, widths));
  EXPECT_EQ(column, 1);
  EXPECT_EQ(widths.size(), 2);
  ASSERT_TRUE(v->TryGetCaretBounds(bounds));
  EXPECT_NEAR(bounds.Width(), 1.5, 0.01);
  EXPECT_TRUE(v->TryGetCaretLinePosition(position));
  EXPECT_GT(position, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Chromium side by side: for pages whose block boundaries both agree on, select-all gives the
// text the browser's innerText gives, once both are collapsed.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

class ViewerSelectAllPeer : public TViewerFixture {};

TEST_F(ViewerSelectAllPeer, SelectAllTextEqualsChromiumsInnerText)
{
  const QString browser = QString::fromLatin1(kivViewerPeerTest::KPeerBrowser);
  const QString nodeDir = kivViewerPeerTest::PeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(browser))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  const QStringList pages = {
      QStringLiteral("<html><body><p>Guten Tag,</p><p>die Rechnung Nr. 4711 liegt bei.</p></body></html>"),
      QStringLiteral("<html><body><h1>Angebot der Woche</h1><p>Unser <b>Sortiment</b> mit <i>vielen </i>"
                     "<a href=\"https://a.example/\">Neuheiten</a> f\u00fcr Haus und Garten.</p>"
                     "<h2>Bedingungen</h2><p>Lieferung frei Haus ab 50 Euro.</p></body></html>"),
      // A blank run standing alone between two inline elements is all that parts their words: in an
      // inline container, in a link, at a line break in the source, and in a fragment without
      // body; blank runs between blocks add nothing.
      QStringLiteral("<html><body><p><span><b>Rechnung</b> <i>Nr.</i> <u>4711</u></span></p>"
                     "<p><a href=\"https://a.example/\"><b>Mehr</b> <em>lesen</em></a></p>"
                     "<div><font face=\"Arial\"><span>Erste</span>\n<span>Zweite</span></font></div>"
                     "<div>   <div>Block eins</div>   <div>Block zwei</div>   </div></body></html>"),
      QStringLiteral("<b>Guten</b> <i>Tag</i> <span><strong>Frau</strong> <em>M\u00fcller</em></span>"),
      QStringLiteral("<html><body><div>Erste Zeile<br>Zweite Zeile</div><div>Dritter Block mit einem sehr langen "
                     "Satz, der in einem schmalen Fenster sicher umbricht und trotzdem ein Absatz bleibt, weil "
                     "nur die Breite sich \u00e4ndert.</div></body></html>"),
      QStringLiteral("<html><body><p>Caf\u00e9 \u2013 Stra\u00dfe \u00fcber \u00c4pfel</p><blockquote>Zitat "
                     "eines Kunden</blockquote><p>Mit freundlichen Gr\u00fc\u00dfen</p></body></html>"),
  };
  QStringList ours;
  for (const QString &html : pages) {
    auto v = MakeViewport(624, 600);  // 600 px of document width, as the browser's viewport
    v->LoadHtml(html);
    Drain();
    v->SelectAll();
    ours << v->GetSelectedText();
  }
  QJsonArray jsonPages;
  for (const QString &html : pages)
    jsonPages.append(html);
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/inner_text.mjs"),
                                      nodeDir, browser});
  ASSERT_TRUE(node.waitForStarted());
  node.write(QJsonDocument(QJsonObject{{"width", 600}, {"pages", jsonPages}}).toJson(QJsonDocument::Compact));
  node.write("\n");
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(120000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QJsonArray texts = QJsonDocument::fromJson(node.readAllStandardOutput()).object().value("texts").toArray();
  ASSERT_EQ(texts.size(), pages.size());
  for (int i = 0; i < pages.size(); ++i) {
    const QString theirs = CollapseWhitespace(texts.at(i).toString());
    EXPECT_FALSE(theirs.isEmpty());
    EXPECT_EQ(CollapseWhitespace(ours.at(i)).toStdString(), theirs.toStdString()) << "page " << i;
  }
}

} // namespace


// ---------------------------------------------------------------------------------------------
// Tables in the selected text: the cells of a row parted by a TAB, rows by a line; a cell that
// ends in blocks or in a table of its own ends its line, as a browser copies a page. With the
// real text measurer, so that the columns are as wide as the program shows them (an auto table's
// columns get their content's width: "Summe netto" stays on one line).

#include "html/text/kivHtml.TextMeasureQt.h"

namespace {

struct TTableTextCase {
  const char *Name;
  QString Html;
  QString Expected;  // the selected text, lines joined with CR LF
};

QList<TTableTextCase> TableTextCases()
{
  return {
      {"two by two", "<table><tr><td>Summe netto</td><td>100,00</td></tr><tr><td>MwSt</td><td>19,00</td></tr></table>",
       "Summe netto\t100,00\r\nMwSt\t19,00"},
      {"inline formats in cells", "<p>vor</p><table><tr><td><b>Summe</b> <i>netto</i></td><td>1<span>00</span></td></tr>"
                                  "</table><p>nach</p>",
       "vor\r\nSumme netto\t100\r\nnach"},
      {"cell of two paragraphs", "<table><tr><td><p>eins</p><p>zwei</p></td><td>drei</td></tr></table>",
       "eins\r\nzwei\r\ndrei"},
      {"nested table", "<table><tr><td>a<table><tr><td>b</td><td>c</td></tr></table></td><td>d</td></tr>"
                       "<tr><td>e</td><td>f</td></tr></table>",
       "a\r\nb\tc\r\nd\r\ne\tf"},
      {"empty cell between", "<table><tr><td>a</td><td></td><td>c</td></tr></table>", "a\t\tc"},
      // A cell holding one block, and inline formats inside a span: their words once, not a
      // second time from the cell's markup.
      {"paragraph in a cell", "<table><tr><td><p>Erster Absatz</p></td></tr></table>", "Erster Absatz"},
      {"span around inline formats", "<table><tr><td><span><b>Summe</b> <i>netto</i></span></td></tr></table>",
       "Summe netto"},
      {"styled block in a cell", "<table><tr><td><div style=\"background:#eef;border:1px solid #99c;padding:6px\">"
                                 "Kasten</div></td><td><h2>Titel</h2></td></tr></table>",
       "Kasten\r\nTitel"},
      {"line break in a cell", "<table><tr><td>eins<br>zwei</td><td>drei</td></tr></table>", "eins\r\nzwei\tdrei"},
      {"newsletter invoice",
       "<p>Ihre Bestellung:</p><table role=\"presentation\" style=\"border-collapse:collapse\">"
       "<tr><td style=\"font-weight:bold;padding:4px 8px\">Summe netto</td>"
       "<td align=\"right\" style=\"padding:4px 8px\">100,00 \u20ac</td></tr>"
       "<tr><td style=\"padding:4px 8px\">zzgl. 19 % MwSt</td>"
       "<td align=\"right\" style=\"padding:4px 8px\">19,00 \u20ac</td></tr></table>",
       "Ihre Bestellung:\r\nSumme netto\t100,00 \u20ac\r\nzzgl. 19 % MwSt\t19,00 \u20ac"},
  };
}

class TViewerTableText : public TViewerFixture {
protected:
  void SetUp() override
  {
    TViewerFixture::SetUp();
    FPrevious = SetHtmlRawTextMeasurer(std::make_shared<THtmlQtTextMeasurer>());
  }
  void TearDown() override
  {
    SetHtmlRawTextMeasurer(FPrevious);
    TViewerFixture::TearDown();
  }
  QString SelectAllText(const QString &AHtml, bool AEditable = false)
  {
    auto v = MakeViewport(624, 600);  // 600 px of document width, as the browser peer's viewport
    v->SetEditable(AEditable);
    v->LoadHtml(AHtml);
    Drain();
    v->SelectAll();
    return v->GetSelectedText();
  }
  std::shared_ptr<IHtmlRawTextMeasurer> FPrevious;
};

TEST_F(TViewerTableText, CellsArePartedByTabsAndRowsByLines)
{
  for (const TTableTextCase &c : TableTextCases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SelectAllText(c.Html).toStdString(), c.Expected.toStdString());
    EXPECT_EQ(SelectAllText(c.Html, true).toStdString(), c.Expected.toStdString()) << "editable";
  }
  // Part of a row: the TAB stands between the selected pieces only.
  auto v = MakeViewport(624, 600);
  v->LoadHtml(TableTextCases().first().Html);
  Drain();
  v->EnsureSelectionTokens();
  const int netto = TokenIndexOf(*v, QStringLiteral("netto"));
  const int mwst = TokenIndexOf(*v, QStringLiteral("MwSt"));
  ASSERT_GE(netto, 0);
  ASSERT_GT(mwst, netto);
  v->StoreSelection({{netto, 2}, {mwst, 2}});
  EXPECT_EQ(v->GetSelectedText().toStdString(), "tto\t100,00\r\nMw");
}

// Bands of pixel rows holding ink (every channel below 100) inside a rectangle of the painted
// page, gaps of up to 4 rows (the dot over an i) closed: one per line of text.
int InkBands(const QImage &AImage, const TRectF &ARect)
{
  int bands = 0;
  int blankRows = 1000;
  for (int y = std::max(0, int(ARect.Top)); y < std::min(AImage.height(), int(ARect.Bottom)); ++y) {
    bool ink = false;
    for (int x = std::max(0, int(ARect.Left) + 1); x < std::min(AImage.width(), int(ARect.Right) - 1) && !ink; ++x) {
      const QRgb p = AImage.pixel(x, y);
      ink = qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100;
    }
    if (ink && blankRows > 4)
      ++bands;
    blankRows = ink ? 0 : blankRows + 1;
  }
  return bands;
}

// The words of a cell of one block are painted once, as they are selected once: the cell's
// runs and its markup were both laid out, one under the other.
TEST_F(TViewerTableText, ACellOfOneBlockPaintsItsWordsOnce)
{
  const struct {
    const char *Name;
    QString Html;
    QList<int> Bands;  // ink bands per cell
  } cases[] = {
      {"paragraph", "<table><tr><td><p>Erster Absatz</p></td></tr></table>", {1}},
      {"heading and a paragraph with a link",
       "<table><tr><td><h2>Titel</h2></td><td><p style=\"margin:0\">Rot <a href=\"https://x.example/\">hier</a></p></td>"
       "</tr></table>",
       {1, 1}},
      {"block with a box of its own", "<table><tr><td><div style=\"background:#eef;border:1px solid #99c;padding:6px\">"
                                      "Kasten</div></td></tr></table>",
       {1}},
      {"two blocks", "<table><tr><td><p>eins</p><p>zwei</p></td></tr></table>", {2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport(624, 400);
    v->LoadHtml(c.Html);
    Drain();
    QImage page(600, 400, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    kivViewerPaintTest::PaintInto(*v, page);
    QList<int> bands;
    for (const THtmlPaintItem &item : v->Items())
      for (qsizetype k = 0; k < std::min(item.CellItems.size(), item.CellRects.size()); ++k)
        bands << InkBands(page, item.CellRects.at(k));
    EXPECT_EQ(bands, c.Bands);
  }
}

// Line ends compared as a browser's: CR LF as LF, blank lines and blanks at line ends dropped
// (a browser adds an empty line after a paragraph with a margin; the viewer joins blocks by one).
QString BrowserLines(QString AText)
{
  AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines;
  for (const QString &line : AText.split(u'\n')) {
    QString l = line;
    while (!l.isEmpty() && (l.back() == u' ' || l.back() == QChar(0xA0)))
      l.chop(1);
    if (!l.trimmed().isEmpty())
      lines << l;
  }
  return lines.join(u'\n');
}

class ViewerTableTextPeer : public TViewerTableText {};

} // namespace

TEST_F(ViewerTableTextPeer, TablesCopyAsChromiumCopiesThem)
{
  const QString browser = QString::fromLatin1(kivViewerPeerTest::KPeerBrowser);
  const QString nodeDir = kivViewerPeerTest::PeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(browser))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  const QList<TTableTextCase> cases = TableTextCases();
  QJsonArray pages;
  for (const TTableTextCase &c : cases)
    pages.append(c.Html);
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/selection_text.mjs"),
                                      nodeDir, browser});
  ASSERT_TRUE(node.waitForStarted());
  node.write(QJsonDocument(QJsonObject{{"width", 600}, {"pages", pages}}).toJson(QJsonDocument::Compact));
  node.write("\n");
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(120000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QJsonArray texts = QJsonDocument::fromJson(node.readAllStandardOutput()).object().value("texts").toArray();
  ASSERT_EQ(texts.size(), cases.size());
  for (int i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases.at(i).Name);
    const QString theirs = BrowserLines(texts.at(i).toString());
    EXPECT_EQ(theirs.contains(u'\t'), cases.at(i).Expected.contains(u'\t')) << theirs.toStdString();
    EXPECT_EQ(BrowserLines(SelectAllText(cases.at(i).Html)).toStdString(), theirs.toStdString());
  }
}

// The token list lives as long as its scene, so it keeps no unused room after a load (a list
// reserved for the document before, or grown by doubling, held up to twice its tokens' memory on
// a long text); and a list walked after another document's equals a fresh viewer's, table cells
// included (the walk drops what it remembered of cells no scene shows any more).
TEST_F(TViewerSelection, AListAfterALoadKeepsNoUnusedRoomAndEqualsAFreshWalk)
{
  QString longText;
  for (int i = 0; i < 60; ++i)
    longText += QStringLiteral("<p>Absatz %1 mit einigen Woertern mehr</p>").arg(i);
  const QString table = QStringLiteral("<table><tr><td>Zelle eins</td><td>Zelle zwei</td></tr></table>");
  const struct {
    const char *Name;
    QString First;
    QString Second;
  } cases[] = {
      {"a long text, then a short one", longText, QStringLiteral("<p>kurz</p>")},
      {"a short text, then a long one", QStringLiteral("<p>kurz</p>"), longText},
      {"the same table moved down", InputDocument(), QStringLiteral("<p>davor</p>") + InputDocument()},
      {"a table, then text alone", QStringLiteral("<p>a</p>") + table, longText},
      {"text alone, then a table", longText, table + QStringLiteral("<p>b</p>")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = Loaded(false, c.First);
    v->LoadHtml(c.Second);
    v->EnsureSelectionTokens();
    const THtmlSelectableTextTokens &tokens = v->SelectionTokens();
    ASSERT_FALSE(tokens.isEmpty());
    EXPECT_EQ(tokens.capacity(), tokens.size());
    auto fresh = Loaded(false, c.Second);
    EXPECT_TRUE(tokens == fresh->SelectionTokens());
  }
}

// Emptying the viewer lets the document's lists go: none of it stays through the next document's
// layout and scene, and a list the scene cache still shares is not replaced by an empty block of
// the same room.
TEST_F(TViewerSelection, EmptyingTheViewerLetsTheDocumentsListsGo)
{
  auto v = Loaded(true);
  ASSERT_FALSE(v->SelectionTokens().isEmpty());
  const THtmlPaintItems shared = v->Items();
  ASSERT_FALSE(shared.isEmpty());
  v->Clear();
  EXPECT_TRUE(v->SelectionTokens().isEmpty());
  EXPECT_EQ(v->SelectionTokens().capacity(), 0);
  EXPECT_EQ(v->Items().capacity(), 0);
  v->LoadHtml(InputDocument());
  v->EnsureSelectionTokens();
  EXPECT_TRUE(v->SelectionTokens() == Loaded(true)->SelectionTokens());
}
