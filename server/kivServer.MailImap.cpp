/*
 * Speaks IMAP by hand over a connection that libcurl opens, encrypts and signs in. The constructor
 * checks the access data, lets curl connect and afterwards works on the raw socket; Befehl then
 * sends one tagged command and collects the answer lines until its tag comes back. Sending and
 * receiving share one handle and one receive buffer, and both wait against a deadline on the
 * steady clock, so a silent peer ends in EImapFehler. The folder functions are independent of a
 * connection and turn names into modified UTF-7 and back.
 */
#include "kivServer.MailImap.h"
#include "kivServer.Start.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <poll.h>

#include <arpa/inet.h>

#include <cctype>
#include <chrono>

namespace kivServer {

namespace {

// The steady clock does not jump when the system time is set, so a deadline computed from it keeps
// its length.
int64_t SteadyMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The leaf certificate's public key as a curl pin, recorded while the handshake verifies.
thread_local QString *tPinZiel = nullptr;

// OpenSSL calls this for the certificates of the chain; depth 0 is the server's own. The target is
// thread-local because a callback of this form gets no pointer of ours, and the handshake runs on
// the thread that called curl_easy_perform.
int PruefRueckruf(int AOk, X509_STORE_CTX *ACtx)
{
  if (tPinZiel && X509_STORE_CTX_get_error_depth(ACtx) == 0) {
    if (X509 *x = X509_STORE_CTX_get_current_cert(ACtx)) {
      unsigned char *der = nullptr;
      // With der null, OpenSSL allocates the buffer itself, hence the OPENSSL_free below. Hashing
      // the DER form of the public key gives the very value curl compares for a pinned key, so the
      // text can come back later as TImapZugang::Pin.
      const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &der);
      if (n > 0) {
        unsigned char h[SHA256_DIGEST_LENGTH];
        SHA256(der, static_cast<size_t>(n), h);
        *tPinZiel = QStringLiteral("sha256//") +
                    QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(h), sizeof h).toBase64());
      }
      OPENSSL_free(der);
    }
  }
  // curl decides by the verification result after the handshake; here only the key is read.
  (void)AOk;
  // Answering 1 lets the handshake run on after a chain error, so the key is recorded; the error
  // stays in the verification result.
  return 1;
}

CURLcode CtxRueckruf(CURL *, void *ASslCtx, void *)
{
  // Replaces the verify mode curl has set on this context, so that PruefRueckruf runs.
  SSL_CTX_set_verify(static_cast<SSL_CTX *>(ASslCtx), SSL_VERIFY_PEER, PruefRueckruf);
  return CURLE_OK;
}


} // namespace

struct TImapVerbindung::TIntern {
  CURL *Curl = nullptr;
  // Received bytes that Befehl has not consumed yet; after a command it may already hold the start
  // of further lines.
  QByteArray Puffer;
  int Tag = 0;
  int64_t Frist = 20000;
  // The handle is freed here and not in ~TImapVerbindung, because that destructor does not run
  // when the constructor throws, while the member F is still destroyed.
  ~TIntern()
  {
    if (Curl)
      curl_easy_cleanup(Curl);
  }

  // Waits for the socket at most one second at a time and returns without saying whether it is
  // ready; the callers simply try again. With 250 ms left it polls for 250 ms, and the next call
  // finds nothing left and raises the time-out.
  void Warten(bool ASchreiben, int64_t AEnde)
  {
    curl_socket_t s = CURL_SOCKET_BAD;
    curl_easy_getinfo(Curl, CURLINFO_ACTIVESOCKET, &s);
    if (s == CURL_SOCKET_BAD)
      throw EImapFehler(QStringLiteral("Die Verbindung zum Postfach ist getrennt."));
    const int64_t rest = AEnde - SteadyMs();
    if (rest <= 0)
      throw EImapFehler(QStringLiteral("Das Postfach antwortet nicht (timed out)."));
    pollfd p{static_cast<int>(s), static_cast<short>(ASchreiben ? POLLOUT : POLLIN), 0};
    ::poll(&p, 1, static_cast<int>(std::min<int64_t>(rest, 1000)));
  }

  void Senden(const QByteArray &AText, int64_t AEnde)
  {
    qsizetype gesendet = 0;
    while (gesendet < AText.size()) {
      // curl may accept just a part of the text, so n advances the position and the loop sends the
      // remainder. CURLE_AGAIN means that the socket takes nothing at the moment.
      size_t n = 0;
      const CURLcode r = curl_easy_send(Curl, AText.constData() + gesendet, static_cast<size_t>(AText.size() - gesendet), &n);
      if (r == CURLE_AGAIN) {
        Warten(true, AEnde);
        continue;
      }
      if (r != CURLE_OK)
        throw EImapFehler(QStringLiteral("Senden an das Postfach fehlgeschlagen: %1").arg(QString::fromUtf8(curl_easy_strerror(r))));
      gesendet += static_cast<qsizetype>(n);
    }
  }

