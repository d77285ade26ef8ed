#pragma once
// Shared set-up of the layout tests: a document parsed in viewing mode with its style sheet,
// and lookups of elements by tag.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutRecords.h"

#include "common/kivBrowserPeer.h"

// Readable QString values in assertion messages.
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }
inline void PrintTo(const QStringList &AList, std::ostream *AOut) { *AOut << AList.join(QStringLiteral(" | ")).toStdString(); }

namespace kivLayoutTest {

// The npm tools tree scripts/install-deps fills: "<dir>/tools" of the first candidate folder
// that holds every package; empty when none does (the peer tests then skip).
inline QString LayoutPeerToolsDir(const QStringList &ACandidates, std::initializer_list<const char *> APackages)
{
  for (const QString &dir : ACandidates) {
    bool all = !dir.isEmpty();
    for (const char *p : APackages)
      all = all && QFile::exists(dir + "/tools/node_modules/" + QLatin1String(p) + "/package.json");
    if (all)
      return dir + "/tools";
  }
  return QString();
}

// Runs a node script of the tests with the tools tree, the browser (empty where the mode needs
// none) and a mode; AInput goes to its standard input, its output lines come back.
inline QList<QByteArray> LayoutPeerRunNode(const QString &AScript, const QString &ANodeDir, const QString &ABrowser,
                                           const char *AMode, const QByteArray &AInput)
{
  QProcess node;
  node.start("node", {AScript, ANodeDir, ABrowser, QLatin1String(AMode)});
  EXPECT_TRUE(node.waitForStarted());
  node.write(AInput);
  node.closeWriteChannel();
  EXPECT_TRUE(node.waitForFinished(180000));
  EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  return node.readAllStandardOutput().trimmed().split('\n');
}

// A browser script of the tests that keeps its session (agreement_boxes.mjs, walk_boxes.mjs):
// one node and one browser per script serve the whole test program, started by the first call.
// AInput's lines (one document each) are one case's, and each case gets a page of its own (the
// script takes a line "{}" as the end of a case and answers it with "{}"). One answer line per
// document.
inline QList<QByteArray> LayoutPeerSession(const QString &AScript, const QString &ANodeDir, const QString &ABrowser,
                                           const QByteArray &AInput)
{
  return kivBrowserPeer::Session(AScript, ANodeDir, AInput, ABrowser);
}

// Builder sources compiled by the template builders script ("mjml" or "inky" mode): one HTML
// text per source, in order.
inline QStringList LayoutPeerCompileBuilders(const QString &AScript, const QString &ANodeDir, const char *AMode,
                                             const QStringList &ASources)
{
  QByteArray in;
  for (const QString &s : ASources)
    in += QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + '\n';
  QStringList out;
  for (const QByteArray &line : LayoutPeerRunNode(AScript, ANodeDir, QString(), AMode, in))
    out << QJsonDocument::fromJson("[" + line + "]").array().at(0).toString();
  return out;
}


struct TViewDoc {
  std::unique_ptr<kivHtml::THtmlNode> Root;
  std::unique_ptr<kivHtml::THtmlCssStylesheet> Sheet;
  kivHtml::THtmlResolvedStyle Base;

  explicit TViewDoc(const QString &AHtml, float AWidth = 800)
  {
    Sheet = kivHtml::ParseHtmlStylesheet(AHtml, AWidth);
    Root = kivHtml::ParseHtmlNodeTree(AHtml);
    kivHtml::InitDefaultResolvedStyle(Base);
  }

  // The ANth element (0-based, preorder) with that tag; null when none.
  kivHtml::THtmlNode *Find(const QString &ATag, int AIndex = 0) const
  {
    kivHtml::THtmlNode *found = nullptr;
    int seen = 0;
    kivHtml::ForEachNodePreorder(Root.get(), [&](kivHtml::THtmlNode *n) {
      if (found)
        return false;
      if (n->Kind == kivHtml::THtmlNodeKind::hnElement && kivHtml::SameTextAscii(n->TagName, ATag) && seen++ == AIndex)
        found = n;
      return !found;
    });
    return found;
  }

  // The resolved style of a node, resolved top-down from the root.
  kivHtml::THtmlResolvedStyle StyleOf(const kivHtml::THtmlNode *ANode) const
  {
    std::vector<const kivHtml::THtmlNode *> chain;
    for (const kivHtml::THtmlNode *n = ANode; n; n = n->Parent)
      chain.insert(chain.begin(), n);
    kivHtml::THtmlResolvedStyle s = Base;
    for (const kivHtml::THtmlNode *n : chain) {
      if (n->Kind != kivHtml::THtmlNodeKind::hnElement)
        continue;
      kivHtml::THtmlResolvedStyle r;
      kivHtml::ResolveHtmlNodeStyle(n, s, Sheet.get(), r);
      s = r;
    }
    return s;
  }
};

// A document with a build state on its style sheet, and its elements by id ("e" is the one most
// tests look at).
struct TStateDoc {
  TViewDoc Doc;
  kivHtml::THtmlLayoutBuildState State;
  explicit TStateDoc(const QString &AHtml) : Doc(AHtml) { State.Stylesheet = Doc.Sheet.get(); }
  kivHtml::THtmlNode *ById(const QString &AId) const
  {
    kivHtml::THtmlNode *found = nullptr;
    kivHtml::ForEachNodePreorder(Doc.Root.get(), [&](kivHtml::THtmlNode *n) {
      if (n->Kind == kivHtml::THtmlNodeKind::hnElement && n->Attr(u"id") == AId)
        found = n;
      return !found;
    });
    return found;
  }
  kivHtml::THtmlNode *E() const { return ById(QStringLiteral("e")); }
  kivHtml::THtmlResolvedStyle Style() const { return Doc.StyleOf(E()); }
};

} // namespace kivLayoutTest
