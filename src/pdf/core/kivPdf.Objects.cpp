/*
 * Holds PDF values in memory as a tree of owned objects and writes them out in PDF syntax. Arrays,
 * dictionaries and streams own their children, clone them deeply and write themselves by calling
 * WriteTo on them in turn. The bytes go through TpdfOutput, which carries the optional string and
 * stream encryptors and the reference mapping, so these take effect during writing and leave the
 * stored strings, stream data and references as they were. The free routines at the end convert
 * text, names and real numbers to and from the bytes used in the file.
 */
#include "pdf/core/kivPdf.Objects.h"

#include <QBuffer>
#include <QIODevice>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kivPdf {

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// PDFDocEncoding: the bytes 0x80..0xA0 and 0x18..0x1F are the ones that differ from Latin-1.
const char16_t DocHigh[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
                              0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
                              0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
const char16_t DocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};

[[noreturn]] void RaiseIndex(int AIndex, int ACount)
{
  // The message shows the highest valid index, hence ACount - 1; InsertOwned passes Count() + 1
  // because inserting right after the last item is allowed.
  throw EArgumentOutOfRangeException(
      QStringLiteral("Index %1 liegt außerhalb des gültigen Bereichs (0..%2).").arg(AIndex).arg(ACount - 1));
}

// Swaps the string encryptor out for the signature's Contents and restores it, also on errors.
class TEncryptStringPause {
public:
  // The encryptor is copied into FSaved before the body clears it. The destructor puts it back, so
  // the pause lasts exactly as long as the enclosing block.
  explicit TEncryptStringPause(TpdfOutput &AOut) : FOut(AOut), FSaved(AOut.EncryptString()) { FOut.SetEncryptString({}); }
  ~TEncryptStringPause() { FOut.SetEncryptString(std::move(FSaved)); }

private:
  TpdfOutput &FOut;
  TpdfStringEncryptor FSaved;
};

void WriteInt64(TpdfOutput &AOut, int64_t AValue)
{
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(AValue));
  AOut.WriteRaw(buf, n);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TpdfObject

QString TpdfObject::ToPdfString() const { return PdfBytesToString(ToPdfBytes()); }

QByteArray TpdfObject::ToPdfBytes() const
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // This output gets no encryptor and no reference mapping here, so the result shows strings and
  // references as they are stored.
  TpdfOutput out(&buffer);
  WriteTo(out);
  buffer.close();
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Scalars

TpdfObjectPtr TpdfNull::Clone() const { return std::make_unique<TpdfNull>(); }
void TpdfNull::WriteTo(TpdfOutput &AOut) const { AOut.WriteRaw("null", 4); }

TpdfObjectPtr TpdfBool::Clone() const { return std::make_unique<TpdfBool>(FValue); }
void TpdfBool::WriteTo(TpdfOutput &AOut) const
{
  if (FValue)
    AOut.WriteRaw("true", 4);
  else
    AOut.WriteRaw("false", 5);
}

std::unique_ptr<TpdfNumber> TpdfNumber::CreateInt(int64_t AValue)
{
  std::unique_ptr<TpdfNumber> n(new TpdfNumber());
  n->FIsInt = true;
  n->FInt = AValue;
  return n;
}

std::unique_ptr<TpdfNumber> TpdfNumber::CreateReal(double AValue)
{
  std::unique_ptr<TpdfNumber> n(new TpdfNumber());
  // FIsInt decides which of FInt and FReal counts. A real with a whole value is still written
  // without a decimal point: 5.0 becomes "5".
  n->FIsInt = false;
  n->FReal = AValue;
  return n;
}

TpdfObjectPtr TpdfNumber::Clone() const
{
  std::unique_ptr<TpdfNumber> n(new TpdfNumber(*this));
  return n;
}

void TpdfNumber::WriteTo(TpdfOutput &AOut) const
{
  if (FIsInt)
    WriteInt64(AOut, FInt);
  else
    AOut.WriteRaw(PdfFormatReal(FReal));
}

TpdfObjectPtr TpdfName::Clone() const { return std::make_unique<TpdfName>(FValue); }
void TpdfName::WriteTo(TpdfOutput &AOut) const
{
  AOut.WriteByte('/');
  AOut.WriteRaw(PdfEscapeName(FValue));
}

