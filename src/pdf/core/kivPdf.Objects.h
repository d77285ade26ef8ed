#pragma once
// The in-memory form of PDF objects, how each is written back as PDF syntax, the text-string
// encodings and the library's base exception. Nothing here resolves indirect references:
// a TpdfRef is a value like any other, resolution is the document's job.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class QIODevice;

namespace kivPdf {

KIV_DECLARE_EXCEPTION(EpdfError, Exception)

enum class TpdfObjectKind { okNull = 0, okBool, okNumber, okString, okName, okArray, okDict, okStream, okRef };

class TpdfOutput;

class TpdfObject {
public:
  virtual ~TpdfObject() = default;
  virtual TpdfObjectKind Kind() const = 0;
  // A new, independent deep copy; a clone of a reference refers to the same object number.
  virtual std::unique_ptr<TpdfObject> Clone() const = 0;
  virtual void WriteTo(TpdfOutput &AOut) const = 0;

  bool IsNull() const { return Kind() == TpdfObjectKind::okNull; }
  // The serialized form, one character per byte.
  QString ToPdfString() const;
  // The same serialized form as bytes.
  QByteArray ToPdfBytes() const;

protected:
  TpdfObject() = default;
  TpdfObject(const TpdfObject &) = default;
  TpdfObject &operator=(const TpdfObject &) = default;
};

using TpdfObjectPtr = std::unique_ptr<TpdfObject>;

class TpdfNull final : public TpdfObject {
public:
  TpdfObjectKind Kind() const override { return TpdfObjectKind::okNull; }
  TpdfObjectPtr Clone() const override;
  void WriteTo(TpdfOutput &AOut) const override;
};

class TpdfBool final : public TpdfObject {
public:
  explicit TpdfBool(bool AValue) : FValue(AValue) {}
  TpdfObjectKind Kind() const override { return TpdfObjectKind::okBool; }
  TpdfObjectPtr Clone() const override;
  void WriteTo(TpdfOutput &AOut) const override;
  bool Value() const { return FValue; }
  void SetValue(bool AValue) { FValue = AValue; }

private:
  bool FValue;
};

class TpdfNumber final : public TpdfObject {
public:
  static std::unique_ptr<TpdfNumber> CreateInt(int64_t AValue);
  static std::unique_ptr<TpdfNumber> CreateReal(double AValue);
  TpdfObjectKind Kind() const override { return TpdfObjectKind::okNumber; }
  TpdfObjectPtr Clone() const override;
  void WriteTo(TpdfOutput &AOut) const override;
  bool IsInt() const { return FIsInt; }
  int64_t IntValue() const { return FInt; }
  double Value() const { return FIsInt ? static_cast<double>(FInt) : FReal; }

private:
  TpdfNumber() = default;
  bool FIsInt = true;
  int64_t FInt = 0;
  double FReal = 0;
};

class TpdfString final : public TpdfObject {
public:
  // AHex true asks for the hexadecimal form; false leaves the form to the automatic rule.
  explicit TpdfString(const QByteArray &ABytes, bool AHex = false) : FBytes(ABytes), FHex(AHex) {}
  static std::unique_ptr<TpdfString> CreateText(const QString &AText);
  static std::unique_ptr<TpdfString> FromAscii(const QString &AText);
  TpdfObjectKind Kind() const override { return TpdfObjectKind::okString; }
  TpdfObjectPtr Clone() const override;
  void WriteTo(TpdfOutput &AOut) const override;
  const QByteArray &Bytes() const { return FBytes; }
  void SetBytes(const QByteArray &AValue) { FBytes = AValue; }
  bool Hex() const { return FHex; }
  void SetHex(bool AValue) { FHex = AValue; }
  // The bytes decoded as a PDF text string (UTF-16 BE/LE or UTF-8 by BOM, else PDFDocEncoding).
  QString AsText() const;

private:
  QByteArray FBytes;
  bool FHex;
};

class TpdfName final : public TpdfObject {
public:
  explicit TpdfName(const QString &AValue) : FValue(AValue) {}
  TpdfObjectKind Kind() const override { return TpdfObjectKind::okName; }
  TpdfObjectPtr Clone() const override;
  void WriteTo(TpdfOutput &AOut) const override;
  const QString &Value() const { return FValue; }
  void SetValue(const QString &AValue) { FValue = AValue; }

private:
  QString FValue;
};

class TpdfRef final : public TpdfObject {
public:
  TpdfRef(int32_t ANum, int32_t AGen) : FNum(ANum), FGen(AGen) {}
  TpdfObjectKind Kind() const override { return TpdfObjectKind::okRef; }
  TpdfObjectPtr Clone() const override;
  void WriteTo(TpdfOutput &AOut) const override;
  int32_t Num() const { return FNum; }
  int32_t Gen() const { return FGen; }

private:
  int32_t FNum;
  int32_t FGen;
};

class TpdfArray final : public TpdfObject {
public:
  TpdfArray() = default;
  // One number per value: whole values below 1e15 in magnitude become integers, the rest reals.
  static std::unique_ptr<TpdfArray> FromNumbers(std::initializer_list<double> AValues);
  static std::unique_ptr<TpdfArray> FromNumbers(std::span<const double> AValues);

