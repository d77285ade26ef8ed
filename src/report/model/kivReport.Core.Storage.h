#pragma once
// The stored report format "kivReport.Report" (versions 1 to 7): writing and reading whole
// documents, derived reports that store only their differences against a base report (file
// or report store), the report store the host installs, and the clipboard format
// "kivReport.objects/1".
//
// Hostile documents (files, the server's store, the clipboard) are read defensively: a key
// of the wrong JSON type counts as missing, lengths are kept within the model's ranges, base
// chains are bounded in depth and checked for cycles (file paths and store names alike),
// embedded fonts inflate under a size cap, and values that would make the program read a
// local file ("file:") are refused with a note.
#include "report/model/kivReport.Core.Model.h"

#include "platform/rtl/Json.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kivReport {

class IkrReportStore {
public:
  virtual ~IkrReportStore() = default;
  virtual bool ReadReport(const QString &AName, QString &AJson) = 0;
  virtual void WriteReport(const QString &AName, const QString &AJson) = 0;
  virtual QStringList ReportNames() = 0;
};
using IkrReportStorePtr = std::shared_ptr<IkrReportStore>;

// The host's report store; empty unless a host sets it. While set, base reports are store names.
extern IkrReportStorePtr KrReportStore;

constexpr int KrReportFormatVersion = 7;
// At most this many reports form one base chain.
constexpr int KrMaxBaseChain = 16;
// Largest embedded font after inflating.
constexpr qsizetype KrMaxFontSize = 64 * 1024 * 1024;

class TkrReportStorage {
public:
  static TJson SaveToJSON(const TkrReport *AReport, const QString &ABaseDir = {});
  static QString SaveToText(const TkrReport *AReport, const QString &ABaseDir = {});
  static void SaveToFile(const TkrReport *AReport, const QString &AFileName);
  static void SaveToStore(const TkrReport *AReport, const QString &AName);

  static std::unique_ptr<TkrReport> LoadFromText(const QString &AText, QStringList *AMessages,
                                                 const QString &ABaseDir = {});
  static std::unique_ptr<TkrReport> LoadFromFile(const QString &AFileName, QStringList *AMessages);
  static std::unique_ptr<TkrReport> LoadFileInChain(const QString &AFileName, QStringList *AMessages,
                                                    QStringList &AChain);
  static std::unique_ptr<TkrReport> LoadFromStore(const QString &AName, QStringList *AMessages);
  static std::unique_ptr<TkrReport> LoadInternal(const QString &AText, QStringList *AMessages,
                                                 const QString &ABaseDir, QStringList &AChain);
  static std::unique_ptr<TkrReport> NewFromBase(const QString &AFileName, QStringList *AMessages);

  static QString ObjectsToClipboardText(const std::vector<TkrObject *> &AObjects);
  static bool IsClipboardObjects(const QString &AText);
  static std::vector<TkrObject *> ObjectsFromClipboardText(TkrBand *ABand, const QString &AText,
                                                           QStringList *AMessages);

  static void ReadPage(TkrReport *AReport, const TJson &AJson, QStringList *AMessages,
                       TkrValueOrigin AOrigin = TkrValueOrigin::voStoredDocument);
  static void ReadBand(TkrPage *APage, const TJson &AJson, QStringList *AMessages,
                       TkrValueOrigin AOrigin = TkrValueOrigin::voStoredDocument);
  static void ReadObject(TkrBand *ABand, const TJson &AJson, QStringList *AMessages,
                         TkrValueOrigin AOrigin = TkrValueOrigin::voStoredDocument);
  // The full entry of one object, as documents and the clipboard hold it.
  static TJson ObjectToJSON(const TkrObject *AObject);
};

} // namespace kivReport
