#pragma once
// A thin layer over libcups: the destinations the scheduler knows, a destination's trays, duplex and
// colour, and submitting a PDF as one job with options. A destination can also be reached by its
// IPP URI directly (no scheduler), which is how a printer without a queue is used. Errors raise
// EkpCupsError carrying cupsLastErrorString(); callers wrap them in their own messages.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace kivPrint {

KIV_DECLARE_EXCEPTION(EkpCupsError, Exception)

struct TkpDestination {
  QString Name;
  bool IsDefault = false;
};

struct TkpTray {
  QString Keyword; // the media-source keyword
  QString Name;    // localized by the printer's strings
};

// Every destination of the scheduler (empty when no scheduler runs).
std::vector<TkpDestination> KpListDestinations();
// The message of the last CUPS call of this thread.
QString KpLastError();

class TkpPrinter {
public:
  // A queue of the scheduler by name (empty: the default queue), or a printer by its IPP URI.
  // Raises EkpCupsError when there is no such destination.
  static std::unique_ptr<TkpPrinter> OpenNamed(const QString &AName);
  static std::unique_ptr<TkpPrinter> OpenUri(const QString &AUri);
  ~TkpPrinter();
  TkpPrinter(const TkpPrinter &) = delete;
  TkpPrinter &operator=(const TkpPrinter &) = delete;

  QString Name() const;
  bool IsDefault() const;
  // Connects and reads the capabilities; raises EkpCupsError when the printer is not reachable.
  void Connect();
  std::vector<TkpTray> Trays();
  bool SupportsDuplex();
  bool SupportsColor();
  // One job of one PDF document; returns the job id. AOptions are IPP job attributes by name.
  int SubmitPdf(const QString &AJobName, const std::vector<std::pair<QString, QString>> &AOptions,
                const QByteArray &APdf);

private:
  TkpPrinter() = default;
  struct TkpState;
  std::unique_ptr<TkpState> FState;
};

} // namespace kivPrint