  TpdfObjectKind Kind() const override { return TpdfObjectKind::okArray; }
  TpdfObjectPtr Clone() const override;
  void WriteTo(TpdfOutput &AOut) const override;

  int Count() const { return static_cast<int>(FItems.size()); }
  // The item as stored, possibly a TpdfRef.
  TpdfObject *GetItem(int AIndex) const;
  TpdfObject *operator[](int AIndex) const { return GetItem(AIndex); }
  TpdfObject *Items(int AIndex) const { return GetItem(AIndex); }

  // Takes ownership; returns the object added.
  template <class T> T *Add(std::unique_ptr<T> AObject) {
    T *p = AObject.get();
    AddOwned(std::move(AObject));
    return p;
  }
  template <class T> T *Insert(int AIndex, std::unique_ptr<T> AObject) {
    T *p = AObject.get();
    InsertOwned(AIndex, std::move(AObject));
    return p;
  }
  template <class T> T *Put(int AIndex, std::unique_ptr<T> AObject) {
    T *p = AObject.get();
    PutOwned(AIndex, std::move(AObject));
    return p;
  }
  void Delete(int AIndex);
  TpdfObjectPtr Extract(int AIndex);
  void Clear();
  TpdfArray *AddInt(int64_t AValue);
  TpdfArray *AddReal(double AValue);
  TpdfArray *AddName(const QString &AValue);
  // Position of that very object (identity), -1 when absent.
  int IndexOf(const TpdfObject *AObject) const;
  // The number's value when the item is a direct TpdfNumber, else ADefault.
  double NumberAt(int AIndex, double ADefault) const;

private:
  void AddOwned(TpdfObjectPtr AObject);
  void InsertOwned(int AIndex, TpdfObjectPtr AObject);
  void PutOwned(int AIndex, TpdfObjectPtr AObject);
  void CheckIndex(int AIndex) const;
  std::vector<TpdfObjectPtr> FItems;
};

struct TpdfDictEntry {
  QString Key;
  TpdfObjectPtr Value;
};

class TpdfDict final : public TpdfObject {
public:
  TpdfDict() = default;
  TpdfObjectKind Kind() const override { return TpdfObjectKind::okDict; }
  TpdfObjectPtr Clone() const override;
  std::unique_ptr<TpdfDict> CloneDict() const;
  void WriteTo(TpdfOutput &AOut) const override;

  int Count() const { return static_cast<int>(FEntries.size()); }
  const QString &GetKey(int AIndex) const;
  TpdfObject *GetValueAt(int AIndex) const;
  const QString &Keys(int AIndex) const { return GetKey(AIndex); }
  TpdfObject *Values(int AIndex) const { return GetValueAt(AIndex); }

  // Linear scan in insertion order, case-sensitive.
  int IndexOf(const QString &AKey) const;
  bool Has(const QString &AKey) const { return IndexOf(AKey) >= 0; }
  // The stored value or nullptr; never resolved.
  TpdfObject *Get(const QString &AKey) const;

  // Appends when absent; replaces in place (keeping the position) when present.
  template <class T> T *Put(const QString &AKey, std::unique_ptr<T> AValue) {
    T *p = AValue.get();
    PutOwned(AKey, std::move(AValue));
    return p;
  }
  void Remove(const QString &AKey);
  TpdfObjectPtr Extract(const QString &AKey);
  void Clear();
  void PutInt(const QString &AKey, int64_t AValue);
  void PutReal(const QString &AKey, double AValue);
  void PutName(const QString &AKey, const QString &AValue);
  void PutBool(const QString &AKey, bool AValue);
  void PutText(const QString &AKey, const QString &AValue);
  void PutRef(const QString &AKey, int32_t ANum, int32_t AGen);

