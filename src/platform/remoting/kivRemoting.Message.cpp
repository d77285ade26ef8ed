/*
 * Turns a TMessage into the binary envelope and back, with numbers in little-endian order and each
 * text as a 32-bit byte length followed by UTF-8. Encode and Decode walk the same field order, so
 * a change to one needs the matching change in the other. TWriter guards the total size and
 * TReader the bytes still left; both throw ERemotingFormatError, so a caller gets no half-built
 * result. Decode adds parameters through TMessage::Write and so shares its rules on names.
 * TBinMessage stands apart and guards the client id with a mutex.
 */
#include "platform/remoting/kivRemoting.Message.h"

#include <QStringDecoder>

#include "platform/rtl/Guid.h"

#include <cstring>

namespace kivRemoting {

namespace {

[[noreturn]] void Fehler(const QString &AText) { throw ERemotingFormatError(AText); }

// --- writing ---------------------------------------------------------------------------------

class TWriter {
public:
  // Appends without a size check. Callers ask Platz first, except for Encode's head and parameter
  // count, which are written while the envelope is still small.
  void U8(uint8_t AValue) { FData.append(char(AValue)); }
  void U16(uint16_t AValue) {
    U8(uint8_t(AValue & 0xFF));
    U8(uint8_t(AValue >> 8));
  }
  void U32(uint32_t AValue) {
    for (int i = 0; i < 4; ++i) U8(uint8_t((AValue >> (8 * i)) & 0xFF));
  }
  void I32(int32_t AValue) { U32(uint32_t(AValue)); }
  void Bytes(const QByteArray &AValue) {
    // The four length bytes count too, so even an empty text needs room for 4. Checking before the
    // append keeps the buffer within the limit.
    Platz(4 + AValue.size());
    U32(uint32_t(AValue.size()));
    FData.append(AValue);
  }
  void Text(const QString &AValue, int64_t ALimit, const char *AWas) {
    const QByteArray utf8 = AValue.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 200 times "ä" is 400 bytes and fails a limit
    // of 256. With 0, only the envelope's total size bounds the text.
    if (ALimit > 0 && utf8.size() > ALimit)
      Fehler(QStringLiteral("%1 ist zu lang (%2 Bytes, höchstens %3)")
                 .arg(QString::fromLatin1(AWas)).arg(utf8.size()).arg(ALimit));
    Bytes(utf8);
  }
  void Platz(int64_t AMehr) {
    if (int64_t(FData.size()) + AMehr > kMaxEnvelopeBytes)
      Fehler(QStringLiteral("Die Nachricht überschreitet die Höchstgröße von %1 Bytes").arg(kMaxEnvelopeBytes));
  }
  QByteArray FData;
};

// --- reading ---------------------------------------------------------------------------------

class TReader {
public:
  explicit TReader(const QByteArray &AData) : FData(AData) {}
  int64_t Rest() const { return int64_t(FData.size()) - FPos; }
  void Brauche(int64_t AAnzahl, const char *AWas) {
    // Must run before FPos is used to read. Exactly Rest() bytes are allowed, so the last field
    // may end where the data ends.
    if (AAnzahl < 0 || AAnzahl > Rest())
      Fehler(QStringLiteral("Nachricht unvollständig: %1 an Position %2").arg(QString::fromLatin1(AWas)).arg(FPos));
  }
  uint8_t U8(const char *AWas) {
    Brauche(1, AWas);
    return uint8_t(FData[FPos++]);
  }
  uint16_t U16(const char *AWas) {
    Brauche(2, AWas);
    const uint16_t v = uint16_t(uint8_t(FData[FPos])) | uint16_t(uint16_t(uint8_t(FData[FPos + 1])) << 8);
    FPos += 2;
    return v;
  }
  uint32_t U32(const char *AWas) {
    Brauche(4, AWas);
    uint32_t v = 0;
    // The cast to uint8_t comes first because char may be signed: a byte FF would otherwise widen
    // to FFFFFFFF and set all higher bits.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(FData[FPos + i])) << (8 * i);
    FPos += 4;
    return v;
  }
  int32_t I32(const char *AWas) { return int32_t(U32(AWas)); }
  QString Text(int64_t ALimit, const char *AWas) {
    // Held in 64 bits so that a length such as 4294967295 stays positive and fails the check
    // against the bytes left.
    const int64_t len = U32(AWas);
    if (ALimit > 0 && len > ALimit)
      Fehler(QStringLiteral("%1 ist zu lang (%2 Bytes, höchstens %3)").arg(QString::fromLatin1(AWas)).arg(len).arg(ALimit));
    Brauche(len, AWas); // checked against the bytes really present before anything is built
    // A leading U+FEFF is content here, not a byte-order mark.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Storing the result in a QString is what runs the decoding, so hasError() can only be asked
    // after this line.
    QString s = dec.decode(QByteArrayView(FData.constData() + FPos, qsizetype(len)));
    if (dec.hasError())
      Fehler(QStringLiteral("%1 ist kein gültiges UTF-8 (Position %2)").arg(QString::fromLatin1(AWas)).arg(FPos));
    FPos += len;
    return s;
  }
  qsizetype Pos() const { return FPos; }

private:
  const QByteArray &FData;
  qsizetype FPos = 0;
};

// Writes the value without its type byte, which Encode has already put in front. ReadValue expects
// the same order: row count, then Id, Zellen and RowVersion per row.
void WriteValue(TWriter &W, const TValue &AValue) {
  switch (TypeOf(AValue)) {
  case TValueType::String: W.Text(std::get<QString>(AValue), 0, "Text"); break;
  case TValueType::Integer: W.Platz(4); W.I32(std::get<int32_t>(AValue)); break;
  case TValueType::Boolean: W.Platz(1); W.U8(std::get<bool>(AValue) ? 1 : 0); break;
  case TValueType::Rows: {
    const TRows &rows = std::get<TRows>(AValue);
    W.Platz(4);
    W.U32(uint32_t(rows.size()));
    for (const TRow &r : rows) {
      W.Text(r.Id, 0, "Id");
      W.Text(r.Zellen, 0, "Zellen");
      W.Platz(4);
      W.I32(r.RowVersion);
    }
    break;
  }
  }
}

// Smallest wire size of one row: two empty texts and the version.
constexpr int64_t kMinRowBytes = 4 + 4 + 4;

TValue ReadValue(TReader &R, TValueType AType) {
  switch (AType) {
  case TValueType::String: return R.Text(0, "Text");
  case TValueType::Integer: return R.I32("Integer");
  case TValueType::Boolean: {
    const uint8_t b = R.U8("Boolean");
    if (b > 1) Fehler(QStringLiteral("Ungültiger Boolean-Wert %1").arg(b));
    // The comparison yields a bool, so the variant holds its Boolean alternative; returning b
    // itself would select int32_t.
    return b == 1;
  }
  case TValueType::Rows: {
    const int64_t count = R.U32("Zeilenanzahl");
    // With 30 bytes left, at most 30 / 12 = 2 rows can follow, so a count of 3 is refused. Without
    // this bound, a short message announcing four billion rows would make reserve() ask for memory
    // for all of them.
    if (count > R.Rest() / kMinRowBytes)
      Fehler(QStringLiteral("Nachricht unvollständig: %1 Zeilen angekündigt, aber nur %2 Bytes übrig")
                 .arg(count).arg(R.Rest()));
    TRows rows;
    rows.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
      TRow r;
      r.Id = R.Text(0, "Id");
      r.Zellen = R.Text(0, "Zellen");
      r.RowVersion = R.I32("RowVersion");
      rows.push_back(std::move(r));
    }
    return rows;
  }
  }
  Fehler(QStringLiteral("Unbekannter Parametertyp %1").arg(int(AType)));
}

} // namespace

