// The report: naming, batching, data sources, parameters, fonts, inheritance marks, the
// default report and the render copy.
#include "report/model/kivReport.Core.Model.h"

#include "report/model/kivReport.Core.FontInfo.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/SysUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace kivReport {

namespace {
[[noreturn]] void RaiseModel(const QString &AMessage) { throw EkrError(AMessage); }
[[noreturn]] void RaiseIndexModel() { throw EArgumentOutOfRangeException(QStringLiteral("List index out of bounds")); }

// Keys and captions belong together by position, and GetProperties and SetProperty both loop over
// three entries. The arrays must be changed together with these loops.
const char *const kDuplexKeys[] = {"none", "longEdge", "shortEdge"};
const char *const kDuplexCaptions[] = {"Einseitig", "Beidseitig, lange Kante", "Beidseitig, kurze Kante"};

// For an entry without "=", indexOf gives -1, and left(-1) returns the whole string, so such an
// entry is all name.
QString CsvName(const QString &AEntry) { return AEntry.left(AEntry.indexOf(QLatin1Char('='))); }
// Splits at the first "=", so a file name may contain further ones: "kunden=a=b.csv" gives
// "a=b.csv". This works because AddCsvSource refuses "=" in names.
QString CsvFile(const QString &AEntry)
{
  const int eq = int(AEntry.indexOf(QLatin1Char('=')));
  return eq < 0 ? QString() : AEntry.mid(eq + 1);
}
bool SameNameCI(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }
} // namespace

TkrReport::TkrReport()
{
  FId = TGUID::NewGuid().ToString();
  FCreatedUtc = KrNowUtcText();
  FModifiedUtc = FCreatedUtc;
}

// The order matters. OnChange is dropped first so that no handler sees a half-destroyed report,
// and FDestroying is set before the pages go, so that ForgetElement returns at once. The pages are
// cleared here while the other members still exist.
TkrReport::~TkrReport()
{
  OnChange = nullptr;
  FDestroying = true;
  FPages.clear();
}

void TkrReport::SetTitle(const QString &AValue)
{
  FTitle = AValue;
  Changed();
}

// Removes the pages and restarts the numbering of generated names. Title, data sources, parameters
// and fonts stay.
void TkrReport::Clear()
{
  FPages.clear();
  FCounters.clear();
  Changed();
}

// Batches may be nested: only the call that brings the count back to 0 raises the event, and it
// does so even if nothing changed meanwhile. Calls without an open batch are ignored.
void TkrReport::EndUpdate()
{
  if (FUpdateCount <= 0)
    return;
  if (--FUpdateCount == 0)
    Changed();
}

// Silent while a batch is open; EndUpdate makes up for it with a single event. It does not update
// the modification time, which is left to Touch.
void TkrReport::Changed()
{
  if (FUpdateCount <= 0 && OnChange)
    OnChange(this);
}

void TkrReport::Touch() { FModifiedUtc = KrNowUtcText(); }

// Takes over a stored identity. A bad id throws before any field is changed, whereas an unreadable
// timestamp is skipped and the current one stays.
void TkrReport::SetIdentity(const QString &AId, const QString &ACreatedUtc, const QString &AModifiedUtc)
{
  TGUID guid;
  // 38 characters are the GUID form with braces: 32 hex digits, 4 hyphens and 2 braces. Forms
  // without braces are refused even if the parser would take them.
  if (AId.size() != 38 || !AId.startsWith(QLatin1Char('{')) || !TryStringToGUID(AId, guid))
    throw EkrFormatError(QStringLiteral("Ungültige Report-Id \"%1\" (GUID erwartet).").arg(AId));
  FId = guid.ToString();
  if (KrIsUtcTimestamp(ACreatedUtc))
    FCreatedUtc = ACreatedUtc;
  if (KrIsUtcTimestamp(AModifiedUtc))
    FModifiedUtc = AModifiedUtc;
}

void TkrReport::NewIdentity()
{
  FId = TGUID::NewGuid().ToString();
  FCreatedUtc = KrNowUtcText();
  FModifiedUtc = FCreatedUtc;
}

// ---------------------------------------------------------------------------------------
// Pages and names

TkrPage *TkrReport::GetPage(int AIndex) const
{
  if (AIndex < 0 || AIndex >= int(FPages.size()))
    RaiseIndexModel();
  return FPages[AIndex].get();
}

// The page is named before it joins FPages, so a rejected name leaves the list untouched. The
// report owns the page; the result is a borrowed pointer.
TkrPage *TkrReport::AddPage(const QString &AName)
{
  auto page = std::make_unique<TkrPage>();
  NameElement(page.get(), AName);
  TkrPage *result = page.get();
  FPages.push_back(std::move(page));
  Changed();
  return result;
}

