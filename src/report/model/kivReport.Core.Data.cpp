/*
 * Holds report data in memory and brings outside data into that form. CSV text is split into lines
 * and fields, a type is chosen for each column from its cells, and the rows land in the same
 * storage that AddRow and AddValues fill. TkrDataTable then runs once through a source's cursor
 * and keeps the rows for access by index. Rows and fields are matched by position, so the fields
 * must be complete before the first row is added. A separate scanner picks the parameter names out
 * of an SQL text.
 */
#include "report/model/kivReport.Core.Data.h"

#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace kivReport {

// The switch has no default, so a compiler can warn when a new field type lacks a caption; a value
// outside the enum gives an empty string.
QString KrFieldTypeCaption(TkrFieldType AType)
{
  switch (AType) {
  case TkrFieldType::kftText: return QStringLiteral("Text");
  case TkrFieldType::kftInteger: return QStringLiteral("Ganzzahl");
  case TkrFieldType::kftDecimal: return QStringLiteral("Dezimal");
  case TkrFieldType::kftFloat: return QStringLiteral("Zahl");
  case TkrFieldType::kftBoolean: return QStringLiteral("Ja/Nein");
  case TkrFieldType::kftDate: return QStringLiteral("Datum");
  }
  return {};
}

namespace {
[[noreturn]] void RaiseData(const QString &AMessage) { throw EkrDataError(AMessage); }
[[noreturn]] void RaiseIndex() { throw EArgumentOutOfRangeException(QStringLiteral("List index out of bounds")); }

// Fits an AddRow argument to its column. Text, integer, float and boolean columns convert whatever
// comes; decimal and date columns convert the kinds listed and keep other values as they are, so
// an integer given for a date column stays an integer.
TkrValue ConvertToField(const TkrValue &AValue, TkrFieldType AType)
{
  switch (AType) {
  case TkrFieldType::kftText:
    return AValue.Kind == TkrValueKind::vkString ? AValue : TkrValue::FromString(AValue.AsText());
  case TkrFieldType::kftInteger:
    return AValue.Kind == TkrValueKind::vkInt ? AValue : TkrValue::FromInt(AValue.AsInt());
  case TkrFieldType::kftDecimal:
    if (AValue.Kind == TkrValueKind::vkInt || AValue.Kind == TkrValueKind::vkFloat ||
        AValue.Kind == TkrValueKind::vkString)
      return TkrValue::FromDecimal(AValue.AsDecimal());
    return AValue;
  case TkrFieldType::kftFloat:
    return AValue.Kind == TkrValueKind::vkFloat ? AValue : TkrValue::FromFloat(AValue.AsFloat());
  case TkrFieldType::kftBoolean:
    return AValue.Kind == TkrValueKind::vkBool ? AValue : TkrValue::FromBool(AValue.AsBool());
  case TkrFieldType::kftDate:
    // The float is taken as the date number itself, without parsing.
    if (AValue.Kind == TkrValueKind::vkFloat)
      return TkrValue::FromDate(AValue.F);
    if (AValue.Kind == TkrValueKind::vkString)
      return TkrValue::FromDate(AValue.AsDate());
    return AValue;
  }
  return AValue;
}
} // namespace

// Add the fields before the first row: GetValue checks its index against FFields, not against the
// length of the stored row. Returns the source so that calls can be chained.
TkrMemoryDataSource &TkrMemoryDataSource::AddField(const QString &AName, TkrFieldType AType)
{
  FFields.push_back({AName, AType});
  return *this;
}

void TkrMemoryDataSource::CheckCount(int ACount) const
{
  // The texts go into one arg call, which fills the places in a single pass, so a source name
  // containing "%2" is not itself expanded.
  if (ACount != int(FFields.size()))
    RaiseData(QStringLiteral("%1: %2 Werte für %3 Felder.")
                  .arg(FName, QString::number(ACount), QString::number(FFields.size())));
}

// The row is built aside and appended at the end, so an argument that raises leaves FRows
// unchanged.
void TkrMemoryDataSource::AddRow(std::initializer_list<TkrRowArg> AValues)
{
  CheckCount(int(AValues.size()));
  std::vector<TkrValue> row;
  row.reserve(AValues.size());
  int i = 0;
  for (const TkrRowArg &arg : AValues) {
    switch (arg.Kind()) {
    case TkrRowArg::TKind::Null: row.push_back(TkrValue::Null()); break;
    // RaiseData does not return, so this case and the next do not fall through.
    case TkrRowArg::TKind::Pointer: RaiseData(QStringLiteral("Zeiger als Wert nicht möglich."));
    case TkrRowArg::TKind::Unsupported: RaiseData(QStringLiteral("Nicht unterstützter Werttyp."));
    case TkrRowArg::TKind::Value: row.push_back(ConvertToField(arg.Value(), FFields[i].FieldType)); break;
    }
    ++i;
  }
  FRows.push_back(std::move(row));
}