TpdfObjectPtr TpdfRef::Clone() const { return std::make_unique<TpdfRef>(FNum, FGen); }
void TpdfRef::WriteTo(TpdfOutput &AOut) const
{
  // The mapping works on local copies, so renumbering changes only what is written and the object
  // can be written again with another mapping.
  int32_t num = FNum, gen = FGen;
  if (AOut.MapRef()) AOut.MapRef()(num, gen);
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%d %d R", num, gen);
  AOut.WriteRaw(buf, n);
}

// ---------------------------------------------------------------------------------------------
// TpdfString

std::unique_ptr<TpdfString> TpdfString::CreateText(const QString &AText)
{
  return std::make_unique<TpdfString>(PdfEncodeText(AText), false);
}

std::unique_ptr<TpdfString> TpdfString::FromAscii(const QString &AText)
{
  return std::make_unique<TpdfString>(PdfAsciiBytes(AText), false);
}

TpdfObjectPtr TpdfString::Clone() const { return std::make_unique<TpdfString>(FBytes, FHex); }

void TpdfString::WriteTo(TpdfOutput &AOut) const
{
  // Encryption comes before the choice of notation and the escaping, because both must fit the
  // bytes that really end up in the file.
  const QByteArray bytes = AOut.EncryptString() ? AOut.EncryptString()(FBytes) : FBytes;
  const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype unprintable = 0;
  for (qsizetype i = 0; i < n; ++i)
    if (p[i] < 0x20 || p[i] > 0x7E) ++unprintable;

  QByteArray out;
  // Hex costs two characters per byte, an octal escape four, so hex is taken once more than a
  // quarter of the bytes are unprintable. With 8 bytes, 2 unprintable ones give 8 < 8 and stay
  // literal, while 3 give 8 < 12 and go to hex. An empty string is written as "()" unless FHex is
  // set.
  if (FHex || n < 4 * unprintable) {
    out.resize(2 * n + 2);
    char *o = out.data();
    *o++ = '<';
    for (qsizetype i = 0; i < n; ++i) {
      *o++ = HexDigits[p[i] >> 4];
      *o++ = HexDigits[p[i] & 15];
    }
    *o++ = '>';
  } else {
    out.reserve(n + 2);
    out.append('(');
    for (qsizetype i = 0; i < n; ++i) {
      const uint8_t b = p[i];
      switch (b) {
      case 0x08: out.append("\\b", 2); break;
      case 0x09: out.append("\\t", 2); break;
      case 0x0A: out.append("\\n", 2); break;
      case 0x0C: out.append("\\f", 2); break;
      case 0x0D: out.append("\\r", 2); break;
      case '(': out.append("\\(", 2); break;
      case ')': out.append("\\)", 2); break;
      case '\\': out.append("\\\\", 2); break;
      default:
        if (b < 0x20 || b > 0x7E) {
          // Always three octal digits, so that a digit following in the text cannot be read as
          // part of the escape: byte 0x80 becomes \200.
          const char esc[4] = {'\\', char('0' + (b >> 6)), char('0' + ((b >> 3) & 7)), char('0' + (b & 7))};
          out.append(esc, 4);
        } else {
          out.append(char(b));
        }
      }
    }
    out.append(')');
  }
  AOut.WriteBytes(out);
}

QString TpdfString::AsText() const
{
  const auto *p = reinterpret_cast<const uint8_t *>(FBytes.constData());
  const qsizetype n = FBytes.size();
  if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) {
    const bool bigEndian = p[0] == 0xFE;
    // The two bytes of the byte order mark do not count, and an odd last byte is dropped: 5 bytes
    // give (5 - 2) / 2 = 1 unit.
    const qsizetype units = (n - 2) / 2;
    QString s(units, Qt::Uninitialized);
    QChar *d = s.data();
    for (qsizetype i = 0; i < units; ++i) {
      const uint8_t a = p[2 + 2 * i], b = p[3 + 2 * i];
      d[i] = QChar(bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a));
    }
    return s;
  }
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
    return QString::fromUtf8(FBytes.constData() + 3, n - 3);
  return PdfDocDecode(FBytes);
}

// ---------------------------------------------------------------------------------------------
// TpdfArray

std::unique_ptr<TpdfArray> TpdfArray::FromNumbers(std::initializer_list<double> AValues)
{
  return FromNumbers(std::span<const double>(AValues.begin(), AValues.size()));
}