// index() starts at 0 and the wire types at 1: QString has index 0 and gives String (1), TRows has
// index 3 and gives Rows (4). Reordering either list alone would break this mapping.
TValueType TypeOf(const TValue &AValue) { return TValueType(AValue.index() + 1); }

QString TypeName(TValueType AType) {
  switch (AType) {
  case TValueType::String: return QStringLiteral("String");
  case TValueType::Integer: return QStringLiteral("Integer");
  case TValueType::Boolean: return QStringLiteral("Boolean");
  case TValueType::Rows: return QStringLiteral("Rows");
  }
  return QStringLiteral("?");
}

void TMessage::InitializeRequest(const QString &ALibrary, const QString &AService, const QString &AOperation) {
  Kind = TMessageKind::Request;
  Library = ALibrary;
  Service = AService;
  Operation = AOperation;
  Parameters.clear();
  ErrorClass.clear();
  ErrorMessage.clear();
}

TMessage TMessage::AnswerTo(const TMessage &ARequest) {
  TMessage m;
  m.Kind = TMessageKind::Answer;
  m.Library = ARequest.Library;
  m.Service = ARequest.Service;
  m.Operation = ARequest.Operation;
  m.ClientId = ARequest.ClientId;
  return m;
}

TMessage TMessage::ErrorTo(const TMessage &ARequest, const QString &AClass, const QString &AMessage) {
  TMessage m = AnswerTo(ARequest);
  // The kind decides what Encode writes: for Error it sends class and message and leaves
  // Parameters out.
  m.Kind = TMessageKind::Error;
  m.ErrorClass = AClass;
  m.ErrorMessage = AMessage;
  return m;
}

