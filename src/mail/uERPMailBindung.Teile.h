#pragma once
// The pieces of the mail binding that need no view: reading the mail service's JSON, the
// preview prefixes and status texts, the process-wide cache of compact mails, the private
// folders for inline pictures and opened attachments, the cid: rewrite, the collector of
// external picture addresses and the fetch of those pictures.
//
// Everything that turns server data into a path goes through MailIdGueltig and
// AnhangNameKuerzen first: an id or a file name from a mail never leaves its folder.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/DateUtils.h"

class IERPMailService;
class QObject;

namespace kivMail {

// --- ids and names ----------------------------------------------------------------------------
// An id from the server is used in a path only when it matches [A-Za-z0-9_-]{1,64}.
bool MailIdGueltig(const QString &AId);
// The base name after the last "/" or "\", control characters dropped, at most 200 bytes of
// UTF-8 (cut on a character boundary); ".", ".." and an empty result become "anhang".
QString AnhangNameKuerzen(const QString &AName);
// True when APfad, made absolute and clean, lies strictly inside AOrdner.
bool PfadImOrdner(const QString &APfad, const QString &AOrdner);

// --- types ------------------------------------------------------------------------------------
// "image/png" -> "png", "image/jpeg; x" -> "jpg", "image/svg+xml" -> "svg", anything else "img".
QString DateiEndungFuerTyp(const QString &AContentType);
// The picture type of the bytes by their signature, empty when they are no known picture.
QString BildTypErkennen(const QByteArray &ABytes);

// --- texts ------------------------------------------------------------------------------------
QString IgnoriertPraefix();
QString TicketPraefix(const QString &ATicketNr);
QString PraefixEntfernen(const QString &AVorschau);
QString StatusAnzeigeText(const QString &AStatus);
QString PostfachInfoText(const QString &AKonto, const QString &AStatus, const QString &ATicketNr);
// The status argument of a list request: the filter, with "+ungelesen" (or "ungelesen" alone).
QString StatusArgument(const QString &AStatus, bool ANurNeu);

// --- list answers -----------------------------------------------------------------------------
// One row of a list answer, named as the view's item.
struct TERPMailZeile {
  QString Id;
  QString Von;
  QString Betreff;
  QString Vorschau;
  TDateTime EmpfangenUtc = 0;
  bool HatAnhaenge = false;
  bool Ungelesen = false;
  QString VonAdresse;
  int64_t GroesseBytes = 0;
  bool PartnerZeigen = false;
  QString PartnerTyp, PartnerNummer, PartnerName;
};
// A JSON array of list objects; anything else gives no rows.
std::vector<TERPMailZeile> MailSeiteLesen(const QString &AJson, bool APartnerZeigen);
// readAfterSeconds of a settings answer: 3 when it is missing or no number, else held to 0 ... 3600.
int MailLesenNachSekundenLesen(const QString &AJson);
// ISO 8601 text to a UTC time; 0 when empty or not parseable.
TDateTime IsoNachUtc(const QString &AText);

// --- the compact mail -------------------------------------------------------------------------
struct TERPMailAnhang {
  QString Id, FileName, ContentType;
  int64_t SizeBytes = 0;
  bool IsInline = false;
};
struct TERPMailKompakt {
  QString Id, TicketId, TicketNumber, Status;
  bool IsRead = false;
  QString Subject, FromName, FromAddress, To, Cc;
  bool AutoImages = false;
  TDateTime ReceivedUtc = 0, SentUtc = 0;
  bool HatGesendet = false;
  QString AccountName, PartnerType, PartnerNumber, PartnerName, ContactNumber;
  bool Deletable = false;
  QString BodyText, BodyHtml;
  std::vector<TERPMailAnhang> Anhaenge;
};
// False when AJson is no JSON object.
bool MailKompaktParsen(const QString &AJson, TERPMailKompakt &AMail);

// --- cache of compact answers -----------------------------------------------------------------
inline constexpr int KMailKompaktCacheEintraege = 40;
inline constexpr int64_t KMailKompaktCacheBytes = int64_t(64) * 1024 * 1024;
// Stores only non-empty ids and texts; the oldest entries leave first when the count or the
// bytes (UTF-16 text) would pass their caps. A text larger than the byte cap is not kept.
void MailKompaktMerken(const QString &AId, const QString &AText);
bool MailKompaktLesen(const QString &AId, QString &AText);
void MailKompaktVergessen(const QString &AId);
void MailKompaktCacheLeeren();
int MailKompaktCacheAnzahl();
int64_t MailKompaktCacheGroesse();

// --- private folders and files ----------------------------------------------------------------
// ProgramTempFolder()/Mailbilder/<id> and ProgramTempFolder()/Anhaenge/<id>, made with 0700 and
// checked (owner, no link) on every call; empty for an invalid id or when no safe folder can be had.
QString MailBilderOrdner(const QString &AMailId);
QString AnhangOrdner(const QString &AAnhangId);
// The root of the mail pictures (for the viewer's trusted local roots); made when missing.
QString MailBilderWurzel();
// Atomic write, mode 0600, refusing a link at the target; only inside AOrdner.
bool PrivatSchreiben(const QString &AOrdner, const QString &APfad, const QByteArray &ADaten);

// --- inline parts -----------------------------------------------------------------------------
using TERPMailKanalFabrik = std::function<std::shared_ptr<IERPMailService>(std::unique_ptr<QObject> &AOwner)>;
inline constexpr int KMailParallel = 6;
// Fetches the parts whose files are missing with up to 6 workers, each on its own channel from
// AFabrik (its owner freed when the worker ends). Answers the number of files written. A part
// that fails stays missing; ABeenden (optional) stops the workers between parts.
int InlineDateienHolen(const QStringList &AIds, const QStringList &APfade, const QString &AOrdner,
                       const TERPMailKanalFabrik &AFabrik, const std::function<bool()> &ABeenden = {});

// Replaces src="cid:..." by the local file of the matching inline part (the first whose name the
// cid contains, else the first unused one with a file); ABenutzt gets one flag per name.
QString CidVerweiseErsetzen(const QString &AHtml, const QStringList &ANamen, const QStringList &APfade,
                            const QStringList &ATypen, QVector<bool> &ABenutzt);
// The same with the presence of each file (by its index in APfade) given by AVorhanden instead of
// asked of the disk: with "every path" it is the rewrite as it will read once all parts arrived.
QString CidVerweiseErsetzen(const QString &AHtml, const QStringList &ANamen, const QStringList &APfade,
                            const QStringList &ATypen, QVector<bool> &ABenutzt, const std::function<bool(int)> &AVorhanden);
// src="http..." in any quoting: the yellow bar's test.
bool HatExterneBilder(const QString &AHtml);
// src, background and CSS url() addresses with http(s), each once (case-insensitively), at most 40.
QStringList ExterneBildAdressen(const QString &AHtml);
// &amp; &lt; &gt; &quot; &#39; and numeric references of an attribute value.
QString HtmlEntitaetenDekodieren(const QString &AText);

// --- external pictures ------------------------------------------------------------------------
inline constexpr int64_t KMailBildMaxBytes = int64_t(5) * 1024 * 1024;
inline constexpr int KMailBildMaxAdressen = 40;
struct TERPMailBildAbruf {
  int ConnectTimeoutMs = 8000;
  int AntwortTimeoutMs = 20000;
  // Loopback and private hosts pass; taken from the safe loader's setting by the binding.
  bool PrivateHosts = false;
  // A CA bundle in place of the system store (tests only).
  QString CaDatei;
};
// GET of one picture: http(s) only, also on redirects (at most 5), certificates verified, no
// cookies, the 5 MiB cap enforced while bytes arrive. True with the type and bytes of a picture
// (status 200, 1 byte to 5 MiB, an image/ type or one found by BildTypErkennen).
bool MailBildHolen(const QString &AUrl, const TERPMailBildAbruf &AAbruf, QString &ATyp, QByteArray &ADaten);
// The upload array: objects url, contentType, contentBase64 in this order, compact, with
// characters below 32 and above 127 escaped.
struct TERPMailBild {
  QString Url, Typ;
  QByteArray Daten;
};
QString BilderJson(const std::vector<TERPMailBild> &ABilder);

// --- browser copy -----------------------------------------------------------------------------
// The HTML written as "nachricht.html": a whole document with a Content-Security-Policy meta
// element that allows no script and pictures from file: and data: only.
QString BrowserKopieHtml(const QString &AHtml);

} // namespace kivMail
