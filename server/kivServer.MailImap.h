#pragma once
// A small IMAP client over libcurl: curl opens the connection, verifies the certificate (system
// CAs, else a pinned public key), signs in, and hands over the connection; the commands a fetch
// needs (EXAMINE/SELECT, UID SEARCH, UID FETCH BODY.PEEK[], UID STORE) are spoken here, each
// with a deadline, so a silent peer ends the work instead of holding it.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <optional>

namespace kivServer {

KIV_DECLARE_EXCEPTION(EImapFehler, Exception)

struct TImapZugang {
  QString Host;
  int Port = 993;
  QString Sicherheit;  // "ssl" (default), "starttls", "none" (loopback only)
  QString Benutzer;
  QString Passwort;
  QString Pin;         // "sha256//BASE64" of the server's public key, or empty
  QString CaDatei;     // for tests: a CA file besides the system's (empty: system CAs)
  int64_t FristMs = 20000;
};

// One untagged answer line with the literals it carried.
struct TImapZeile {
  QByteArray Text;
  QVector<QByteArray> Literale;
};

class TImapVerbindung {
public:
  // Connects and signs in; raises EImapFehler. A certificate the system does not trust raises an
  // error whose text ends in "[ZERTIFIKAT]" followed by the key's pin.
  explicit TImapVerbindung(const TImapZugang &AZugang);
  ~TImapVerbindung();
  // Runs one command (without tag); answers the untagged lines; raises on NO/BAD or time-out.
  QVector<TImapZeile> Befehl(const QByteArray &ABefehl, int64_t AFristMs = -1);

private:
  struct TIntern;
  std::unique_ptr<TIntern> F;
};

// A name for a folder in an IMAP command: modified UTF-7 (RFC 3501 5.1.3), quoted; refused when
// it holds control characters.
QByteArray ImapOrdner(const QString &AOrdner);
// Modified UTF-7 both ways; decoding answers nothing for a name that is not well-formed.
QByteArray ImapOrdnerKodieren(const QString &AOrdner);
std::optional<QString> ImapOrdnerDekodieren(const QByteArray &AName);

} // namespace kivServer
