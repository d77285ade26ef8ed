#pragma once
// Small helpers of the editing tests: parse a document, find nodes by text or tag, and check
// that a refused command left the document exactly as it was.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"

#include "common/kivBrowserPeer.h"

#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
  *AOut << '"' << AText.toStdString() << '"';
}

namespace kivHtmlEditTest {

using kivHtml::THtmlDomDocument;
using kivHtml::THtmlNode;
using kivHtml::THtmlNodeKind;

// A caret placeholder as the editor writes it.
inline const QString PH = "<span data-kiv-editor-placeholder=\"1\" style=\"color:transparent\">\u00a0</span>";

inline std::unique_ptr<THtmlDomDocument> Doc(const QString &AHtml)
{
  return THtmlDomDocument::Parse(AHtml);
}

// The AIndex-th text node (document order) whose text equals AText.
inline THtmlNode *TextNode(THtmlDomDocument &ADoc, const QString &AText, int AIndex = 0)
{
  THtmlNode *found = nullptr;
  kivHtml::ForEachNodePreorder(ADoc.Root(), [&](THtmlNode *n) {
    if (!found && n->Kind == THtmlNodeKind::hnText && n->Text == AText && AIndex-- == 0)
      found = n;
    return !found;
  });
  return found;
}

inline uint64_t TextId(THtmlDomDocument &ADoc, const QString &AText, int AIndex = 0)
{
  THtmlNode *n = TextNode(ADoc, AText, AIndex);
  EXPECT_NE(n, nullptr) << "no text node " << AText.toStdString();
  return n ? n->NodeId : 0;
}

// The AIndex-th element with that tag in document order.
inline THtmlNode *Element(THtmlDomDocument &ADoc, const QString &ATag, int AIndex = 0)
{
  THtmlNode *found = nullptr;
  kivHtml::ForEachNodePreorder(ADoc.Root(), [&](THtmlNode *n) {
    if (!found && n->Kind == THtmlNodeKind::hnElement && kivHtml::SameTextAscii(n->TagName, ATag) && AIndex-- == 0)
      found = n;
    return !found;
  });
  return found;
}

inline uint64_t ElementId(THtmlDomDocument &ADoc, const QString &ATag, int AIndex = 0)
{
  THtmlNode *n = Element(ADoc, ATag, AIndex);
  EXPECT_NE(n, nullptr) << "no element " << ATag.toStdString();
  return n ? n->NodeId : 0;
}

// Every node reachable has an id, and no two share one; every one is found by it.
inline void ExpectIdsSound(THtmlDomDocument &ADoc)
{
  QHash<uint64_t, THtmlNode *> seen;
  std::vector<THtmlNode *> all;
  kivHtml::ForEachNodePreorder(ADoc.Root(), [&](THtmlNode *n) {
    all.push_back(n);
    return true;
  });
  for (THtmlNode *n : all) {
    ASSERT_NE(n->NodeId, 0u);
    ASSERT_FALSE(seen.contains(n->NodeId)) << "duplicate id " << n->NodeId;
    seen.insert(n->NodeId, n);
    ASSERT_EQ(ADoc.FindNodeById(n->NodeId), n);
    for (THtmlNode *c : n->Children)
      ASSERT_EQ(c->Parent, n);
  }
}

// Records ToHtml and Revision; Unchanged() tells whether both are still the same.
class TSnapshot {
public:
  explicit TSnapshot(THtmlDomDocument &ADoc) : FDoc(ADoc), FHtml(ADoc.ToHtml()), FRevision(ADoc.Revision()) {}
  ::testing::AssertionResult Unchanged() const
  {
    if (FDoc.ToHtml() != FHtml)
      return ::testing::AssertionFailure() << "HTML changed: " << FDoc.ToHtml().toStdString();
    if (FDoc.Revision() != FRevision)
      return ::testing::AssertionFailure() << "revision changed";
    return ::testing::AssertionSuccess();
  }

private:
  THtmlDomDocument &FDoc;
  QString FHtml;
  uint64_t FRevision;
};

// Elements as name[attributes](children), text in quotes; adjacent texts joined, empty texts
// left out (a parser never makes them). Iterative, as the trees may be deep.
inline QString HtmlEditSessionDump(const THtmlNode *ARoot)
{
  QString out;
  struct TFrame {
    const THtmlNode *Node;
    int Next;
  };
  std::vector<TFrame> stack{{ARoot, 0}};
  bool lastWasText = false;
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next >= f.Node->Children.Count()) {
      if (f.Node->Kind == THtmlNodeKind::hnElement)
        out += u')';
      lastWasText = false;
      stack.pop_back();
      continue;
    }
    const THtmlNode *c = f.Node->Children[f.Next++];
    if (c->Kind == THtmlNodeKind::hnText || c->Kind == THtmlNodeKind::hnRawText) {
      if (c->Text.isEmpty())
        continue;
      if (lastWasText) {
        out.chop(1);
        out += c->Text + u'\'';
      } else {
        if (!out.isEmpty() && !out.endsWith(u'('))
          out += u',';
        out += u'\'' + c->Text + u'\'';
      }
      lastWasText = true;
      continue;
    }
    if (!out.isEmpty() && !out.endsWith(u'('))
      out += u',';
    lastWasText = false;
    if (c->Kind == THtmlNodeKind::hnComment) {
      out += "<!--" + c->Text + "-->";
      continue;
    }
    if (c->Kind != THtmlNodeKind::hnElement)
      continue;
    out += c->TagName;
    if (!c->Attributes.IsEmpty()) {
      QStringList attrs;
      for (const auto &a : c->Attributes)
        attrs << a.Name + u'=' + a.Value;
      out += u'[' + attrs.join(u',') + u']';
    }
    out += u'(';
    stack.push_back({c, 0});
  }
  return out;
}