  // At least one more byte into the buffer.
  void Lesen(int64_t AEnde)
  {
    char b[65536];
    for (;;) {
      size_t n = 0;
      const CURLcode r = curl_easy_recv(Curl, b, sizeof b, &n);
      if (r == CURLE_AGAIN) {
        Warten(false, AEnde);
        continue;
      }
      if (r != CURLE_OK)
        throw EImapFehler(QStringLiteral("Lesen vom Postfach fehlgeschlagen: %1").arg(QString::fromUtf8(curl_easy_strerror(r))));
      // Success with zero bytes means that the peer has closed the connection; waiting on would
      // not bring more.
      if (n == 0)
        throw EImapFehler(QStringLiteral("Das Postfach hat die Verbindung getrennt (Connection reset)."));
      // The limit checked next lies above the 64 MiB that Befehl accepts for one literal, so the
      // largest accepted message still fits together with its line.
      Puffer.append(b, static_cast<qsizetype>(n));
      // A peer that never ends its line or literal cannot fill the memory.
      if (Puffer.size() > 80LL * 1024 * 1024)
        throw EImapFehler(QStringLiteral("Das Postfach sendet eine zu lange Antwort."));
      return;
    }
  }
};

TImapVerbindung::TImapVerbindung(const TImapZugang &AZugang) : F(std::make_unique<TIntern>())
{
  // The static initialiser runs once, even when several threads open their first connection at the
  // same time.
  static const bool gestartet = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)gestartet;
  const QString art = AZugang.Sicherheit.trimmed().toLower();
  const bool ohne = art == QLatin1String("none") || art == QLatin1String("keine") || art == QLatin1String("plain");
  // "tls" is treated like "starttls": connect on plain IMAP, then upgrade. A value that matches
  // neither list, the empty one included, leads to imaps.
  const bool starttls = art == QLatin1String("starttls") || art == QLatin1String("tls");
  if (ohne && !IstLoopbackAdresse(AZugang.Host))
    throw EImapFehler(QStringLiteral("Unverschlüsseltes IMAP ist nur zu diesem Rechner (Loopback) erlaubt."));
  // The name goes into a URL below, where "/" would begin the path and "@" would end the user
  // part, so the connection could go to another host than the one given.
  if (AZugang.Host.isEmpty() || AZugang.Host.contains(QLatin1Char('/')) || AZugang.Host.contains(QLatin1Char('@')) ||
      AZugang.Host.contains(QLatin1Char(' ')))
    throw EImapFehler(QStringLiteral("Ungültiger Servername des Postfachs."));
  if (AZugang.Port <= 0 || AZugang.Port > 65535)
    throw EImapFehler(QStringLiteral("Ungültiger Port des Postfachs."));
  F->Frist = AZugang.FristMs;
  F->Curl = curl_easy_init();
  CURL *c = F->Curl;
  QString host = AZugang.Host;
  // A colon means an IPv6 address, which a URL needs in brackets: "::1" becomes "[::1]".
  if (host.contains(QLatin1Char(':')))
    host = QLatin1Char('[') + host + QLatin1Char(']');
  const QByteArray url = QStringLiteral("%1://%2:%3/").arg(ohne || starttls ? QStringLiteral("imap") : QStringLiteral("imaps"), host).arg(AZugang.Port).toUtf8();
  const QByteArray benutzer = AZugang.Benutzer.toUtf8(), passwort = AZugang.Passwort.toUtf8();
  // curl copies string options, so these local byte arrays need not outlive the constructor.
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_USERNAME, benutzer.constData());
  curl_easy_setopt(c, CURLOPT_PASSWORD, passwort.constData());
  // curl stops after connecting and signing in; from there on curl_easy_send and curl_easy_recv
  // carry the commands.
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "imap,imaps");
  // Connecting gets at most 15 s of the whole limit: with the default of 20000 ms, 15000 for the
  // connection and 20000 for everything up to the end of the sign-in.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<int64_t>(AZugang.FristMs, 15000)));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(AZugang.FristMs));
  if (starttls)
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  // Host names are always checked; a pinned key stands in for the CA of a certificate the system
  // does not know.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  QByteArray pin, ca;
  if (!AZugang.Pin.isEmpty()) {
    pin = AZugang.Pin.toLatin1();
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, pin.constData());
  } else {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    if (!AZugang.CaDatei.isEmpty()) {
      ca = AZugang.CaDatei.toLocal8Bit();
      curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    }
  }
  QString gelesenerPin;
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, CtxRueckruf);
  // The target is a local variable, so the pointer is set for the duration of the perform call and
  // cleared directly after it; a later handshake on this thread would otherwise write to a dead
  // object.
  tPinZiel = &gelesenerPin;
  const CURLcode r = curl_easy_perform(c);
  tPinZiel = nullptr;
  // Without a stored pin, the pin just read is appended after the marker, so that a caller can
  // offer it for acceptance and connect again with it.
  if (r == CURLE_PEER_FAILED_VERIFICATION && AZugang.Pin.isEmpty() && !gelesenerPin.isEmpty())
    throw EImapFehler(QStringLiteral("Das Zertifikat des Postfachservers ist nicht vertrauenswürdig: %1 [ZERTIFIKAT] %2")
                          .arg(QString::fromUtf8(curl_easy_strerror(r)), gelesenerPin));
  if (r == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
    throw EImapFehler(QStringLiteral("Der Schlüssel des Postfachservers passt nicht zum gespeicherten Zertifikat."));
  if (r == CURLE_LOGIN_DENIED)
    throw EImapFehler(QStringLiteral("Anmeldung am Postfach abgelehnt (Benutzername oder Kennwort falsch)."));
  if (r != CURLE_OK)
    throw EImapFehler(QStringLiteral("Verbindung zum Postfach fehlgeschlagen: %1").arg(QString::fromUtf8(curl_easy_strerror(r))));
  // The sign-in is done; the password is no longer needed in the handle.
  curl_easy_setopt(c, CURLOPT_PASSWORD, "");
}

