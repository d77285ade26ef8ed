#pragma once
// The binary envelope that client and server exchange (described in docs/protocol.md): a
// request names library, service, operation and the client id and carries named, typed
// parameters in declaration order; an answer carries the same kind of parameters (the result is
// the one named "Result"); an error answer carries the class and the message of the server's
// exception. Decoding never trusts a length: every count and size is checked against the bytes
// that are really left and against fixed limits before anything is allocated.
//
// Needs Qt Core only, so the stand-in server links it as well.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/rtl/Exception.h"

namespace kivRemoting {

// Malformed, truncated, oversized or wrongly typed envelopes, and type mismatches when a
// parameter is read.
KIV_DECLARE_EXCEPTION(ERemotingFormatError, Exception)
// The server answered with an error envelope: Message() is its message, ServerClassName() the
// class name of its exception.
class ERemotingServerError : public Exception {
public:
  ERemotingServerError(const QString &AServerClass, const QString &AMessage)
      : Exception(AMessage), FServerClass(AServerClass) {}
  QString ClassName() const override { return QStringLiteral("ERemotingServerError"); }
  const QString &ServerClassName() const { return FServerClass; }

private:
  QString FServerClass;
};

inline constexpr char kMagic[4] = {'K', 'I', 'V', 'R'};
inline constexpr uint8_t kVersion = 1;
inline constexpr char kLibraryName[] = "kivERP";
inline constexpr char kResultName[] = "Result";

// Limits; decoding refuses anything beyond them with ERemotingFormatError.
inline constexpr int64_t kMaxEnvelopeBytes = 64 * 1024 * 1024; // whole envelope
inline constexpr int64_t kMaxNameBytes = 256;                   // library, service, operation, parameter names, class
inline constexpr int64_t kMaxClientIdBytes = 64;
inline constexpr int64_t kMaxParameters = 64;

enum class TMessageKind : uint8_t { Request = 1, Answer = 2, Error = 3 };
enum class TValueType : uint8_t { String = 1, Integer = 2, Boolean = 3, Rows = 4 };

// One row of a row array: the wire form of TERPZeile (Id, Zellen, RowVersion, in that order).
struct TRow {
  QString Id;
  QString Zellen;
  int32_t RowVersion = 0;
  friend bool operator==(const TRow &, const TRow &) = default;
};
using TRows = std::vector<TRow>;

// Alternatives in the order of TValueType.
using TValue = std::variant<QString, int32_t, bool, TRows>;
TValueType TypeOf(const TValue &AValue);
QString TypeName(TValueType AType); // "String", "Integer", "Boolean", "Rows"

struct TParameter {
  QString Name;
  TValue Value;
};

// One envelope. Requests and answers use Service/Operation/ClientId/Parameters; an error
// answer uses ErrorClass and ErrorMessage (Service and Operation echo the request's).
class TMessage {
public:
  TMessageKind Kind = TMessageKind::Request;
  QString Library = QString::fromLatin1(kLibraryName);
  QString Service;
  QString Operation;
  QString ClientId;
  std::vector<TParameter> Parameters;
  QString ErrorClass;
  QString ErrorMessage;

  // Starts a request (clears the parameters; keeps ClientId).
  void InitializeRequest(const QString &ALibrary, const QString &AService, const QString &AOperation);
  // Starts the answer to ARequest (same library, service, operation and client id).
  static TMessage AnswerTo(const TMessage &ARequest);
  static TMessage ErrorTo(const TMessage &ARequest, const QString &AClass, const QString &AMessage);

  // Appends a parameter; names must be unique within one envelope (raises otherwise).
  void Write(const QString &AName, TValue AValue);
  void WriteString(const QString &AName, const QString &AValue) { Write(AName, AValue); }
  void WriteInteger(const QString &AName, int32_t AValue) { Write(AName, AValue); }
  void WriteBoolean(const QString &AName, bool AValue) { Write(AName, AValue); }
  void WriteRows(const QString &AName, TRows AValue) { Write(AName, std::move(AValue)); }

  // Reading by name: raises ERemotingFormatError when the parameter is missing or has another
  // type ("Parameter \"X\" fehlt" / "Parameter \"X\" hat den Typ Integer statt String").
  const TParameter *Find(const QString &AName) const;
  QString ReadString(const QString &AName) const;
  int32_t ReadInteger(const QString &AName) const;
  bool ReadBoolean(const QString &AName) const;
  TRows ReadRows(const QString &AName) const;
  // Moves a row array out (large answers are not copied).
  TRows TakeRows(const QString &AName);

  QStringList ParameterNames() const;
};

// The client's binary message: what survives between calls is the client id, which names the
// login session on the server. Every call works on a copy (see TMessage) carrying this id.
class TBinMessage {
public:
  QString ClientId() const;
  void SetClientId(const QString &AValue);
  // Gives the message a new random GUID as client id when it has none; answers the id.
  QString EnsureClientId();

private:
  mutable std::mutex FMutex;
  QString FClientId;
};

// Encoding; raises ERemotingFormatError when a name or the whole envelope is beyond the limits.
QByteArray Encode(const TMessage &AMessage);
// Decoding; raises ERemotingFormatError for anything that is not one complete, well-formed
// envelope of this version within the limits (trailing bytes included).
TMessage Decode(const QByteArray &AData);
// Whether AData starts like an envelope (magic); used to tell an envelope from an HTTP error page.
bool LooksLikeEnvelope(const QByteArray &AData);

} // namespace kivRemoting
