// The document model against two outside readers: lxml reads every exported Html of a scripted
// editing run and must find the paragraph texts the script expects (typed "<", "&", ">", U+00A0
// and emoji included), and html5lib must build the same element tree from the editing HTML as
// our parser does after every step of random scripts.
#include "richedit_script.h"
#include "richedit_test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <random>

#include "html/dom/kivHtml.Parser.h"
#include "html/html_test_util.h"

using namespace kivRichEditTest;
using namespace kivRichEditScript;

namespace {

QByteArray JsonLine(const QString &AText)
{
  QByteArray a = QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact);
  return a.mid(1, a.size() - 2) + "\n";
}

// Runs a Python script over the inputs, one JSON line each way; empty when it fails to start.
QList<QJsonValue> RunPython(const QString &AScript, const QStringList &AInputs)
{
  QProcess p;
  p.start("/usr/bin/python3", {AScript});
  if (!p.waitForStarted())
    return {};
  for (const QString &s : AInputs)
    p.write(JsonLine(s));
  p.closeWriteChannel();
  p.waitForFinished(120000);
  if (p.exitCode() != 0) {
    ADD_FAILURE() << p.readAllStandardError().toStdString();
    return {};
  }
  QList<QJsonValue> out;
  for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
    if (!line.isEmpty())
      out << QJsonDocument::fromJson("[" + line + "]").array().at(0);
  return out;
}

bool HasPython(const char *AModule)
{
  return QProcess::execute("/usr/bin/python3", {"-c", QString("import ") + AModule}) == 0;
}

// A caret at AOffset of the text of the ABlock-th paragraph (its text nodes counted together).
THtmlTextSourceRange CaretInParagraph(TKivHtmlDocumentModel &AModel, int ABlock, int AOffset)
{
  THtmlNode *p = Element(AModel, "p", ABlock);
  if (!p)
    return {};
  THtmlTextSourceRange found;
  int seen = 0;
  kivHtml::ForEachNodePreorder(p, [&](THtmlNode *n) {
    if (found.StartNodeId)
      return false;
    if (n->Kind == THtmlNodeKind::hnText) {
      if (AOffset <= seen + n->Text.size() && !n->Text.isEmpty()) {
        found = Caret(n->NodeId, AOffset - seen);
        return false;
      }
      seen += int(n->Text.size());
    }
    return true;
  });
  return found;
}

QString OursDump(const QString &AHtml)
{
  return kivHtmlTest::Dump(kivHtml::BuildHtmlNodeTree(AHtml, true).get(), true, true);
}

} // namespace

