/*
 * Lists print destinations, reads their capabilities and sends PDFs through the CUPS destination
 * API. An open function fills a TkpState with the destination only; the connection and the
 * capability data follow on the first call that needs them, because Trays, the Supports methods
 * and SubmitPdf begin with Connect. Submitting creates a job, starts its single document, streams
 * the bytes and finishes it. Failures are thrown as EkpCupsError with the text CUPS holds at that
 * moment.
 */
#include "platform/print/CupsPrint.h"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kivPrint {

// Owns the CUPS objects of one printer. Http and Info stay null until Connect, so the destructor
// tests each pointer and also suits a printer that was opened but never used.
struct TkpPrinter::TkpState {
  cups_dest_t *Dest = nullptr;    // one destination, freed with cupsFreeDests(1, ...)
  bool ByUri = false;
  http_t *Http = nullptr;
  cups_dinfo_t *Info = nullptr;
  ~TkpState() {
    if (Info)
      cupsFreeDestInfo(Info);
    if (Http)
      httpClose(Http);
    if (Dest)
      cupsFreeDests(1, Dest);
  }
};

QString KpLastError() { return QString::fromUtf8(cupsLastErrorString()); }

std::vector<TkpDestination> KpListDestinations() {
  std::vector<TkpDestination> result;
  cups_dest_t *dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < count; ++i)
    result.push_back({QString::fromUtf8(dests[i].name), dests[i].is_default != 0});
  // The entries above hold QString copies of the names, so the array can go.
  cupsFreeDests(count, dests);
  return result;
}

std::unique_ptr<TkpPrinter> TkpPrinter::OpenNamed(const QString &AName) {
  const QByteArray name = AName.toUtf8();
  // A null name asks CUPS for the default destination.
  cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, AName.isEmpty() ? nullptr : name.constData(), nullptr);
  if (!dest)
    throw EkpCupsError(KpLastError());
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<TkpPrinter> printer(new TkpPrinter());
  printer->FState = std::make_unique<TkpState>();
  printer->FState->Dest = dest;
  return printer;
}

std::unique_ptr<TkpPrinter> TkpPrinter::OpenUri(const QString &AUri) {
  cups_dest_t *dest = cupsGetDestWithURI(nullptr, AUri.toUtf8().constData());
  if (!dest)
    throw EkpCupsError(KpLastError());
  std::unique_ptr<TkpPrinter> printer(new TkpPrinter());
  printer->FState = std::make_unique<TkpState>();
  printer->FState->Dest = dest;
  printer->FState->ByUri = true;
  return printer;
}

// Defined here because unique_ptr needs the complete TkpState to delete it.
TkpPrinter::~TkpPrinter() = default;

QString TkpPrinter::Name() const { return QString::fromUtf8(FState->Dest->name); }
bool TkpPrinter::IsDefault() const { return FState->Dest->is_default != 0; }

void TkpPrinter::Connect() {
  // Info is set last, so a non-null value means that the connection and the capabilities are both
  // there.
  if (FState->Info)
    return;
  char resource[1024];
  // The DEVICE flag connects to the printer itself, while NONE goes through the scheduler for a
  // queue. The timeout is 30000 ms.
  FState->Http = cupsConnectDest(FState->Dest, FState->ByUri ? CUPS_DEST_FLAGS_DEVICE : CUPS_DEST_FLAGS_NONE, 30000,
                                 nullptr, resource, sizeof(resource), nullptr, nullptr);
  if (!FState->Http)
    throw EkpCupsError(KpLastError());
  FState->Info = cupsCopyDestInfo(FState->Http, FState->Dest);
  if (!FState->Info)
    throw EkpCupsError(KpLastError());
}

namespace {
// True when the destination lists at least one of AValues for AAttr. An attribute it does not
// report gives a null attr, which skips the loop and counts as unsupported.
bool KpSupportsValue(http_t *AHttp, cups_dest_t *ADest, cups_dinfo_t *AInfo, const char *AAttr,
                     const std::vector<QByteArray> &AValues) {
  ipp_attribute_t *attr = cupsFindDestSupported(AHttp, ADest, AInfo, AAttr);
  for (int i = 0; attr && i < ippGetCount(attr); ++i) {
    const char *v = ippGetString(attr, i, nullptr);
    for (const QByteArray &want : AValues)
      if (v && want == v)
        return true;
  }
  return false;
}
} // namespace

