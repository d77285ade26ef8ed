#pragma once
// Dynamically typed script values, declared types, shared array/record data, the value
// routines (default, copy, coercion, ordering, equality) and the engine's exception family.
#include "platform/rtl/Exception.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QObject;

namespace kivPascalScript {

class TkpsType;
class IkpsArray;
class IkpsRecord;

enum class TkpsKind : uint8_t {
  nkNull = 0,
  nkBool = 1,
  nkInt = 2,
  nkFloat = 3,
  nkCurr = 4,
  nkString = 5,
  nkArray = 6,
  nkRecord = 7,
  nkObject = 8,
  nkRoutine = 9,
};

// Common base of everything a value can hold in `Ref` (array data, record data, and whatever
// the interpreter hangs on a routine value). Shared by reference counting.
class IkpsData {
public:
  virtual ~IkpsData() = default;
};

using IkpsDataRef = std::shared_ptr<IkpsData>;

// A plain record passed by value. Only the payload field that belongs to Kind is meaningful;
// the constructors clear the others, so no stale payload of another kind survives.
struct TkpsValue {
  TkpsKind Kind = TkpsKind::nkNull;
  int64_t I = 0;
  double F = 0.0;
  int64_t C = 0;           // currency in ten-thousandths (1.5 is 15000)
  QString S;
  IkpsDataRef Ref;         // array or record data (or routine data); shared
  QObject *Obj = nullptr;  // host object; never owned by a value

  static TkpsValue Null() { return TkpsValue(); }
  static TkpsValue FromBool(bool AValue);
  static TkpsValue FromInt(int64_t AValue);
  static TkpsValue FromFloat(double AValue);
  static TkpsValue FromCurr(int64_t AValue);  // ten-thousandths
  static TkpsValue FromString(const QString &AValue);
  static TkpsValue FromObject(QObject *AValue);
  static TkpsValue NewArray(int64_t ACount);
  // Not in the constructor list of the value model but needed by every layer that builds
  // array or record values from existing data.
  static TkpsValue FromArray(std::shared_ptr<IkpsArray> AData);
  static TkpsValue FromRecord(std::shared_ptr<IkpsRecord> AData);
  static TkpsValue FromRoutine(int64_t AIndex, IkpsDataRef AData = nullptr);

  bool IsNull() const { return Kind == TkpsKind::nkNull; }
  bool IsNumeric() const {
    return Kind == TkpsKind::nkInt || Kind == TkpsKind::nkFloat || Kind == TkpsKind::nkCurr;
  }

  bool AsBool() const;
  int64_t AsInt() const;
  double AsFloat() const;
  int64_t AsCurr() const;  // ten-thousandths
  QString AsString() const;
  QObject *AsObject() const;
  QString Describe() const;
  QString KindName() const;

  // The shared data viewed as array or record; nullptr when Kind does not match.
  IkpsArray *ArrayData() const;
  IkpsRecord *RecordData() const;
};

QString KpsKindName(TkpsKind AKind);

// Script names match ignoring ASCII case only.
QString KpsLowerAscii(const QString &AText);
bool KpsSameText(const QString &A, const QString &B);

enum class TkpsTypeKind : uint8_t {
  ntVariant = 0,
  ntBool = 1,
  ntInt = 2,
  ntFloat = 3,
  ntCurr = 4,
  ntString = 5,
  ntChar = 6,
  ntDateTime = 7,
  ntArray = 8,
  ntRecord = 9,
  ntObject = 10,
};

struct TkpsField {
  QString Name;
  TkpsType *FieldType = nullptr;
};

// A declared type. Owned by the program's type list and compared by identity.
class TkpsType {
public:
  TkpsType() = default;
  TkpsType(TkpsTypeKind AKind, const QString &AName) : Kind(AKind), Name(AName) {}
  TkpsType(const TkpsType &) = delete;
  TkpsType &operator=(const TkpsType &) = delete;

  TkpsTypeKind Kind = TkpsTypeKind::ntVariant;
  QString Name;
  TkpsType *ElemType = nullptr;
  int64_t StaticLow = 0;
  int64_t StaticHigh = 0;
  bool IsStatic = false;
  std::vector<TkpsField> Fields;
  QString ClassName;

