#pragma once
// Reading one Internet message (RFC 5322 with MIME, RFC 2045-2049, 2047, 2231) into what the
// mail store keeps: addresses, decoded subject, identifiers, dates, the text and HTML body in
// UTF-8 and every other leaf part with a safe file name. Broken mail is read as far as it goes;
// nothing in a message can make the reader run without bound.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

#include "platform/rtl/Exception.h"

namespace kivServer {

KIV_DECLARE_EXCEPTION(EMailAufbau, Exception)

struct TMailTeil {
  QString Dateiname;   // base name, no control characters, at most 255 characters, "anhang" when empty
  QString Typ;         // "type/subtype", lower case
  QString ContentId;   // without angle brackets
  bool Inline = false; // shown in the body (a related part, or one with a Content-ID)
  QByteArray Daten;    // decoded bytes
};

struct TMailGelesen {
  QString VonName, VonAdresse;
  QString An, Cc;       // display text: "Name <addr>, ..."
  QString Betreff;
  QString MessageId;    // without angle brackets
  QString InReplyTo;    // without angle brackets
  QStringList Referenzen;
  int64_t DatumMs = 0;  // the Date header, 0 when missing or unreadable
  QString Text, Html;
  QVector<TMailTeil> Teile;
  bool Gekuerzt = false; // a limit cut parts off
};

inline constexpr qsizetype kMailMaxRohBytes = 50LL * 1024 * 1024;
inline constexpr int kMailMaxTiefe = 32;
inline constexpr int kMailMaxTeile = 1000;
inline constexpr qsizetype kMailMaxDekodiert = 100LL * 1024 * 1024;

// Raises EERPUngueltigeAnfrage (via the caller's unit) is not done here: an oversized source
// answers false in AOk. Never raises for content.
TMailGelesen MailLesen(const QByteArray &ARoh, bool *AOk = nullptr);

// A base name for a stored file: path parts and control characters removed, at most 255
// characters, "anhang" when nothing is left.
QString MailDateiname(const QString &AName);

// An automatic reply (RFC 3834) composed by GMime: multipart/alternative (text, then HTML) in
// UTF-8 with the encodings GMime picks, every address and word encoded by GMime. Raises
// EMailAufbau for a CR or LF in an address, a name or the subject, for a recipient that is not
// exactly one address, and for a sender address that is none.
struct TMailAntwort {
  QString VonName, VonAdresse;
  QString AnName, AnAdresse;
  QString Betreff;
  QString Text, Html;
  QString MessageId; // without angle brackets
  QString InReplyTo; // the original's Message-ID without angle brackets, or empty
  int64_t DatumMs = 0;
};
QByteArray MailAntwortBauen(const TMailAntwort &AMail);

// The one address of ATExt (a bare address or "Name <address>"), or empty when the text holds
// none, several, a group, or a line break.
QString MailEinzelAdresse(const QString &AText);

} // namespace kivServer