TImapVerbindung::~TImapVerbindung()
{
  // Says goodbye within half a second and does not read the answer. Errors are swallowed because a
  // destructor must not throw; the handle is closed afterwards, when F is destroyed.
  if (F && F->Curl) {
    try {
      F->Senden(QByteArrayLiteral("z LOGOUT\r\n"), SteadyMs() + 500);
    } catch (...) {
    }
  }
}

QVector<TImapZeile> TImapVerbindung::Befehl(const QByteArray &ABefehl, int64_t AFristMs)
{
  // One deadline covers the whole command, sending and all reads together, not each read anew. A
  // negative limit selects the one from the access data.
  const int64_t ende = SteadyMs() + (AFristMs >= 0 ? AFristMs : F->Frist);
  // The tags count up (k1, k2, ...), so the closing line of this command can be told from that of
  // an earlier one.
  const QByteArray tag = "k" + QByteArray::number(++F->Tag);
  F->Senden(tag + ' ' + ABefehl + "\r\n", ende);
  QVector<TImapZeile> zeilen;
  TImapZeile aktuell;
  bool inZeile = false;
  for (;;) {
    const qsizetype eol = F->Puffer.indexOf("\r\n");
    if (eol < 0) {
      F->Lesen(ende);
      continue;
    }
    QByteArray zeile = F->Puffer.left(eol);
    // A literal "{n}" at the end of a line: its n bytes follow the line break.
    qsizetype literal = -1;
    // Example: "* 1 FETCH (BODY[] {5}", line break, "hello)" gives the Text "* 1 FETCH (BODY[]
    // {5})" and the literal "hello". The marker stays in the text as a sign of where the literal
    // stood.
    if (zeile.endsWith('}')) {
      const qsizetype auf = zeile.lastIndexOf('{');
      bool ok = false;
      // Removing "+" also admits the non-synchronising form "{5+}". If the braces hold no number,
      // the line counts as an ordinary one.
      const qlonglong n = auf >= 0 ? zeile.mid(auf + 1, zeile.size() - auf - 2).replace('+', "").toLongLong(&ok) : -1;
      if (ok && n >= 0) {
        if (n > 64LL * 1024 * 1024)
          throw EImapFehler(QStringLiteral("Das Postfach sendet eine zu große Nachricht."));
        literal = static_cast<qsizetype>(n);
      }
    }
    if (literal >= 0) {
      // eol stays valid across the reads, since Lesen appends at the end of the buffer and takes
      // nothing away. The 2 stands for the line break after the marker.
      while (F->Puffer.size() < eol + 2 + literal)
        F->Lesen(ende);
      aktuell.Text += zeile;
      aktuell.Literale << F->Puffer.mid(eol + 2, literal);
      F->Puffer.remove(0, eol + 2 + literal);
      inZeile = true;
      continue;
    }
    F->Puffer.remove(0, eol + 2);
    // This piece continues a line after a literal. It has to be handled before the tag check,
    // because the text after a literal could begin like a tag.
    if (inZeile) {
      aktuell.Text += zeile;
      zeilen << aktuell;
      aktuell = {};
      inZeile = false;
      continue;
    }
    if (zeile.startsWith(tag + ' ')) {
      const QByteArray rest = zeile.mid(tag.size() + 1);
      // NO and BAD both end here. The tagged line has left the buffer by then, so the connection
      // is still in step for another command.
      if (!rest.startsWith("OK"))
        throw EImapFehler(QStringLiteral("Das Postfach lehnt ab: %1").arg(QString::fromUtf8(rest.left(300))));
      return zeilen;
    }
    // Other lines, such as a "+" continuation request, are dropped.
    if (zeile.startsWith("* ")) {
      if (zeilen.size() > 2'000'000)
        throw EImapFehler(QStringLiteral("Das Postfach sendet zu viele Antwortzeilen."));
      aktuell.Text = zeile;
      zeilen << aktuell;
      aktuell = {};
    }
  }
}