  // Index of the field named AName ignoring ASCII case, or -1.
  int FieldIndex(const QString &AName) const;
};

class IkpsArray : public IkpsData {
public:
  virtual int64_t GetCount() const = 0;
  virtual void SetCount(int64_t AValue) = 0;
  // Stored element at a zero-based position (script index minus low bound). The address
  // stays valid while the array grows; shrinking releases the removed elements.
  virtual TkpsValue *ItemPtr(int64_t AIndex) = 0;
  virtual int64_t GetLow() const = 0;
  virtual TkpsType *GetElemType() const = 0;
};

class IkpsRecord : public IkpsData {
public:
  virtual TkpsType *RecordType() const = 0;
  // Stored field value; no bounds check, the index comes from FieldIndex.
  virtual TkpsValue *FieldPtr(int AIndex) = 0;
  virtual std::shared_ptr<IkpsRecord> Clone() const = 0;
};

class TkpsArrayData final : public IkpsArray {
public:
  TkpsArrayData(int64_t ACount, int64_t ALow, TkpsType *AElemType);
  ~TkpsArrayData() override;
  int64_t GetCount() const override { return static_cast<int64_t>(FCount); }
  void SetCount(int64_t AValue) override;
  TkpsValue *ItemPtr(int64_t AIndex) override;
  int64_t GetLow() const override { return FLow; }
  TkpsType *GetElemType() const override { return FElemType; }

private:
  // Elements live in chunks of doubling size (16, 32, 64, ...): an element's address survives
  // growth, and a long array takes few allocations. Slots past FCount hold null values.
  static constexpr size_t KFirstChunk = 16;
  TkpsValue &At(size_t AIndex) const;
  std::vector<std::unique_ptr<TkpsValue[]>> FChunks;
  size_t FCount = 0;
  int64_t FLow = 0;
  TkpsType *FElemType = nullptr;
};

class TkpsRecordData final : public IkpsRecord {
public:
  explicit TkpsRecordData(TkpsType *AType);
  ~TkpsRecordData() override;
  TkpsType *RecordType() const override { return FType; }
  TkpsValue *FieldPtr(int AIndex) override { return &FValues[static_cast<size_t>(AIndex)]; }
  std::shared_ptr<IkpsRecord> Clone() const override;

private:
  struct TNoFill {};
  TkpsRecordData(TkpsType *AType, TNoFill);
  TkpsType *FType = nullptr;
  std::vector<TkpsValue> FValues;
};

// Value routines: the one place where initial values, assignment copies, conversions to
// declared types, ordering and equality of script values are defined.
TkpsValue KpsDefaultValue(TkpsType *AType);
TkpsValue KpsCopyValue(const TkpsValue &AValue);
TkpsValue KpsCoerceValue(const TkpsValue &AValue, TkpsType *AType);
int KpsCompareValues(const TkpsValue &A, const TkpsValue &B);
bool KpsValuesEqual(const TkpsValue &A, const TkpsValue &B);

// Text forms of the conversions, also used by messages of other layers.
QString KpsIntToText(int64_t AValue);
QString KpsFloatToText(double AValue);
QString KpsCurrToText(int64_t AValue);
bool KpsTryTextToInt(const QString &AText, int64_t &AValue);
bool KpsTryTextToFloat(const QString &AText, double &AValue);
bool KpsTryTextToCurr(const QString &AText, int64_t &AValue);
// Float to currency (ten-thousandths), to nearest with ties to even; false for NaN,
// infinities and values outside the currency range.
bool KpsTryFloatToCurr(double AValue, int64_t &AResult);

// 64-bit and currency arithmetic without undefined behaviour. Integers wrap on overflow
// (two's complement); div and mod truncate toward zero, INT64_MIN div -1 wraps to INT64_MIN
// and the caller checks for a zero divisor first. Currency works in ten-thousandths; a
// result outside the 64-bit range raises EkpsRuntimeError "Currency-Überlauf.", a zero
// divisor "Division durch null.".
int64_t KpsIntAdd(int64_t A, int64_t B);
int64_t KpsIntSub(int64_t A, int64_t B);
int64_t KpsIntMul(int64_t A, int64_t B);
int64_t KpsIntNeg(int64_t A);
int64_t KpsIntDiv(int64_t A, int64_t B);
int64_t KpsIntMod(int64_t A, int64_t B);
int64_t KpsIntShl(int64_t A, int64_t ACount);  // count taken modulo 64
int64_t KpsIntShr(int64_t A, int64_t ACount);  // logical shift, count modulo 64
int64_t KpsCurrAdd(int64_t A, int64_t B);
int64_t KpsCurrSub(int64_t A, int64_t B);
int64_t KpsCurrMul(int64_t A, int64_t B);  // A * B / 10000, to nearest, ties to even
int64_t KpsCurrDiv(int64_t A, int64_t B);  // A / B * 10000, to nearest, ties to even
int64_t KpsCurrNeg(int64_t A);

// ---- exceptions ---------------------------------------------------------------------------

class EkpsError : public Exception {
public:
  // Plain form: message only, Line and Col 0, RawMessage empty.
  explicit EkpsError(const QString &AMessage) : Exception(AMessage) {}
  // Positioned form (CreatePos): "Zeile %d, Spalte %d: %s" when ALine > 0.
  EkpsError(const QString &AMessage, int ALine, int ACol);
  static EkpsError CreatePos(const QString &AMessage, int ALine, int ACol) {
    return EkpsError(AMessage, ALine, ACol);
  }
  int Line() const { return FLine; }
  int Col() const { return FCol; }
  const QString &RawMessage() const { return FRawMessage; }
  QString ClassName() const override { return QStringLiteral("EkpsError"); }

private:
  int FLine = 0;
  int FCol = 0;
  QString FRawMessage;
};

class EkpsCompileError : public EkpsError {
public:
  using EkpsError::EkpsError;
  static EkpsCompileError CreatePos(const QString &AMessage, int ALine, int ACol) {
    return EkpsCompileError(AMessage, ALine, ACol);
  }
  QString ClassName() const override { return QStringLiteral("EkpsCompileError"); }
};

class EkpsRuntimeError : public EkpsError {
public:
  using EkpsError::EkpsError;
  static EkpsRuntimeError CreatePos(const QString &AMessage, int ALine, int ACol) {
    return EkpsRuntimeError(AMessage, ALine, ACol);
  }
  const QString &CallStack() const { return FCallStack; }
  void SetCallStack(const QString &AValue) { FCallStack = AValue; }
  QString ClassName() const override { return QStringLiteral("EkpsRuntimeError"); }

private:
  QString FCallStack;
};

// The longest text a running script may build, in characters; 0 is no limit. Held per thread by
// the interpreter while it runs (its MaxStringLength): a longer text raises EkpsRuntimeError
// before it is built, so a script that keeps doubling a text cannot take the host's memory.
int64_t KpsMaxStringLength();
void KpsCheckStringLength(int64_t ALength);
class TkpsStringLimit {
public:
  explicit TkpsStringLimit(int64_t AMax);
  ~TkpsStringLimit();
  TkpsStringLimit(const TkpsStringLimit &) = delete;
  TkpsStringLimit &operator=(const TkpsStringLimit &) = delete;

private:
  int64_t FOld;
};


class EkpsScriptException : public EkpsRuntimeError {
public:
  using EkpsRuntimeError::EkpsRuntimeError;
  static EkpsScriptException CreatePos(const QString &AMessage, int ALine, int ACol) {
    return EkpsScriptException(AMessage, ALine, ACol);
  }
  QString ClassName() const override { return QStringLiteral("EkpsScriptException"); }
};

class EkpsAbort : public EkpsRuntimeError {
public:
  using EkpsRuntimeError::EkpsRuntimeError;
  static EkpsAbort CreatePos(const QString &AMessage, int ALine, int ACol) {
    return EkpsAbort(AMessage, ALine, ACol);
  }
  QString ClassName() const override { return QStringLiteral("EkpsAbort"); }
};

}  // namespace kivPascalScript
