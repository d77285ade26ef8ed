/*
 * Delivers one mail through an SMTP relay with libcurl and turns HTML into the plain text a mail
 * can carry. The sender checks relay data and envelope addresses first, then builds the URL, hands
 * libcurl a reader over the message bytes, blocks until the transfer ends and returns an empty
 * string or a reason. The only state kept between calls is the CA file path, guarded by a mutex
 * because setter and sender may run on different threads. The HTML conversion is independent of
 * the sending: it walks the parsed tree with its own stack and tidies the collected lines at the
 * end.
 */
#include "kivServer.MailVersand.h"
#include "kivServer.Start.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.Parser.h"

#include <QSet>
#include <QStringList>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace kivServer {

namespace {

std::mutex gCaSperre;
QString gCaDatei;


// Read position over the message. It refers to the bytes without copying them, so the message must
// outlive the transfer; it does, since both belong to the blocking call of SmtpSenden.
struct TLeser {
  const QByteArray &Daten;
  qsizetype Pos = 0;
};

// Read callback of libcurl: copies at most as many bytes as the buffer holds or the message has
// left. With 10 bytes left and room for 16384 it returns 10, and the next call returns 0, which
// libcurl takes as the end of the message.
size_t Lesen(char *APuffer, size_t AGroesse, size_t AAnzahl, void *ALeser)
{
  auto *l = static_cast<TLeser *>(ALeser);
  const size_t n = std::min<size_t>(AGroesse * AAnzahl, static_cast<size_t>(l->Daten.size() - l->Pos));
  std::copy_n(l->Daten.constData() + l->Pos, n, APuffer);
  l->Pos += static_cast<qsizetype>(n);
  return n;
}

} // namespace

void SmtpCaDateiSetzen(const QString &APfad)
{
  std::lock_guard<std::mutex> l(gCaSperre);
  gCaDatei = APfad;
}

