// Pasting fragments whose blocks sit inside inline elements (a span around a div, bold around two
// paragraphs, a link around a list): every text must land in a block, none may be lost, the
// inline formatting must reach the text inside the blocks, and the written HTML must read back as
// the same tree (a paragraph holding a block is closed by the next parse, which leaves text
// directly under the body). Chromium reads the stored HTML as well.
#include "richedit_test_util.h"

#include "html/dom/kivHtml.EditorPaste.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

using namespace kivRichEditTest;
using namespace kivRichEditor;

namespace {

bool IsTextHolder(const THtmlNode *AElement)
{
  if (!AElement || AElement->Kind != THtmlNodeKind::hnElement)
    return false;
  for (QStringView t : kivHtml::KivPasteBlockTags)
    if (AElement->TagName.compare(t, Qt::CaseInsensitive) == 0)
      return true;
  return AElement->TagName.compare(u"td", Qt::CaseInsensitive) == 0 ||
         AElement->TagName.compare(u"th", Qt::CaseInsensitive) == 0 ||
         AElement->TagName.compare(u"caption", Qt::CaseInsensitive) == 0;
}

bool HasAncestor(const THtmlNode *ANode, const QString &ATag, const QString &AAttribute = QString())
{
  for (const THtmlNode *n = ANode->Parent; n; n = n->Parent)
    if (n->Kind == THtmlNodeKind::hnElement && n->TagName.compare(ATag, Qt::CaseInsensitive) == 0 &&
        (AAttribute.isEmpty() || n->Attributes.IndexOfName(AAttribute) >= 0))
      return true;
  return false;
}

// Non-blank texts outside every block, joined; empty when every text sits in one.
QString StrayTexts(THtmlNode *ARoot)
{
  QStringList stray;
  kivHtml::ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    if (n->Kind != THtmlNodeKind::hnText || n->Text.trimmed().isEmpty())
      return true;
    bool held = false;
    for (const THtmlNode *a = n->Parent; a && !held; a = a->Parent)
      held = IsTextHolder(a);
    if (!held)
      stray << n->Text;
    return true;
  });
  return stray.join(u'|');
}

// Every text of the tree joined, white space dropped.
QString AllText(THtmlNode *ARoot)
{
  QString out;
  kivHtml::ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnText)
      for (QChar c : n->Text)
        if (!c.isSpace())
          out += c;
    return true;
  });
  return out;
}

// The text node holding exactly ANeedle (trimmed).
THtmlNode *ExactText(THtmlNode *ARoot, const QString &ANeedle)
{
  THtmlNode *found = nullptr;
  kivHtml::ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    if (!found && n->Kind == THtmlNodeKind::hnText && n->Text.trimmed() == ANeedle)
      found = n;
    return !found;
  });
  return found;
}

struct TCase {
  const char *Name;
  const char *Document;
  const char *Fragment;
  const char *Texts;                                           // the fragment's texts in order, white space dropped
  std::vector<std::pair<const char *, const char *>> Formats;  // text, tag it must sit inside
  const char *Attribute = "";                                  // an attribute the format element keeps
};

