#pragma once
// Sending the server's own mail: one message to one recipient through an SMTP relay, spoken by
// libcurl. TLS with the system's CAs and host names verified ("ssl": implicit TLS, "starttls":
// STARTTLS required); plain SMTP only to a loopback host. 15 s to connect, 60 s without progress.
// The relay's password is never part of an error text.
#include <QByteArray>
#include <QString>

namespace kivServer {

struct TSmtpRelay {
  QString Host;
  int Port = 0;         // 0: 465 for "ssl", else 587 ("starttls") or 25
  QString Sicherheit;   // "ssl" (default), "starttls", "none" (loopback only)
  QString Benutzer;     // AUTH only when set
  QString Passwort;
  QString VonAdresse;   // MAIL FROM
};

// Sends ANachricht (CRLF lines) to AAn; answers an empty text on success, else the reason.
QString SmtpSenden(const TSmtpRelay &ARelay, const QString &AAn, const QByteArray &ANachricht);

// For tests: a CA file trusted besides the system's (empty: system CAs only).
void SmtpCaDateiSetzen(const QString &APfad);

// Plain text of an HTML fragment through the HTML parser: block ends and <br> as line breaks,
// character references decoded, blanks of the source collapsed, script and style dropped.
QString MailTextAusHtml(const QString &AHtml);

} // namespace kivServer