QString SmtpSenden(const TSmtpRelay &ARelay, const QString &AAn, const QByteArray &ANachricht)
{
  // A static local is initialised once even when several threads arrive together, so
  // curl_global_init runs a single time before the first handle is made.
  static const bool gestartet = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)gestartet;
  const QString art = ARelay.Sicherheit.trimmed().toLower();
  const bool ohne = art == QLatin1String("none") || art == QLatin1String("keine") || art == QLatin1String("plain");
  // "tls" means STARTTLS here, not implicit TLS. A value that matches none of these words, the
  // empty one included, falls through to smtps, so a typing error does not end in plain SMTP.
  const bool starttls = art == QLatin1String("starttls") || art == QLatin1String("tls");
  const QString host = ARelay.Host.trimmed();
  // The host is pasted into a URL below. A slash, an @ or a blank would shift the borders between
  // user, host and path, so such names are refused.
  if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('@')) || host.contains(QLatin1Char(' ')) ||
      host.contains(QLatin1Char('\r')) || host.contains(QLatin1Char('\n')))
    return QStringLiteral("Ungültiger Servername des Relay-Servers.");
  if (ohne && !IstLoopbackAdresse(host))
    return QStringLiteral("Unverschlüsseltes SMTP ist nur zu diesem Rechner (Loopback) erlaubt.");
  // Zero or a negative port picks the default of the mode: 25 for "none", 587 for "starttls", 465
  // for the rest.
  const int port = ARelay.Port > 0 ? ARelay.Port : (ohne ? 25 : starttls ? 587 : 465);
  if (port > 65535)
    return QStringLiteral("Ungültiger Port des Relay-Servers.");
  // Envelope addresses go to curl in angle brackets; anything that could end the command line
  // is refused (the composer refused it already for the header).
  for (const QString *a : {&ARelay.VonAdresse, &AAn})
    if (a->isEmpty() || a->contains(QLatin1Char('\r')) || a->contains(QLatin1Char('\n')) || a->contains(QLatin1Char('<')) ||
        a->contains(QLatin1Char('>')))
      return QStringLiteral("Ungültige Adresse im Umschlag.");
  CURL *c = curl_easy_init();
  if (!c)
    return QStringLiteral("libcurl nicht verfügbar.");
  const QString hostUrl = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  const QByteArray url = QStringLiteral("%1://%2:%3").arg(ohne || starttls ? QStringLiteral("smtp") : QStringLiteral("smtps"), hostUrl).arg(port).toUtf8();
  const QByteArray von = "<" + ARelay.VonAdresse.toUtf8() + ">", an = "<" + AAn.toUtf8() + ">";
  const QByteArray benutzer = ARelay.Benutzer.toUtf8(), passwort = ARelay.Passwort.toUtf8();
  QByteArray ca;
  {
    std::lock_guard<std::mutex> l(gCaSperre);
    // The path is copied under the lock, so a later change of the setting does not touch a
    // transfer already being prepared.
    ca = gCaDatei.toLocal8Bit();
  }
  // libcurl copies string options, but it keeps plain pointers to this list, to the reader and to
  // the error buffer. All three must stay alive until the transfer has ended.
  curl_slist *empfaenger = curl_slist_append(nullptr, an.constData());
  TLeser leser{ANachricht};
  char fehler[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Without this libcurl may use signals for name lookup timeouts, which does not work in a
  // program with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, von.constData());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, empfaenger);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, Lesen);
  curl_easy_setopt(c, CURLOPT_READDATA, &leser);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ANachricht.size()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, fehler);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  // 60 s without progress: less than a byte a second for a minute ends the transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.isEmpty())
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
  // CURLUSESSL_ALL makes the transfer fail when the relay does not offer STARTTLS, instead of
  // going on unencrypted.
  if (starttls)
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!benutzer.isEmpty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, benutzer.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, passwort.constData());
  }
  const CURLcode r = curl_easy_perform(c);
  curl_slist_free_all(empfaenger);
  curl_easy_cleanup(c);
  if (r == CURLE_OK)
    return {};
  // The buffer was zeroed above, so an empty text means libcurl wrote no detail and the general
  // text of the result code is used.
  QString grund = QString::fromUtf8(fehler).trimmed();
  if (grund.isEmpty())
    grund = QString::fromUtf8(curl_easy_strerror(r));
  // Whatever a peer echoes, the password never reaches a text that is stored or shown.
  if (!ARelay.Passwort.isEmpty())
    grund.replace(ARelay.Passwort, QStringLiteral("***"));
  return grund;
}

