// The paste sanitiser judged by DOMPurify on jsdom: hostile fragments are pasted into an empty
// paragraph and the document's HTML goes to DOMPurify.sanitize; what DOMPurify would still
// remove must be one of the policy differences below, each with its reason.
#include "edit_test_util.h"

#include <QFile>
#include <QRegularExpression>

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// Fragments of paste_hostile.txt, one a line; a line ending in a backslash goes on with a line
// break.
QStringList PastePeerFragments()
{
  QFile f(QString::fromUtf8(KIV_HTML_EDIT_DIR) + "/paste_hostile.txt");
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QStringList out;
  QString pending;
  for (const QString &line : QString::fromUtf8(f.readAll()).split('\n')) {
    if (line.endsWith('\\')) {
      pending += line + '\n';
      continue;
    }
    pending += line;
    if (!pending.trimmed().isEmpty())
      out << pending;
    pending.clear();
  }
  return out;
}

QStringList PastePeerDompurify(const QString &ANodeDir, const QStringList &AHtml)
{
  QProcess p;
  p.start("node", {QString::fromUtf8(KIV_HTML_EDIT_DIR) + "/dompurify_removed.mjs", ANodeDir});
  if (!p.waitForStarted())
    return {};
  for (const QString &h : AHtml) {
    QByteArray a = QJsonDocument(QJsonArray{h}).toJson(QJsonDocument::Compact);
    p.write(a.mid(1, a.size() - 2) + "\n");
  }
  p.closeWriteChannel();
  p.waitForFinished(120000);
  QStringList out;
  for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
    if (!line.isEmpty())
      out << QString::fromUtf8(line);
  return out;
}

QString PastePeerNodeDir()
{
  for (const QString &dir :
       {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/dompurify/package.json") &&
        QFile::exists(dir + "/tools/node_modules/jsdom/package.json"))
      return dir + "/tools";
  return {};
}

} // namespace

TEST(HtmlEditPeerPaste, DompurifyFindsNothingToRemove)
{
  const QString nodeDir = PastePeerNodeDir();
  if (nodeDir.isEmpty())
    GTEST_SKIP() << "dompurify and jsdom are not installed (scripts/install-deps)";
  const QStringList fragments = PastePeerFragments();
  ASSERT_GE(fragments.size(), 40);
  QStringList html;
  for (const QString &f : fragments) {
    auto d = Doc("<p>" + PH + "</p>");
    const uint64_t id = TextId(*d, "\u00a0");
    THtmlNode *caret = nullptr;
    int offset = 0;
    d->ReplaceEditorRangeWithHtmlFragmentById(id, 0, id, 0, f, caret, offset);
    html << d->ToHtml();
  }
  const QStringList removed = PastePeerDompurify(nodeDir, html);
  ASSERT_EQ(removed.size(), html.size());
  // Policy differences: what DOMPurify drops that carries no code.
  const struct {
    const char *Pattern;
    const char *Reason;
  } allowed[] = {
      {"^attribute:[a-z0-9]+@autofocus=", "focuses the element; with every on* handler gone, focus runs nothing"},
      {"^element:use$", "draws a shape by reference; its href is held to the link rule (no data: or script URL)"},
      {"^element:isindex$", "an unknown element today; its action is gone like every action"},
      {"^attribute:span@[a-z0-9]+:[a-z0-9]+=", "a namespaced attribute of an office tag: plain data"},
      {"^attribute:span@(showingplchdr|prefix)=", "unknown attributes of office tags: plain data"},
  };
  for (qsizetype i = 0; i < html.size(); ++i) {
    QStringList left;
    for (const QJsonValue &v : QJsonDocument::fromJson(removed[i].toUtf8()).array()) {
      bool ok = false;
      for (const auto &a : allowed)
        ok = ok || QRegularExpression(QString::fromLatin1(a.Pattern)).match(v.toString()).hasMatch();
      if (!ok)
        left << v.toString();
    }
    EXPECT_TRUE(left.isEmpty()) << "fragment: " << fragments[i].toStdString() << "\npasted: " << html[i].toStdString()
                                << "\nDOMPurify removes: " << left.join(" | ").toStdString();
  }
}
