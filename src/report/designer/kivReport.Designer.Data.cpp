// Data sources and connections the host supplies (kept across every adopted report), the data
// field lists, binding a data band to the source of an inserted expression, the parameter and
// SQL dialogs, reports derived from base reports, and embedded fonts.
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "platform/gui/DokumentenOrdner.h"

#include "platform/rtl/Exception.h"
#include "report/designer/kivReport.Designer.Dialogs.h"
#include "report/model/kivReport.Core.Expressions.h"
#include "report/model/kivReport.Core.FontInfo.h"
#include "report/model/kivReport.Core.Storage.h"
#include "report/output/kivReport.Rendering.Fonts.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>

#include <algorithm>

namespace kivReport {

// Names are compared without regard to case and the newest registration wins: registering "Kunden"
// drops an earlier "kunden". The source is kept in FHostSources even when no report is open. A
// null source is ignored.
void TkrDesignerFrame::RegisterDataSource(const IkrDataSourcePtr &ASource)
{
  if (!ASource)
    return;
  const QString name = ASource->GetName();
  FHostSources.erase(std::remove_if(FHostSources.begin(), FHostSources.end(),
                                    [&name](const IkrDataSourcePtr &AItem) {
                                      return AItem->GetName().compare(name, Qt::CaseInsensitive) == 0;
                                    }),
                     FHostSources.end());
  FHostSources.push_back(ASource);
  // An open report gets the source at once. The inspector is shown again for the current
  // selection, or with no element when there is no surface, so that it reflects the new data.
  if (FReport) {
    FReport->RegisterDataSource(ASource);
    RefreshData();
    if (FInspectorFrame)
      FInspectorFrame->ShowElement(FReport.get(), Surface() ? Surface()->Selected() : nullptr);
  }
}

// Follows the same replace-by-name rule as RegisterDataSource, with its own list, so a connection
// and a data source may share a name.
void TkrDesignerFrame::RegisterConnection(const IkrSqlConnectionPtr &AConnection)
{
  if (!AConnection)
    return;
  const QString name = AConnection->GetName();
  FHostConnections.erase(std::remove_if(FHostConnections.begin(), FHostConnections.end(),
                                        [&name](const IkrSqlConnectionPtr &AItem) {
                                          return AItem->GetName().compare(name, Qt::CaseInsensitive) == 0;
                                        }),
                         FHostConnections.end());
  FHostConnections.push_back(AConnection);
  if (FReport) {
    FReport->RegisterConnection(AConnection);
    RefreshData();
  }
}

// The source must leave both places: the host list, or the next adopted report would get it again,
// and the open report. The report is asked even if the host list held no such name.
void TkrDesignerFrame::UnregisterDataSource(const QString &AName)
{
  FHostSources.erase(std::remove_if(FHostSources.begin(), FHostSources.end(),
                                    [&AName](const IkrDataSourcePtr &AItem) {
                                      return AItem->GetName().compare(AName, Qt::CaseInsensitive) == 0;
                                    }),
                     FHostSources.end());
  if (FReport) {
    FReport->UnregisterDataSource(AName);
    RefreshData();
  }
}

// Builds one entry per field in the form that InsertExpression understands, such as [Kunden.Name]
// for names that need no quoting. A source that cannot be opened adds no entries but does not stop
// the others.
QStringList TkrDesignerFrame::DataFieldItems() const
{
  QStringList items;
  if (!FReport)
    return items;
  for (const QString &name : FReport->DataSourceNames()) {
    IkrDataSourcePtr source;
    QString error;
    try {
      source = FReport->TryFindDataSource(name, error);
    } catch (const std::exception &) {
      // Brings a thrown error onto the same path as a null result, so both are skipped below.
      source.reset();
    }
    if (!source)
      continue;
    for (int i = 0; i < source->FieldCount(); ++i)
      items.append(QStringLiteral("[") + KrQuoteIdentifier(name) + QStringLiteral(".") +
                   KrQuoteIdentifier(source->GetField(i).Name) + QStringLiteral("]"));
  }
  return items;
}

// Refills the data tree and the inspector's insert list from the current report. It leaves the
// modified flag alone, since a host registering a source has not edited the report.
void TkrDesignerFrame::RefreshData()
{
  if (FDataFrame)
    FDataFrame->Fill(FReport.get());
  if (FInspectorFrame)
    FInspectorFrame->SetInsertItems(DataFieldItems());
}

// For edits to the report's own data, hence the modified flag. Unlike RefreshData it leaves the
// data tree alone; TkrDataFrame refills its own tree before it raises OnChanged.
void TkrDesignerFrame::DataChanged()
{
  if (FInspectorFrame) {
    FInspectorFrame->SetInsertItems(DataFieldItems());
    FInspectorFrame->ShowElement(FReport.get(), Surface() ? Surface()->Selected() : nullptr);
  }
  SetModified(true);
}

void TkrDesignerFrame::AddCsvDataSource(const QString &AName, const QString &AFileName)
{
  if (!FReport)
    return;
  FReport->AddCsvSource(AName, AFileName);
  RefreshData();
}

// Inserts a text object holding the expression and, if its band can have a data source but has
// none yet, binds the band to the source named in the expression. A band that is already bound is
// never changed. Returns null when no object could be inserted.
TkrTextObject *TkrDesignerFrame::InsertExpression(const QString &AExpression)
{
  auto *text = static_cast<TkrTextObject *>(InsertObject(KrObjectClass<TkrTextObject>()));
  if (!text)
    return nullptr;
  text->SetText(AExpression);
  TkrBand *band = text->Band();
  // In "[Kunden.Name]" the dot has index 7, so mid(1, 6) gives "Kunden". The test for "(" keeps
  // out function calls, where a dot may belong to a format text, as in "[FORMAT(, '#,##0.00')]".
  const int dot = AExpression.indexOf(QLatin1Char('.'));
  // 0-based dot above 1 is a "." at a 1-based position above 2: at least one character of source.
  if (band && band->HasDataSource() && band->DataSource.isEmpty() && dot > 1 && !AExpression.contains(QLatin1Char('('))) {
    QString source = AExpression.mid(1, dot - 1);
    // The report looks sources up by their bare name, so the quoting marks have to go first.
    source.remove(QLatin1Char('`'));
    // Not every prefix is a source: "[Param.Jahr]" yields "Param", which binds nothing unless the
    // report has a source of that name.
    if (FReport->HasDataSource(source)) {
      band->DataSource = source;
      band->Changed();
      Log(QStringLiteral("%1 ist jetzt an die Datenquelle %2 gebunden.").arg(band->Name(), source));
    }
  }
  SelectAndShow(text);
  SetModified(true);
  return text;
}

// Passes the parameters as one property text to the dialog and writes the edited text back under
// the same property name through ApplyElementValue.
void TkrDesignerFrame::EditParameters()
{
  if (!FReport)
    return;
  try {
    TkrParametersForm::Edit(FReport->GetPropertyValue(QStringLiteral("parameters")), [this](bool AOk, const QString &AValue) {
      // FReport is tested again because the callback may run after this method has returned, when
      // the report may have been closed.
      if (!AOk || !FReport)
        return;
      ApplyElementValue(nullptr, QStringLiteral("parameters"), AValue);
      RefreshData();
      Log(QStringLiteral("Berichtsparameter: %1.").arg(FReport->Parameters().size()));
    });
  } catch (const std::exception &E) {
    Log(KrDesignerErrorMessage(E));
  }
}

// An empty name is allowed: SqlButtonClick passes one when the selection is not an SQL source. The
// data views are refreshed before ModelChanged, and only after the dialog was accepted.
void TkrDesignerFrame::EditSqlSource(const QString &AName)
{
  if (!FReport)
    return;
  try {
    TkrSqlWizardForm::Execute(FReport.get(), AName, [this](bool AOk) {
      if (!AOk || !FReport)
        return;
      RefreshData();
      ModelChanged();
      Log(QStringLiteral("SQL-Datenquellen: %1.").arg(FReport->SqlSourceNames().join(QStringLiteral(", "))));
    });
  } catch (const std::exception &E) {
    Log(KrDesignerErrorMessage(E));
  }
}

void TkrDesignerFrame::SqlButtonClick()
{
  if (!FReport || !FDataFrame)
    return;
  const QString name = FDataFrame->SelectedSource();
  TkrSqlSource source;
  // The tree also lists sources that are not SQL sources, such as CSV files. For those
  // FindSqlSource fails and the wizard gets an empty name.
  EditSqlSource(!name.isEmpty() && FReport->FindSqlSource(name, source) ? name : QString());
}

void TkrDesignerFrame::miNewFromBaseClick()
{
  // ChooseBaseFile, when set, replaces the file dialog; an empty result counts as cancelled.
  const QString file = ChooseBaseFile ? ChooseBaseFile()
                                      : QFileDialog::getOpenFileName(this, QStringLiteral("Neu aus Basisbericht"), DokumentenOrdner(),
                                                                     KrPreviewQtFilter(QStringLiteral(
                                                                         "kivReport-Berichte (*.krp)|*.krp|Alle Dateien (*.*)|*.*")));
  if (file.isEmpty())
    return;
  // The path is captured by value because the action may run after this method has ended. The try
  // block sits inside the action for the same reason.
  ConfirmDiscardThen([this, file] {
    try {
      NewFromBase(file);
    } catch (const std::exception &E) {
      Log(QStringLiteral("Basisbericht nicht lesbar: ") + KrDesignerErrorMessage(E));
    }
  });
}

// Loading comes first, so an unreadable base file throws before the open report is touched.
// Callers must handle that exception, as miNewFromBaseClick does.
void TkrDesignerFrame::NewFromBase(const QString &ABaseFile)
{
  QStringList notes;
  std::unique_ptr<TkrReport> report = TkrReportStorage::NewFromBase(ABaseFile, &notes);
  report->SetTitle(QStringLiteral("Neuer Bericht (aus ") + QFileInfo(ABaseFile).completeBaseName() + QStringLiteral(")"));
  AdoptReport(std::move(report));
  // The new report has no file of its own yet. Keeping the old path would tie it to the previous
  // report's file.
  FFileName.clear();
  ResetUndoBase();
  for (const QString &note : notes)
    Log(QStringLiteral("Hinweis: ") + note);
  Log(QStringLiteral("Neuer Bericht aus Basisbericht ") + ABaseFile +
      QStringLiteral(". Geerbte Elemente sind mit ⇧ markiert."));
  RefreshViews();
  // Set last, so the steps before cannot leave the never-saved report looking unchanged.
  SetModified(true);
}

// Works as a round trip in memory: the report is written to text and loaded again. Unsaved edits
// survive because they are part of that text, and the report's own file is neither read nor
// written.
void TkrDesignerFrame::RefreshFromBase()
{
  if (!FReport)
    return;
  if (FReport->BaseFile().isEmpty()) {
    Log(QStringLiteral("Dieser Bericht hat keinen Basisbericht."));
    return;
  }
  try {
    // Taken as copies before AdoptReport replaces FReport and the state that belongs to it. An
    // unmodified report therefore still counts as unmodified afterwards.
    const bool modified = FModified;
    const QString fileName = FFileName;
    const QString base = FReport->BaseFile();
    QStringList notes;
    const QString text = TkrReportStorage::SaveToText(FReport.get());
    std::unique_ptr<TkrReport> report = TkrReportStorage::LoadFromText(text, &notes);
    AdoptReport(std::move(report));
    FFileName = fileName;
    ResetUndoBase();
    for (const QString &note : notes)
      Log(QStringLiteral("Hinweis: ") + note);
    // Assigned directly to restore the old value, which is why UpdateStatus has to be called by
    // hand.
    FModified = modified;
    UpdateStatus();
    Log(QStringLiteral("Vom Basisbericht aktualisiert: ") + KrExtractFileName(base));
  } catch (const std::exception &E) {
    Log(QStringLiteral("Aktualisieren fehlgeschlagen: ") + KrDesignerErrorMessage(E));
  }
}

void TkrDesignerFrame::DetachFromBase()
{
  if (!FReport)
    return;
  if (FReport->BaseFile().isEmpty()) {
    Log(QStringLiteral("Dieser Bericht hat keinen Basisbericht."));
    return;
  }
  // Logged before DetachBase, while the report still knows the name of its base file.
  Log(QStringLiteral("Vom Basisbericht gelöst: ") + KrExtractFileName(FReport->BaseFile()) +
      QStringLiteral(". Alle Elemente gehören jetzt diesem Bericht."));
  FReport->DetachBase();
  RefreshViews();
  if (FInspectorFrame)
    FInspectorFrame->ShowElement(FReport.get(), Surface() ? Surface()->Selected() : nullptr);
  SetModified(true);
}

// Throws on every failure, even when no report is open, and returns the family name of the
// embedded font. The report changes only after the size, read and font checks have passed.
QString TkrDesignerFrame::EmbedFontFile(const QString &AFileName)
{
  if (!FReport)
    throw EkrError(QStringLiteral("Es ist kein Bericht geöffnet."));
  QFile file(AFileName);
  if (!file.exists())
    throw EInOutError(QStringLiteral("Die Datei \"%1\" wurde nicht gefunden.").arg(AFileName));
  // Font files are outside input: the size is checked before anything is read, the content by
  // the font reader before the report takes it.
  if (file.size() > KrMaxEmbedFontBytes)
    throw EkrError(QStringLiteral("Die Schriftdatei ist größer als %1 MB.").arg(KrMaxEmbedFontBytes / (1024 * 1024)));
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(AFileName));
  const QByteArray data = file.readAll();
  TkrFontInfo info;
  if (!KrReadFontInfo(data, info))
    throw EkrError(QStringLiteral("\"%1\" ist keine lesbare TrueType/OpenType-Schrift.").arg(KrExtractFileName(AFileName)));
  TkrEmbeddedFont *font = FReport->EmbedFont(AFileName, data);
  // Registration comes before the inspector asks for the available families, so its list can
  // include the new font.
  KrRegisterReportFonts(FReport.get());
  if (FInspectorFrame) {
    FInspectorFrame->SetFontFamilies(KrAvailableFontFamilies());
    FInspectorFrame->ShowElement(FReport.get(), Surface() ? Surface()->Selected() : nullptr);
  }
  // Rebuilt so that objects already using this family are shown with the embedded font.
  if (Surface())
    Surface()->Rebuild();
  SetModified(true);
  // The size is cut to whole kilobytes: 1535 bytes are logged as 1 KB.
  Log(QStringLiteral("Schrift \"%1\" (%2, %3 KB) in den Bericht eingebettet.")
          .arg(font->Family, font->FileName)
          .arg(data.size() / 1024));
  return font->Family;
}

void TkrDesignerFrame::miEmbedFontClick()
{
  const QString file = ChooseFontFile ? ChooseFontFile()
                                      : QFileDialog::getOpenFileName(this, QStringLiteral("Schrift einbetten"), DokumentenOrdner(),
                                                                     KrPreviewQtFilter(QStringLiteral(
                                                                         "Schriftdateien (*.ttf;*.otf;*.ttc)|*.ttf;*.otf;*.ttc")));
  if (file.isEmpty())
    return;
  try {
    EmbedFontFile(file);
  } catch (const std::exception &E) {
    // The message goes to the status label as well as the log, so the failure is visible where the
    // user is working.
    const QString message = KrDesignerErrorMessage(E);
    Log(QStringLiteral("Schrift nicht eingebettet: ") + message);
    lblStatus->setText(QStringLiteral("Schrift nicht eingebettet: ") + message);
  }
}

} // namespace kivReport