QString MailTextAusHtml(const QString &AHtml)
{
  static const QSet<QString> bloecke{QStringLiteral("p"),     QStringLiteral("div"),        QStringLiteral("li"),    QStringLiteral("tr"),
                                     QStringLiteral("h1"),    QStringLiteral("h2"),         QStringLiteral("h3"),    QStringLiteral("h4"),
                                     QStringLiteral("h5"),    QStringLiteral("h6"),         QStringLiteral("ul"),    QStringLiteral("ol"),
                                     QStringLiteral("table"), QStringLiteral("blockquote"), QStringLiteral("pre"),   QStringLiteral("hr"),
                                     QStringLiteral("section"), QStringLiteral("article"),  QStringLiteral("header"), QStringLiteral("footer"),
                                     QStringLiteral("dt"),    QStringLiteral("dd"),         QStringLiteral("address")};
  const std::unique_ptr<kivHtml::THtmlNode> wurzel = kivHtml::ParseHtmlNodeTree(AHtml);
  QString t;
  // Ends the current line unless the text is empty or already at a line start. Nested blocks such
  // as a p in a div therefore give one break, not two.
  const auto umbruch = [&t] {
    while (t.endsWith(QLatin1Char(' ')))
      t.chop(1);
    if (!t.isEmpty() && !t.endsWith(QLatin1Char('\n')))
      t += QLatin1Char('\n');
  };
  // Iterative, so a deeply nested body cannot exhaust the stack: (node, next child, in <pre>).
  struct TStufe {
    const kivHtml::THtmlNode *Knoten;
    int Kind;
    bool Pre;
  };
  std::vector<TStufe> stapel{{wurzel.get(), 0, false}};
  while (!stapel.empty()) {
    TStufe &s = stapel.back();
    const kivHtml::THtmlNode *n = s.Knoten;
    const QString tag = n->TagName.toLower();
    // Child index 0 marks the first visit of a node, so text is added and opening breaks are made
    // once. On the way back from a child the index is at least 1.
    if (s.Kind == 0) {
      if (n->Kind == kivHtml::THtmlNodeKind::hnText) {
        // The viewing parse keeps references as written; the text part wants the characters.
        const QString roh = kivHtml::DecodeHtmlCharacterReferences(n->Text);
        if (s.Pre) {
          t += roh;
        } else {
          QString w = roh;
          w.replace(QChar(0xa0), QLatin1Char(' '));
          // simplified() cuts the blanks at both ends, so they are noted before. "Hallo " followed
          // by a bold "Welt" thus stays "Hallo Welt" and does not run together.
          const bool vorn = !w.isEmpty() && w.front().isSpace(), hinten = !w.isEmpty() && w.back().isSpace();
          w = w.simplified();
          if (vorn && !t.isEmpty() && !t.endsWith(QLatin1Char(' ')) && !t.endsWith(QLatin1Char('\n')))
            t += QLatin1Char(' ');
          t += w;
          if (hinten && !w.isEmpty())
            t += QLatin1Char(' ');
        }
      } else if (n->Kind == kivHtml::THtmlNodeKind::hnElement) {
        if (tag == QLatin1String("br")) {
          while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
          // Unlike a block end this break is added each time, so two br in a row leave an empty
          // line.
          t += QLatin1Char('\n');
        } else if (bloecke.contains(tag)) {
          umbruch();
        } else if (tag == QLatin1String("td") || tag == QLatin1String("th")) {
          // Cells of a row are parted by a tab; the first one gets none because the row has just
          // started a line. A row with A and B becomes A, tab, B.
          if (!t.isEmpty() && !t.endsWith(QLatin1Char('\n')) && !t.endsWith(QLatin1Char(' ')))
            t += QLatin1Char('\t');
        }
      }
    }
    const bool kinder = n->Kind == kivHtml::THtmlNodeKind::hnDocument || n->Kind == kivHtml::THtmlNodeKind::hnElement;
    if (kinder && tag != QLatin1String("script") && tag != QLatin1String("style") && tag != QLatin1String("head") && s.Kind < n->Children.Count()) {
      // Everything needed from s is read before push_back, which may move the vector's storage and
      // leave s dangling. The loop then starts afresh with the new top.
      const bool pre = s.Pre || tag == QLatin1String("pre");
      const kivHtml::THtmlNode *k = n->Children[s.Kind++];
      stapel.push_back({k, 0, pre});
      continue;
    }
    if (n->Kind == kivHtml::THtmlNodeKind::hnElement && bloecke.contains(tag))
      umbruch();
    stapel.pop_back();
  }
  // Blank runs at line ends and more than one empty line go.
  QStringList zeilen = t.split(QLatin1Char('\n'));
  for (QString &z : zeilen)
    while (z.endsWith(QLatin1Char(' ')) || z.endsWith(QLatin1Char('\t')))
      z.chop(1);
  QString r;
  int leer = 0;
  for (const QString &z : zeilen) {
    // Counts empty lines in a row and keeps the first. The lines a, empty, empty, empty, b give
    // the counts 0, 1, 2, 3, 0, so one empty line remains between a and b.
    leer = z.isEmpty() ? leer + 1 : 0;
    if (leer < 2)
      r += z + QLatin1Char('\n');
  }
  return r.trimmed();
}

} // namespace kivServer