  // Typed readers: they look only at the direct value (a TpdfRef counts as another type).
  QString NameValue(const QString &AKey, const QString &ADefault = QString()) const;
  int64_t IntValue(const QString &AKey, int64_t ADefault) const;
  double NumberValue(const QString &AKey, double ADefault) const;
  bool BoolValue(const QString &AKey, bool ADefault) const;
  QString TextValue(const QString &AKey, const QString &ADefault = QString()) const;
  bool IsType(const QString &AType) const;

private:
  void PutOwned(const QString &AKey, TpdfObjectPtr AValue);
  void CheckIndex(int AIndex) const;
  std::vector<TpdfDictEntry> FEntries;
};

class TpdfStream final : public TpdfObject {
public:
  // Takes ownership of ADict (a missing one becomes an empty dictionary); AData is kept as given.
  explicit TpdfStream(std::unique_ptr<TpdfDict> ADict = nullptr, const QByteArray &AData = QByteArray());
  TpdfObjectKind Kind() const override { return TpdfObjectKind::okStream; }
  TpdfObjectPtr Clone() const override;
  // Sets the dictionary's Length to the written byte count (this changes the stored dictionary).
  void WriteTo(TpdfOutput &AOut) const override;
  TpdfDict *Dict() const { return FDict.get(); }
  const QByteArray &Data() const { return FData; }
  void SetData(const QByteArray &AValue) { FData = AValue; }

private:
  std::unique_ptr<TpdfDict> FDict;
  QByteArray FData;
};

// Encrypts the bytes of one string or stream; installed by the saving code.
using TpdfStringEncryptor = std::function<QByteArray(const QByteArray &ABytes)>;
// May replace the object number and generation of a written reference.
using TpdfMapRef = std::function<void(int32_t &ANum, int32_t &AGen)>;

class TpdfOutput {
public:
  explicit TpdfOutput(QIODevice *AStream);

  QIODevice *Stream() const { return FStream; }
  const TpdfStringEncryptor &EncryptString() const { return FEncryptString; }
  void SetEncryptString(TpdfStringEncryptor AValue) { FEncryptString = std::move(AValue); }
  const TpdfStringEncryptor &EncryptStream() const { return FEncryptStream; }
  void SetEncryptStream(TpdfStringEncryptor AValue) { FEncryptStream = std::move(AValue); }
  const TpdfMapRef &MapRef() const { return FMapRef; }
  void SetMapRef(TpdfMapRef AValue) { FMapRef = std::move(AValue); }

  void WriteBytes(const QByteArray &ABytes);
  void WriteBytes(const QByteArray &ABytes, int64_t AStart, int64_t ACount);
  // One byte per character (the low 8 bits of each UTF-16 code unit).
  void WriteRaw(const QString &AText);
  // Plain ASCII syntax tokens without the detour through QString.
  void WriteRaw(const char *AText);
  void WriteRaw(const char *AData, int64_t ACount);
  void WriteByte(char AByte) { WriteRaw(&AByte, 1); }
  int64_t Position() const;

private:
  QIODevice *FStream;
  TpdfStringEncryptor FEncryptString;
  TpdfStringEncryptor FEncryptStream;
  TpdfMapRef FMapRef;
};

// Free routines
QByteArray PdfAsciiBytes(const QString &AText);
QString PdfBytesToString(const QByteArray &ABytes);
QString PdfBytesToStringAt(const QByteArray &ABytes, int64_t AStart, int64_t ACount);
bool PdfBytesEqual(const QByteArray &A, const QByteArray &B);
QString PdfFormatReal(double AValue);
QString PdfEscapeName(const QString &AName);
QByteArray PdfEncodeText(const QString &AText);
QString PdfDocDecode(const QByteArray &ABytes);
bool PdfDocEncodeChar(QChar AChar, uint8_t &AByte);

// Convenience casts used throughout the library: nullptr when the object is missing or of another kind.
template <class T> inline T *PdfAs(TpdfObject *AObject) { return dynamic_cast<T *>(AObject); }
template <class T> inline const T *PdfAs(const TpdfObject *AObject) { return dynamic_cast<const T *>(AObject); }

} // namespace kivPdf