TEST(RichEditPeer, LxmlReadsTheExportedTextOfAScriptedRun)
{
  if (!HasPython("lxml.html"))
    GTEST_SKIP() << "python3-lxml is not installed (scripts/install-deps installs it)";
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>Hallo Welt</p><p>Zweite &amp; Zeile</p><p>Dritte</p>");
  const QString nbsp(QChar(0x00A0));
  const QString emoji = QString::fromUtf8("😀");
  QStringList paras = {"Hallo Welt", "Zweite & Zeile", "Dritte"};
  QStringList exported;
  QList<QStringList> expected;
  auto record = [&] {
    exported << m.Html();
    expected << paras;
  };
  record();
  // Typed text with markup characters, a typed blank, a no-break space and an emoji.
  THtmlTextSourceRange caret = CaretInParagraph(m, 0, 5);
  const QString typed = "a<b&c> " + nbsp + emoji;
  for (qsizetype i = 0; i < typed.size(); ++i) {
    const qsizetype n = typed[i].isHighSurrogate() ? 2 : 1;
    const QString ch = typed.mid(i, n);
    i += n - 1;
    ASSERT_TRUE(m.ReplaceTextInputRange(caret, m.PrepareTextReplacement(caret, ch), {}, caret));
  }
  paras[0] = "Halloa<b&c> " + nbsp + emoji + " Welt";
  record();
  // Enter after "Zweite ": two paragraphs.
  ASSERT_TRUE(m.InsertParagraphBreak(CaretInParagraph(m, 1, 7), caret));
  paras = {paras[0], "Zweite", "& Zeile", "Dritte"};
  record();
  // Backspace at the end of "Dritte".
  ASSERT_TRUE(m.DeleteAt(CaretInParagraph(m, 3, 6), true, caret));
  paras[3] = "Dritt";
  record();
  // Shift+Enter inside it: a br, no text change; undo and redo it.
  ASSERT_TRUE(m.InsertLineBreak(CaretInParagraph(m, 3, 3), caret));
  record();
  THtmlTextSourceRange undone;
  ASSERT_TRUE(m.Undo(undone));
  record();
  ASSERT_TRUE(m.Redo(undone));
  record();
  // Bold over "Welt" keeps the text.
  const THtmlTextSourceRange welt = RangeOf(m, "Welt");
  ASSERT_TRUE(m.SetInlineFormat(welt, kivHtml::heifBold, true, caret));
  record();
  // More typing after the bold text and after the break.
  ASSERT_TRUE(m.ReplaceTextInputRange(caret.EndNodeId ? THtmlTextSourceRange{caret.EndNodeId, caret.EndTextOffset,
                                                                             caret.EndNodeId, caret.EndTextOffset}
                                                      : caret,
                                      "!", {}, caret));
  paras[0] += "!";
  record();
  ASSERT_TRUE(m.ReplaceTextRange(CaretInParagraph(m, 3, 5), "&gt;", caret));
  paras[3] = "Dritt&gt;";
  record();
  // One range over two paragraphs' texts replaced at once, then undone.
  ASSERT_EQ(m.ReplaceTextRanges({RangeOf(m, "Zweite"), RangeOf(m, "Zeile")}, "<X>", {}, caret), 2);
  paras[1] = "<X>";
  paras[2] = "& <X>";
  record();
  ASSERT_TRUE(m.Undo(undone));
  paras[1] = "Zweite";
  paras[2] = "& Zeile";
  record();

  const QList<QJsonValue> theirs = RunPython(QString::fromUtf8(KIV_RICHEDIT_TEST_DIR) + "/lxml_block_texts.py", exported);
  ASSERT_EQ(theirs.size(), exported.size());
  for (qsizetype i = 0; i < exported.size(); ++i) {
    QStringList got;
    for (const QJsonValue &v : theirs[i].toArray())
      got << v.toString();
    EXPECT_EQ(got, expected[i]) << "step " << i << ": " << exported[i].toStdString();
  }
}

TEST(RichEditPeer, Html5libBuildsTheSameTreeFromTheEditingHtml)
{
  if (!HasPython("html5lib"))
    GTEST_SKIP() << "python3-html5lib is not installed (scripts/install-deps installs it)";
  QStringList inputs;
  QStringList labels;
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    std::mt19937 rng(seed * 7919);
    const TChoose choose = [&rng](uint32_t AMax) { return uint32_t(rng() % AMax); };
    TKivHtmlDocumentModel m;
    m.LoadHtml(GenerateDocument(choose, false));
    TScriptRunner runner(m, choose);
    inputs << m.EditingHtml();
    labels << QString("seed %1 loaded").arg(seed);
    for (int step = 0; step < 30; ++step) {
      if (runner.Step()) {
        inputs << m.EditingHtml();
        labels << QString("seed %1 step %2 %3").arg(seed).arg(step).arg(runner.LastCommand);
      }
    }
  }
  ASSERT_GT(inputs.size(), 300);  // most steps change the document
  const QList<QJsonValue> theirs = RunPython(QString::fromUtf8(KIV_HTML_FIXTURES) + "/html5lib_dump.py", inputs);
  ASSERT_EQ(theirs.size(), inputs.size());
  int differing = 0;
  for (qsizetype i = 0; i < inputs.size(); ++i) {
    const QString ours = OursDump(inputs[i]);
    if (ours != theirs[i].toString() && ++differing <= 5)
      ADD_FAILURE() << labels[i].toStdString() << "\n" << inputs[i].toStdString() << "\nours:   " << ours.toStdString()
                    << "\ntheirs: " << theirs[i].toString().toStdString();
  }
  EXPECT_EQ(differing, 0) << "of " << inputs.size();
}
