/*
 * Data passes through these types in one direction. A host fills an in-memory source or loads CSV,
 * or a connection's OpenQuery delivers a source; TkrDataTable reads it through the cursor and
 * keeps the rows. Values are addressed by field position throughout, so the field list and the
 * rows must agree in length and order.
 */
#pragma once
// Data for reports: the cursor interface IkrDataSource, the in-memory and CSV sources, the
// random-access TkrDataTable the render engine reads each source into once, the SQL
// connection interface a host may register, and the ":name" parameters of an SQL text.
#include "report/model/kivReport.Core.Expressions.h"

#include "platform/rtl/Exception.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <vector>

namespace kivReport {

// Raised for bad data: wrong value counts, unusable arguments, unreadable CSV. An index out of
// range raises EArgumentOutOfRangeException instead.
KIV_DECLARE_EXCEPTION(EkrDataError, Exception)

enum class TkrFieldType { kftText, kftInteger, kftDecimal, kftFloat, kftBoolean, kftDate };
QString KrFieldTypeCaption(TkrFieldType AType);

struct TkrField {
  QString Name;
  TkrFieldType FieldType = TkrFieldType::kftText;
};

// Read as First, then GetValue for the current row and Next until Eof is true. There is one
// position per source, so two readers using the same source at once would move each other's row.
class IkrDataSource {
public:
  virtual ~IkrDataSource() = default;
  virtual QString GetName() const = 0;
  virtual int FieldCount() const = 0;
  virtual TkrField GetField(int AIndex) const = 0;
  virtual void First() = 0;
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  virtual TkrValue GetValue(int AFieldIndex) const = 0;
};
using IkrDataSourcePtr = std::shared_ptr<IkrDataSource>;

// One loosely typed argument of TkrMemoryDataSource::AddRow.
class TkrRowArg {
public:
  // Pointer and Unsupported carry no value; they let AddRow refuse the argument with a message at
  // run time.
  enum class TKind { Value, Null, Pointer, Unsupported };
  TkrRowArg(int AValue) : FValue(TkrValue::FromInt(AValue)) {}
  TkrRowArg(long AValue) : FValue(TkrValue::FromInt(AValue)) {}
  TkrRowArg(long long AValue) : FValue(TkrValue::FromInt(AValue)) {}
  TkrRowArg(bool AValue) : FValue(TkrValue::FromBool(AValue)) {}
  TkrRowArg(QChar AValue) : FValue(TkrValue::FromString(QString(AValue))) {}
  TkrRowArg(const QString &AValue) : FValue(TkrValue::FromString(AValue)) {}
  // Without this overload a string literal would convert to const void * and be refused as a
  // pointer.
  TkrRowArg(const char *AValue) : FValue(TkrValue::FromString(QString::fromUtf8(AValue))) {}
  TkrRowArg(double AValue) : FValue(TkrValue::FromFloat(AValue)) {}
  TkrRowArg(TCurrency AValue) : FValue(TkrValue::FromDecimal(AValue)) {}
  // An overload of its own because a plain nullptr would otherwise fit several pointer
  // constructors equally well.
  TkrRowArg(std::nullptr_t) : FKind(TKind::Null) {}
  // Pointers to QObject classes choose this over const void *, and are refused even when null.
  TkrRowArg(const QObject *) : FKind(TKind::Unsupported) {}
  // A null pointer counts as a null value, while a pointer to something is refused.
  TkrRowArg(const void *AValue) : FKind(AValue ? TKind::Pointer : TKind::Null) {}
  TKind Kind() const { return FKind; }
  const TkrValue &Value() const { return FValue; }

private:
  TKind FKind = TKind::Value;
  TkrValue FValue;
};

// Add the fields, then the rows, then read. The cursor starts on the first row, and rows added
// later are reached as well, because Eof compares with the current row count.
class TkrMemoryDataSource : public IkrDataSource {
public:
  explicit TkrMemoryDataSource(const QString &AName) : FName(AName) {}
  TkrMemoryDataSource &AddField(const QString &AName, TkrFieldType AType);
  void AddRow(std::initializer_list<TkrRowArg> AValues);
  void AddValues(const std::vector<TkrValue> &AValues);
  int RowCount() const { return int(FRows.size()); }

  QString GetName() const override { return FName; }
  int FieldCount() const override { return int(FFields.size()); }
  TkrField GetField(int AIndex) const override;
  void First() override { FIndex = 0; }
  bool Eof() const override { return FIndex >= int(FRows.size()); }
  // Moves on without a limit; Eof therefore tests for "at or past the end".
  void Next() override { ++FIndex; }
  TkrValue GetValue(int AFieldIndex) const override;

protected:
  void CheckCount(int ACount) const;
  QString FName;
  std::vector<TkrField> FFields;
  // Outer index is the row, inner index the position in FFields.
  std::vector<std::vector<TkrValue>> FRows;
  int FIndex = 0;
};

class TkrCsvDataSource : public TkrMemoryDataSource {
public:
  explicit TkrCsvDataSource(const QString &AName) : TkrMemoryDataSource(AName) {}
  // Raises EkrDataError "CSV-Datei nicht gefunden: %s" for a missing file.
  static std::shared_ptr<TkrCsvDataSource> CreateFromFile(const QString &AName, const QString &AFileName);
  static std::shared_ptr<TkrCsvDataSource> FromText(const QString &AName, const QString &AText);
  void LoadText(const QString &AText);
  const QString &FileName() const { return FFileName; }

private:
  // Stays empty for a source made from text.
  QString FFileName;
};

// Offers no way to change rows after construction, which is what lets views share them with the
// table they came from.
class TkrDataTable {
public:
  explicit TkrDataTable(IkrDataSource &ASource);
  // A view of ASource's rows at the given indices (which the caller keeps in range).
  TkrDataTable(const TkrDataTable &ASource, const std::vector<int> &ARows);

  const QString &Name() const { return FName; }
  const std::vector<TkrField> &Fields() const { return FFields; }
  int FieldIndex(const QString &AName) const;
  int RowCount() const { return int(FRows.size()); }
  // Does not check its indices; FieldIndex may return -1, so test that result before passing it
  // on.
  TkrValue Value(int ARow, int AField) const { return (*FRows[ARow])[AField]; }

private:
  using TRow = std::shared_ptr<const std::vector<TkrValue>>;
  QString FName;
  std::vector<TkrField> FFields;
  // Shared, constant rows: a filtered or sorted view costs one pointer per row.
  std::vector<TRow> FRows;
};

struct TkrSqlParam {
  QString Name;
  TkrValue Value;
};

struct TkrSqlSource {
  QString Name, Connection, Sql;
};

// A query's result comes back as an IkrDataSource, so it can be read into a TkrDataTable like the
// in-memory and CSV sources.
class IkrSqlConnection {
public:
  virtual ~IkrSqlConnection() = default;
  virtual QString GetName() const = 0;
  virtual QStringList TableNames() = 0;
  virtual std::vector<TkrField> TableFields(const QString &ATable) = 0;
  virtual IkrDataSourcePtr OpenQuery(const QString &AName, const QString &ASql,
                                     const std::vector<TkrSqlParam> &AParams) = 0;
};
using IkrSqlConnectionPtr = std::shared_ptr<IkrSqlConnection>;

QStringList KrSqlParamNames(const QString &ASql);

} // namespace kivReport