std::vector<TkpTray> TkpPrinter::Trays() {
  Connect();
  std::vector<TkpTray> trays;
  ipp_attribute_t *attr = cupsFindDestSupported(FState->Http, FState->Dest, FState->Info, CUPS_MEDIA_SOURCE);
  for (int i = 0; attr && i < ippGetCount(attr); ++i) {
    const char *keyword = ippGetString(attr, i, nullptr);
    if (!keyword)
      continue;
    const char *name = cupsLocalizeDestValue(FState->Http, FState->Dest, FState->Info, CUPS_MEDIA_SOURCE, keyword);
    // Without a localized text the keyword doubles as the display name, so Name is not left blank
    // for lack of a translation.
    trays.push_back({QString::fromUtf8(keyword), QString::fromUtf8(name && *name ? name : keyword)});
  }
  return trays;
}

bool TkpPrinter::SupportsDuplex() {
  Connect();
  // Either binding edge is enough to count as duplex.
  return KpSupportsValue(FState->Http, FState->Dest, FState->Info, CUPS_SIDES,
                         {CUPS_SIDES_TWO_SIDED_PORTRAIT, CUPS_SIDES_TWO_SIDED_LANDSCAPE});
}

bool TkpPrinter::SupportsColor() {
  Connect();
  return KpSupportsValue(FState->Http, FState->Dest, FState->Info, CUPS_PRINT_COLOR_MODE, {CUPS_PRINT_COLOR_MODE_COLOR});
}

int TkpPrinter::SubmitPdf(const QString &AJobName, const std::vector<std::pair<QString, QString>> &AOptions,
                          const QByteArray &APdf) {
  Connect();
  cups_option_t *options = nullptr;
  int count = 0;
  // cupsAddOption copies both strings, so the temporaries may die after the call. A repeated name
  // replaces the earlier value, which is why the count is taken from the result and not
  // incremented.
  for (const auto &option : AOptions)
    count = cupsAddOption(option.first.toUtf8().constData(), option.second.toUtf8().constData(), count, &options);
  int jobId = 0;
  const QByteArray title = AJobName.toUtf8();
  // A printer reached directly prints one job at a time and answers "busy" meanwhile (a scheduler
  // queues instead): ask again every 0.2 s for up to a minute.
  ipp_status_t created = IPP_STATUS_OK;
  for (int attempt = 0; attempt < 300; ++attempt) {
    jobId = 0;
    created = cupsCreateDestJob(FState->Http, FState->Dest, FState->Info, &jobId, title.constData(), count, options);
    if (created != IPP_STATUS_ERROR_BUSY)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Codes up to OK_CONFLICTING are successes in which the printer may have ignored or replaced
  // some options. A printer still busy after the last attempt ends up here too.
  if (created > IPP_STATUS_OK_CONFLICTING || jobId <= 0) {
    cupsFreeOptions(count, options);
    throw EkpCupsError(KpLastError());
  }
  // The options already went with the job, so none are passed again. The final 1 marks this as the
  // job's last document.
  const http_status_t started = cupsStartDestDocument(FState->Http, FState->Dest, FState->Info, jobId, title.constData(),
                                                      CUPS_FORMAT_PDF, 0, nullptr, 1);
  cupsFreeOptions(count, options);
  if (started != HTTP_STATUS_CONTINUE) {
    // The text is saved first because the cancel request would overwrite the last CUPS error.
    const QString error = KpLastError();
    cupsCancelDestJob(FState->Http, FState->Dest, jobId);
    throw EkpCupsError(error);
  }
  const qsizetype chunk = 64 * 1024;
  // Sends blocks of 65536 bytes, the last one shorter: 150000 bytes go out as 65536, 65536 and
  // 18928.
  for (qsizetype pos = 0; pos < APdf.size(); pos += chunk) {
    if (cupsWriteRequestData(FState->Http, APdf.constData() + pos, size_t(std::min(chunk, APdf.size() - pos))) !=
        HTTP_STATUS_CONTINUE) {
      const QString error = KpLastError();
      // Ends the document request still open on this connection before the cancel is sent over it.
      cupsFinishDestDocument(FState->Http, FState->Dest, FState->Info);
      cupsCancelDestJob(FState->Http, FState->Dest, jobId);
      throw EkpCupsError(error);
    }
  }
  // The printer's answer to the document is read only here, so a PDF that was sent completely can
  // still be refused.
  if (cupsFinishDestDocument(FState->Http, FState->Dest, FState->Info) > IPP_STATUS_OK_CONFLICTING)
    throw EkpCupsError(KpLastError());
  return jobId;
}

} // namespace kivPrint
