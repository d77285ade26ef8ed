#pragma once
// Saxon-HE for the rule-set checks of a test program: one JVM per program (started by the first
// run, ended with the program), each stylesheet compiled once per program, many inputs per run.
// A JVM start and the compile of a large Schematron stylesheet cost seconds of processor each;
// a test program that checked ten folders used to pay them ten times.
//
// The driver (tests/common/saxon/KivSaxonDriver.java) is compiled at build time; the program
// needs KIV_JAVA, KIV_SAXON_JAR and KIV_SAXON_DRIVER (the folder of its class) from CMake
// (kiv_use_saxon_driver in cmake/KivSaxonDriver.cmake).
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "kivZeilenPeer.h"

namespace kivSaxon {

// One transformation: a stylesheet over a file or over every file of a folder (then AOutput is a
// folder and gets one report of the same name per input, as Saxon's own -s:dir -o:dir does).
struct TRun {
  QString Xsl, Source, Output;
};

struct TResult {
  int Failed = -1;   // inputs without a report; -1: the stylesheet did not compile or the driver failed
  QString Messages;  // Saxon's errors and the stylesheet's messages
  bool Ok() const { return Failed == 0; }
};

// Why the driver cannot run, or an empty text when java, Saxon-HE and the driver are there.
inline QString Missing()
{
  if (!QFileInfo(QString::fromUtf8(KIV_JAVA)).isExecutable())
    return QStringLiteral("java is a test peer (scripts/install-deps)");
  if (!QFileInfo::exists(QString::fromUtf8(KIV_SAXON_JAR)))
    return QStringLiteral("Saxon-HE is a test peer (scripts/install-deps)");
  if (!QFileInfo::exists(QString::fromUtf8(KIV_SAXON_DRIVER) + QStringLiteral("/KivSaxonDriver.class")))
    return QStringLiteral("the Saxon driver was not built: javac (default-jdk-headless, scripts/install-deps) was missing at configure time");
  return {};
}

namespace detail {

class TDriver {
public:
  std::vector<TResult> Run(const std::vector<TRun> &ARuns, int ATimeoutMs)
  {
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<TResult> results(ARuns.size());
    if (!FPeer.Running() && !Start()) {
      for (TResult &r : results)
        r.Messages = QStringLiteral("cannot start the Saxon driver: ") + Missing();
      return results;
    }
    std::map<QByteArray, size_t> pending;
    QByteArray requests;
    for (size_t i = 0; i < ARuns.size(); ++i) {
      const QByteArray id = QByteArray::number(++FNextId);
      pending[id] = i;
      // Absolute paths: the driver's working folder is not the case's.
      requests += id + '\t' + QFileInfo(ARuns[i].Xsl).absoluteFilePath().toUtf8() + '\t' +
                  QFileInfo(ARuns[i].Source).absoluteFilePath().toUtf8() + '\t' + QFileInfo(ARuns[i].Output).absoluteFilePath().toUtf8() + '\n';
    }
    QString failure;
    if (!FPeer.Send(requests))
      failure = QStringLiteral("the Saxon driver took no request (it ended)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (failure.isEmpty() && !pending.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      QByteArray line;
      if (!FPeer.ReadLine(line, int(std::max<long long>(left, 1)), failure)) {
        failure = QStringLiteral("Saxon driver: ") + failure;
        break;
      }
      const QList<QByteArray> f = line.split('\t');
      const auto it = f.size() == 3 ? pending.find(f[0]) : pending.end();
      if (it != pending.end()) {
        results[it->second].Failed = f[1].toInt();
        results[it->second].Messages = Unescape(f[2]);
        pending.erase(it);
      }
    }
    if (!failure.isEmpty()) {
      // A driver that ended or hangs is of no further use; the next run starts a new one.
      FPeer.Stop(true);
      for (const auto &[id, i] : pending)
        results[i].Messages = failure;
    }
    return results;
  }

private:
  bool Start()
  {
    if (!Missing().isEmpty())
      return false;
    // The client compiler alone and the serial collector: for these short runs the optimising
    // compiler and parallel collection cost more processor than they save (more than half of it,
    // measured).
    return FPeer.Start({QByteArray(KIV_JAVA), "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1", "-XX:-UsePerfData", "-cp",
                        QByteArray(KIV_SAXON_DRIVER) + ':' + QByteArray(KIV_SAXON_JAR), "KivSaxonDriver", "3"});
  }

  static QString Unescape(const QByteArray &AText)
  {
    QByteArray r;
    r.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
      if (AText[i] != '\\' || i + 1 == AText.size()) {
        r += AText[i];
        continue;
      }
      const char c = AText[++i];
      r += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return QString::fromUtf8(r);
  }

  std::mutex FLock;
  TKivZeilenPeer FPeer;
  long long FNextId = 0;
};

inline TDriver &Driver()
{
  static TDriver d;
  return d;
}

} // namespace detail

// Runs all transformations (up to three at a time in the one JVM); the results in ARuns' order.
inline std::vector<TResult> Run(const std::vector<TRun> &ARuns, int ATimeoutMs = 900000)
{
  for (const TRun &r : ARuns)
    if (QFileInfo(r.Source).isDir())
      QDir().mkpath(r.Output);
  return detail::Driver().Run(ARuns, ATimeoutMs);
}

inline TResult Run(const QString &AXsl, const QString &ASource, const QString &AOutput, int ATimeoutMs = 900000)
{
  return Run(std::vector<TRun>{{AXsl, ASource, AOutput}}, ATimeoutMs).front();
}

} // namespace kivSaxon