// Adds a page and takes over the paper settings within one batch, so listeners see a single change
// and never the page with its default paper. A null template gives a plain new page.
TkrPage *TkrReport::AddPageLike(const TkrPage *ATemplate)
{
  BeginUpdate();
  TkrPage *page = nullptr;
  try {
    page = AddPage();
    if (ATemplate)
      page->CopyPaperFrom(ATemplate);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return page;
}

void TkrReport::RemovePage(TkrPage *APage)
{
  const int i = IndexOf(APage);
  if (i < 0)
    return;
  // Destroys the page with its bands and objects, so raw pointers to any of them become invalid.
  FPages.erase(FPages.begin() + i);
  Changed();
}

int TkrReport::IndexOf(const TkrPage *APage) const
{
  for (int i = 0; i < int(FPages.size()); ++i)
    if (FPages[i].get() == APage)
      return i;
  return -1;
}

bool TkrReport::MovePage(TkrPage *APage, int ADelta)
{
  const int i = IndexOf(APage);
  if (i < 0)
    return false;
  // 64-bit sum, so a very large delta cannot overflow; a target outside the list is refused and
  // the order stays.
  const int64_t j = int64_t(i) + ADelta;
  if (j < 0 || j >= int64_t(FPages.size()))
    return false;
  auto page = std::move(FPages[i]);
  FPages.erase(FPages.begin() + i);
  FPages.insert(FPages.begin() + j, std::move(page));
  Changed();
  return true;
}

// Learns from a given name how far the numbering has got: "text_12" raises the counter of "text"
// to 12, so the next generated name is text_13. Counters are only raised here, so a later "text_5"
// changes nothing.
void TkrReport::UpdateCounter(const QString &AName)
{
  // The last underscore counts, so "my_text_7" belongs to the prefix "my_text". Without an
  // underscore, or with one at the start, there is no prefix to count.
  const int us = int(AName.lastIndexOf(QLatin1Char('_')));
  if (us <= 0)
    return;
  bool ok = false;
  const int n = AName.mid(us + 1).toInt(&ok);
  // Also covers an empty suffix and a number too large for an int; such names leave the counters
  // alone.
  if (!ok)
    return;
  const QString prefix = AName.left(us);
  auto it = FCounters.find(prefix);
  if (it == FCounters.end())
    FCounters.insert(prefix, n);
  else if (*it < n)
    *it = n;
}

// Counts on from the last known number and skips names in use: with the counter at 3 and text_4
// taken, the result is text_5.
QString TkrReport::NewName(const QString &ATypeKey)
{
  int n = FCounters.value(ATypeKey, 0);
  QString name;
  do {
    // Counters come from stored names; a counter at the top of the range starts over.
    n = n == INT_MAX ? 1 : n + 1;
    name = ATypeKey + QLatin1Char('_') + QString::number(n);
  } while (FindElement(name));
  // Stores the number reached, so the next search starts behind it and the name of a deleted
  // element is not handed out again right away.
  FCounters.insert(ATypeKey, n);
  return name;
}

TkrElement *TkrReport::FindElement(const QString &AName) const { return FNames.value(AName, nullptr); }

// Entry point for naming a new element, used for pages, bands and objects alike. All checks come
// before AttachToReport, so a throw leaves both the element and the name table unchanged. An empty
// name asks for a generated one built from the type key.
void TkrReport::NameElement(TkrElement *AElement, const QString &AName)
{
  QString name = AName;
  if (!name.isEmpty()) {
    if (!KrIsValidName(name))
      RaiseModel(QString::fromUtf8("Ungültiger Schlüssel \"%1\": erlaubt sind a–z, 0–9 und \"_\", Beginn mit Buchstabe.")
                .arg(name));
    if (FindElement(name))
      RaiseModel(QString::fromUtf8("Der Schlüssel \"%1\" ist im Report bereits vergeben.").arg(name));
    UpdateCounter(name);
  } else {
    name = NewName(AElement->TypeKey());
  }
  AElement->AttachToReport(this, name);
  // The table holds plain pointers without ownership, so an element must be removed from it before
  // it is destroyed; ForgetElement does that.
  FNames.insert(name, AElement);
}

void TkrReport::RenameElement(TkrElement *AElement, const QString &ANewName)
{
  if (ANewName == AElement->Name())
    return;
  if (!KrIsValidName(ANewName))
    RaiseModel(QString::fromUtf8("Ungültiger Name \"%1\": erlaubt sind a–z, 0–9 und \"_\", Beginn mit Buchstabe.")
              .arg(ANewName));
  TkrElement *other = FindElement(ANewName);
  if (other && other != AElement)
    RaiseModel(QString::fromUtf8("Der Name \"%1\" ist im Report bereits vergeben.").arg(ANewName));
  UpdateCounter(ANewName);
  // Has to happen before SetNameInternal, as the old key is read from the element. The entry is
  // removed only if it really belongs to this element and not to another one of the same name.
  if (FNames.value(AElement->Name()) == AElement)
    FNames.remove(AElement->Name());
  AElement->SetNameInternal(ANewName);
  FNames.insert(ANewName, AElement);
  Changed();
}

// The comparison with the stored pointer protects an entry that meanwhile belongs to a different
// element with the same name.
void TkrReport::ForgetElement(const TkrElement *AElement)
{
  if (FDestroying)
    return;
  auto it = FNames.find(AElement->Name());
  if (it != FNames.end() && *it == AElement)
    FNames.erase(it);
}

// Visits each page before its bands and each band before its objects. The visitor must not add or
// remove pages, since that would invalidate the running loop over FPages.
void TkrReport::ForEachElement(const std::function<void(TkrElement *)> &AVisit) const
{
  for (const auto &page : FPages) {
    AVisit(page.get());
    for (int b = 0; b < page->Count(); ++b) {
      TkrBand *band = page->GetBand(b);
      AVisit(band);
      for (int o = 0; o < band->Count(); ++o)
        AVisit(band->GetObject(o));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Data sources

void TkrReport::RegisterDataSource(const IkrDataSourcePtr &ASource)
{
  if (!ASource || Trim(ASource->GetName()).isEmpty())
    RaiseModel(QStringLiteral("Datenquelle ohne Namen."));
  // Stored under the lower-case name, so "Kunden" and "KUNDEN" are the same source and the later
  // registration replaces the earlier one. No change event is raised.
  FDataSources.insert(ASource->GetName().toLower(), ASource);
}

void TkrReport::UnregisterDataSource(const QString &AName) { FDataSources.remove(AName.toLower()); }

int TkrReport::CsvIndex(const QString &AName) const
{
  for (int i = 0; i < FCsvSources.size(); ++i)
    if (SameNameCI(CsvName(FCsvSources[i]), AName))
      return i;
  return -1;
}

// Adds a source or replaces the one whose name matches without regard to case. The file is not
// checked here; HasDataSource and TryFindDataSource look for it when it is needed.
void TkrReport::AddCsvSource(const QString &AName, const QString &AFileName)
{
  if (Trim(AName).isEmpty())
    RaiseModel(QStringLiteral("Datenquelle ohne Namen."));
  if (AName.contains(QLatin1Char('.')))
    RaiseModel(QStringLiteral("Name der Datenquelle \"%1\" darf keinen Punkt enthalten.").arg(AName));
  // "=" separates name and file in the entry, so a name holding it could not be read back.
  if (AName.contains(QLatin1Char('=')))
    RaiseModel(QStringLiteral("Name der Datenquelle \"%1\" darf kein \"=\" enthalten.").arg(AName));
  const int i = CsvIndex(AName);
  // A replaced entry is removed and appended again, so it moves to the end of the list.
  if (i >= 0)
    FCsvSources.removeAt(i);
  FCsvSources << AName + QLatin1Char('=') + AFileName;
  Changed();
}

void TkrReport::RemoveCsvSource(const QString &AName)
{
  const int i = CsvIndex(AName);
  if (i < 0)
    return;
  FCsvSources.removeAt(i);
  Changed();
}

QString TkrReport::CsvSourceFile(const QString &AName) const
{
  const int i = CsvIndex(AName);
  return i < 0 ? QString() : CsvFile(FCsvSources[i]);
}

QStringList TkrReport::CsvSourceNames() const
{
  QStringList names;
  for (const QString &e : FCsvSources)
    names << CsvName(e);
  return names;
}

void TkrReport::RegisterConnection(const IkrSqlConnectionPtr &AConnection)
{
  // A null connection is ignored, while RegisterDataSource throws for a null source.
  if (!AConnection)
    return;
  FConnections.insert(AConnection->GetName().toLower(), AConnection);
}

void TkrReport::UnregisterConnection(const QString &AName) { FConnections.remove(AName.toLower()); }

IkrSqlConnectionPtr TkrReport::FindConnection(const QString &AName) const
{
  return FConnections.value(AName.toLower());
}

QStringList TkrReport::ConnectionNames() const
{
  QStringList names;
  for (const auto &c : FConnections)
    names << c->GetName();
  // Sorted so that the result does not depend on the order in which the container returns its
  // entries.
  std::sort(names.begin(), names.end(), [](const QString &A, const QString &B) { return CompareStr(A, B) < 0; });
  return names;
}

// Adds or replaces a query under a trimmed name that must be an identifier. The connection need
// not be registered yet; that is checked when the source is looked up.
void TkrReport::AddSqlSource(const QString &AName, const QString &AConnection, const QString &ASql)
{
  const QString name = Trim(AName);
  if (name.isEmpty())
    RaiseModel(QStringLiteral("Datenquelle ohne Namen."));
  if (!KrIsIdent(name))
    RaiseModel(QString::fromUtf8("Name der Datenquelle \"%1\": nur Buchstaben, Ziffern und _.").arg(name));
  if (Trim(ASql).isEmpty())
    RaiseModel(QStringLiteral("Bitte eine Abfrage angeben."));
  TkrSqlSource source{name, Trim(AConnection), ASql};
  for (TkrSqlSource &s : FSqlSources)
    if (SameNameCI(s.Name, name)) {
      // Replaced in place, so unlike a CSV source the query keeps its position in the list.
      s = source;
      Changed();
      return;
    }
  FSqlSources.push_back(source);
  Changed();
}

void TkrReport::RemoveSqlSource(const QString &AName)
{
  // Runs backwards, so erasing an entry does not shift those still to be visited. The test i-- > 0
  // compares before it decrements, which ends the loop cleanly at 0 with an unsigned index.
  for (size_t i = FSqlSources.size(); i-- > 0;)
    if (SameNameCI(FSqlSources[i].Name, AName)) {
      FSqlSources.erase(FSqlSources.begin() + i);
      Changed();
    }
}

QStringList TkrReport::SqlSourceNames() const
{
  QStringList names;
  for (const TkrSqlSource &s : FSqlSources)
    names << s.Name;
  return names;
}

// ASource is written only on success; when the result is false it still holds what the caller put
// in.
bool TkrReport::FindSqlSource(const QString &AName, TkrSqlSource &ASource) const
{
  for (const TkrSqlSource &s : FSqlSources)
    if (SameNameCI(s.Name, AName)) {
      ASource = s;
      return true;
    }
  return false;
}

// Merges registered, CSV and SQL sources, including those that cannot be opened at present. If a
// name occurs more than once in different case, the first spelling wins, in that order of groups.
QStringList TkrReport::DataSourceNames() const
{
  QStringList names;
  auto add = [&](const QString &AName) {
    for (const QString &n : names)
      if (SameNameCI(n, AName))
        return;
    names << AName;
  };
  for (const auto &s : FDataSources)
    add(s->GetName());
  for (const QString &n : CsvSourceNames())
    add(n);
  for (const TkrSqlSource &s : FSqlSources)
    add(s.Name);
  std::sort(names.begin(), names.end(),
            [](const QString &A, const QString &B) { return QString::localeAwareCompare(A.toLower(), B.toLower()) < 0; });
  return names;
}

// Tells whether a source could be supplied, without opening it: a CSV source needs an existing
// file and an SQL source a registered connection. The query itself may still fail later.
bool TkrReport::HasDataSource(const QString &AName) const
{
  if (FDataSources.contains(AName.toLower()))
    return true;
  const int csv = CsvIndex(AName);
  if (csv >= 0)
    return QFileInfo(CsvFile(FCsvSources[csv])).isFile();
  TkrSqlSource sql;
  if (FindSqlSource(AName, sql))
    return FConnections.contains(sql.Connection.toLower());
  return false;
}

// Looks the source up among the registered ones, the queries and the CSV files, and opens it if
// necessary. AError is filled only for SQL sources; an unknown name or an unreadable CSV file
// gives null with an empty AError, so callers must test the pointer.
IkrDataSourcePtr TkrReport::TryFindDataSource(const QString &AName, QString &AError) const
{
  AError.clear();
  if (auto it = FDataSources.constFind(AName.toLower()); it != FDataSources.constEnd())
    return *it;
  TkrSqlSource sql;
  if (FindSqlSource(AName, sql)) {
    IkrSqlConnectionPtr connection = FindConnection(sql.Connection);
    if (!connection) {
      AError = QStringLiteral("Verbindung \"%1\" ist nicht angemeldet.").arg(sql.Connection);
      return nullptr;
    }
    std::vector<TkrSqlParam> params;
    for (const QString &name : KrSqlParamNames(sql.Sql)) {
      // Starts as Null and stays so if the report does not define the parameter or its text is
      // empty. The query therefore gets an entry for each name in it.
      TkrSqlParam p{name, TkrValue::Null()};
      TkrReportParameter def;
      if (FindParameter(name, def)) {
        const QString text = ParameterText(name);
        if (!text.isEmpty()) {
          switch (def.ParamType) {
          case TkrParameterType::ptInteger: {
            bool ok = false;
            const qlonglong v = text.toLongLong(&ok);
            // Text that is not a whole number, such as "12a", is passed as 0. An unreadable number
            // is treated likewise, but an unreadable date stays Null.
            p.Value = TkrValue::FromInt(ok ? v : 0);
            break;
          }
          case TkrParameterType::ptNumber: {
            double v = 0;
            // Uses the invariant format, so the stored text is read the same way whatever the
            // report's own FormatSettings are.
            if (!TryStrToFloat(text, v, InvariantFormatSettings()))
              v = 0;
            p.Value = TkrValue::FromFloat(v);
            break;
          }
          case TkrParameterType::ptDate: {
            TDateTime d = 0;
            if (TryISO8601ToDate(text, d, true))
              p.Value = TkrValue::FromDate(d);
            break;
          }
          case TkrParameterType::ptBoolean:
            // Anything other than "true", in any case, counts as false.
            p.Value = TkrValue::FromBool(SameText(text, QStringLiteral("true")));
            break;
          case TkrParameterType::ptText: p.Value = TkrValue::FromString(text); break;
          }
        }
      }
      params.push_back(p);
    }
    try {
      return connection->OpenQuery(AName, sql.Sql, params);
    } catch (const Exception &e) {
      // A failed query is turned into a message instead of an exception, so the caller can report
      // it.
      AError = e.Message();
      return nullptr;
    }
  }
  const int csv = CsvIndex(AName);
  if (csv >= 0) {
    const QString file = CsvFile(FCsvSources[csv]);
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
      try {
        return TkrCsvDataSource::CreateFromFile(AName, file);
      } catch (const Exception &) {
        return nullptr;
      }
    }
  }
  return nullptr;
}

// For callers that need only the source; the reason for a failure is dropped.
IkrDataSourcePtr TkrReport::FindDataSource(const QString &AName) const
{
  QString error;
  return TryFindDataSource(AName, error);
}

// ---------------------------------------------------------------------------------------
// Parameters

bool TkrReport::FindParameter(const QString &AName, TkrReportParameter &AParam) const
{
  // Compares without regard to case and copies the definition out; AParam stays untouched when
  // nothing matches.
  for (const TkrReportParameter &p : FParameters)
    if (SameNameCI(p.Name, AName)) {
      AParam = p;
      return true;
    }
  return false;
}

// Only defined parameters can be set. The checked value goes in under the lower-case name from the
// definition, so ParameterText finds it in any spelling. The definition and its default stay as
// they are, and no change event is raised.
void TkrReport::SetParameterValue(const QString &AName, const QString &AValue)
{
  TkrReportParameter def;
  if (!FindParameter(AName, def))
    RaiseModel(QStringLiteral("Unbekannter Parameter \"%1\".").arg(AName));
  FParameterValues.insert(LowerCase(def.Name), KrCheckParameterValue(def, AValue));
}

bool TkrReport::HasParameterValue(const QString &AName) const { return FParameterValues.contains(LowerCase(AName)); }

// A value that was set wins over the default, even if it is empty. An unknown parameter gives an
// empty text, the same as an empty default.
QString TkrReport::ParameterText(const QString &AName) const
{
  if (auto it = FParameterValues.constFind(LowerCase(AName)); it != FParameterValues.constEnd())
    return *it;
  TkrReportParameter def;
  if (FindParameter(AName, def))
    return def.DefaultValue;
  return {};
}

// ---------------------------------------------------------------------------------------
// Fonts

TkrEmbeddedFont *TkrReport::EmbedFont(const QString &AFileName, const QByteArray &AData)
{
  // Only the name without its folder is kept and compared, so fonts/A.ttf and other/a.ttf count as
  // the same font file.
  const QString fileName = KrExtractFileName(AFileName);
  TkrFontInfo info;
  if (!KrReadFontInfo(AData, info))
    RaiseModel(QStringLiteral("\"%1\" ist keine lesbare TrueType/OpenType-Schrift.").arg(fileName));
  QString message;
  if (!KrCheckFontEmbedding(info, message))
    RaiseModel(message);
  // Both checks have passed by now, so a rejected file does not cost the report the font it
  // already had. Pointers returned earlier for the replaced font become invalid.
  FFonts.erase(std::remove_if(FFonts.begin(), FFonts.end(),
                              [&](const auto &f) { return SameNameCI(f->FileName, fileName); }),
               FFonts.end());
  auto font = std::make_unique<TkrEmbeddedFont>();
  font->FileName = fileName;
  font->Family = info.Family;
  font->Data = AData;
  TkrEmbeddedFont *result = font.get();
  FFonts.push_back(std::move(font));
  Changed();
  return result;
}

// AFamily may be a family or a file name. A family name removes every file of that family, for
// instance regular and bold, while a file name normally removes just one.
void TkrReport::RemoveEmbeddedFont(const QString &AFamily)
{
  FFonts.erase(std::remove_if(FFonts.begin(), FFonts.end(),
                              [&](const auto &f) {
                                return SameNameCI(f->Family, AFamily) || SameNameCI(f->FileName, AFamily);
                              }),
               FFonts.end());
  Changed();
}

TkrEmbeddedFont *TkrReport::EmbeddedFont(int AIndex) const
{
  if (AIndex < 0 || AIndex >= int(FFonts.size()))
    RaiseIndexModel();
  return FFonts[AIndex].get();
}

// ---------------------------------------------------------------------------------------
// Base report

void TkrReport::MarkAllInherited(const QString &ABaseFile)
{
  // Takes the present state as the base: all elements are marked, and CSV entries and font names
  // are remembered, so that IsBaseCsvSource and IsBaseFont can tell later additions apart.
  // Anything added before this call counts as inherited.
  FBaseFile = ABaseFile;
  ForEachElement([](TkrElement *AElement) { AElement->MarkInherited(); });
  FBaseCsv = FCsvSources;
  FBaseFonts.clear();
  for (const auto &f : FFonts)
    FBaseFonts << f->FileName;
}

// Drops the link to the base report but keeps its content, which from here on belongs to this
// report.
void TkrReport::DetachBase()
{
  FBaseFile.clear();
  FBaseCsv.clear();
  FBaseFonts.clear();
  ForEachElement([](TkrElement *AElement) { AElement->ClearInheritance(); });
  Changed();
}

bool TkrReport::IsBaseCsvSource(const QString &AName) const
{
  // Compares name and file together. If the base has "kunden=a.csv" and the report now points
  // kunden at b.csv, the source no longer counts as inherited.
  const QString entry = AName + QLatin1Char('=') + CsvSourceFile(AName);
  for (const QString &e : FBaseCsv)
    if (SameNameCI(e, entry))
      return true;
  return false;
}

bool TkrReport::IsBaseFont(const QString &AFileName) const
{
  for (const QString &f : FBaseFonts)
    if (SameNameCI(f, AFileName))
      return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// Report rows

void TkrReport::GetProperties(TkrPropertyList &AList) const
{
  const QString general = QStringLiteral("Allgemein"), info = QStringLiteral("Info"), print = QStringLiteral("Druck");
  AList << KrTextProperty(general, QStringLiteral("title"), QStringLiteral("Titel"), FTitle);
  AList << KrTextProperty(general, QStringLiteral("author"), QStringLiteral("Autor"), Author);
  AList << KrTextProperty(general, QStringLiteral("description"), QStringLiteral("Beschreibung"), Description);
  AList << KrMakeProperty(general, QStringLiteral("baseReport"), QStringLiteral("Basisbericht"),
                          FBaseFile.isEmpty() ? QStringLiteral("(keiner)") : KrExtractFileName(FBaseFile));
  AList << KrMakeProperty(info, QStringLiteral("id"), QStringLiteral("Id"), FId);
  AList << KrMakeProperty(info, QStringLiteral("createdUtc"), QStringLiteral("Angelegt (UTC)"), FCreatedUtc);
  AList << KrMakeProperty(info, QStringLiteral("modifiedUtc"), QString::fromUtf8("Geändert (UTC)"), FModifiedUtc);
  AList << KrMakeProperty(info, QStringLiteral("pages"), QStringLiteral("Seiten"), QString::number(FPages.size()));
  QStringList families;
  for (const auto &f : FFonts)
    families << f->Family;
  AList << KrMakeProperty(info, QStringLiteral("embeddedFonts"), QStringLiteral("Eingebettete Schriften"),
                          families.isEmpty() ? QStringLiteral("(keine)") : families.join(QStringLiteral(", ")));
  AList << KrTextProperty(print, QStringLiteral("printerName"), QStringLiteral("Drucker"), PrinterName);
  AList << KrTextProperty(print, QStringLiteral("paperSourceFirst"), QStringLiteral("Fach erstes Blatt"),
                          PaperSourceFirst);
  AList << KrTextProperty(print, QStringLiteral("paperSourceOther"), QString::fromUtf8("Fach Folgeblätter"),
                          PaperSourceOther);
  QStringList keys, captions;
  for (int i = 0; i < 3; ++i) {
    keys << QString::fromLatin1(kDuplexKeys[i]);
    captions << QString::fromUtf8(kDuplexCaptions[i]);
  }
  AList << KrEnumProperty(print, QStringLiteral("duplex"), QStringLiteral("Duplex"), PrintDuplex, keys, captions);
  AList << KrNumberProperty(print, QStringLiteral("copies"), QStringLiteral("Kopien"), PrintCopies, 1, 999, QString());
  const QString params = KrParametersToJson(FParameters);
  // One parameter is shown by its name, several by their number; the row's value carries all
  // definitions as JSON in each case.
  const QString paramDisplay = FParameters.empty()    ? QStringLiteral("(keine)")
                               : FParameters.size() == 1 ? FParameters.front().Name
                                                         : QStringLiteral("%1 Parameter").arg(FParameters.size());
  AList << KrDialogProperty(QStringLiteral("Parameter"), QStringLiteral("parameters"), QStringLiteral("Parameter"),
                            params, paramDisplay);
  // The row holds just a summary with the line count, not the source. Use the Script field to read
  // the script; SetProperty with the key "script" replaces the source itself.
  const QString script =
      Script.isEmpty()
          ? QString::fromUtf8("(keines – Fenster „Skript“)")
          : QString::fromUtf8("%1 Zeilen – Fenster „Skript“").arg(Script.split(QLatin1Char('\n')).size());
  AList << KrMakeProperty(QStringLiteral("Ereignisse"), QStringLiteral("script"), QStringLiteral("Skript"), script);
}

// Builds the complete list for each lookup, so it is costly in a loop. An unknown key gives an
// empty string and cannot be told from an empty value.
QString TkrReport::GetPropertyValue(const QString &AKey) const
{
  TkrPropertyList list;
  GetProperties(list);
  for (const TkrProperty &p : list)
    if (p.Key == AKey)
      return p.Value;
  return {};
}

// Returns false for a key it does not handle, which includes info rows such as "id" or "pages".
// Bad values throw before the field is assigned.
bool TkrReport::SetProperty(const QString &AKey, const QString &AValue)
{
  if (AKey == QLatin1String("title")) {
    SetTitle(AValue);
    // SetTitle has already raised the change, so this path must not reach Changed() below.
    return true;
  }
  if (AKey == QLatin1String("author"))
    Author = AValue;
  else if (AKey == QLatin1String("description"))
    Description = AValue;
  else if (AKey == QLatin1String("script"))
    Script = AValue;
  else if (AKey == QLatin1String("parameters")) {
    // Read into a local list first, so that JSON that fails with an exception leaves the existing
    // parameters intact.
    TkrReportParameters params;
    KrParametersFromJson(AValue, params);
    FParameters = std::move(params);
  } else if (AKey == QLatin1String("printerName"))
    PrinterName = Trim(AValue);
  else if (AKey == QLatin1String("paperSourceFirst"))
    PaperSourceFirst = Trim(AValue);
  else if (AKey == QLatin1String("paperSourceOther"))
    PaperSourceOther = Trim(AValue);
  else if (AKey == QLatin1String("duplex")) {
    int found = -1;
    for (int i = 0; i < 3; ++i)
      if (SameText(AValue, QLatin1String(kDuplexKeys[i])))
        found = i;
    if (found < 0)
      RaiseModel(QStringLiteral("Duplex: unbekannter Wert \"%1\".").arg(AValue));
    // Stores the spelling from the table, not the input: "LONGEDGE" becomes "longEdge".
    PrintDuplex = QString::fromLatin1(kDuplexKeys[found]);
  } else if (AKey == QLatin1String("copies")) {
    const double v = KrParseFloat(AValue, QStringLiteral("Kopien"));
    // The comparison with floor refuses fractions: 2.5 differs from 2 and throws, while 3 passes
    // and converts exactly.
    if (v < 1 || v > 999 || v != std::floor(v))
      RaiseModel(QStringLiteral("Kopien: ganze Zahl von 1 bis 999 erwartet."));
    PrintCopies = int(v);
  } else
    return false;
  Changed();
  return true;
}

// ---------------------------------------------------------------------------------------
// Default report and render copy

std::unique_ptr<TkrReport> TkrReport::CreateDefault()
{
  auto report = std::make_unique<TkrReport>();
  report->BeginUpdate();
  TkrPage *page = report->AddPage();
  TkrBand *title = page->AddBand(TkrBandKind::bkReportTitle, 22000);
  auto *t = title->AddObject<TkrTextObject>();
  t->SetBounds(0, 4000, 120000, 10000);
  t->SetText(QStringLiteral("Neuer Bericht"));
  t->FontSize = 18;
  t->Bold = true;
  TkrBand *header = page->AddBand(TkrBandKind::bkPageHeader, 10000);
  auto *line = header->AddObject<TkrLineObject>();
  // A height of 0 makes this a horizontal rule, placed at 9000 near the lower edge of the 10000
  // high band.
  line->SetBounds(0, 9000, page->ContentWidth(), 0);
  TkrBand *data = page->AddBand(TkrBandKind::bkMasterData, 7000);
  auto *row = data->AddObject<TkrTextObject>();
  row->SetBounds(0, 1000, 80000, 5000);
  row->SetText(QStringLiteral("Datenzeile"));
  TkrBand *footer = page->AddBand(TkrBandKind::bkPageFooter, 10000);
  auto *pageNo = footer->AddObject<TkrTextObject>();
  // Starting 60000 before the content's right edge with a width of 60000, the box ends exactly on
  // that edge, whatever the paper size.
  pageNo->SetBounds(page->ContentWidth() - 60000, 3000, 60000, 5000);
  pageNo->SetText(QStringLiteral("Seite [Page] von [TotalPages]"));
  pageNo->Align = TkrHAlign::haRight;
  report->EndUpdate();
  return report;
}

// Builds a separate report for rendering with its own pages, bands, objects and fonts, so changes
// to them do not reach the original. Inheritance marks and the OnChange handler are not taken
// over. A new report field has to be added here by hand to reach the copy.
std::unique_ptr<TkrReport> TkrReport::CreateRenderCopy() const
{
  auto copy = std::make_unique<TkrReport>();
  copy->BeginUpdate();
  copy->FId = FId;
  copy->FTitle = FTitle;
  copy->Author = Author;
  copy->Description = Description;
  copy->Script = Script;
  copy->PrinterName = PrinterName;
  copy->PrintDuplex = PrintDuplex;
  copy->PrintCopies = PrintCopies;
  copy->PaperSourceFirst = PaperSourceFirst;
  copy->PaperSourceOther = PaperSourceOther;
  copy->FormatSettings = FormatSettings;
  copy->FCreatedUtc = FCreatedUtc;
  copy->FModifiedUtc = FModifiedUtc;
  copy->FParameters = FParameters;
  // Values set at run time are copied along with the definitions; without them the copy would fall
  // back to the defaults.
  copy->FParameterValues = FParameterValues;
  // Copies the table but not the sources: its entries are shared pointers, so both reports use the
  // same source objects. The same holds for the connections.
  copy->FDataSources = FDataSources;
  copy->FConnections = FConnections;
  copy->FSqlSources = FSqlSources;
  for (const QString &name : CsvSourceNames())
    copy->AddCsvSource(name, CsvSourceFile(name));
  for (const auto &f : FFonts)
    copy->FFonts.push_back(std::make_unique<TkrEmbeddedFont>(*f));
  for (const auto &page : FPages) {
    TkrPage *p = copy->AddPage(page->Name());
    // SetSize checks against the current margins and SetMargins against the current size. Clearing
    // the margins first keeps the defaults of the new page from blocking a small sheet, and the
    // real ones follow once the size is right.
    p->SetMargins(0, 0, 0, 0);
    p->SetSize(page->Width(), page->Height());
    p->SetMargins(page->MarginLeft(), page->MarginTop(), page->MarginRight(), page->MarginBottom());
    // Subreport flag and watermark settings go over as text by key. The names in StoredExtKeys
    // must therefore match rows in GetProperties, as a key without a row would be copied as an
    // empty value.
    for (const QString &key : page->StoredExtKeys())
      p->SetProperty(key, page->GetPropertyValue(key), TkrValueOrigin::voModelCopy);
    for (int b = 0; b < page->Count(); ++b) {
      const TkrBand *band = page->GetBand(b);
      // The kind is given at creation because it decides which keys SetProperty accepts for the
      // rows below. The bands arrive already sorted, and InsertByKind puts equal kinds behind each
      // other, so their order is kept.
      TkrBand *nb = p->AddBand(band->Kind(), band->Height(), band->Name());
      TkrPropertyList rows;
      band->GetProperties(rows);
      // Name and kind were settled by AddBand, and read-only rows such as the object count have
      // nothing to write back.
      for (const TkrProperty &row : rows)
        if (row.Kind != TkrPropertyKind::pkReadOnly && row.Kind != TkrPropertyKind::pkName &&
            row.Key != QLatin1String("kind"))
          nb->SetProperty(row.Key, row.Value, TkrValueOrigin::voModelCopy);
      for (int o = 0; o < band->Count(); ++o) {
        const TkrObject *obj = band->GetObject(o);
        // Keeps the original name. Names are unique in the source report and the copy started
        // empty, so they do not collide.
        TkrObject *no = nb->AddObject(KrObjectClassOf(obj), obj->Name());
        no->AssignProperties(obj, TkrValueOrigin::voModelCopy);
      }
    }
  }
  copy->ResetUpdateCount();
  return copy;
}

} // namespace kivReport