const std::vector<TCase> &PasteCases()
{
  const char *const para = "<p>Vorher Mitte Nachher</p>";
  const char *const item = "<ul><li>Vorher Mitte Nachher</li></ul>";
  static const std::vector<TCase> cases = {
      {"span around div", para, "<span><div>x1</div></span>", "x1", {}},
      {"bold around two paragraphs", para, "<b><p>a1</p><p>b1</p></b>", "a1b1", {{"a1", "b"}, {"b1", "b"}}},
      {"link around a list", para, "<a href=\"https://x.example/\"><ul><li>l1</li><li>l2</li></ul></a>", "l1l2",
       {{"l1", "a"}, {"l2", "a"}}, "href"},
      {"italic around a table", para, "<i><table><tr><td>t1</td><td>t2</td></tr></table></i>", "t1t2",
       {{"t1", "i"}, {"t2", "i"}}},
      {"nested inline around blocks and text", para, "<b><i><p>n1</p>zwischen<div>n2</div></i></b>", "n1zwischenn2",
       {{"n1", "b"}, {"n1", "i"}, {"zwischen", "b"}, {"zwischen", "i"}, {"n2", "b"}, {"n2", "i"}}},
      {"text around a block in a span", para, "<span style=\"color:red\">vor<div>d1</div>nach</span>", "vord1nach",
       {{"vor", "span"}, {"d1", "span"}, {"nach", "span"}}, "style"},
      {"rule inside underline", para, "<u>u1<hr>u2</u>", "u1u2", {{"u1", "u"}, {"u2", "u"}}},
      {"block after plain text", para, "frei<span><p>s1</p></span>", "freis1", {{"s1", "span"}}},
      {"details inside emphasis", para, "<em><details>e1</details></em>", "e1", {{"e1", "em"}}},
      {"bold paragraphs into a list item", item, "<b><p>a1</p><p>b1</p></b>", "a1b1", {{"a1", "b"}, {"b1", "b"}}},
      {"span around div into a list item", item, "<span><div>x1</div></span>", "x1", {}},
  };
  return cases;
}

} // namespace

TEST(RichEditPasteBlocks, BlocksInsideInlineElementsLandInBlocks)
{
  for (const TCase &c : PasteCases()) {
    SCOPED_TRACE(c.Name);
    TKivHtmlDocumentModel m;
    m.LoadHtml(c.Document);
    THtmlTextSourceRange caret;
    ASSERT_TRUE(m.ReplaceHtmlFragment(CaretAt(m, "Mitte"), c.Fragment, caret));
    EXPECT_TRUE(InvariantHolds(m));
    EXPECT_EQ(StrayTexts(m.Document()->Root()).toStdString(), "") << m.EditingHtml().toStdString();
    EXPECT_EQ(AllText(m.Document()->Root()).toStdString(), std::string("Vorher") + c.Texts + "MitteNachher");
    for (const auto &[text, tag] : c.Formats) {
      THtmlNode *t = ExactText(m.Document()->Root(), text);
      ASSERT_NE(t, nullptr) << text;
      EXPECT_TRUE(HasAncestor(t, tag, c.Attribute)) << text << " outside " << tag << ": " << m.EditingHtml().toStdString();
    }
    // What a record stores reads back with every text in a block, too.
    auto stored = kivHtml::ParseHtmlDocument(m.Html());
    ASSERT_TRUE(stored);
    EXPECT_EQ(StrayTexts(stored->Root()).toStdString(), "") << m.Html().toStdString();
    EXPECT_EQ(AllText(stored->Root()), AllText(m.Document()->Root()));
    // One undo step brings the document back.
    ASSERT_TRUE(m.Undo(caret));
    EXPECT_EQ(AllText(m.Document()->Root()).toStdString(), "VorherMitteNachher");
  }
}

TEST(RichEditPasteBlocks, ReplacingASelectionAndIdsOfSplitElements)
{
  // The selection goes, the fragment's blocks come in, and an element split around a block does
  // not hand its id to both halves.
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>Vorher Mitte Nachher</p>");
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.ReplaceHtmlFragment(RangeOf(m, "Mitte"), "<span id=\"k\">a1<div>d1</div>b1</span>", caret));
  EXPECT_TRUE(InvariantHolds(m));
  EXPECT_EQ(StrayTexts(m.Document()->Root()).toStdString(), "") << m.EditingHtml().toStdString();
  EXPECT_EQ(AllText(m.Document()->Root()).toStdString(), "Vorhera1d1b1Nachher");
  EXPECT_EQ(m.EditingHtml().count("id=\"k\""), 1) << m.EditingHtml().toStdString();
}

