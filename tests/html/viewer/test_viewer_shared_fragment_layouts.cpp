// Layouts shared by fragments that differ only in their source ids. A newsletter repeats its
// sections, and the document's layout writes each section's node ids into the markup it hands
// on (text markers and the id attribute of atomic elements); the layout cache lays such a
// fragment out once and gives every occurrence its own ids back. Checked against the layout of
// each text on its own, by the cache's work counters, and over real newsletters by the viewer's
// whole scene dump with the sharing on and off.
#include "viewer_lifecycle_test_util.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedShare.h"

using namespace kivViewerLifecycleTest;

namespace {

// The template with "{0}", "{1}", ... replaced by the ids of one occurrence.
QString Occurrence(const QString &ATemplate, const std::vector<uint64_t> &AIds)
{
  QString r = ATemplate;
  for (size_t i = 0; i < AIds.size(); ++i)
    r.replace(QStringLiteral("{%1}").arg(i), QString::number(AIds[i]));
  return r;
}

struct TSharingScope {
  bool Previous;
  explicit TSharingScope(bool AOn) : Previous(SetHtmlLayoutSourceIdSharing(AOn)) {}
  ~TSharingScope() { SetHtmlLayoutSourceIdSharing(Previous); }
};

struct TSceneSharingScope {
  bool Previous;
  explicit TSceneSharingScope(bool AOn) : Previous(SetNestedSceneSourceIdSharing(AOn)) {}
  ~TSceneSharingScope() { SetNestedSceneSourceIdSharing(Previous); }
};

// Every block of the layout, its runs and cells, in the text of the records' dumps: a failed
// comparison names the field.
QString LayoutText(const THtmlLayoutBlocks &ABlocks)
{
  QStringList lines;
  for (const THtmlLayoutBlock &b : ABlocks) {
    lines << DumpLayoutBlock(b);
    for (const THtmlLayoutRun &r : b.Runs)
      lines << DumpLayoutRun(r);
    for (const THtmlLayoutCell &c : b.CellItems) {
      lines << DumpLayoutCell(c);
      for (const THtmlLayoutRun &r : c.Runs)
        lines << DumpLayoutRun(r);
    }
  }
  return lines.join(u'\n');
}

// The first line where two texts differ, both versions.
QString FirstDifference(const QString &AGot, const QString &AWant)
{
  const QStringList got = AGot.split(u'\n'), want = AWant.split(u'\n');
  for (qsizetype i = 0; i < std::max(got.size(), want.size()); ++i) {
    const QString g = i < got.size() ? got[i] : QStringLiteral("(none)");
    const QString w = i < want.size() ? want[i] : QStringLiteral("(none)");
    if (g != w)
      return QStringLiteral("line %1: got %2, want %3").arg(i).arg(g, w);
  }
  return QString();
}

// A nested scene in the text of its records' dumps (items with their cells and tokens, bounds,
// owners, height and margins): a failed comparison names the field.
QString SceneText(const THtmlSceneCacheEntry &AEntry)
{
  QStringList lines;
  for (const THtmlPaintItem &item : AEntry.Items) {
    lines << DumpSceneRecord(item);
    for (const THtmlTextLayoutToken &t : item.TextTokens)
      lines << DumpTextLayoutToken(t);
    for (const THtmlLayoutCell &c : item.CellItems)
      lines << DumpLayoutCell(c);
  }
  for (const TRectF &r : AEntry.ItemVisualBounds)
    lines << QStringLiteral("bounds %1 %2 %3 %4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
  for (int32_t o : AEntry.ItemGroupOwners)
    lines << QStringLiteral("owner %1").arg(o);
  lines << QStringLiteral("height %1 flow %2").arg(double(AEntry.Height), 0, 'g', 9).arg(double(AEntry.FlowEnd), 0, 'g', 9);
  lines << QStringLiteral("margins %1 %2 %3 %4")
               .arg(AEntry.HasLeadingCollapsibleMargin)
               .arg(AEntry.LeadingCollapsibleMargin)
               .arg(AEntry.HasTrailingCollapsibleMargin)
               .arg(AEntry.TrailingCollapsibleMargin);
  return lines.join(u'\n');
}

bool SameScene(const THtmlSceneCacheEntry &A, const THtmlSceneCacheEntry &B)
{
  return A.Items == B.Items && A.ItemVisualBounds == B.ItemVisualBounds && A.ItemGroupOwners == B.ItemGroupOwners &&
         A.Kernel == B.Kernel && A.Height == B.Height && A.FlowEnd == B.FlowEnd &&
         A.HasLeadingCollapsibleMargin == B.HasLeadingCollapsibleMargin &&
         A.LeadingCollapsibleMargin == B.LeadingCollapsibleMargin &&
         A.HasTrailingCollapsibleMargin == B.HasTrailingCollapsibleMargin &&
         A.TrailingCollapsibleMargin == B.TrailingCollapsibleMargin;
}

// The fragments a prepared document hands on (the nested markup of blocks and cells) that carry
// source ids.
QStringList FragmentsWithIds(const THtmlLayoutBlocks &ABlocks)
{
  QStringList texts;
  for (const THtmlLayoutBlock &b : ABlocks) {
    texts << b.NestedHtml;
    for (const THtmlLayoutCell &c : b.CellItems)
      texts << c.NestedHtml << c.ContentHtml;
  }
  QStringList r;
  for (const QString &t : std::as_const(texts))
    if (t.contains(QLatin1String("source-id")) && !r.contains(t))
      r << t;
  return r;
}

// Every source id of the text moved to another value (times 7 plus a million plus AShift).
QString MovedIds(const QString &AText, uint64_t AShift)
{
  static const QRegularExpression ids(QStringLiteral("(source-id=\"?)(\\d+)"));
  QString out;
  qsizetype done = 0;
  for (auto it = ids.globalMatch(AText); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(AText).mid(done, m.capturedStart(2) - done);
    out += QString::number(m.captured(2).toULongLong() * 7 + 1000000 + AShift);
    done = m.capturedEnd(2);
  }
  out += QStringView(AText).mid(done);
  return out;
}

const QString KMarker = QStringLiteral("<!--kivmail-layout-text-source-id={%1}-->");
QString M(int AIndex) { return KMarker.arg(AIndex); }

// The bodies of the named newsletter fixtures twice over under the first one's head: every
// fragment comes again at other source ids.
void RepeatedNewsletterHtml(const QStringList &ANames, QString &AHtml)
{
  const QDir dir(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/../pipeline/fixtures/newsletters"));
  QString head;
  QStringList bodies;
  for (const QString &name : ANames) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(name);
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype open = text.indexOf(u'>', text.indexOf(QLatin1String("<body"))) + 1;
    const qsizetype close = text.lastIndexOf(QLatin1String("</body>"));
    ASSERT_GT(open, 0);
    ASSERT_GT(close, open);
    if (head.isEmpty())
      head = text.left(open);
    bodies << text.mid(open, close - open);
  }
  AHtml = head + bodies.join(QString()) + bodies.join(QString()) + QStringLiteral("</body></html>");
}

} // namespace

class TSharedFragmentLayouts : public TViewerFixture {};

TEST_F(TSharedFragmentLayouts, OccurrencesTakeOneLayoutWithTheirOwnIds)
{
  struct TCase {
    const char *Name;
    QString Template;
    std::vector<std::vector<uint64_t>> Occurrences;
    int Layouts;  // layouts the cache makes for all occurrences
  };
  const QString paragraphs = QStringLiteral("<div><p>") + M(0) + QStringLiteral("Erster Absatz <b>") + M(1) +
                             QStringLiteral("fett</b>") + M(2) + QStringLiteral(" und mehr</p><ul><li>") + M(3) +
                             QStringLiteral("Punkt</li></ul></div>");
  const QString cells =
      QStringLiteral("<table width=\"300\"><tr><td style=\"padding:4px\"><img src=\"cid:a\" width=\"40\" height=\"20\" "
                     "data-kiv-layout-source-id=\"{0}\">") +
      M(1) + QStringLiteral("Bild</td><td><div style=\"background:#eee\"><p>") + M(2) +
      QStringLiteral("Zelle mit <a href=\"https://x.example/\">") + M(3) +
      QStringLiteral("Link</a></p></div></td></tr></table>");
  const QString shouting = QStringLiteral("<p style=\"text-transform:uppercase\">kein marker: "
                                          "data-kiv-layout-source-id=\"{0}\"</p><p>") +
                           M(1) + QStringLiteral("x</p>");
  const std::vector<TCase> cases = {
      {"text markers in paragraphs and a list", paragraphs,
       {{11451, 11459, 11467, 11475}, {11539, 11547, 11555, 11563}, {20011, 20019, 20027, 20035}}, 1},
      {"an image's id attribute and markers inside table cells", cells,
       {{11498, 11507, 11515, 11523}, {31498, 31507, 31515, 31523}}, 1},
      {"other digit counts make another layout", paragraphs,
       {{99811, 99819, 99827, 99835}, {99987, 99995, 100003, 100011}, {199987, 199995, 200003, 200011}}, 3},
      {"one id twice is another fragment than two ids", paragraphs,
       {{11451, 11451, 11467, 11475}, {11539, 11547, 11555, 11563}, {12451, 12451, 12467, 12475}}, 2},
      {"ids as small as the fragment's own node ids are laid out apiece", paragraphs,
       {{19, 27, 35, 43}, {51, 59, 67, 75}}, 2},
      {"a marker in another spelling is laid out apiece", QStringLiteral("<p><!--KIVMAIL-layout-text-source-id={0}-->a</p>"),
       {{11451}, {11539}}, 2},
      {"an id attribute in visible, upper-cased text", shouting, {{11451, 11459}, {11539, 11547}}, 1},
      // Visible text that reads like an id only once parsed and whose number is the stand-in the
      // ids get stays as written: split by an element it never joins into one text and the
      // layout is shared; made by a character reference each occurrence is laid out as it is
      // (after the one shared layout that showed it).
      {"a visible id split by an element", QStringLiteral("<p>source-<b>id=1000</b> und ") + M(0) + QStringLiteral("x</p>"),
       {{1001}, {1009}}, 1},
      {"a visible id made by a character reference",
       QStringLiteral("<p>source&#45;id=\"1000\" ") + M(0) + QStringLiteral("x</p>"), {{1001}, {1009}}, 3},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    HtmlLayoutCache().Clear();
    HtmlLayoutCache().ResetCounters();
    for (const std::vector<uint64_t> &ids : c.Occurrences) {
      const QString text = Occurrence(c.Template, ids);
      const THtmlLayoutBlocks got = GetCachedHtmlLayout(text, QString(), 300, 600);
      const THtmlLayoutBlocks own = BuildHtmlLayout(text, QString(), 300, 600);
      ASSERT_FALSE(own.isEmpty());
      EXPECT_TRUE(got == own) << qPrintable(FirstDifference(LayoutText(got), LayoutText(own)));
      // Asked again, the same answer from the cache.
      EXPECT_TRUE(GetCachedHtmlLayout(text, QString(), 300, 600) == own);
    }
    EXPECT_EQ(HtmlLayoutCache().MissCount(), c.Layouts);
    EXPECT_EQ(HtmlLayoutCache().Count(), c.Layouts);
  }
  // The ids really reach the records: the image's id and a marker's id of the second occurrence.
  const THtmlLayoutBlocks second = GetCachedHtmlLayout(Occurrence(cells, {31498, 31507, 31515, 31523}), QString(), 300, 600);
  QString all = LayoutText(second);
  EXPECT_TRUE(all.contains(QStringLiteral("31498")) || all.contains(QStringLiteral("31507"))) << qPrintable(all);
  EXPECT_FALSE(all.contains(QStringLiteral("11498")));
}

// A repeated newsletter through the viewer: the scene dump is the same with shared layouts as
// with every fragment laid out on its own, and the repeats cost no layout of their own.
TEST_F(TSharedFragmentLayouts, RepeatedNewsletterGivesTheSameSceneWithFewerLayouts)
{
  QString html;
  ASSERT_NO_FATAL_FAILURE(RepeatedNewsletterHtml({QStringLiteral("03-hero.html"), QStringLiteral("05-table-invoice.html"),
                                                  QStringLiteral("11-digest.html")},
                                                 html));
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(html, 600);

  struct TRun {
    QByteArray Dump;
    THtmlSelectableTextTokens Tokens;
    int64_t Misses = 0;
    int64_t NestedBuilds = 0;
  };
  const auto load = [&](bool AShare) {
    TSharingScope sharing(AShare);
    // Layout sharing alone: nested scenes built apiece would otherwise lay out their stand-in
    // texts in both runs.
    TSceneSharingScope sceneSharing(false);
    ClearSharedSceneCaches();
    HtmlLayoutCache().Clear();
    HtmlLayoutCache().ResetCounters();
    ResetNestedSceneCounters();
    auto v = MakeViewport();
    v->SetCaptureSnapshotMode(true);
    v->LoadPreparedHtml(doc.PreparedHtml, doc.Blocks, QString());
    TRun r;
    EXPECT_TRUE(v->WriteSceneDump([&r](const char *AData, size_t ACount) {
      r.Dump.append(AData, qsizetype(ACount));
      return true;
    }));
    r.Misses = HtmlLayoutCache().MissCount();
    r.NestedBuilds = NestedSceneCounters().Builds;
    // The selectable tokens walk every nested scene: their node ids come from the nested layouts.
    v->EnsureSelectionTokens();
    r.Tokens = v->SelectionTokens();
    return r;
  };
  const TRun apiece = load(false);
  const TRun shared = load(true);
  ASSERT_GT(apiece.Dump.size(), 10000);
  EXPECT_GT(apiece.NestedBuilds, 20);
  // The same scene, byte for byte (ids, texts, geometry).
  EXPECT_TRUE(shared.Dump == apiece.Dump);
  ASSERT_GT(apiece.Tokens.size(), 100);
  ASSERT_EQ(shared.Tokens.size(), apiece.Tokens.size());
  qsizetype differing = 0, withIds = 0;
  for (qsizetype i = 0; i < apiece.Tokens.size(); ++i) {
    differing += !(shared.Tokens[i] == apiece.Tokens[i]);
    withIds += apiece.Tokens[i].SourceNodeId != 0;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(withIds, apiece.Tokens.size() / 2);
  // Each section is laid out once, not once per occurrence: the second copy of the bodies adds
  // next to nothing (the fragments whose ids are small enough to meet their own nodes' ids stay
  // apiece).
  EXPECT_LT(shared.Misses * 10, apiece.Misses * 6) << shared.Misses << " against " << apiece.Misses;
}

// Every fragment the twelve newsletter fixtures hand on (the nested markup of blocks and cells),
// with its own ids and with every id moved on twice (to other values of the same digit count):
// each layout equals the text's own layout field for field, and the second move is answered by the
// layout of the first.
TEST_F(TSharedFragmentLayouts, EveryFixtureFragmentEqualsItsOwnLayout)
{
  const QDir dir(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/../pipeline/fixtures/newsletters"));
  const QStringList names = dir.entryList({QStringLiteral("??-*.html")}, QDir::Files, QDir::Name);
  ASSERT_GE(names.size(), 12);
  static const QRegularExpression ids(QStringLiteral("(source-id=\"?)(\\d+)"));
  const auto moved = [](const QString &AText, uint64_t AShift) {
    QString out;
    qsizetype done = 0;
    for (auto it = ids.globalMatch(AText); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      out += QStringView(AText).mid(done, m.capturedStart(2) - done);
      out += QString::number(m.captured(2).toULongLong() * 7 + 1000000 + AShift);
      done = m.capturedEnd(2);
    }
    out += QStringView(AText).mid(done);
    return out;
  };
  int fragments = 0, answered = 0;
  for (const QString &name : names) {
    if (name.contains(QLatin1String(".primary.")))
      continue;
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(QString::fromUtf8(f.readAll()), 600);
    QStringList texts;
    for (const THtmlLayoutBlock &b : doc.Blocks) {
      texts << b.NestedHtml;
      for (const THtmlLayoutCell &c : b.CellItems)
        texts << c.NestedHtml << c.ContentHtml;
    }
    for (const QString &text : std::as_const(texts)) {
      if (!text.contains(QLatin1String("source-id")))
        continue;
      ++fragments;
      const QStringList variants{text, moved(text, 0), moved(text, 8)};
      for (qsizetype i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(qPrintable(name + QStringLiteral(": ") + variants[i].left(160)));
        HtmlLayoutCache().ResetCounters();
        const THtmlLayoutBlocks got = GetCachedHtmlLayout(variants[i], QString(), 548, 600);
        if (i == 2)
          answered += HtmlLayoutCache().HitCount() > 0;
        const THtmlLayoutBlocks own = BuildHtmlLayout(variants[i], QString(), 548, 600);
        ASSERT_TRUE(got == own) << qPrintable(FirstDifference(LayoutText(got), LayoutText(own)));
      }
    }
  }
  EXPECT_GT(fragments, 20);
  EXPECT_GT(answered, fragments / 2) << answered << " of " << fragments;
}

// Nested scenes shared across source ids: a fragment's scene is built once from its text with
// stand-in ids and each occurrence takes it with its own ids put back. Every scene must equal the
// scene built from the occurrence's own text, field for field (items, their cells, tokens and
// table metas, bounds, heights), over synthetic fragments (markers in paragraphs, lists and table
// cells, an image's id attribute, visible text that spells a stand-in) and every fragment of the
// twelve newsletter fixtures with its ids moved twice.
class TSharedNestedScenes : public TViewerFixture {};

TEST_F(TSharedNestedScenes, EveryOccurrenceEqualsItsOwnScene)
{
  QStringList templates;
  const QString paragraphs = QStringLiteral("<div><p>") + M(0) + QStringLiteral("Erster Absatz <b>") + M(1) +
                             QStringLiteral("fett</b>") + M(2) + QStringLiteral(" und <a href=\"https://x.example/\">") +
                             M(3) + QStringLiteral("mehr</a></p><ul><li>") + M(4) + QStringLiteral("Punkt</li></ul></div>");
  const QString cells =
      QStringLiteral("<table width=\"300\"><tr><td style=\"padding:4px\"><img src=\"cid:a\" width=\"40\" height=\"20\" "
                     "data-kiv-layout-source-id=\"{0}\">") +
      M(1) + QStringLiteral("Bild</td><td><div style=\"background:#eee\"><p>") + M(2) +
      QStringLiteral("Zelle mit <a href=\"https://x.example/\">") + M(3) +
      QStringLiteral("Link</a></p></div></td></tr><tr><td>") + M(4) + QStringLiteral("Zwei</td><td><table><tr><td>") +
      M(5) + QStringLiteral("Innen</td></tr></table></td></tr></table>");
  // Visible text that spells a stand-in: split into words it never reads as one id, so the scene
  // is shared and the words stay as written; whole in an image's text it stands in a field of
  // the scene, so each occurrence is built as it is.
  const QString visible = QStringLiteral("<p>source&#45;id=\"1000\" ") + M(0) + QStringLiteral("x</p><p>") + M(1) +
                          QStringLiteral("y</p>");
  const QString alt = QStringLiteral("<p><img src=\"cid:b\" width=\"10\" height=\"10\" alt=\"source-id=&quot;1000&quot;\">") +
                      M(0) + QStringLiteral("x</p><p>") + M(1) + QStringLiteral("y</p>");
  struct TCase {
    const char *Name;
    QString Template;
    std::vector<std::vector<uint64_t>> Occurrences;
    bool Shared;  // whether later occurrences take the first one's scene
  };
  const std::vector<TCase> cases = {
      {"markers in paragraphs, a link and a list", paragraphs,
       {{11451, 11459, 11467, 11475, 11483}, {11539, 11547, 11555, 11563, 11571}, {20011, 20019, 20027, 20035, 20043}},
       true},
      {"an image's id attribute and markers in table cells, a table inside a cell", cells,
       {{11498, 11507, 11515, 11523, 11531, 11539}, {31498, 31507, 31515, 31523, 31531, 31539}}, true},
      {"visible words that spell a stand-in stay as written", visible, {{1001, 1009}, {1017, 1025}}, true},
      {"an image's text that spells a stand-in makes each scene apiece", alt, {{1001, 1009}, {1017, 1025}}, false},
  };
  auto v = MakeViewport();
  const auto sceneOf = [&](const QString &AText, bool AShare) {
    TSceneSharingScope sharing(AShare);
    return GetNestedSceneEntry(AText, v.get(), 300);
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<THtmlSceneCacheEntryPtr> own;
    ClearSharedSceneCaches();
    for (const std::vector<uint64_t> &ids : c.Occurrences)
      own.push_back(sceneOf(Occurrence(c.Template, ids), false));
    ClearSharedSceneCaches();
    ResetNestedSceneCounters();
    for (size_t i = 0; i < c.Occurrences.size(); ++i) {
      const THtmlSceneCacheEntryPtr got = sceneOf(Occurrence(c.Template, c.Occurrences[i]), true);
      ASSERT_FALSE(own[i]->Items.isEmpty());
      EXPECT_TRUE(SameScene(*got, *own[i])) << qPrintable(FirstDifference(SceneText(*got), SceneText(*own[i])));
    }
    const THtmlNestedSceneCounters n = NestedSceneCounters();
    // Every occurrence (and the fragments nested in it) takes the shared scene, or none does.
    if (c.Shared)
      EXPECT_GE(NestedSceneSharedRestores(), int64_t(c.Occurrences.size())) << "builds " << n.Builds;
    else
      EXPECT_EQ(NestedSceneSharedRestores(), 0);
  }
  // The ids reach the items: the second occurrence of the cells carries its own image id.
  ClearSharedSceneCaches();
  const QString first = SceneText(*sceneOf(Occurrence(cells, {11498, 11507, 11515, 11523, 11531, 11539}), true));
  const QString second = SceneText(*sceneOf(Occurrence(cells, {31498, 31507, 31515, 31523, 31531, 31539}), true));
  EXPECT_TRUE(second.contains(QStringLiteral("31498")) || second.contains(QStringLiteral("31507"))) << qPrintable(second);
  EXPECT_FALSE(second.contains(QStringLiteral("11498")) || second.contains(QStringLiteral("11507")));
  EXPECT_NE(first, second);
}

TEST_F(TSharedNestedScenes, EveryFixtureFragmentEqualsItsOwnScene)
{
  const QDir dir(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/../pipeline/fixtures/newsletters"));
  const QStringList names = dir.entryList({QStringLiteral("??-*.html")}, QDir::Files, QDir::Name);
  ASSERT_GE(names.size(), 12);
  auto v = MakeViewport();
  int fragments = 0;
  int64_t restores = 0;
  for (const QString &name : names) {
    if (name.contains(QLatin1String(".primary.")))
      continue;
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(QString::fromUtf8(f.readAll()), 600);
    for (const QString &text : FragmentsWithIds(doc.Blocks)) {
      ++fragments;
      const QStringList variants{text, MovedIds(text, 0), MovedIds(text, 8)};
      std::vector<THtmlSceneCacheEntryPtr> own;
      {
        TSceneSharingScope sharing(false);
        ClearSharedSceneCaches();
        for (const QString &t : variants)
          own.push_back(GetNestedSceneEntry(t, v.get(), 548));
      }
      TSceneSharingScope sharing(true);
      ClearSharedSceneCaches();
      ResetNestedSceneCounters();
      for (qsizetype i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(qPrintable(name + QStringLiteral(": ") + variants[i].left(160)));
        const THtmlSceneCacheEntryPtr got = GetNestedSceneEntry(variants[i], v.get(), 548);
        ASSERT_TRUE(SameScene(*got, *own[size_t(i)]))
            << qPrintable(FirstDifference(SceneText(*got), SceneText(*own[size_t(i)])));
      }
      restores += NestedSceneSharedRestores();
    }
  }
  EXPECT_GT(fragments, 20);
  // Most fragments' moved variants take the scene of the first.
  EXPECT_GT(restores, fragments) << restores << " restores for " << fragments << " fragments";
}

// A repeated newsletter through the viewer with the layouts shared: the scene dump and every
// selectable token (they walk the nested scenes) are the same with nested scenes shared as with
// each built on its own, and the repeats build next to no scene of their own.
TEST_F(TSharedNestedScenes, RepeatedNewsletterGivesTheSameSceneWithFewerBuilds)
{
  QString html;
  ASSERT_NO_FATAL_FAILURE(RepeatedNewsletterHtml({QStringLiteral("03-hero.html"), QStringLiteral("05-table-invoice.html"),
                                                  QStringLiteral("11-digest.html"), QStringLiteral("02-two-columns.html")},
                                                 html));
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(html, 600);

  struct TRun {
    QByteArray Dump;
    THtmlSelectableTextTokens Tokens;
    THtmlNestedSceneCounters Nested;
    int64_t Restores = 0;
  };
  const auto load = [&](bool AShare) {
    TSceneSharingScope sharing(AShare);
    ClearSharedSceneCaches();
    HtmlLayoutCache().Clear();
    ResetNestedSceneCounters();
    auto v = MakeViewport();
    v->SetCaptureSnapshotMode(true);
    v->LoadPreparedHtml(doc.PreparedHtml, doc.Blocks, QString());
    TRun r;
    EXPECT_TRUE(v->WriteSceneDump([&r](const char *AData, size_t ACount) {
      r.Dump.append(AData, qsizetype(ACount));
      return true;
    }));
    v->EnsureSelectionTokens();
    r.Tokens = v->SelectionTokens();
    r.Nested = NestedSceneCounters();
    r.Restores = NestedSceneSharedRestores();
    return r;
  };
  const TRun apiece = load(false);
  const TRun shared = load(true);
  ASSERT_GT(apiece.Dump.size(), 10000);
  EXPECT_TRUE(shared.Dump == apiece.Dump);
  ASSERT_GT(apiece.Tokens.size(), 100);
  ASSERT_EQ(shared.Tokens.size(), apiece.Tokens.size());
  qsizetype differing = 0;
  for (qsizetype i = 0; i < apiece.Tokens.size(); ++i)
    differing += !(shared.Tokens[i] == apiece.Tokens[i]);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(apiece.Restores, 0);
  EXPECT_GT(shared.Restores, 10);
  EXPECT_LT(shared.Nested.Builds * 10, apiece.Nested.Builds * 7)
      << shared.Nested.Builds << " builds against " << apiece.Nested.Builds;
}