std::unique_ptr<TpdfArray> TpdfArray::FromNumbers(std::span<const double> AValues)
{
  auto a = std::make_unique<TpdfArray>();
  a->FItems.reserve(AValues.size());
  for (double v : AValues) {
    // Whole values below 1e15 are stored as integers, where the conversion to Int64 is exact:
    // 612.0 becomes the integer 612, 0.5 stays real. NaN fails the first comparison and infinity
    // the second, so neither reaches the cast.
    if (std::trunc(v) == v && std::fabs(v) < 1e15)
      a->FItems.push_back(TpdfNumber::CreateInt(static_cast<int64_t>(v)));
    else
      a->FItems.push_back(TpdfNumber::CreateReal(v));
  }
  return a;
}

TpdfObjectPtr TpdfArray::Clone() const
{
  auto a = std::make_unique<TpdfArray>();
  a->FItems.reserve(FItems.size());
  // Items are cloned deeply, but a reference is cloned as its two numbers; the object it points to
  // is not copied.
  for (const auto &item : FItems) a->FItems.push_back(item->Clone());
  return a;
}

void TpdfArray::WriteTo(TpdfOutput &AOut) const
{
  AOut.WriteByte('[');
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i > 0) AOut.WriteByte(' ');
    FItems[i]->WriteTo(AOut);
  }
  AOut.WriteByte(']');
}

void TpdfArray::CheckIndex(int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count()) RaiseIndex(AIndex, Count());
}

TpdfObject *TpdfArray::GetItem(int AIndex) const
{
  CheckIndex(AIndex);
  // The array keeps ownership. The pointer stays valid when other items are added or removed, but
  // not after this item is deleted or replaced.
  return FItems[AIndex].get();
}

namespace {
// A missing object is stored as null, so a container never holds an empty slot.
TpdfObjectPtr OrNull(TpdfObjectPtr AObject) { return AObject ? std::move(AObject) : std::make_unique<TpdfNull>(); }
} // namespace

void TpdfArray::AddOwned(TpdfObjectPtr AObject) { FItems.push_back(OrNull(std::move(AObject))); }

void TpdfArray::InsertOwned(int AIndex, TpdfObjectPtr AObject)
{
  // AIndex equal to Count() is allowed and appends.
  if (AIndex < 0 || AIndex > Count()) RaiseIndex(AIndex, Count() + 1);
  FItems.insert(FItems.begin() + AIndex, OrNull(std::move(AObject)));
}

void TpdfArray::PutOwned(int AIndex, TpdfObjectPtr AObject)
{
  CheckIndex(AIndex);
  // Two owners hold the same pointer when an item is put back into its own slot. Assigning would
  // delete the object and leave the slot pointing at freed memory, so the second owner lets go
  // instead.
  if (FItems[AIndex].get() == AObject.get()) {
    (void)AObject.release(); // already held here: nothing to free
    return;
  }
  FItems[AIndex] = OrNull(std::move(AObject));
}

void TpdfArray::Delete(int AIndex)
{
  CheckIndex(AIndex);
  FItems.erase(FItems.begin() + AIndex);
}

TpdfObjectPtr TpdfArray::Extract(int AIndex)
{
  CheckIndex(AIndex);
  // The emptied slot is erased at once, because other methods dereference items without a null
  // check; later items move down by one index.
  TpdfObjectPtr p = std::move(FItems[AIndex]);
  FItems.erase(FItems.begin() + AIndex);
  return p;
}

void TpdfArray::Clear() { FItems.clear(); }

TpdfArray *TpdfArray::AddInt(int64_t AValue)
{
  FItems.push_back(TpdfNumber::CreateInt(AValue));
  return this;
}

TpdfArray *TpdfArray::AddReal(double AValue)
{
  FItems.push_back(TpdfNumber::CreateReal(AValue));
  return this;
}

TpdfArray *TpdfArray::AddName(const QString &AValue)
{
  FItems.push_back(std::make_unique<TpdfName>(AValue));
  return this;
}

int TpdfArray::IndexOf(const TpdfObject *AObject) const
{
  // Compares addresses, not contents: an equal but separate object is not found.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == AObject) return static_cast<int>(i);
  return -1;
}