TEST(RichEditPasteBlocksPeer, ChromiumReadsEveryPastedTextInABlockWithItsFormat)
{
  // The stored HTML read by a browser: each text's elements up to the body as Chromium builds
  // them (a block inside a paragraph would be cut out of it there, the rest of its text left
  // directly under the body).
  QString nodeDir;
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_RICHEDIT_NODE_DIR),
                             QString::fromUtf8(KIV_RICHEDIT_NODE_DIR_FALLBACK)})
    if (nodeDir.isEmpty() && !dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/puppeteer-core/package.json"))
      nodeDir = dir + "/tools";
  const QString browser = QStringLiteral("/usr/bin/chromium-headless-shell");
  if (nodeDir.isEmpty() || !QFile::exists(browser))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  QStringList stored;
  QByteArray input;
  for (const TCase &c : PasteCases()) {
    TKivHtmlDocumentModel m;
    m.LoadHtml(c.Document);
    THtmlTextSourceRange caret;
    ASSERT_TRUE(m.ReplaceHtmlFragment(CaretAt(m, "Mitte"), c.Fragment, caret)) << c.Name;
    stored << m.Html();
    input += QJsonDocument(QJsonObject{{"html", QStringLiteral("<!DOCTYPE html><html><body>") + m.Html() +
                                                    QStringLiteral("</body></html>")}})
                 .toJson(QJsonDocument::Compact) +
             '\n';
  }
  QProcess node;
  node.start("node", {KIV_RICHEDIT_STYLES_SCRIPT, nodeDir, browser});
  ASSERT_TRUE(node.waitForStarted());
  node.write(input);
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(120000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
  ASSERT_EQ(lines.size(), qsizetype(PasteCases().size()));
  static const QRegularExpression block(QStringLiteral("(^|>)(p|div|li|td|th|details)(>|$)"));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const TCase &c = PasteCases()[size_t(i)];
    SCOPED_TRACE(std::string(c.Name) + ": " + stored[i].toStdString());
    const QJsonObject words = QJsonDocument::fromJson(lines[i]).object();
    QString texts;
    for (auto it = words.begin(); it != words.end(); ++it) {
      const QString ancestors = it.value().toObject().value(QLatin1String("ancestors")).toString();
      EXPECT_TRUE(block.match(ancestors).hasMatch()) << it.key().toStdString() << " in " << ancestors.toStdString();
      texts += it.key();
    }
    texts.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_EQ(texts.size(), qsizetype(std::strlen(c.Texts) + std::strlen("VorherMitteNachher")));
    for (const auto &[text, tag] : c.Formats) {
      const QStringList ancestors =
          words.value(QLatin1String(text)).toObject().value(QLatin1String("ancestors")).toString().split(u'>');
      EXPECT_TRUE(ancestors.contains(QLatin1String(tag))) << text << " outside " << tag;
    }
  }
}

TEST(RichEditPasteBlocks, DeepInlineNestingCarriesItsTextButOnlyThe32OuterFormats)
{
  // Forty spans around two blocks: the text of both comes in, in blocks, under the 32 outermost
  // spans (each a copy of its own); the eight inner ones are left behind.
  QString fragment;
  for (int i = 0; i < 40; ++i)
    fragment += QStringLiteral("<span class=\"s%1\">").arg(i);
  fragment += QStringLiteral("<div>t1</div>mitte<div>t2</div>");
  for (int i = 0; i < 40; ++i)
    fragment += QStringLiteral("</span>");
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>Vorher Mitte Nachher</p>");
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.ReplaceHtmlFragment(CaretAt(m, "Mitte"), fragment, caret));
  EXPECT_TRUE(InvariantHolds(m));
  EXPECT_EQ(StrayTexts(m.Document()->Root()).toStdString(), "") << m.EditingHtml().toStdString();
  EXPECT_EQ(AllText(m.Document()->Root()).toStdString(), "Vorhert1mittet2MitteNachher");
  for (const char *text : {"t1", "mitte", "t2"}) {
    THtmlNode *t = ExactText(m.Document()->Root(), text);
    ASSERT_NE(t, nullptr) << text;
    QStringList classes;
    for (const THtmlNode *a = t->Parent; a; a = a->Parent)
      if (a->TagName == QLatin1String("span"))
        classes.prepend(a->Attr(u"class"));
    ASSERT_EQ(classes.size(), 32) << text;
    EXPECT_EQ(classes.first(), "s0");
    EXPECT_EQ(classes.last(), "s31");
  }
}
