#pragma once
// Helpers shared by the document tests: hand-built PDF files with exact offsets, and the
// outside judges (qpdf, poppler) run on real files in the test's private temp folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>

namespace DocTest {

struct TBuildOptions {
  QByteArray Junk;            // bytes in front of the header; offsets still count from the file start
  bool OffsetsFromHeader = false; // offsets count from "%PDF-" (writers that prepend data)
  bool OneBasedFreeQuirk = false; // first subsection "1 N" starting with the free head entry
  QByteArray TrailerExtra;    // extra trailer entries, e.g. "/Info 5 0 R"
  QByteArray Version = "1.7";
};

// A classic PDF: the given objects (number -> body without the obj framing), one xref table,
// trailer with /Root 1 0 R and /Size.
inline QByteArray BuildPdf(const std::map<int, QByteArray> &AObjects, const TBuildOptions &AOpt = {})
{
  QByteArray out = AOpt.Junk;
  const qsizetype base = AOpt.OffsetsFromHeader ? out.size() : 0;
  out += "%PDF-" + AOpt.Version + "\n%\xE2\xE3\xCF\xD3\n";
  int maxNum = 0;
  std::map<int, qsizetype> offsets;
  for (const auto &[num, body] : AObjects) {
    offsets[num] = out.size() - base;
    out += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
    maxNum = std::max(maxNum, num);
  }
  const qsizetype xref = out.size() - base;
  out += "xref\n";
  auto entry = [](qsizetype off, int gen, char type) {
    return QByteArray::number(off).rightJustified(10, '0') + ' ' + QByteArray::number(gen).rightJustified(5, '0') + ' ' + type + "\r\n";
  };
  out += (AOpt.OneBasedFreeQuirk ? "1 " : "0 ") + QByteArray::number(maxNum + 1) + "\n";
  out += entry(0, 65535, 'f');
  for (int i = 1; i <= maxNum; ++i)
    out += offsets.count(i) ? entry(offsets[i], 0, 'n') : entry(0, 1, 'f');
  out += "trailer\n<< /Size " + QByteArray::number(maxNum + 1) + " /Root 1 0 R " + AOpt.TrailerExtra + ">>\n";
  out += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// A small document with ANum pages sharing one font, each with its own content stream.
inline std::map<int, QByteArray> PagesObjects(int APages, bool AMediaBoxOnRoot = true)
{
  std::map<int, QByteArray> o;
  QByteArray kids;
  const int first = 4;
  for (int i = 0; i < APages; ++i)
    kids += QByteArray::number(first + 2 * i) + " 0 R ";
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(APages) +
         (AMediaBoxOnRoot ? " /MediaBox [0 0 595 842]" : "") + " >>";
  o[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int i = 0; i < APages; ++i) {
    const int p = first + 2 * i;
    const QByteArray content = "BT /F1 12 Tf 72 720 Td (Seite " + QByteArray::number(i + 1) + ") Tj ET";
    o[p] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
           QByteArray::number(p + 1) + " 0 R >>";
    o[p + 1] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  return o;
}

inline QString TempDir()
{
  static QTemporaryDir dir(QDir::tempPath() + "/pdfdoc-XXXXXX");
  return dir.path();
}

inline QString WriteTemp(const QString &AName, const QByteArray &AData)
{
  const QString path = TempDir() + "/" + AName;
  QFile f(path);
  if (f.open(QIODevice::WriteOnly))
    f.write(AData);
  return path;
}

inline QByteArray ReadFile(const QString &APath)
{
  QFile f(APath);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct TToolResult {
  int ExitCode = -1;
  QByteArray Out, Err;
};

inline TToolResult RunTool(const QString &AProgram, const QStringList &AArgs)
{
  TToolResult r;
  QProcess p;
  p.start(AProgram, AArgs);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = p.readAllStandardOutput();
  r.Err = p.readAllStandardError();
  return r;
}

inline bool HaveTool(const QString &AProgram) { return !QStandardPaths::findExecutable(AProgram).isEmpty(); }

// Runs qpdf on AInput with the given options and returns the produced file's bytes (empty on failure).
inline QByteArray Qpdf(const QByteArray &AInput, const QStringList &AOptions, const QString &APassword = {})
{
  static int counter = 0;
  const QString in = WriteTemp(QStringLiteral("qin%1.pdf").arg(++counter), AInput);
  const QString out = TempDir() + QStringLiteral("/qout%1.pdf").arg(counter);
  QStringList args;
  if (!APassword.isEmpty())
    args << "--password=" + APassword;
  args << AOptions << in << out;
  const TToolResult r = RunTool("qpdf", args);
  // exit code 3 means "warnings", the file is still written
  if (r.ExitCode != 0 && r.ExitCode != 3)
    return {};
  return ReadFile(out);
}

// qpdf --check on the bytes; true when qpdf finds no errors or warnings.
inline bool QpdfCheck(const QByteArray &AData, QByteArray *AReport = nullptr, const QString &APassword = {})
{
  static int counter = 0;
  const QString in = WriteTemp(QStringLiteral("qchk%1.pdf").arg(++counter), AData);
  QStringList args;
  if (!APassword.isEmpty())
    args << "--password=" + APassword;
  args << "--check" << in;
  const TToolResult r = RunTool("qpdf", args);
  if (AReport)
    *AReport = r.Out + r.Err;
  return r.ExitCode == 0;
}

// Page count as poppler's pdfinfo reports it (-1 when it fails).
inline int PopplerPages(const QByteArray &AData, const QString &APassword = {})
{
  static int counter = 0;
  const QString in = WriteTemp(QStringLiteral("pinfo%1.pdf").arg(++counter), AData);
  QStringList args;
  if (!APassword.isEmpty())
    args << "-upw" << APassword;
  args << in;
  const TToolResult r = RunTool("pdfinfo", args);
  if (r.ExitCode != 0)
    return -1;
  for (const QByteArray &line : r.Out.split('\n'))
    if (line.startsWith("Pages:"))
      return line.mid(6).trimmed().toInt();
  return -1;
}

} // namespace DocTest