void TMessage::Write(const QString &AName, TValue AValue) {
  if (AName.isEmpty()) Fehler(QStringLiteral("Parameter ohne Namen"));
  if (Find(AName)) Fehler(QStringLiteral("Parameter \"%1\" doppelt").arg(AName));
  // The 64th parameter still fits, the 65th is refused. The length of a name is checked only in
  // Encode.
  if (int64_t(Parameters.size()) >= kMaxParameters)
    Fehler(QStringLiteral("Zu viele Parameter (höchstens %1)").arg(kMaxParameters));
  Parameters.push_back({AName, std::move(AValue)});
}

const TParameter *TMessage::Find(const QString &AName) const {
  for (const TParameter &p : Parameters)
    if (p.Name == AName) return &p;
  return nullptr;
}

namespace {
const TValue &Gesucht(const TMessage &M, const QString &AName, TValueType AType) {
  const TParameter *p = M.Find(AName);
  if (!p) Fehler(QStringLiteral("Parameter \"%1\" fehlt").arg(AName));
  if (TypeOf(p->Value) != AType)
    Fehler(QStringLiteral("Parameter \"%1\" hat den Typ %2 statt %3")
               .arg(AName, TypeName(TypeOf(p->Value)), TypeName(AType)));
  return p->Value;
}
} // namespace

QString TMessage::ReadString(const QString &AName) const {
  return std::get<QString>(Gesucht(*this, AName, TValueType::String));
}
int32_t TMessage::ReadInteger(const QString &AName) const {
  return std::get<int32_t>(Gesucht(*this, AName, TValueType::Integer));
}
bool TMessage::ReadBoolean(const QString &AName) const {
  return std::get<bool>(Gesucht(*this, AName, TValueType::Boolean));
}
TRows TMessage::ReadRows(const QString &AName) const {
  return std::get<TRows>(Gesucht(*this, AName, TValueType::Rows));
}
TRows TMessage::TakeRows(const QString &AName) {
  // Raises for a missing name or a wrong type, so the loop below does find a row array. The
  // parameter stays in the message with its rows gone: a second call gives an empty array and no
  // error.
  Gesucht(*this, AName, TValueType::Rows);
  for (TParameter &p : Parameters)
    if (p.Name == AName) return std::move(std::get<TRows>(p.Value));
  return {};
}

QStringList TMessage::ParameterNames() const {
  QStringList l;
  for (const TParameter &p : Parameters) l << p.Name;
  return l;
}