double TpdfArray::NumberAt(int AIndex, double ADefault) const
{
  // Unlike GetItem, a bad index is no error here. A reference to a number also yields the default,
  // since nothing is resolved.
  if (AIndex < 0 || AIndex >= Count()) return ADefault;
  if (FItems[AIndex]->Kind() != TpdfObjectKind::okNumber) return ADefault;
  return static_cast<const TpdfNumber *>(FItems[AIndex].get())->Value();
}

// ---------------------------------------------------------------------------------------------
// TpdfDict

TpdfObjectPtr TpdfDict::Clone() const { return CloneDict(); }

// Returns the concrete type, so that TpdfStream::Clone can hand the copy straight to a constructor
// that wants a dictionary. Entry order is kept.
std::unique_ptr<TpdfDict> TpdfDict::CloneDict() const
{
  auto d = std::make_unique<TpdfDict>();
  d->FEntries.reserve(FEntries.size());
  for (const auto &e : FEntries) d->FEntries.push_back(TpdfDictEntry{e.Key, e.Value->Clone()});
  return d;
}

void TpdfDict::WriteTo(TpdfOutput &AOut) const
{
  // A dictionary with both keys is taken for a signature, whatever its Type says. The test is made
  // once, before the loop, as it searches the entries.
  const bool signature = Has(QStringLiteral("ByteRange")) && Has(QStringLiteral("Contents"));
  AOut.WriteRaw("<<", 2);
  for (const auto &e : FEntries) {
    AOut.WriteByte('/');
    AOut.WriteRaw(PdfEscapeName(e.Key));
    AOut.WriteByte(' ');
    if (signature && e.Key == QLatin1StringView("Contents")) {
      // Covers this one value only; the pause ends with the block, so the entries after Contents
      // are encrypted again.
      TEncryptStringPause pause(AOut);
      e.Value->WriteTo(AOut);
    } else {
      e.Value->WriteTo(AOut);
    }
  }
  AOut.WriteRaw(">>", 2);
}

void TpdfDict::CheckIndex(int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count()) RaiseIndex(AIndex, Count());
}

const QString &TpdfDict::GetKey(int AIndex) const
{
  CheckIndex(AIndex);
  return FEntries[AIndex].Key;
}

TpdfObject *TpdfDict::GetValueAt(int AIndex) const
{
  CheckIndex(AIndex);
  return FEntries[AIndex].Value.get();
}

int TpdfDict::IndexOf(const QString &AKey) const
{
  // A linear search over entries kept in insertion order, which is also the order in which they
  // are written. An index is valid only until an entry is removed.
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Key == AKey) return static_cast<int>(i);
  return -1;
}

TpdfObject *TpdfDict::Get(const QString &AKey) const
{
  const int i = IndexOf(AKey);
  return i < 0 ? nullptr : FEntries[i].Value.get();
}

void TpdfDict::PutOwned(const QString &AKey, TpdfObjectPtr AValue)
{
  AValue = OrNull(std::move(AValue));
  // An existing key keeps its position and only its value is replaced, so a key put twice does not
  // appear twice in the output.
  const int i = IndexOf(AKey);
  if (i < 0) {
    FEntries.push_back(TpdfDictEntry{AKey, std::move(AValue)});
    return;
  }
  if (FEntries[i].Value.get() == AValue.get()) {
    (void)AValue.release(); // the very object already stored: keep it, free nothing
    return;
  }
  FEntries[i].Value = std::move(AValue);
}

void TpdfDict::Remove(const QString &AKey)
{
  const int i = IndexOf(AKey);
  if (i >= 0) FEntries.erase(FEntries.begin() + i);
}

TpdfObjectPtr TpdfDict::Extract(const QString &AKey)
{
  const int i = IndexOf(AKey);
  if (i < 0) return nullptr;
  // The value is moved out before the entry is erased, which would otherwise destroy it; the
  // caller becomes its owner.
  TpdfObjectPtr p = std::move(FEntries[i].Value);
  FEntries.erase(FEntries.begin() + i);
  return p;
}

void TpdfDict::Clear() { FEntries.clear(); }