// The same dump made by html5lib (tests/html fixture html5lib_dump.py), one line per fragment.
inline QStringList HtmlEditSessionHtml5lib(const QStringList &AFragments)
{
  QProcess p;
  p.start("/usr/bin/python3", {QString::fromUtf8(KIV_HTML_FIXTURES) + "/html5lib_dump.py"});
  if (!p.waitForStarted())
    return {};
  for (const QString &f : AFragments) {
    QByteArray a = QJsonDocument(QJsonArray{f}).toJson(QJsonDocument::Compact);
    p.write(a.mid(1, a.size() - 2) + "\n");
  }
  p.closeWriteChannel();
  p.waitForFinished(120000);
  QStringList out;
  for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
    if (!line.isEmpty())
      out << QJsonDocument::fromJson("[" + line + "]").array().at(0).toString();
  return out;
}


// html5lib's dump of every written HTML must equal ours; ALabels names each step.
inline void HtmlEditExpectHtml5libAgrees(const QStringList &AHtml, const QStringList &AOurs, const QStringList &ALabels)
{
  const QStringList theirs = HtmlEditSessionHtml5lib(AHtml);
  ASSERT_EQ(theirs.size(), AHtml.size());
  for (qsizetype i = 0; i < AHtml.size(); ++i)
    EXPECT_EQ(theirs[i], AOurs[i]) << ALabels[i].toStdString() << "\n" << AHtml[i].toStdString();
}

// The folder of the pinned puppeteer-core (tests/tools), empty when it is not installed.
inline QString HtmlEditPuppeteerDir()
{
  return kivBrowserPeer::ToolsDir({QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)});
}

// The head of a sessions picture: each session a row of "before" and "after".
inline QString HtmlEditSessionsPageHead()
{
  return "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{font:14px sans-serif;margin:12px}"
         "td,th{border:1px solid #888;padding:2px 6px;min-width:30px}table{border-collapse:collapse}"
         ".s{display:flex;gap:24px;border-bottom:1px solid #ccc;padding:8px 0}.s>div{flex:1}"
         "h4{margin:0 0 4px;color:#246}</style></head><body>";
}

// Chromium draws APage (closed here) into the artefacts folder as AFile.
inline void HtmlEditSessionsPicture(const QString &ANodeDir, QString APage, const QString &AFile)
{
  APage += "</body></html>";
  const QString dir = QString::fromUtf8(KIV_HTML_EDIT_ARTEFACTS_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString png = dir + "/" + AFile;
  QFile::remove(png);
  const QList<QByteArray> answer = kivBrowserPeer::Session(
      KIV_GRID_BOXES_SCRIPT, ANodeDir, QJsonDocument(QJsonObject{{"page", APage}, {"png", png}}).toJson(QJsonDocument::Compact));
  ASSERT_EQ(answer.join('\n').toStdString(), "[]");
  QFile f(png);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(8).startsWith("\x89PNG"));
}

} // namespace kivHtmlEditTest