QByteArray Encode(const TMessage &AMessage) {
  TWriter w;
  w.FData.append(kMagic, 4);
  w.U8(kVersion);
  w.U8(uint8_t(AMessage.Kind));
  w.U16(0);
  w.Text(AMessage.Library, kMaxNameBytes, "Bibliothek");
  w.Text(AMessage.Service, kMaxNameBytes, "Dienst");
  w.Text(AMessage.Operation, kMaxNameBytes, "Operation");
  w.Text(AMessage.ClientId, kMaxClientIdBytes, "Client-Id");
  // An error envelope ends after its two texts and has no parameter count; Decode branches on the
  // same kind.
  if (AMessage.Kind == TMessageKind::Error) {
    w.Text(AMessage.ErrorClass, kMaxNameBytes, "Fehlerklasse");
    w.Text(AMessage.ErrorMessage, 0, "Fehlermeldung");
    return w.FData;
  }
  if (int64_t(AMessage.Parameters.size()) > kMaxParameters)
    Fehler(QStringLiteral("Zu viele Parameter (höchstens %1)").arg(kMaxParameters));
  // Needs no Platz: at most 8 + 3 * (4 + 256) + (4 + 64) = 856 bytes come before it.
  w.U32(uint32_t(AMessage.Parameters.size()));
  for (const TParameter &p : AMessage.Parameters) {
    w.Text(p.Name, kMaxNameBytes, "Parametername");
    w.Platz(1);
    w.U8(uint8_t(TypeOf(p.Value)));
    WriteValue(w, p.Value);
  }
  return w.FData;
}

QString TBinMessage::ClientId() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FClientId;
}

void TBinMessage::SetClientId(const QString &AValue) {
  std::lock_guard<std::mutex> lock(FMutex);
  FClientId = AValue;
}

QString TBinMessage::EnsureClientId() {
  std::lock_guard<std::mutex> lock(FMutex);
  // Test and assignment share one lock, so two threads calling at once get the same id. Calling
  // ClientId() here would lock FMutex a second time, which std::mutex does not allow.
  if (FClientId.isEmpty()) FClientId = TGUID::NewGuid().ToString();
  return FClientId;
}

bool LooksLikeEnvelope(const QByteArray &AData) {
  return AData.size() >= 4 && std::memcmp(AData.constData(), kMagic, 4) == 0;
}

TMessage Decode(const QByteArray &AData) {
  if (int64_t(AData.size()) > kMaxEnvelopeBytes)
    Fehler(QStringLiteral("Die Nachricht überschreitet die Höchstgröße von %1 Bytes").arg(kMaxEnvelopeBytes));
  if (!LooksLikeEnvelope(AData)) Fehler(QStringLiteral("Keine kivERP-Nachricht (Kennung fehlt)"));
  TReader r(AData);
  r.Brauche(4, "Kennung");
  r.U32("Kennung");
  // Checked before the fields behind it are read, because their layout is known only for this
  // version.
  const uint8_t version = r.U8("Version");
  if (version != kVersion)
    Fehler(QStringLiteral("Protokollversion %1 wird nicht unterstützt (erwartet %2)").arg(version).arg(kVersion));
  const uint8_t kind = r.U8("Art");
  if (kind < 1 || kind > 3) Fehler(QStringLiteral("Unbekannte Nachrichtenart %1").arg(kind));
  if (r.U16("Reserviert") != 0) Fehler(QStringLiteral("Reservierte Kopfbytes sind nicht 0"));
  TMessage m;
  m.Kind = TMessageKind(kind);
  m.Library = r.Text(kMaxNameBytes, "Bibliothek");
  m.Service = r.Text(kMaxNameBytes, "Dienst");
  m.Operation = r.Text(kMaxNameBytes, "Operation");
  m.ClientId = r.Text(kMaxClientIdBytes, "Client-Id");
  if (m.Kind == TMessageKind::Error) {
    m.ErrorClass = r.Text(kMaxNameBytes, "Fehlerklasse");
    m.ErrorMessage = r.Text(0, "Fehlermeldung");
  } else {
    const int64_t count = r.U32("Parameteranzahl");
    if (count > kMaxParameters)
      Fehler(QStringLiteral("Zu viele Parameter (%1, höchstens %2)").arg(count).arg(kMaxParameters));
    for (int64_t i = 0; i < count; ++i) {
      QString name = r.Text(kMaxNameBytes, "Parametername");
      const uint8_t type = r.U8("Parametertyp");
      if (type < 1 || type > 4)
        Fehler(QStringLiteral("Unbekannter Parametertyp %1 bei \"%2\"").arg(type).arg(name));
      TValue v = ReadValue(r, TValueType(type));
      m.Write(name, std::move(v)); // refuses empty and duplicate names
    }
  }
  if (r.Rest() != 0) Fehler(QStringLiteral("Nachricht hat %1 überzählige Bytes").arg(r.Rest()));
  return m;
}

} // namespace kivRemoting
