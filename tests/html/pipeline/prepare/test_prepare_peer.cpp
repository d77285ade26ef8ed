// The mail road's decoders and the cache key beside Python's own: quopri for quoted-printable
// runs, the cp1252 codec (errors="replace") for the single-byte fallback, hashlib.md5 for the
// key digests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "html/pipeline/uHtmlViewerMailPrepare.h"
#include "html/pipeline/uHtmlViewerPipeline.h"

using namespace kivHtml;

namespace {

// Runs the script with the given files as arguments and returns its JSON answer.
QJsonObject RunPython(const QString &AScript, const QStringList &AArguments)
{
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), AScript} + AArguments);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << "python3: " << p.readAllStandardError().toStdString();
    return QJsonObject();
  }
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Text between tags, white space folded: where both decoders decode, this is what they share.
QString PeerVisibleText(QString AHtml)
{
  AHtml.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
  return AHtml.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

QString PeerFixture(const QString &ARelative)
{
  QFile f(QString(KIV_HTML_PIPELINE_DIR) + u'/' + ARelative);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(HtmlPreparePeer, Windows1252FallbackMatchesPythonCodec)
{
  const QJsonObject answer = RunPython(QStringLiteral(
      "import json\n"
      "print(json.dumps({'table': [ord(bytes([b]).decode('cp1252', errors='replace')) for b in range(256)]}))\n"), {});
  const QJsonArray table = answer.value("table").toArray();
  ASSERT_EQ(table.size(), 256);
  for (int b = 0; b < 256; ++b) {
    // A lone byte from 0x80 is no UTF-8, so each of them takes the fallback.
    const QString ours = DecodeQuotedPrintableBytes(QByteArray(1, char(b)));
    ASSERT_EQ(ours.size(), 1);
    EXPECT_EQ(int(ours[0].unicode()), table[b].toInt()) << b;
  }
}

TEST(HtmlPreparePeer, QuotedPrintableRunsAgreeWithQuopri)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Mail bodies with letters, a euro sign, dashes and an emoji, encoded by quopri and decoded by
  // both sides.
  QStringList inputs;
  inputs << PeerFixture("fixtures/outlook-export.html").replace("M&uuml;ller", QString::fromUtf8("Müller"))
         << QString::fromUtf8("<p class=\"x\">Preis: 120,00 € – jetzt für Sie! ") + QString(90, u'x') +
                QString::fromUtf8(" Grüße 😀 aus Köln, Straße „Am Markt“ 3</p><a href=\"https://e.example/?a=1&b=2\">Link</a>")
         << PeerFixture("fixtures/newsletters/04-three-columns-social.html");
  // Long runs of two-byte letters at every offset: the encoder's line end splits some of them.
  for (int pad = 0; pad < 6; ++pad)
    inputs << "<p class=\"l\">" + QString(pad, u'x') + QString::fromUtf8("äöüÄÖÜß").repeated(12) + "</p>";
  QStringList files;
  for (int i = 0; i < inputs.size(); ++i) {
    ASSERT_FALSE(inputs[i].isEmpty());
    inputs[i] += QString::fromUtf8("<p>– Ende –</p>"); // "=E2=80" beside the "=3D" of the attributes
    const QString path = dir.filePath(QStringLiteral("in%1.html").arg(i));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(inputs[i].toUtf8());
    files << path;
  }
  const QJsonObject answer = RunPython(QStringLiteral(
      "import json, quopri, sys\n"
      "out = []\n"
      "for p in sys.argv[1:]:\n"
      "    enc = quopri.encodestring(open(p, 'rb').read())\n"
      "    out.append({'encoded': enc.decode('ascii'), 'decoded': quopri.decodestring(enc).decode('utf-8')})\n"
      "print(json.dumps({'runs': out}))\n"), files);
  const QJsonArray runs = answer.value("runs").toArray();
  ASSERT_EQ(runs.size(), inputs.size());
  int splitLetters = 0;
  for (const QJsonValue &v : runs) {
    const QString encoded = v.toObject().value("encoded").toString();
    const QString decoded = v.toObject().value("decoded").toString();
    ASSERT_TRUE(HasQuotedPrintableArtefacts(encoded));
    splitLetters += int(encoded.count(QRegularExpression(QStringLiteral("=[C-F][0-9A-F]=\\n="))));
    EXPECT_EQ(PeerVisibleText(RepairQuotedPrintableArtefacts(encoded)), PeerVisibleText(decoded));
  }
  EXPECT_GT(splitLetters, 0); // the inputs include letters split by a soft break
}

TEST(HtmlPreparePeer, KeyDigestsMatchHashlib)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString html = PeerFixture("fixtures/outlook-export.html") + QString::fromUtf8("<p>Grüße 😀 – ™</p>");
  QFile f(dir.filePath("mail.html"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(html.toUtf8());
  f.close();
  THtmlViewerPrepareOptions options;
  InitHtmlViewerPrepareOptions(options, 600);
  options.JavaScriptUserDataRoot = QString::fromUtf8("/home/jürgen/.kiv");
  const QJsonObject answer = RunPython(
      QStringLiteral("import hashlib, json, sys\n"
                     "h = lambda b: hashlib.md5(b).hexdigest()\n"
                     "print(json.dumps({'html': h(open(sys.argv[1], 'rb').read()), 'empty': h(b''),"
                     " 'root': h(sys.argv[2].encode('utf-8', 'surrogateescape'))}))\n"),
      {f.fileName(), options.JavaScriptUserDataRoot});
  const QString key = MakePreparedDocumentCacheKey(html, options);
  EXPECT_EQ(key, answer.value("html").toString() + "|profile=0|viewport=600x1600|base=" +
                     answer.value("empty").toString() + "|js=0:1:1200|jsroot=" + answer.value("root").toString());
}
