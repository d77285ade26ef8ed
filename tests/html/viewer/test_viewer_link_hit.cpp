// Link hit tests: the topmost link wins, cells and their runs, text tokens, whole items, hidden
// items, nested scenes one and two levels deep with their coordinate shifts; the first link and
// the top of a node set. A peer: headless Chromium's elementFromPoint(x, y).closest("a").href at
// the sample points of a page with plain, image and table-cell links equals FindLinkAt.
#include "viewer_lifecycle_test_util.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "viewer_paint_test_util.h"
#include "viewer_peer_util.h"

using namespace kivViewerLifecycleTest;

namespace {

THtmlPaintItem LinkItem(THtmlPaintItemKind AKind, TRectF ARect, const QString &AUrl, uint64_t ANode)
{
  THtmlPaintItem i;
  i.Kind = AKind;
  i.Rect = ARect;
  i.Url = AUrl;
  i.SourceNodeId = ANode;
  return i;
}

THtmlTextLayoutToken Token(TRectF ARect, const QString &AHref, uint64_t ANode)
{
  THtmlTextLayoutToken t;
  t.Rect = ARect;
  t.Text = QStringLiteral("x");
  t.EditStyle().LinkHref = AHref;
  t.SourceNodeId = ANode;
  return t;
}

THtmlLayoutRun LayoutRun(uint64_t ANode, const QString &AHref)
{
  THtmlLayoutRun r;
  r.SourceNodeId = ANode;
  r.LinkHref = AHref;
  r.Text = QStringLiteral("Zelle");
  return r;
}

struct THit {
  bool Found = false;
  uint64_t Node = 0;
  QString Url;
  bool operator==(const THit &) const = default;
};

std::ostream &operator<<(std::ostream &os, const THit &h)
{
  return os << (h.Found ? "hit " : "miss ") << h.Node << " " << h.Url.toStdString();
}

class ViewerLinkHit : public TViewerFixture {
protected:
  THit Hit(THtmlViewerViewport &v, const THtmlPaintItems &AItems, TPointF APoint)
  {
    THit h;
    h.Found = v.FindLinkAt(APoint, AItems, h.Node, h.Url);
    QString urlOnly;
    EXPECT_EQ(v.FindLinkUrlAt(APoint, AItems, urlOnly), h.Found);
    EXPECT_EQ(urlOnly, h.Url);
    return h;
  }
};

TEST_F(ViewerLinkHit, PrecedenceTable)
{
  auto v = MakeViewport();
  // Back to front: an image link, a text item over it with one linked token, a hidden linked
  // item on top of everything, and a table row with two overlapping cells.
  THtmlPaintItems items;
  items << LinkItem(THtmlPaintItemKind::mpiImage, {0, 0, 200, 100}, QStringLiteral("https://bild.example/"), 11);
  THtmlPaintItem text = LinkItem(THtmlPaintItemKind::mpiText, {0, 0, 200, 50}, QString(), 12);
  text.TextTokens << Token({0, 0, 40, 20}, QString(), 13) << Token({40, 0, 90, 20}, QStringLiteral(" https://text.example/ "), 14)
                  << Token({90, 0, 130, 20}, QStringLiteral("   "), 15);
  items << text;
  items << LinkItem(THtmlPaintItemKind::mpiContainer, {150, 0, 200, 30}, QStringLiteral("https://versteckt.example/"), 16);
  items.last().VisibilityHidden = true;
  THtmlPaintItem row = LinkItem(THtmlPaintItemKind::mpiTableRow, {0, 200, 300, 260}, QString(), 20);
  THtmlLayoutCell linked;
  linked.LinkHref = QStringLiteral("https://zelle.example/");
  linked.Runs << LayoutRun(0, QString()) << LayoutRun(21, QStringLiteral("https://anders.example/")) << LayoutRun(22, linked.LinkHref);
  THtmlLayoutCell plainRuns;
  plainRuns.LinkHref = QStringLiteral("https://zwei.example/");
  plainRuns.Runs << LayoutRun(0, QString()) << LayoutRun(31, QStringLiteral("https://x.example/"));
  THtmlLayoutCell hidden;
  hidden.LinkHref = QStringLiteral("https://verborgen.example/");
  hidden.VisibilityHidden = true;
  row.CellItems << linked << plainRuns << hidden;
  row.CellRects << TRectF{0, 200, 150, 260} << TRectF{100, 200, 300, 260} << TRectF{0, 200, 300, 260};
  row.CellPaintOrder << 0 << 1 << 2;
  items << row;

  struct TCase {
    const char *Name;
    TPointF Point;
    THit Expected;
  };
  const TCase cases[] = {
      {"linked token of the text item", {60, 10}, {true, 14, "https://text.example/"}},
      {"plain token falls through to the image", {20, 10}, {true, 11, "https://bild.example/"}},
      {"blank href is no link", {100, 10}, {true, 11, "https://bild.example/"}},
      {"below the text item only the image", {60, 70}, {true, 11, "https://bild.example/"}},
      {"hidden item never found", {170, 10}, {true, 11, "https://bild.example/"}},
      {"outside everything", {250, 50}, {}},
      {"cell link with the run of the same link", {50, 230}, {true, 22, "https://zelle.example/"}},
      {"later cell wins the overlap; first run with a node", {120, 230}, {true, 31, "https://zwei.example/"}},
      {"hidden cell skipped", {250, 230}, {true, 31, "https://zwei.example/"}},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(Hit(*v, items, c.Point), c.Expected) << c.Name;

  // The paint order decides between overlapping cells.
  items.last().CellPaintOrder = {1, 0, 2};
  EXPECT_EQ(Hit(*v, items, {120, 230}), (THit{true, 22, "https://zelle.example/"}));

  // Two overlapping whole-item links: the later one wins.
  THtmlPaintItems two;
  two << LinkItem(THtmlPaintItemKind::mpiImage, {0, 0, 100, 100}, QStringLiteral("https://unten.example/"), 1)
      << LinkItem(THtmlPaintItemKind::mpiImage, {50, 50, 150, 150}, QStringLiteral("https://oben.example/"), 2);
  EXPECT_EQ(Hit(*v, two, {75, 75}), (THit{true, 2, "https://oben.example/"}));
  EXPECT_EQ(Hit(*v, two, {25, 25}), (THit{true, 1, "https://unten.example/"}));

  // The first link in item order and the top of a node set.
  TPointF first;
  uint64_t node = 0;
  QString url;
  ASSERT_TRUE(v->FindFirstLink(items, {5, 7}, first, node, url));
  EXPECT_EQ(url, QStringLiteral("https://bild.example/"));
  EXPECT_EQ(first, (TPointF{105, 57}));
  float top = 0;
  ASSERT_TRUE(v->FindTopOfNodes({14, 22}, items, {0, 3}, top));
  EXPECT_FLOAT_EQ(top, 3);
  ASSERT_TRUE(v->FindTopOfNodes({22}, items, {0, 3}, top));
  EXPECT_FLOAT_EQ(top, 203);
  EXPECT_FALSE(v->FindTopOfNodes({16}, items, {}, top));  // only on a hidden item
  EXPECT_FALSE(v->FindTopOfNodes({}, items, {}, top));
}

TEST_F(ViewerLinkHit, NestedScenesOneAndTwoLevelsDeep)
{
  auto v = MakeViewport();
  // A decorated box becomes a container whose content is its own nested scene.
  const QString middle = QStringLiteral("<div class='hero' style='background-color:#336699;padding:12px'><p>Willkommen</p>"
                                        "<p>Text <a href='https://tief.example/'>tief</a></p></div>");
  THtmlPaintItem outer = LinkItem(THtmlPaintItemKind::mpiContainer, {40, 300, 440, 420}, QString(), 0);
  outer.PaddingLeft = 10;
  outer.PaddingTop = 6;
  outer.NestedHtml = middle;
  const THtmlPaintItems items{outer};

  // Where the nested scenes put the link, found the way the painter lays them out.
  const TRectF c1 = PaintItemContentRect(outer);
  const THtmlSceneCacheEntryPtr level1 = GetNestedSceneEntry(middle, v.get(), c1.Width());
  ASSERT_TRUE(level1);
  const THtmlPaintItem *box = nullptr;
  for (const THtmlPaintItem &i : level1->Items)
    if (!i.NestedHtml.isEmpty())
      box = &i;
  ASSERT_NE(box, nullptr) << "the coloured div becomes a nested container";
  const TRectF c2 = PaintItemContentRect(*box);
  const THtmlSceneCacheEntryPtr level2 = GetNestedSceneEntry(box->NestedHtml, v.get(), c2.Width());
  const THtmlTextLayoutToken *link = nullptr;
  for (const THtmlPaintItem &i : level2->Items)
    for (const THtmlTextLayoutToken &t : i.TextTokens)
      if (!t.Style().LinkHref.isEmpty())
        link = &t;
  ASSERT_NE(link, nullptr);
  const TPointF at{c1.Left + c2.Left + (link->Rect.Left + link->Rect.Right) / 2,
                   c1.Top + c2.Top + (link->Rect.Top + link->Rect.Bottom) / 2};

  THit hit;
  hit.Found = v->FindLinkAt(at, items, hit.Node, hit.Url);
  EXPECT_EQ(hit, (THit{true, link->SourceNodeId, "https://tief.example/"}));
  // Without both shifts, or with only one, the same spot is no link.
  ASSERT_GT(c2.Top, link->Rect.Height() / 2);
  for (TPointF wrong : {TPointF{at.X - c2.Left, at.Y - c2.Top}, TPointF{at.X - c1.Left, at.Y - c1.Top}}) {
    THit miss;
    miss.Found = v->FindLinkAt(wrong, items, miss.Node, miss.Url);
    EXPECT_NE(miss.Url, QStringLiteral("https://tief.example/")) << wrong.X << "," << wrong.Y;
  }

  TPointF first;
  uint64_t node = 0;
  QString url;
  ASSERT_TRUE(v->FindFirstLink(items, {0, 0}, first, node, url));
  EXPECT_EQ(url, QStringLiteral("https://tief.example/"));
  EXPECT_FLOAT_EQ(first.X, at.X);
  EXPECT_FLOAT_EQ(first.Y, at.Y);
  float top = 0;
  ASSERT_TRUE(v->FindTopOfNodes({link->SourceNodeId}, items, {0, 100}, top));
  EXPECT_FLOAT_EQ(top, 100 + c1.Top + c2.Top + link->Rect.Top);
}

TEST_F(ViewerLinkHit, DocumentWithoutLinksAnswersFalseEverywhere)
{
  auto v = MakeViewport();
  v->LoadHtml(QStringLiteral("<html><body><p>Kein Link hier.</p><table><tr><td>Zelle</td></tr></table>"
                             "<div style='background:#eee;padding:8px'><p>auch nicht</p></div></body></html>"));
  Drain();
  ASSERT_FALSE(v->Items().isEmpty());
  for (float y = 0; y < 200; y += 5)
    for (float x = 0; x < 600; x += 25) {
      uint64_t node = 0;
      QString url;
      ASSERT_FALSE(v->FindLinkAt({x, y}, v->Items(), node, url)) << x << "," << y;
    }
  TPointF p;
  uint64_t node = 0;
  QString url;
  EXPECT_FALSE(v->FindFirstLink(v->Items(), {}, p, node, url));
  float top = 0;
  EXPECT_FALSE(v->FindTopOfNodes({999999}, v->Items(), {}, top));
}

// Links inside the markup a table cell shows under its text (a paragraph among blocks, a button
// table, a mail builder's columns): hovering them names their target, and the first link and
// the top of a node inside them are found, each where the painter places them. The text probes
// (a walk of their own over the same cells) give where the linked words are drawn. The newsletter
// is fixtures/newsletter_viewer.mjml as tests/html/layout/newsletter_builders.mjs compiles it.
TEST_F(ViewerLinkHit, LinksInsideTheMarkupOfTableCells)
{
  QFile newsletter(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/fixtures/newsletter_viewer.html"));
  ASSERT_TRUE(newsletter.open(QIODevice::ReadOnly));
  const struct {
    const char *Name;
    QString Html;
    QStringList Urls;  // in document order
  } cases[] = {
      {"cell of two paragraphs",
       "<table><tr><td><p>eins</p><p>Mehr <a href='https://klein.example/a'>hier</a></p></td></tr></table>",
       {"https://klein.example/a"}},
      {"button table above paragraphs",
       "<table role='presentation' width='100%'><tr><td><table role='presentation'><tr>"
       "<td style='background:#35524a;padding:10px 20px'><a href='https://klein.example/b' style='color:#fff'>"
       "Jetzt ansehen</a></td></tr></table><p>Text danach</p><p>und <a href='https://klein.example/c'>mehr</a></p>"
       "</td></tr></table>",
       {"https://klein.example/b", "https://klein.example/c"}},
      {"newsletter compiled from MJML", QString::fromUtf8(newsletter.readAll()),
       {"https://lindenhof.example.test/fruehling", "https://lindenhof.example.test/schaugarten",
        "https://lindenhof.example.test/gutschein", "https://lindenhof.example.test/abmelden"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport(624, 600);
    v->LoadHtml(c.Html);
    Drain();
    QStringList hovers;
    v->OnLinkHover = [&hovers](QObject *, const QString &ALink) {
      if (!ALink.isEmpty() && !hovers.contains(ALink))
        hovers << ALink;
    };
    THtmlSceneProbes images, texts;
    v->CollectNestedSceneProbes(v->Items(), {0, 0}, 0, images, texts);
    int linked = 0;
    for (const THtmlSceneProbe &probe : texts) {
      if (probe.Url.trimmed().isEmpty() || probe.Rect.Width() < 2 || probe.Rect.Height() < 2)
        continue;
      ++linked;
      const TPointF centre{(probe.Rect.Left + probe.Rect.Right) / 2, (probe.Rect.Top + probe.Rect.Bottom) / 2};
      THit hit = Hit(*v, v->Items(), centre);
      EXPECT_EQ(hit.Url.toStdString(), probe.Url.trimmed().toStdString())
          << probe.Text.toStdString() << " at " << centre.X << "," << centre.Y;
      v->UpdateHoverCursor(centre);
      EXPECT_EQ(v->Canvas()->toolTip().toStdString(), probe.Url.trimmed().toStdString());
      if (hit.Node != 0) {
        float top = 0;
        EXPECT_TRUE(v->FindTopOfNodes({hit.Node}, v->Items(), {0, 0}, top));
        EXPECT_LE(top, probe.Rect.Top + 1) << probe.Text.toStdString();
      }
    }
    EXPECT_GE(linked, c.Urls.size());
    EXPECT_EQ(hovers.join(u' ').toStdString(), c.Urls.join(u' ').toStdString());
    TPointF first;
    uint64_t node = 0;
    QString url;
    ASSERT_TRUE(v->FindFirstLink(v->Items(), {0, 0}, first, node, url));
    EXPECT_EQ(url.toStdString(), c.Urls.first().toStdString());
    EXPECT_EQ(Hit(*v, v->Items(), first).Url.toStdString(), c.Urls.first().toStdString())
        << "the first link lies at its point";
  }
}

// A painted page's bounds of the pixels a test wants.
QRect PixelBounds(const QImage &AImage, const QRect &AArea, const std::function<bool(QRgb)> &AWanted)
{
  QRect bounds;
  const QRect area = AArea.intersected(AImage.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (AWanted(AImage.pixel(x, y)))
        bounds |= QRect(x, y, 1, 1);
  return bounds;
}

bool NearColour(QRgb APixel, QColor AColour, int ATolerance)
{
  return std::abs(qRed(APixel) - AColour.red()) + std::abs(qGreen(APixel) - AColour.green()) +
             std::abs(qBlue(APixel) - AColour.blue()) <=
         ATolerance;
}

// The MJML buttons (fixtures/mjml_buttons.mjml as tests/html/layout/newsletter_builders.mjs
// compiles it): the link is an inline block with the button's padding in a coloured cell, which
// the painter draws as a pill sized to its label inside a cell as wide as the column. As in a
// browser, the link lies where the pill is painted (over its label and its padding) and nowhere
// else in the cell; the first link is found in its pill.
TEST_F(ViewerLinkHit, ButtonCellsAnswerWhereTheirPillIsPainted)
{
  const auto previous = SetHtmlRawTextMeasurer(std::make_shared<THtmlQtTextMeasurer>());
  struct TRestore {
    std::shared_ptr<IHtmlRawTextMeasurer> Measurer;
    ~TRestore() { SetHtmlRawTextMeasurer(Measurer); }
  } restore{previous};
  QFile file(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/fixtures/mjml_buttons.html"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  auto v = MakeViewport(624, 400);
  v->LoadHtml(QString::fromUtf8(file.readAll()));
  Drain();
  FClock->Advance(100); // the exact scene (the first one draws nested markup as skeleton bars)
  Drain();
  QImage page(600, 400, QImage::Format_ARGB32_Premultiplied);
  page.fill(Qt::white);
  kivViewerPaintTest::PaintInto(*v, page);

  const struct {
    QColor Pill, Ink;
    QString Url;
  } buttons[] = {{QColor(0xf0, 0xa8, 0x30), QColor(0x1d, 0x1d, 0x1d), QStringLiteral("https://lindenhof.example.test/fruehling")},
                 {QColor(0x35, 0x52, 0x4a), QColor(Qt::white), QStringLiteral("https://lindenhof.example.test/gutschein")},
                 {QColor(0x1f, 0x5f, 0xa8), QColor(Qt::white), QStringLiteral("https://lindenhof.example.test/kurs")}};
  // Beside a pill lies the rest of its cell, which the hit test took for the link before.
  QJsonArray samples;
  QStringList expected;
  QList<QRect> pills;
  for (const auto &b : buttons) {
    SCOPED_TRACE(b.Url.toStdString());
    const QRect pill = PixelBounds(page, page.rect(), [&](QRgb p) { return NearColour(p, b.Pill, 6); });
    ASSERT_GE(pill.width(), 40) << "the button is painted";
    pills << pill;
    const QRect ink = PixelBounds(page, pill.adjusted(4, 4, -4, -4), [&](QRgb p) { return NearColour(p, b.Ink, 90); });
    ASSERT_FALSE(ink.isEmpty()) << "the label is painted";
    const float cx = pill.left() + pill.width() / 2.0f, cy = pill.top() + pill.height() / 2.0f;
    const struct {
      const char *Where;
      TPointF Point;
      bool Linked;
    } points[] = {
        {"pill centre", {cx, cy}, true},
        {"label", {ink.left() + ink.width() / 2.0f, ink.top() + ink.height() / 2.0f}, true},
        {"left padding", {pill.left() + 3.0f, cy}, true},
        {"right padding", {pill.right() - 3.0f, cy}, true},
        {"top padding", {cx, pill.top() + 2.0f}, true},
        {"bottom padding", {cx, pill.bottom() - 2.0f}, true},
        {"beside on the left", {pill.left() - 10.0f, cy}, false},
        {"beside on the right", {pill.right() + 10.0f, cy}, false},
    };
    for (const auto &p : points) {
      const THit hit = Hit(*v, v->Items(), p.Point);
      EXPECT_EQ(hit.Url.toStdString(), p.Linked ? b.Url.toStdString() : std::string())
          << p.Where << " at " << p.Point.X << "," << p.Point.Y << " (pill " << pill.left() << ".." << pill.right()
          << " x " << pill.top() << ".." << pill.bottom() << ")";
      if (std::string_view(p.Where).find("padding") == std::string_view::npos) {
        samples.append(QJsonArray{p.Point.X, p.Point.Y});
        expected << (p.Linked ? b.Url : QString());
      }
    }
  }
  TPointF first;
  uint64_t node = 0;
  QString url;
  ASSERT_TRUE(v->FindFirstLink(v->Items(), {0, 0}, first, node, url));
  EXPECT_EQ(url, buttons[0].Url);
  EXPECT_TRUE(pills.first().contains(QPoint(int(first.X), int(first.Y)))) << first.X << "," << first.Y;

  // Chromium finds the same at the pills' centres, on the labels and beside the pills (its pill
  // edges may stand a pixel or two from ours, so the padding points are left to the table above).
  const QString nodeDir = kivViewerPeerTest::PeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromUtf8(kivViewerPeerTest::KPeerBrowser)))
    return;
  file.seek(0);
  QProcess peer;
  peer.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/links_at_points.mjs"),
                                      nodeDir, QString::fromUtf8(kivViewerPeerTest::KPeerBrowser)});
  ASSERT_TRUE(peer.waitForStarted());
  peer.write(QJsonDocument(QJsonObject{{"html", QString::fromUtf8(file.readAll())}, {"width", 600}, {"points", samples}})
                 .toJson(QJsonDocument::Compact));
  peer.write("\n");
  peer.closeWriteChannel();
  ASSERT_TRUE(peer.waitForFinished(120000));
  ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
  const QJsonArray atPoints = QJsonDocument::fromJson(peer.readAllStandardOutput()).object().value("atPoints").toArray();
  ASSERT_EQ(atPoints.size(), samples.size());
  for (qsizetype i = 0; i < samples.size(); ++i)
    EXPECT_EQ(atPoints.at(i).toString().toStdString(), expected.at(i).toStdString())
        << "Chromium at " << samples.at(i)[0].toDouble() << "," << samples.at(i)[1].toDouble();
}

// --- Peer: headless Chromium -------------------------------------------------------------------

using kivViewerPeerTest::KPeerBrowser;
using kivViewerPeerTest::PeerNodeDir;

class ViewerLinkHitPeer : public ViewerLinkHit {};

TEST_F(ViewerLinkHitPeer, AgreesWithChromiumAtSamplePoints)
{
  const QString nodeDir = PeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromUtf8(KPeerBrowser)))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  QFile fixture(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/fixtures/links_forms.html"));
  ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(fixture.readAll());

  auto v = MakeViewport(624, 600);  // 600 px of document width, as the browser's viewport
  v->LoadHtml(html);
  Drain();
  ASSERT_FALSE(v->Items().isEmpty());

  // Our sample points: the centre of every linked token, linked cell and linked item.
  QJsonArray ours;
  QStringList ourUrls;
  for (const THtmlPaintItem &item : v->Items()) {
    auto add = [&](const TRectF &r) {
      ours.append(QJsonArray{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    };
    for (const THtmlTextLayoutToken &t : item.TextTokens)
      if (!t.Style().LinkHref.trimmed().isEmpty() && t.Rect.Width() > 2)
        add(t.Rect);
    for (qsizetype k = 0; k < std::min(item.CellItems.size(), item.CellRects.size()); ++k)
      if (!item.CellItems.at(k).LinkHref.trimmed().isEmpty())
        add(item.CellRects.at(k));
    if (!item.Url.trimmed().isEmpty())
      add(item.Rect);
  }
  ASSERT_GE(ours.size(), 6);

  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/links_at_points.mjs"),
                                      nodeDir, QString::fromUtf8(KPeerBrowser)});
  ASSERT_TRUE(node.waitForStarted());
  node.write(QJsonDocument(QJsonObject{{"html", html}, {"width", 600}, {"points", ours}}).toJson(QJsonDocument::Compact));
  node.write("\n");
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(120000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QJsonObject answer = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
  const QJsonArray atOurs = answer.value("atPoints").toArray();
  const QJsonArray theirs = answer.value("linkCentres").toArray();
  ASSERT_EQ(atOurs.size(), ours.size());
  ASSERT_GE(theirs.size(), 6);

  // At our link centres Chromium finds the same link, and at Chromium's link centres we do.
  int compared = 0;
  for (qsizetype i = 0; i < ours.size(); ++i) {
    const TPointF p{float(ours.at(i)[0].toDouble()), float(ours.at(i)[1].toDouble())};
    uint64_t id = 0;
    QString url;
    v->FindLinkAt(p, v->Items(), id, url);
    EXPECT_EQ(url, atOurs.at(i).toString()) << "our point " << p.X << "," << p.Y;
    ++compared;
  }
  for (const QJsonValue &entry : theirs) {
    const QJsonObject o = entry.toObject();
    const TPointF p{float(o.value("x").toDouble()), float(o.value("y").toDouble())};
    uint64_t id = 0;
    QString url;
    v->FindLinkAt(p, v->Items(), id, url);
    EXPECT_EQ(url, o.value("href").toString()) << "Chromium's point " << p.X << "," << p.Y;
    ++compared;
  }
  EXPECT_GE(compared, 12);
}

} // namespace