void TpdfDict::PutInt(const QString &AKey, int64_t AValue) { PutOwned(AKey, TpdfNumber::CreateInt(AValue)); }
void TpdfDict::PutReal(const QString &AKey, double AValue) { PutOwned(AKey, TpdfNumber::CreateReal(AValue)); }
void TpdfDict::PutName(const QString &AKey, const QString &AValue) { PutOwned(AKey, std::make_unique<TpdfName>(AValue)); }
void TpdfDict::PutBool(const QString &AKey, bool AValue) { PutOwned(AKey, std::make_unique<TpdfBool>(AValue)); }
void TpdfDict::PutText(const QString &AKey, const QString &AValue) { PutOwned(AKey, TpdfString::CreateText(AValue)); }
void TpdfDict::PutRef(const QString &AKey, int32_t ANum, int32_t AGen)
{
  PutOwned(AKey, std::make_unique<TpdfRef>(ANum, AGen));
}

QString TpdfDict::NameValue(const QString &AKey, const QString &ADefault) const
{
  const auto *n = dynamic_cast<const TpdfName *>(Get(AKey));
  return n ? n->Value() : ADefault;
}

int64_t TpdfDict::IntValue(const QString &AKey, int64_t ADefault) const
{
  // Only a number stored directly counts: a missing key, another type or an unresolved reference
  // gives the default.
  const auto *n = dynamic_cast<const TpdfNumber *>(Get(AKey));
  if (!n) return ADefault;
  // Returned without passing through double, which could not hold every integer above 2^53
  // exactly.
  if (n->IsInt()) return n->IntValue();
  // Halves go to the even neighbour; values no Int64 can hold are clamped instead of overflowing.
  const double r = std::nearbyint(n->Value());
  if (std::isnan(r)) return 0;
  // As a double this literal is 2^63, one more than the largest Int64, so the comparison must
  // include equality: casting 2^63 itself would be undefined. Below the limits, 2.5 gives 2 and
  // 3.5 gives 4.
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

double TpdfDict::NumberValue(const QString &AKey, double ADefault) const
{
  const auto *n = dynamic_cast<const TpdfNumber *>(Get(AKey));
  return n ? n->Value() : ADefault;
}

bool TpdfDict::BoolValue(const QString &AKey, bool ADefault) const
{
  const auto *b = dynamic_cast<const TpdfBool *>(Get(AKey));
  return b ? b->Value() : ADefault;
}

QString TpdfDict::TextValue(const QString &AKey, const QString &ADefault) const
{
  const TpdfObject *o = Get(AKey);
  if (!o) return ADefault;
  // Strings are decoded to text and names are returned as they are; other kinds, references among
  // them, give the default.
  if (o->Kind() == TpdfObjectKind::okString) return static_cast<const TpdfString *>(o)->AsText();
  if (o->Kind() == TpdfObjectKind::okName) return static_cast<const TpdfName *>(o)->Value();
  return ADefault;
}

// A missing Type, or one that is not a name, compares as the empty string and so matches no
// non-empty AType.
bool TpdfDict::IsType(const QString &AType) const { return NameValue(QStringLiteral("Type"), QString()) == AType; }

// ---------------------------------------------------------------------------------------------
// TpdfStream

TpdfStream::TpdfStream(std::unique_ptr<TpdfDict> ADict, const QByteArray &AData)
    : FDict(ADict ? std::move(ADict) : std::make_unique<TpdfDict>()), FData(AData)
{
}

// FDict is never null after construction, as the constructor puts an empty dictionary in place of
// a missing one; cloning and writing rely on this.
TpdfObjectPtr TpdfStream::Clone() const { return std::make_unique<TpdfStream>(FDict->CloneDict(), FData); }

void TpdfStream::WriteTo(TpdfOutput &AOut) const
{
  const QByteArray data = AOut.EncryptStream() ? AOut.EncryptStream()(FData) : FData;
  // Length must be the size of the bytes actually written, and the dictionary precedes them, so
  // the data is encrypted first. Any Length set before is overwritten, in the stored dictionary
  // too, even though this method is const. The line break before endstream is not counted.
  FDict->PutInt(QStringLiteral("Length"), data.size());
  FDict->WriteTo(AOut);
  AOut.WriteRaw("\nstream\n", 8);
  AOut.WriteBytes(data);
  AOut.WriteRaw("\nendstream", 10);
}

// ---------------------------------------------------------------------------------------------
// TpdfOutput

TpdfOutput::TpdfOutput(QIODevice *AStream) : FStream(AStream) {}

void TpdfOutput::WriteRaw(const char *AData, int64_t ACount)
{
  // The other WriteRaw and WriteBytes overloads end here, so the check for short writes covers
  // them as well. Zero or negative counts write nothing.
  if (ACount <= 0) return;
  // A short write would otherwise leave a silently truncated file behind.
  if (FStream->write(AData, ACount) != ACount)
    throw EInOutError(QStringLiteral("Schreiben in den Ausgabestrom fehlgeschlagen: %1").arg(FStream->errorString()));
}

void TpdfOutput::WriteRaw(const char *AText) { WriteRaw(AText, static_cast<int64_t>(std::strlen(AText))); }

void TpdfOutput::WriteRaw(const QString &AText)
{
  const QByteArray bytes = PdfAsciiBytes(AText);
  WriteRaw(bytes.constData(), bytes.size());
}

void TpdfOutput::WriteBytes(const QByteArray &ABytes) { WriteRaw(ABytes.constData(), ABytes.size()); }

void TpdfOutput::WriteBytes(const QByteArray &ABytes, int64_t AStart, int64_t ACount)
{
  if (ACount <= 0) return;
  // Comparing against the remaining size avoids the sum AStart + ACount, which could overflow for
  // huge counts and let a bad range through.
  if (AStart < 0 || AStart > ABytes.size() || ACount > ABytes.size() - AStart)
    throw EArgumentOutOfRangeException(QStringLiteral("Bytebereich %1..%2 liegt außerhalb der Daten (%3 Bytes).")
                                           .arg(AStart)
                                           .arg(AStart + ACount - 1)
                                           .arg(ABytes.size()));
  WriteRaw(ABytes.constData() + AStart, ACount);
}

int64_t TpdfOutput::Position() const { return FStream->pos(); }

// ---------------------------------------------------------------------------------------------
// Free routines

QByteArray PdfAsciiBytes(const QString &AText)
{
  QByteArray r(AText.size(), Qt::Uninitialized);
  const QChar *s = AText.constData();
  char *d = r.data();
  // Only the low byte of each character is kept, so the result is faithful up to U+00FF: U+0141
  // would turn into 0x41, the letter A. Text beyond that range belongs in PdfEncodeText.
  for (qsizetype i = 0; i < AText.size(); ++i) d[i] = char(s[i].unicode() & 0xFF);
  return r;
}

QString PdfBytesToString(const QByteArray &ABytes) { return PdfBytesToStringAt(ABytes, 0, ABytes.size()); }

QString PdfBytesToStringAt(const QByteArray &ABytes, int64_t AStart, int64_t ACount)
{
  // The range is clamped instead of rejected. A negative start moves to 0 without shortening the
  // count: start -2 with count 5 gives bytes 0 to 4.
  if (AStart < 0) AStart = 0;
  if (AStart > ABytes.size()) AStart = ABytes.size();
  if (ACount > ABytes.size() - AStart) ACount = ABytes.size() - AStart;
  if (ACount <= 0) return QString();
  return QString::fromLatin1(ABytes.constData() + AStart, ACount);
}

bool PdfBytesEqual(const QByteArray &A, const QByteArray &B) { return A.size() == B.size() && A == B; }

QString PdfFormatReal(double AValue)
{
  // PDF has no notation for NaN or infinity, nor for exponents, so the code below produces plain
  // decimals only.
  if (std::isnan(AValue) || std::isinf(AValue)) return QStringLiteral("0");
  // Scaled by a million, 9e12 becomes 9e18, just under the Int64 limit of about 9.22e18. Larger
  // values would overflow llrint, so they are printed as whole numbers and lose any fraction.
  if (std::fabs(AValue) >= 9e12) return QString::number(AValue, 'f', 0);
  const long double scaled = static_cast<long double>(AValue) * 1000000.0L;
  // llrintl rounds halves to the even neighbour in the default rounding mode.
  const long long n = std::llrint(scaled);
  if (n == 0) return QStringLiteral("0");
  // The sign is split off because the whole part alone can lose it: -0.5 gives n = -500000 and a
  // whole part of 0, yet must be written as "-0.5".
  const unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  char buf[48];
  int len = std::snprintf(buf, sizeof buf, "%s%llu", n < 0 ? "-" : "", a / 1000000ULL);
  unsigned long long frac = a % 1000000ULL;
  if (frac != 0) {
    char f[8];
    // Padding to six digits keeps the zeros after the point: 1.05 leaves the remainder 50000,
    // which becomes "050000" and, with its trailing zeros cut, "05". As the remainder is not 0, at
    // least one digit stays.
    std::snprintf(f, sizeof f, "%06llu", frac);
    int fl = 6;
    while (fl > 0 && f[fl - 1] == '0') --fl;
    buf[len++] = '.';
    std::memcpy(buf + len, f, fl);
    len += fl;
  }
  return QString::fromLatin1(buf, len);
}

QString PdfEscapeName(const QString &AName)
{
  // Escaping works on UTF-8 bytes, so a character outside ASCII yields several escapes: U+00E4
  // becomes #C3#A4, and "A B" becomes "A#20B". The number sign is escaped too, since it starts an
  // escape. The result is pure ASCII and passes unchanged through WriteRaw.
  const QByteArray utf8 = AName.toUtf8();
  QString r;
  r.reserve(utf8.size());
  for (const char ch : utf8) {
    const uint8_t b = uint8_t(ch);
    bool plain = b >= 0x21 && b <= 0x7E;
    if (plain) {
      switch (b) {
      case '#': case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
        plain = false;
        break;
      default:
        break;
      }
    }
    if (plain) {
      r.append(QChar(b));
    } else {
      r.append(QChar('#'));
      r.append(QChar(HexDigits[b >> 4]));
      r.append(QChar(HexDigits[b & 15]));
    }
  }
  return r;
}

QByteArray PdfEncodeText(const QString &AText)
{
  if (AText.isEmpty()) return QByteArray();
  QByteArray single(AText.size(), Qt::Uninitialized);
  bool ok = true;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    uint8_t b;
    // One character without a single-byte code switches the whole text to UTF-16, big-endian
    // behind the mark FE FF. The euro sign followed by 5 becomes A0 35, while U+0416 becomes FE FF
    // 04 16.
    if (!PdfDocEncodeChar(AText[i], b)) {
      ok = false;
      break;
    }
    single[i] = char(b);
  }
  if (ok) return single;
  QByteArray r(2 + 2 * AText.size(), Qt::Uninitialized);
  r[0] = char(0xFE);
  r[1] = char(0xFF);
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const char16_t u = AText[i].unicode();
    r[2 + 2 * i] = char(u >> 8);
    r[3 + 2 * i] = char(u & 0xFF);
  }
  return r;
}