QByteArray ImapOrdnerKodieren(const QString &AOrdner)
{
  // RFC 3501 5.1.3: printable ASCII as it is ("&" as "&-"), every other run as UTF-16 in
  // Base64 with "," for "/", between "&" and "-".
  QByteArray r;
  QString lauf;
  // Writes the collected run and empties it; without a run it does nothing, so it can be called
  // before each plain character. "Entwürfe" becomes "Entw&APw-rfe": ü is 00 FC, in Base64 "APw="
  // without its padding.
  const auto abschliessen = [&] {
    if (lauf.isEmpty())
      return;
    QByteArray utf16;
    for (const QChar c : lauf) {
      // High byte first, as the encoding demands, whatever the byte order of the machine.
      utf16 += static_cast<char>(c.unicode() >> 8);
      utf16 += static_cast<char>(c.unicode() & 0xff);
    }
    r += '&' + utf16.toBase64(QByteArray::OmitTrailingEquals).replace('/', ',') + '-';
    lauf.clear();
  };
  for (const QChar c : AOrdner) {
    const char16_t u = c.unicode();
    if (u >= 0x20 && u <= 0x7e) {
      abschliessen();
      r += u == '&' ? QByteArray("&-") : QByteArray(1, static_cast<char>(u));
    } else {
      lauf += c;
    }
  }
  // A name that ends in a non-ASCII character still has its last run open here.
  abschliessen();
  return r;
}

std::optional<QString> ImapOrdnerDekodieren(const QByteArray &AName)
{
  QString r;
  for (qsizetype i = 0; i < AName.size(); ++i) {
    const char c = AName[i];
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
      return std::nullopt;
    if (c != '&') {
      r += QLatin1Char(c);
      continue;
    }
    // "-" is not in the Base64 alphabet, so the first one after "&" closes the run; the loop goes
    // on behind it.
    const qsizetype ende = AName.indexOf('-', i + 1);
    if (ende < 0)
      return std::nullopt;
    const QByteArray b64 = AName.mid(i + 1, ende - i - 1);
    i = ende;
    if (b64.isEmpty()) {
      r += QLatin1Char('&');
      continue;
    }
    QByteArray norm = b64;
    norm.replace(',', '/');
    for (const char z : norm)
      if (!std::isalnum(static_cast<unsigned char>(z)) && z != '+' && z != '/')
        return std::nullopt;
    const auto d = QByteArray::fromBase64Encoding(norm, QByteArray::AbortOnBase64DecodingErrors);
    // UTF-16 units take two bytes, so an odd count is damaged. "APw" decodes to 00 FC and gives ü.
    if (!d || d.decoded.size() % 2 != 0 || d.decoded.isEmpty())
      return std::nullopt;
    QString teil;
    for (qsizetype k = 0; k < d.decoded.size(); k += 2)
      teil += QChar(static_cast<char16_t>((static_cast<unsigned char>(d.decoded[k]) << 8) | static_cast<unsigned char>(d.decoded[k + 1])));
    // A run that holds only printable ASCII should have been written plainly; surrogates must pair.
    for (qsizetype k = 0; k < teil.size(); ++k) {
      // Each half of a surrogate pair needs its partner within the same run; a lone half is no
      // character.
      const QChar z = teil[k];
      if (z.isHighSurrogate() && (k + 1 >= teil.size() || !teil[k + 1].isLowSurrogate()))
        return std::nullopt;
      if (z.isLowSurrogate() && (k == 0 || !teil[k - 1].isHighSurrogate()))
        return std::nullopt;
    }
    r += teil;
  }
  return r;
}

QByteArray ImapOrdner(const QString &AOrdner)
{
  // A blank name stands for the inbox. Control characters are looked for in the plain name, since
  // encoding would hide them in a Base64 run.
  const QString o = AOrdner.trimmed().isEmpty() ? QStringLiteral("INBOX") : AOrdner.trimmed();
  for (const QChar c : o)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      throw EImapFehler(QStringLiteral("Ungültiger Ordnername des Postfachs."));
  QByteArray q = ImapOrdnerKodieren(o);
  // The backslash goes first; the other way round, the backslash put before a quote would be
  // doubled again.
  q.replace('\\', "\\\\").replace('"', "\\\"");
  return '"' + q + '"';
}

} // namespace kivServer
