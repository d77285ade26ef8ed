#pragma once
// Helpers of the object, filter and security tests: a minimal PDF file builder with exact
// offsets, a scanner for the indirect objects of a file, and qpdf as the outside judge.
#include "pdf/core/kivPdf.Parser.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace PdfLowTest {

inline QString QpdfProgram() { return QString::fromUtf8(KIV_QPDF); }
inline bool HaveQpdf() { return !QpdfProgram().isEmpty() && QFile::exists(QpdfProgram()); }

// Runs qpdf and returns its standard output; ARc receives the exit code.
inline QByteArray RunQpdf(const QStringList &AArgs, int *ARc = nullptr, QByteArray *AErr = nullptr)
{
  QProcess p;
  p.start(QpdfProgram(), AArgs);
  p.waitForFinished(120000);
  if (ARc) *ARc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  if (AErr) *AErr = p.readAllStandardError();
  return p.readAllStandardOutput();
}

// Bytes from their values, for binary fixtures written inline.
inline QByteArray Bytes(std::initializer_list<int> AValues)
{
  QByteArray r;
  for (int v : AValues) r.append(char(v));
  return r;
}

inline QString TempFile(const QString &AName) { return QDir::tempPath() + QLatin1Char('/') + AName; }

inline bool WriteFile(const QString &APath, const QByteArray &AData)
{
  QFile f(APath);
  return f.open(QIODevice::WriteOnly) && f.write(AData) == AData.size();
}

inline QByteArray ReadFile(const QString &APath)
{
  QFile f(APath);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A classic PDF: objects (number -> serialized body) with one xref table and the trailer entries given.
inline QByteArray BuildPdf(const std::map<int, QByteArray> &AObjects, const QByteArray &ATrailer)
{
  QByteArray out("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::map<int, qsizetype> offsets;
  int maxNum = 0;
  for (const auto &[num, body] : AObjects) {
    offsets[num] = out.size();
    out += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
    maxNum = std::max(maxNum, num);
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(maxNum + 1) + "\n0000000000 65535 f \n";
  for (int n = 1; n <= maxNum; ++n) {
    if (offsets.count(n))
      out += QByteArray::number(offsets[n]).rightJustified(10, '0') + " 00000 n \n";
    else
      out += "0000000000 65535 f \n";
  }
  out += "trailer\n<< /Size " + QByteArray::number(maxNum + 1) + " " + ATrailer + " >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

struct TScannedObject {
  int32_t Num = 0;
  int32_t Gen = 0;
  std::unique_ptr<kivPdf::TpdfObject> Object;
};

// Every "n g obj" of a file parsed with the lenient parser, in file order.
inline std::vector<TScannedObject> ScanObjects(const QByteArray &AData)
{
  std::vector<TScannedObject> r;
  static const QRegularExpression re(QStringLiteral("(?:^|[\\r\\n])(\\d+)\\s+(\\d+)\\s+obj\\b"));
  const QString text = QString::fromLatin1(AData);
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    kivPdf::TpdfParser p(AData, m.capturedStart(1));
    TScannedObject o;
    o.Object = p.ParseIndirect(o.Num, o.Gen);
    r.push_back(std::move(o));
  }
  return r;
}

// The trailer dictionary after the last "trailer" keyword.
inline std::unique_ptr<kivPdf::TpdfObject> ParseTrailer(const QByteArray &AData)
{
  const int64_t pos = kivPdf::PdfFindBytesBack(AData, "trailer", AData.size());
  if (pos < 0) return nullptr;
  kivPdf::TpdfParser p(AData, pos + 7);
  return p.ParseObject();
}

} // namespace PdfLowTest