// Stores the values as given; unlike AddRow it checks their number but does not convert them to
// the field types.
void TkrMemoryDataSource::AddValues(const std::vector<TkrValue> &AValues)
{
  CheckCount(int(AValues.size()));
  FRows.push_back(AValues);
}

TkrField TkrMemoryDataSource::GetField(int AIndex) const
{
  if (AIndex < 0 || AIndex >= int(FFields.size()))
    RaiseIndex();
  return FFields[AIndex];
}

// Reads the row under the cursor. A position past the last row raises, so callers test Eof first.
TkrValue TkrMemoryDataSource::GetValue(int AFieldIndex) const
{
  if (FIndex < 0 || FIndex >= int(FRows.size()) || AFieldIndex < 0 || AFieldIndex >= int(FFields.size()))
    RaiseIndex();
  return FRows[FIndex][AFieldIndex];
}

// ---------------------------------------------------------------------------------------
// CSV

namespace {

// Accepts CR LF, a lone LF and a lone CR. "a\r\nb\n" gives "a", "b" and an empty last line, which
// LoadText strips. Quotes play no part here, so a field's text stays within one line.
QStringList SplitLines(const QString &AText)
{
  QStringList lines;
  QString cur;
  const int n = int(AText.size());
  for (int i = 0; i < n; ++i) {
    const QChar c = AText.at(i);
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      lines << cur;
      cur.clear();
      // Skips the LF of a CR LF pair, which would otherwise count as a further, empty line.
      if (c == QLatin1Char('\r') && i + 1 < n && AText.at(i + 1) == QLatin1Char('\n'))
        ++i;
    } else {
      cur += c;
    }
  }
  lines << cur;
  return lines;
}

// Separators inside quotes belong to the field and a doubled quote stands for one: "a;b";"c""d"
// with a semicolon gives a;b and c"d. The last field is added after the loop, so a line has at
// least one field, and a trailing separator gives an empty one.
QStringList SplitFields(const QString &ALine, QChar ASep)
{
  QStringList fields;
  QString cur;
  bool quoted = false;
  const int n = int(ALine.size());
  for (int i = 0; i < n; ++i) {
    const QChar c = ALine.at(i);
    if (quoted) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < n && ALine.at(i + 1) == QLatin1Char('"')) {
          cur += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cur += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == ASep) {
      fields << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  fields << cur;
  return fields;
}

// Takes an optional sign and the digits 0 to 9, nothing else. A lone sign fails, and so does a
// number beyond 64 bits: 9223372036854775807 passes, 9223372036854775808 does not. AValue is
// meaningful when the result is true.
bool IsWholeNumber(const QString &AText, int64_t &AValue)
{
  int i = 0;
  if (!AText.isEmpty() && (AText[0] == QLatin1Char('+') || AText[0] == QLatin1Char('-')))
    i = 1;
  if (i >= AText.size())
    return false;
  for (int k = i; k < AText.size(); ++k)
    if (AText[k].unicode() < '0' || AText[k].unicode() > '9')
      return false;
  bool ok = false;
  AValue = AText.toLongLong(&ok);
  return ok;
}

// The program's own date format is tried before ISO 8601, so it wins where a text fits both.
bool CsvDate(const QString &AText, TDateTime &AValue)
{
  if (TryStrToDate(AText, AValue, KrDefaultFormatSettings()))
    return true;
  return TryISO8601ToDate(AText, AValue, true);
}

// Drops the dots as thousands separators and turns the first comma into the decimal point:
// "1.234,56" becomes "1234.56". A text such as "12.50" would come out as 1250, which is why
// LoadText asks for a comma before using this for a value.
bool GermanDecimal(const QString &AText, TCurrency &AValue)
{
  QString t = AText;
  t.remove(QLatin1Char('.'));
  const int comma = t.indexOf(QLatin1Char(','));
  if (comma >= 0)
    t[comma] = QLatin1Char('.');
  return TryStrToCurr(t, AValue, InvariantFormatSettings());
}

bool PlainDecimal(const QString &AText, TCurrency &AValue)
{
  return TryStrToCurr(AText, AValue, InvariantFormatSettings());
}

} // namespace