QString PdfDocDecode(const QByteArray &ABytes)
{
  QString s(ABytes.size(), Qt::Uninitialized);
  QChar *d = s.data();
  const auto *p = reinterpret_cast<const uint8_t *>(ABytes.constData());
  for (qsizetype i = 0; i < ABytes.size(); ++i) {
    const uint8_t b = p[i];
    // The tables start at the first byte of their range: 0xA0 reads DocHigh[32], the euro sign.
    if (b >= 0x80 && b <= 0xA0)
      d[i] = QChar(DocHigh[b - 0x80]);
    else if (b >= 0x18 && b <= 0x1F)
      d[i] = QChar(DocLow[b - 0x18]);
    else
      d[i] = QChar(char16_t(b));
  }
  return s;
}

bool PdfDocEncodeChar(QChar AChar, uint8_t &AByte)
{
  const char16_t c = AChar.unicode();
  // These characters have the same value as their byte. U+0018 to U+001F and U+0080 to U+00A0 are
  // left out because those bytes stand for other characters; U+00A0, for instance, finds no match
  // below either and returns false.
  if (c <= 0x17 || (c >= 0x20 && c <= 0x7F) || (c >= 0xA1 && c <= 0xFF)) {
    AByte = uint8_t(c);
    return true;
  }
  for (int i = 0; i < 33; ++i) {
    // U+FFFD only marks a byte without a character, so it must not be encoded as 0x9F.
    if (DocHigh[i] != 0xFFFD && DocHigh[i] == c) {
      AByte = uint8_t(0x80 + i);
      return true;
    }
  }
  for (int i = 0; i < 8; ++i) {
    if (DocLow[i] == c) {
      AByte = uint8_t(0x18 + i);
      return true;
    }
  }
  return false;
}

} // namespace kivPdf
