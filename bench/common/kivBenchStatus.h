#pragma once
// Resident memory read from /proc/self/status, with a resettable peak: benches that report the
// growth of one phase reset the high-water mark before it (getrusage's peak cannot be reset).
#include <QByteArray>
#include <QFile>
#include <QString>

// A "kB" line of /proc/self/status (for example "VmHWM:") in MB; -1 when it cannot be read.
inline double ProcStatusMb(const char *AKey)
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(AKey))
      return line.mid(int(qstrlen(AKey))).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// Peak resident size since the start or the last ResetProcPeak, in MB.
inline double ProcPeakMb() { return ProcStatusMb("VmHWM:"); }

// Resets the peak to the current resident size (Linux 4.0+); false when not possible.
inline bool ResetProcPeak()
{
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