// Call it once, on an empty source, since fields and rows are appended. The work goes in passes:
// split, find types, add fields, convert cells. Lines with a wrong number of values raise in the
// first pass, before the source is changed.
void TkrCsvDataSource::LoadText(const QString &AText)
{
  QStringList lines = SplitLines(AText);
  while (!lines.isEmpty() && Trim(lines.last()).isEmpty())
    lines.removeLast();
  if (lines.isEmpty())
    RaiseData(QStringLiteral("CSV ohne Kopfzeile."));
  const QString &header = lines.first();
  // Semicolon goes before tab and tab before comma, so the header "Name;Preis, netto" has two
  // columns and keeps its comma.
  const QChar sep = header.contains(QLatin1Char(';'))    ? QLatin1Char(';')
                    : header.contains(QLatin1Char('\t')) ? QLatin1Char('\t')
                                                         : QLatin1Char(',');
  const QStringList names = SplitFields(header, sep);
  const int cols = int(names.size());
  std::vector<QStringList> rows;
  rows.reserve(lines.size());
  for (int i = 1; i < lines.size(); ++i) {
    QStringList fields = SplitFields(lines[i], sep);
    if (fields.size() != cols)
      RaiseData(QStringLiteral("CSV Zeile %1: %2 Werte, erwartet %3.")
                    .arg(QString::number(i + 1), QString::number(fields.size()), QString::number(cols)));
    rows.push_back(std::move(fields));
  }
  std::vector<TkrFieldType> types(cols, TkrFieldType::kftText);
  for (int c = 0; c < cols; ++c) {
    // A type stays possible until a cell contradicts it. Blank cells have no say, and a column
    // without content becomes text.
    bool any = false, allInt = true, allDate = true, allDec = true;
    for (const QStringList &row : rows) {
      const QString v = Trim(row[c]);
      if (v.isEmpty())
        continue;
      any = true;
      int64_t iv;
      if (allInt && !IsWholeNumber(v, iv))
        allInt = false;
      TDateTime dv;
      // At least 8 characters are required, so "01.05.24" can be a date while a short number such
      // as "1.25" cannot.
      if (allDate && !(v.size() >= 8 && CsvDate(v, dv)))
        allDate = false;
      TCurrency cv;
      if (allDec && !(GermanDecimal(v, cv) || PlainDecimal(v, cv)))
        allDec = false;
      if (!allInt && !allDate && !allDec)
        break;
    }
    // The order matters because the tests overlap. Whole numbers also pass as decimals, and
    // "01.05.2024" passes GermanDecimal once its dots are gone, so decimal comes last. "5" and
    // "2,5" in one column give decimal.
    if (!any)
      types[c] = TkrFieldType::kftText;
    else if (allInt)
      types[c] = TkrFieldType::kftInteger;
    else if (allDate)
      types[c] = TkrFieldType::kftDate;
    else if (allDec)
      types[c] = TkrFieldType::kftDecimal;
  }
  for (int c = 0; c < cols; ++c) {
    QString name = Trim(names[c]);
    // A blank heading is named by position, counted from 1: the third column becomes "Feld3".
    if (name.isEmpty())
      name = QStringLiteral("Feld%1").arg(c + 1);
    AddField(name, types[c]);
  }
  for (const QStringList &row : rows) {
    std::vector<TkrValue> values;
    values.reserve(cols);
    for (int c = 0; c < cols; ++c) {
      const QString &cell = row[c];
      const QString v = Trim(cell);
      // Blank cells become null in text columns too, not an empty string.
      if (v.isEmpty()) {
        values.push_back(TkrValue::Null());
        continue;
      }
      switch (types[c]) {
      case TkrFieldType::kftInteger: {
        int64_t iv = 0;
        values.push_back(IsWholeNumber(v, iv) ? TkrValue::FromInt(iv) : TkrValue::FromString(cell));
        break;
      }
      case TkrFieldType::kftDecimal: {
        TCurrency cv;
        // The comma picks the reading: "1.234,56" is read the German way as 1234.56, "12.50" the
        // plain way as 12.5. A cell that neither reading accepts keeps its text.
        if ((v.contains(QLatin1Char(',')) && GermanDecimal(v, cv)) || PlainDecimal(v, cv))
          values.push_back(TkrValue::FromDecimal(cv));
        else
          values.push_back(TkrValue::FromString(cell));
        break;
      }
      case TkrFieldType::kftDate: {
        TDateTime dv = 0;
        values.push_back(CsvDate(v, dv) ? TkrValue::FromDate(dv) : TkrValue::FromString(cell));
        break;
      }
      // Text keeps the cell as split, with its outer blanks; trimming was for the tests alone.
      default: values.push_back(TkrValue::FromString(cell)); break;
      }
    }
    FRows.push_back(std::move(values));
  }
}

std::shared_ptr<TkrCsvDataSource> TkrCsvDataSource::FromText(const QString &AName, const QString &AText)
{
  auto source = std::make_shared<TkrCsvDataSource>(AName);
  source->LoadText(AText);
  return source;
}

// A missing file, a folder and a file that cannot be opened raise the same message.
std::shared_ptr<TkrCsvDataSource> TkrCsvDataSource::CreateFromFile(const QString &AName, const QString &AFileName)
{
  QFile file(AFileName);
  if (!QFileInfo(AFileName).isFile() || !file.open(QIODevice::ReadOnly))
    RaiseData(QStringLiteral("CSV-Datei nicht gefunden: %1").arg(AFileName));
  const QByteArray bytes = file.readAll();
  QStringConverter::Encoding enc = QStringConverter::Utf8;
  // A byte order mark decides the encoding; without one the text is read as UTF-8. The decoder
  // drops the mark, so it does not end up in the first column name.
  if (auto bom = QStringConverter::encodingForData(bytes))
    enc = *bom;
  QStringDecoder decoder(enc, QStringConverter::Flag::Default);
  const QString text = decoder(bytes);
  auto source = std::make_shared<TkrCsvDataSource>(AName);
  source->FFileName = AFileName;
  source->LoadText(text);
  return source;
}

// ---------------------------------------------------------------------------------------
// Tables

TkrDataTable::TkrDataTable(IkrDataSource &ASource)
{
  FName = ASource.GetName();
  const int n = ASource.FieldCount();
  for (int i = 0; i < n; ++i)
    FFields.push_back(ASource.GetField(i));
  // The cursor is rewound first, so rows are complete even if someone read from the source before.
  // Afterwards the source stands at its end.
  ASource.First();
  while (!ASource.Eof()) {
    auto row = std::make_shared<std::vector<TkrValue>>();
    row->reserve(n);
    for (int i = 0; i < n; ++i)
      row->push_back(ASource.GetValue(i));
    FRows.push_back(std::move(row));
    ASource.Next();
  }
}

// Copies row pointers, not values. The indices {2, 0, 2} give three rows in that order, the first
// and last sharing the same data, and the rows stay alive even if ASource is destroyed.
TkrDataTable::TkrDataTable(const TkrDataTable &ASource, const std::vector<int> &ARows)
    : FName(ASource.FName), FFields(ASource.FFields)
{
  FRows.reserve(ARows.size());
  for (int i : ARows)
    FRows.push_back(ASource.FRows.at(size_t(i)));
}

// Ignores case and returns the first match, or -1 for an unknown name.
int TkrDataTable::FieldIndex(const QString &AName) const
{
  for (int i = 0; i < int(FFields.size()); ++i)
    if (SameText(FFields[i].Name, AName))
      return i;
  return -1;
}

// Returns the names without the colon, in order of first use. "d >= :von AND t = '12:30' AND
// x::int < :bis AND e > :von" gives von and bis. Names differing in case count as different.
QStringList KrSqlParamNames(const QString &ASql)
{
  QStringList names;
  bool inQuote = false;
  const int n = int(ASql.size());
  auto isStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
  auto isPart = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
  for (int i = 0; i < n; ++i) {
    const QChar c = ASql.at(i);
    // A doubled quote inside a literal flips the flag twice and so leaves the state as it was.
    if (c == QLatin1Char('\'')) {
      inQuote = !inQuote;
      continue;
    }
    if (inQuote || c != QLatin1Char(':') || i + 1 >= n)
      continue;
    // Both neighbours are checked so that neither colon of a "::" cast starts a parameter.
    if (ASql.at(i + 1) == QLatin1Char(':') || (i > 0 && ASql.at(i - 1) == QLatin1Char(':')))
      continue;
    if (!isStart(ASql.at(i + 1)))
      continue;
    int j = i + 1;
    while (j < n && isPart(ASql.at(j)))
      ++j;
    const QString name = ASql.mid(i + 1, j - i - 1);
    if (!names.contains(name))
      names << name;
    // The loop's own increment then continues at the first character behind the name.
    i = j - 1;
  }
  return names;
}

} // namespace kivReport
