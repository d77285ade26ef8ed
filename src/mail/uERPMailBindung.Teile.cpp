/*
 * Supplies the mail view with helpers that need no window: they check ids and paths, turn the
 * server's JSON into rows and messages, cache message texts, and prepare pictures and HTML for
 * display. Embedded parts are fetched by worker threads into private folders, and the cid:
 * references in the HTML are then rewritten to those files. External pictures take another path:
 * addresses are collected from the HTML, loaded one at a time through curl and packed into JSON.
 * Parsers answer unusable input with empty values or defaults instead of throwing. The state that
 * changes between calls is the message cache, guarded by one mutex.
 */
#include "mail/uERPMailBindung.Teile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QSet>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "connection/uERPServiceContracts.h"
#include "core/uERPSprache.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "platform/os/Paths.h"
#include "platform/rtl/FileUtils.h"

namespace kivMail {

// --- ids and names ----------------------------------------------------------------------------

bool MailIdGueltig(const QString &AId)
{
  // A valid id has 1 to 64 characters. It becomes a folder name in PrivaterUnterordner, so dots,
  // slashes and blanks must not pass.
  if (AId.isEmpty() || AId.size() > 64)
    return false;
  for (QChar c : AId) {
    const ushort u = c.unicode();
    // The ranges are spelled out because QChar::isLetter would also accept letters of other
    // scripts.
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    if (!ok)
      return false;
  }
  return true;
}

QString AnhangNameKuerzen(const QString &AName)
{
  // Both kinds of slash count, whatever system the sender used: "C:\tmp\a.pdf" becomes "a.pdf".
  // With no slash both searches give -1, and mid(0) keeps the whole name.
  const qsizetype schnitt = std::max(AName.lastIndexOf(QLatin1Char('/')), AName.lastIndexOf(QLatin1Char('\\')));
  const QString basis = AName.mid(schnitt + 1);
  QString r;
  r.reserve(basis.size());
  for (qsizetype i = 0; i < basis.size(); ++i) {
    const QChar c = basis[i];
    // Drops the control characters below 0x20, the delete character and the range 0x80 to 0x9f;
    // printable characters of other scripts stay.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
      continue;
    r += c;
  }
  // At most 200 bytes of UTF-8, never half a character (a surrogate pair stays whole).
  QString kurz;
  int bytes = 0;
  for (qsizetype i = 0; i < r.size();) {
    const qsizetype n = (r[i].isHighSurrogate() && i + 1 < r.size() && r[i + 1].isLowSurrogate()) ? 2 : 1;
    const int b = int(r.mid(i, n).toUtf8().size());
    // Example: 199 bytes are taken and the next character is "ä" with 2 bytes. 201 is over 200, so
    // the name ends before it. The loop stops here instead of trying a shorter character further
    // on, so the result is always a true beginning of the name.
    if (bytes + b > 200)
      break;
    bytes += b;
    kurz += r.mid(i, n);
    i += n;
  }
  // An empty name cannot be a file, and "." and ".." name folders, so these three get a fixed
  // name.
  if (kurz.isEmpty() || kurz == QLatin1String(".") || kurz == QLatin1String(".."))
    return QStringLiteral("anhang");
  return kurz;
}

bool PfadImOrdner(const QString &APfad, const QString &AOrdner)
{
  if (APfad.isEmpty() || AOrdner.isEmpty())
    return false;
  // Both sides are made absolute and cleaned of "." and ".." first, otherwise "ordner/../x" would
  // pass the comparison as a path inside the folder. This works on the text alone and does not
  // follow links.
  const QString ordner = QDir::cleanPath(QDir(AOrdner).absolutePath());
  const QString pfad = QDir::cleanPath(QFileInfo(APfad).absoluteFilePath());
  // The slash after the folder matters: without it "/tmp/ab/x" would count as inside "/tmp/a". The
  // length test rules out a path that names nothing below the folder.
  return pfad.startsWith(ordner + QLatin1Char('/')) && pfad.size() > ordner.size() + 1;
}

// --- types ------------------------------------------------------------------------------------

QString DateiEndungFuerTyp(const QString &AContentType)
{
  // Works on the lower-case type without its parameters: "Image/JPEG; name=x" becomes "image/jpeg"
  // and yields "jpg". A type that is no image ends as "img".
  QString t = AContentType.trimmed().toLower();
  const qsizetype semi = t.indexOf(QLatin1Char(';'));
  if (semi >= 0)
    t = t.left(semi).trimmed();
  QString r;
  // Skips the six characters of "image/" and keeps at most ten. "vnd.microsoft.icon" is cut to
  // "vnd.micros", and its dot then leads to "img" below.
  if (t.startsWith(QLatin1String("image/")))
    r = t.mid(6, 10);
  if (r == QLatin1String("jpeg"))
    r = QStringLiteral("jpg");
  else if (r == QLatin1String("svg+xml"))
    r = QStringLiteral("svg");
  // The extension becomes part of a file name: anything but letters and digits is not kept.
  for (QChar c : r)
    if (!c.isLetterOrNumber() || c.unicode() > 0x7f)
      return QStringLiteral("img");
  return r.isEmpty() ? QStringLiteral("img") : r;
}

QString BildTypErkennen(const QByteArray &ABytes)
{
  // Twelve bytes is what the WEBP test reads, with its second mark at bytes 8 to 11. Shorter data
  // counts as unknown, which also keeps the direct reads of b[0] to b[3] in range.
  if (ABytes.size() < 12)
    return {};
  const auto *b = reinterpret_cast<const unsigned char *>(ABytes.constData());
  if (b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47)
    return QStringLiteral("image/png");
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
    return QStringLiteral("image/jpeg");
  // The first four characters are common to both GIF versions, 87a and 89a.
  if (ABytes.startsWith("GIF8"))
    return QStringLiteral("image/gif");
  if (ABytes.startsWith("RIFF") && ABytes.mid(8, 4) == "WEBP")
    return QStringLiteral("image/webp");
  if (ABytes.startsWith("BM"))
    return QStringLiteral("image/bmp");
  // SVG is text without a fixed first byte, and an XML header or a comment may come before the
  // tag, so the first 512 bytes are searched. This test stands last, after the cheaper comparisons
  // with fixed marks.
  if (QString::fromUtf8(ABytes.left(512)).contains(QLatin1String("<svg"), Qt::CaseInsensitive))
    return QStringLiteral("image/svg+xml");
  return {};
}

// --- texts ------------------------------------------------------------------------------------

QString IgnoriertPraefix() { return ERPText(QStringLiteral("(ignoriert)")) + QStringLiteral("  "); }

// The ending of two blanks, hyphen, two blanks is what PraefixEntfernen looks for; both places
// have to change together.
QString TicketPraefix(const QString &ATicketNr)
{
  return ERPText(QStringLiteral("Ticket")) + QLatin1Char(' ') + ATicketNr + QStringLiteral("  -  ");
}

// Undoes what MailSeiteLesen puts before the preview. Example: in "Ticket 4711  -  Hallo" the
// separator is found at 11, and 5 more characters lead to "Hallo". If the separator is missing,
// the text comes back unchanged. The prefixes depend on the language, so it must still be the one
// used for building the row.
QString PraefixEntfernen(const QString &AVorschau)
{
  const QString ign = IgnoriertPraefix();
  if (AVorschau.startsWith(ign, Qt::CaseInsensitive))
    return AVorschau.mid(ign.size());
  const QString ticket = ERPText(QStringLiteral("Ticket")) + QLatin1Char(' ');
  if (AVorschau.startsWith(ticket, Qt::CaseInsensitive)) {
    const qsizetype p = AVorschau.indexOf(QLatin1String("  -  "));
    if (p >= 0)
      return AVorschau.mid(p + 5);
  }
  return AVorschau;
}

// A status without a translation is shown as the server sent it, so a new one stays visible
// instead of turning into an empty text.
QString StatusAnzeigeText(const QString &AStatus)
{
  if (AStatus == QLatin1String("neu"))
    return ERPText(QStringLiteral("Neu"));
  if (AStatus == QLatin1String("ticket"))
    return ERPText(QStringLiteral("Ticket angelegt"));
  if (AStatus == QLatin1String("ignoriert"))
    return ERPText(QStringLiteral("Ignoriert"));
  return AStatus;
}

QString PostfachInfoText(const QString &AKonto, const QString &AStatus, const QString &ATicketNr)
{
  QString r = ERPTextFmt(QStringLiteral("Postfach %s   -   Status: %s"), {AKonto, StatusAnzeigeText(AStatus)});
  if (!ATicketNr.isEmpty())
    r += QStringLiteral("   -   ") + ERPText(QStringLiteral("Ticket")) + QLatin1Char(' ') + ATicketNr;
  return r;
}

// Builds the filter for the list call. With ANurNeu set, an empty status gives "ungelesen" and
// "neu" gives "neu+ungelesen"; otherwise the status goes through unchanged.
QString StatusArgument(const QString &AStatus, bool ANurNeu)
{
  if (!ANurNeu)
    return AStatus;
  return AStatus.isEmpty() ? QStringLiteral("ungelesen") : AStatus + QStringLiteral("+ungelesen");
}

// --- JSON -------------------------------------------------------------------------------------

namespace {

QString JText(const QJsonObject &O, const char *AKey)
{
  const QJsonValue v = O.value(QLatin1String(AKey));
  return v.isString() ? v.toString() : QString();
}

// The default applies to a missing field and also to one of another type, such as the text "true"
// or the number 1.
bool JBool(const QJsonObject &O, const char *AKey, bool ADefault)
{
  const QJsonValue v = O.value(QLatin1String(AKey));
  return v.isBool() ? v.toBool() : ADefault;
}

// Sizes and counts: a JSON number may lie far beyond 64 bits (1e300), and converting that is
// undefined, so the value is held to 0 ... 2^53 (every whole number a double can carry).
int64_t JInt(const QJsonObject &O, const char *AKey)
{
  const QJsonValue v = O.value(QLatin1String(AKey));
  if (!v.isDouble())
    return 0;
  const double d = v.toDouble();
  constexpr double grenze = 9007199254740992.0;
  // Negative numbers become 0, and 1e300 is held at the limit before the conversion, so the cast
  // always gets a value that int64_t can carry.
  return d > 0 ? int64_t(std::min(d, grenze)) : 0;
}

} // namespace

int MailLesenNachSekundenLesen(const QString &AJson)
{
  const QJsonDocument d = QJsonDocument::fromJson(AJson.toUtf8());
  // Text that is no JSON object yields an empty object here, so broken answers and a missing field
  // both end in the default of 3 seconds.
  const QJsonValue v = d.object().value(QLatin1String("readAfterSeconds"));
  if (!v.isDouble())
    return 3;
  // The server keeps 0 ... 3600; a larger answer would overflow the timer's milliseconds.
  return int(std::clamp(v.toDouble(), 0.0, 3600.0));
}

// 0 stands for "no time": empty and unreadable texts both give it, and callers have to test for it
// before they show or store the value.
TDateTime IsoNachUtc(const QString &AText)
{
  if (AText.trimmed().isEmpty())
    return 0;
  TDateTime t = 0;
  return TryISO8601ToDate(AText.trimmed(), t, true) ? t : 0;
}

std::vector<TERPMailZeile> MailSeiteLesen(const QString &AJson, bool APartnerZeigen)
{
  std::vector<TERPMailZeile> r;
  const QJsonDocument doc = QJsonDocument::fromJson(AJson.toUtf8());
  if (!doc.isArray())
    return r;
  const QJsonArray a = doc.array();
  r.reserve(size_t(a.size()));
  for (const QJsonValue &v : a) {
    // An entry that is no object turns into an empty one and still gives a row, with an empty id;
    // the rows therefore keep the count and order of the array.
    const QJsonObject o = v.toObject();
    TERPMailZeile z;
    z.Id = JText(o, "id");
    z.VonAdresse = JText(o, "fromAddress");
    z.Von = JText(o, "fromName");
    if (z.Von.isEmpty())
      z.Von = z.VonAdresse;
    z.Betreff = JText(o, "subject");
    const QString status = JText(o, "status");
    const QString ticketNr = JText(o, "ticketNumber");
    z.Vorschau = JText(o, "preview");
    // The ticket number wins over the status: an ignored mail that has a ticket shows only the
    // ticket prefix, so there is at most one prefix for PraefixEntfernen to take off.
    if (!ticketNr.isEmpty())
      z.Vorschau = TicketPraefix(ticketNr) + z.Vorschau;
    else if (status == QLatin1String("ignoriert"))
      z.Vorschau = IgnoriertPraefix() + z.Vorschau;
    z.EmpfangenUtc = IsoNachUtc(JText(o, "receivedAt"));
    // In the list answer "attachments" is a count; in the single message that MailKompaktParsen
    // reads, the same key holds an array.
    z.HatAnhaenge = JInt(o, "attachments") > 0;
    // If the server sends no isRead, the status decides: "neu" counts as unread and everything
    // else as read.
    z.Ungelesen = !JBool(o, "isRead", status != QLatin1String("neu"));
    z.PartnerZeigen = APartnerZeigen;
    z.PartnerTyp = JText(o, "partnerType");
    z.PartnerNummer = JText(o, "partnerNumber");
    z.PartnerName = JText(o, "partnerName");
    r.push_back(std::move(z));
  }
  return r;
}

bool MailKompaktParsen(const QString &AJson, TERPMailKompakt &AMail)
{
  const QJsonDocument doc = QJsonDocument::fromJson(AJson.toUtf8());
  if (!doc.isObject())
    return false;
  const QJsonObject o = doc.object();
  TERPMailKompakt &m = AMail;
  // The target is reset only once the text has proved to be an object. On a false result the
  // caller's old content is untouched; on success nothing of an earlier mail remains.
  m = {};
  m.Id = JText(o, "id");
  m.TicketId = JText(o, "ticketId");
  m.TicketNumber = JText(o, "ticketNumber");
  m.Status = JText(o, "status");
  m.IsRead = JBool(o, "isRead", m.Status != QLatin1String("neu"));
  m.Subject = JText(o, "subject");
  m.FromName = JText(o, "fromName");
  m.FromAddress = JText(o, "fromAddress");
  m.AutoImages = JBool(o, "autoImages", false);
  m.To = JText(o, "to");
  m.Cc = JText(o, "cc");
  m.ReceivedUtc = IsoNachUtc(JText(o, "receivedAt"));
  // Keeps apart "no sent time given" and "given but unreadable": in the second case this is true
  // while SentUtc is 0.
  m.HatGesendet = !JText(o, "sentAt").isEmpty();
  m.SentUtc = IsoNachUtc(JText(o, "sentAt"));
  m.AccountName = JText(o, "accountName");
  m.PartnerType = JText(o, "partnerType");
  m.PartnerNumber = JText(o, "partnerNumber");
  m.PartnerName = JText(o, "partnerName");
  m.ContactNumber = JText(o, "contactNumber");
  // If the server does not say, a mail counts as deletable when it has neither partner nor ticket.
  // The line must stay after the one for PartnerNumber and the one for TicketId, whose results it
  // reads.
  m.Deletable = JBool(o, "deletable", m.PartnerNumber.isEmpty() && m.TicketId.isEmpty());
  m.BodyText = JText(o, "bodyText");
  m.BodyHtml = JText(o, "bodyHtml");
  // A missing or wrongly typed list becomes an empty array, so the loop simply does not run.
  for (const QJsonValue &v : o.value(QLatin1String("attachments")).toArray()) {
    const QJsonObject a = v.toObject();
    TERPMailAnhang t;
    t.Id = JText(a, "id");
    t.FileName = JText(a, "fileName");
    t.ContentType = JText(a, "contentType");
    t.SizeBytes = JInt(a, "size");
    t.IsInline = JBool(a, "isInline", false);
    m.Anhaenge.push_back(std::move(t));
  }
  return true;
}

// --- cache ------------------------------------------------------------------------------------

namespace {

// Oldest first; the map points into the list.
struct TMailKompaktSpeicher {
  std::mutex Sperre;  // the binding's cache lock: nothing else is taken while it is held
  std::list<std::pair<QString, QString>> Folge;
  // Stored iterators are possible because inserting into or erasing from a std::list leaves the
  // iterators of the other elements valid; a vector would break the index on each change.
  std::unordered_map<QString, std::list<std::pair<QString, QString>>::iterator> Index;
  // The sum of all cached texts, counted as two bytes per UTF-16 unit. Ids and the overhead of
  // list and map are not included.
  int64_t Bytes = 0;

  // The caller must hold Sperre. Size and key are read through the iterator, so the list element
  // goes last; erasing it first would leave both reads pointing at freed memory.
  void Entfernen(std::list<std::pair<QString, QString>>::iterator AIt)
  {
    Bytes -= int64_t(AIt->second.size()) * 2;
    Index.erase(AIt->first);
    Folge.erase(AIt);
  }
};

// One store for the whole program, created at the first call; C++ guarantees that this happens
// once even if several threads arrive together.
TMailKompaktSpeicher &KompaktSpeicher()
{
  static TMailKompaktSpeicher s;
  return s;
}

} // namespace

void MailKompaktMerken(const QString &AId, const QString &AText)
{
  if (AId.isEmpty() || AText.isEmpty())
    return;
  const int64_t groesse = int64_t(AText.size()) * 2;
  auto &s = KompaktSpeicher();
  std::lock_guard<std::mutex> g(s.Sperre);
  // The old entry goes before the size test below. A new text that is too large therefore leaves
  // no entry at all, rather than an outdated one, and a renewed entry moves to the young end of
  // the list.
  if (auto it = s.Index.find(AId); it != s.Index.end())
    s.Entfernen(it->second);
  if (groesse > KMailKompaktCacheBytes)
    return;
  // Drops the oldest entries until count and bytes both leave room. This ends at the latest with
  // an empty list, because a text that alone exceeds the byte limit was turned away above.
  while (!s.Folge.empty() &&
         (int(s.Folge.size()) >= KMailKompaktCacheEintraege || s.Bytes + groesse > KMailKompaktCacheBytes))
    s.Entfernen(s.Folge.begin());
  s.Folge.emplace_back(AId, AText);
  s.Index[AId] = std::prev(s.Folge.end());
  s.Bytes += groesse;
}

bool MailKompaktLesen(const QString &AId, QString &AText)
{
  auto &s = KompaktSpeicher();
  std::lock_guard<std::mutex> g(s.Sperre);
  const auto it = s.Index.find(AId);
  if (it == s.Index.end())
    return false;
  // The text is copied while the lock is held, so another thread may drop the entry right after.
  // Reading does not move the entry: age counts from storing, not from the last use.
  AText = it->second->second;
  return true;
}

void MailKompaktVergessen(const QString &AId)
{
  auto &s = KompaktSpeicher();
  std::lock_guard<std::mutex> g(s.Sperre);
  if (auto it = s.Index.find(AId); it != s.Index.end())
    s.Entfernen(it->second);
}

void MailKompaktCacheLeeren()
{
  auto &s = KompaktSpeicher();
  std::lock_guard<std::mutex> g(s.Sperre);
  // List, index and byte sum describe the same entries and must be cleared under one lock;
  // iterators left in the index would point into a list that is empty.
  s.Folge.clear();
  s.Index.clear();
  s.Bytes = 0;
}

int MailKompaktCacheAnzahl()
{
  auto &s = KompaktSpeicher();
  std::lock_guard<std::mutex> g(s.Sperre);
  return int(s.Folge.size());
}

int64_t MailKompaktCacheGroesse()
{
  auto &s = KompaktSpeicher();
  std::lock_guard<std::mutex> g(s.Sperre);
  return s.Bytes;
}

// --- folders ----------------------------------------------------------------------------------

namespace {

// Gives the folder, or an empty text when one of the steps fails, and callers take the empty text
// as "do not write". The base folder has to pass CheckPrivateDirectory before the folder of the
// single id below it is looked at.
QString PrivaterUnterordner(const QString &AName, const QString &AId)
{
  QString basis;
  try {
    basis = ProgramTempFolder() + QLatin1Char('/') + AName;
  } catch (const std::exception &) {
    return {};
  }
  if (!CheckPrivateDirectory(basis, true))
    return {};
  if (AId.isEmpty())
    return basis;
  if (!MailIdGueltig(AId))
    return {};
  const QString ordner = basis + QLatin1Char('/') + AId;
  return CheckPrivateDirectory(ordner, true) ? ordner : QString();
}

} // namespace

QString MailBilderWurzel() { return PrivaterUnterordner(QStringLiteral("Mailbilder"), QString()); }

QString MailBilderOrdner(const QString &AMailId)
{
  // The id is tested here as well because PrivaterUnterordner reads an empty id as a request for
  // the base folder. Without the test a mail without an id would get the folder shared by all
  // mails.
  return MailIdGueltig(AMailId) ? PrivaterUnterordner(QStringLiteral("Mailbilder"), AMailId) : QString();
}

QString AnhangOrdner(const QString &AAnhangId)
{
  return MailIdGueltig(AAnhangId) ? PrivaterUnterordner(QStringLiteral("Anhaenge"), AAnhangId) : QString();
}

bool PrivatSchreiben(const QString &AOrdner, const QString &APfad, const QByteArray &ADaten)
{
  if (!PfadImOrdner(APfad, AOrdner))
    return false;
  TFileWriteOptions o;
  // 0600 lets only the owning user read and write the file, since it holds mail content.
  o.Mode = 0600;
  o.RefuseLinks = true;
  return TryWriteFileAtomic(APfad, ADaten, o);
}

// --- inline parts -----------------------------------------------------------------------------

int InlineDateienHolen(const QStringList &AIds, const QStringList &APfade, const QString &AOrdner,
                       const TERPMailKanalFabrik &AFabrik, const std::function<bool()> &ABeenden)
{
  // Collects the indices whose file is not on disk yet, so a mail shown again loads only what is
  // missing. Positions beyond the shorter list and empty ids or paths are skipped.
  std::vector<int> fehlend;
  for (int i = 0; i < AIds.size() && i < APfade.size(); ++i)
    if (!AIds[i].isEmpty() && !APfade[i].isEmpty() && !QFileInfo::exists(APfade[i]))
      fehlend.push_back(i);
  if (fehlend.empty() || !AFabrik)
    return 0;
  // Next position in fehlend, shared by the workers: fetch_add hands each position to exactly one
  // of them, so no part is loaded twice and a slow part holds up only its own worker.
  std::atomic<int> naechster{0};
  std::atomic<int> geschrieben{0};
  // Plain threads, not pool tasks: the message job that waits here runs on the pool itself, and
  // a full pool must not leave it waiting for workers that never start.
  const int anzahl = std::min<int>(int(fehlend.size()), KMailParallel);
  std::vector<std::thread> arbeiter;
  arbeiter.reserve(size_t(anzahl));
  for (int w = 0; w < anzahl; ++w)
    arbeiter.emplace_back([&] {
      std::unique_ptr<QObject> besitzer;
      std::shared_ptr<IERPMailService> dienst;
      try {
        dienst = AFabrik(besitzer);
      } catch (...) {
        // An exception that leaves a thread function ends the whole program, so each worker
        // catches everything. A worker without a channel just stops, and the others take over its
        // share.
        return;
      }
      while (dienst) {
        // Asked before each part; a call already running is not broken off. Several workers call
        // this function at the same time, so it has to cope with that.
        if (ABeenden && ABeenden())
          break;
        const int k = naechster.fetch_add(1);
        if (k >= int(fehlend.size()))
          break;
        const int i = fehlend[size_t(k)];
        try {
          const QString b64 = dienst->Anhang(AIds[i]);
          if (b64.isEmpty())
            continue;
          const QByteArray daten = QByteArray::fromBase64(b64.toLatin1());
          // A file that has turned up in the meantime counts as written, so the result is the
          // number of parts this call found or made available.
          if (QFileInfo::exists(APfade[i]) || PrivatSchreiben(AOrdner, APfade[i], daten))
            geschrieben.fetch_add(1);
        } catch (...) {
          // This part stays missing; the next display of the mail tries again.
        }
      }
      // The service is let go before the object that owns its channel.
      dienst.reset();
      besitzer.reset();  // the private channel ends with its worker
    });
  // The workers use local variables of this function by reference, so it must not return before
  // all of them have ended.
  for (auto &t : arbeiter)
    t.join();
  return geschrieben.load();
}

// The usual form, which asks the disk; the other overload takes the test for existing files from
// the caller.
QString CidVerweiseErsetzen(const QString &AHtml, const QStringList &ANamen, const QStringList &APfade,
                            const QStringList &ATypen, QVector<bool> &ABenutzt)
{
  return CidVerweiseErsetzen(AHtml, ANamen, APfade, ATypen, ABenutzt, [&](int i) { return QFileInfo::exists(APfade[i]); });
}

QString CidVerweiseErsetzen(const QString &AHtml, const QStringList &ANamen, const QStringList &APfade,
                            const QStringList &ATypen, QVector<bool> &ABenutzt, const std::function<bool(int)> &AVorhanden)
{
  Q_UNUSED(ATypen);
  // The first group keeps "src=" with its opening quote, the second holds the id after "cid:". The
  // closing quote lies outside the match and is copied along with the text that follows.
  static const QRegularExpression muster(QStringLiteral(R"((src\s*=\s*["']?)cid:([^"'\s>]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
  ABenutzt = QVector<bool>(ANamen.size(), false);
  // -1 means not asked yet, 0 missing, 1 present. The answer is kept for the whole run, so a part
  // referred to many times is looked up once.
  QVector<int> vorhanden(ANamen.size(), -1);
  auto existiert = [&](int i) {
    if (i >= APfade.size() || APfade[i].isEmpty())
      return false;
    if (vorhanden[i] < 0)
      vorhanden[i] = AVorhanden(i) ? 1 : 0;
    return vorhanden[i] == 1;
  };
  QString r;
  r.reserve(AHtml.size());
  qsizetype pos = 0;
  auto it = muster.globalMatch(AHtml);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const QString cid = m.captured(2);
    int wahl = -1;
    // First choice is a part whose name occurs in the id: "image001.png" fits "image001.png@01D2".
    // Such a part may be used for several references.
    for (int i = 0; i < ANamen.size() && wahl < 0; ++i)
      if (!ANamen[i].isEmpty() && cid.contains(ANamen[i], Qt::CaseInsensitive) && existiert(i))
        wahl = i;
    // If no name fits, the first present part not used so far is taken, so references without
    // names are served in the order of the parts.
    for (int i = 0; i < ANamen.size() && wahl < 0; ++i)
      if (!ABenutzt[i] && existiert(i))
        wahl = i;
    r += QStringView(AHtml).mid(pos, m.capturedStart() - pos);
    if (wahl < 0) {
      // With no part to offer, the reference stays exactly as it was, and a later run can still
      // replace it.
      r += m.captured(0);
    } else {
      ABenutzt[wahl] = true;
      // Full encoding turns a blank in the path into %20, which would otherwise end a src value
      // written without quotes.
      r += m.captured(1) + QUrl::fromLocalFile(APfade[wahl]).toString(QUrl::FullyEncoded);
    }
    pos = m.capturedEnd();
  }
  r += QStringView(AHtml).mid(pos);
  return r;
}

bool HatExterneBilder(const QString &AHtml)
{
  // The three searches stand for a value in double quotes, in single quotes and without quotes;
  // "http" is also the beginning of "https".
  return AHtml.contains(QLatin1String("src=\"http"), Qt::CaseInsensitive) ||
         AHtml.contains(QLatin1String("src='http"), Qt::CaseInsensitive) ||
         AHtml.contains(QLatin1String("src=http"), Qt::CaseInsensitive);
}

QStringList ExterneBildAdressen(const QString &AHtml)
{
  // An address ends where the markup goes on: at a quote, a blank, "<" or ">" or a control
  // character, none of which a URL carries unencoded (an unclosed url( must not run on into the
  // next tags).
  static const QRegularExpression muster(
      QStringLiteral(R"((?:src|background)\s*=\s*["']?(https?://[^"'\s<>\x00-\x1f\x7f]+)|url\(\s*["']?(https?://[^"')\s<>\x00-\x1f\x7f]+))"),
      QRegularExpression::CaseInsensitiveOption);
  QStringList r;
  QSet<QString> gesehen;
  auto it = muster.globalMatch(AHtml);
  // The limit counts addresses kept, not matches, so repeated pictures do not use it up.
  while (it.hasNext() && r.size() < KMailBildMaxAdressen) {
    const QRegularExpressionMatch m = it.next();
    // The first group belongs to src and background attributes, the second to url( in styles; one
    // match fills only one of them.
    const QString url = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    if (url.isEmpty())
      continue;
    // The lower-case form serves only for finding duplicates; the list keeps the first spelling
    // found. Addresses stay as the markup has them, with "&amp;" and the like, and MailBildHolen
    // decodes them.
    const QString k = url.toLower();
    if (gesehen.contains(k))
      continue;
    gesehen.insert(k);
    r << url;
  }
  return r;
}

// Decodes in a single pass, so decoded text is not looked at again: "&amp;lt;" becomes "&lt;" and
// not "<". Names other than the five listed stay as they are.
QString HtmlEntitaetenDekodieren(const QString &AText)
{
  if (!AText.contains(QLatin1Char('&')))
    return AText;
  static const QRegularExpression ref(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|amp|lt|gt|quot|apos);"));
  QString r;
  qsizetype pos = 0;
  auto it = ref.globalMatch(AText);
  while (it.hasNext()) {
    const auto m = it.next();
    r += QStringView(AText).mid(pos, m.capturedStart() - pos);
    const QString n = m.captured(1);
    if (n == QLatin1String("amp"))
      r += QLatin1Char('&');
    else if (n == QLatin1String("lt"))
      r += QLatin1Char('<');
    else if (n == QLatin1String("gt"))
      r += QLatin1Char('>');
    else if (n == QLatin1String("quot"))
      r += QLatin1Char('"');
    else if (n == QLatin1String("apos"))
      r += QLatin1Char('\'');
    else {
      bool ok = false;
      // "#x41" is read from its third character as hexadecimal and "#65" from its second as
      // decimal; both give 65, the letter A. The digit limits in the pattern keep the number
      // within 32 bits.
      const uint cp = (n.size() > 1 && (n[1] == QLatin1Char('x') || n[1] == QLatin1Char('X'))) ? n.mid(2).toUInt(&ok, 16)
                                                                                               : n.mid(1).toUInt(&ok, 10);
      // Zero, values above the Unicode range and single surrogates are no characters; such a
      // reference stays in the text as written.
      if (ok && cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF))
        r += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1);
      else
        r += m.captured(0);
    }
    pos = m.capturedEnd();
  }
  r += QStringView(AText).mid(pos);
  return r;
}

// --- external pictures ------------------------------------------------------------------------

namespace {

// Shared by both curl callbacks during one download: MailBildSchreiben fills the data and the size
// flag, MailBildSocket reads whether inner addresses are allowed.
struct TMailBildEmpfang {
  QByteArray Daten;
  bool ZuGross = false;
  bool PrivateHosts = false;
};

size_t MailBildSchreiben(char *AZeiger, size_t AGroesse, size_t AAnzahl, void *ANutzer)
{
  auto *e = static_cast<TMailBildEmpfang *>(ANutzer);
  const size_t n = AGroesse * AAnzahl;
  // The test comes before the append, so the buffer never grows beyond the limit. Returning fewer
  // bytes than were offered makes curl stop with an error.
  if (int64_t(e->Daten.size()) + int64_t(n) > KMailBildMaxBytes) {
    e->ZuGross = true;
    return 0;  // ends the transfer at once: the cap holds while bytes arrive
  }
  e->Daten.append(AZeiger, qsizetype(n));
  return n;
}

// Every connection, the first and each redirect's, is checked against the address it really
// goes to, so a host name that resolves to an inner address is refused as well.
curl_socket_t MailBildSocket(void *ANutzer, curlsocktype, struct curl_sockaddr *AAdresse)
{
  const auto *e = static_cast<TMailBildEmpfang *>(ANutzer);
  char text[INET6_ADDRSTRLEN] = {};
  if (AAdresse->family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&AAdresse->addr)->sin_addr, text, sizeof text);
  else if (AAdresse->family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(&AAdresse->addr)->sin6_addr, text, sizeof text);
  else
    return CURL_SOCKET_BAD;
  // The test uses the numeric address curl is about to connect to, not the name in the URL.
  // CURL_SOCKET_BAD makes curl give up this connection.
  if (!e->PrivateHosts && kivHtml::IsBlockedHostAddress(QString::fromLatin1(text)))
    return CURL_SOCKET_BAD;
  return socket(AAdresse->family, AAdresse->socktype, AAdresse->protocol);
}

} // namespace

// Loads one picture and blocks until it is there, fails or times out. Type and data are filled
// only on success; on each false result both are empty.
bool MailBildHolen(const QString &AUrl, const TERPMailBildAbruf &AAbruf, QString &ATyp, QByteArray &ADaten)
{
  ATyp.clear();
  ADaten.clear();
  // The address comes out of HTML, where "?a=1&amp;b=2" stands for "?a=1&b=2". Decoding comes
  // before the scheme test, so the test sees the same text that curl gets.
  const QString url = HtmlEntitaetenDekodieren(AUrl).trimmed();
  if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
      !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    return false;
  CURL *c = curl_easy_init();
  if (!c)
    return false;
  TMailBildEmpfang e;
  e.PrivateHosts = AAbruf.PrivateHosts;
  const QByteArray u8 = url.toUtf8();
  const QByteArray ca = AAbruf.CaDatei.toUtf8();
  curl_slist *kopf = curl_slist_append(nullptr, "Accept: image/avif,image/webp,image/apng,image/*,*/*;q=0.8");
  curl_easy_setopt(c, CURLOPT_URL, u8.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects get their own limit to http and https, so an answer cannot lead on to another
  // scheme.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(AAbruf.ConnectTimeoutMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(AAbruf.AntwortTimeoutMs));
  // Without this curl may use signals for timeouts, which does not go together with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.isEmpty())
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) kivERP-Mail/1.0");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, kopf);
  // Lets curl refuse a file whose announced length is too large. A server may announce none, so
  // MailBildSchreiben counts the bytes as well.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(KMailBildMaxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &MailBildSchreiben);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &e);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &MailBildSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &e);
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const char *typ = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &typ);
  // The type text belongs to the curl handle and is gone after the cleanup, so it is copied here.
  // The header list is freed only after the transfer because curl does not copy it.
  QString mime = typ ? QString::fromLatin1(typ).trimmed().toLower() : QString();
  curl_slist_free_all(kopf);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK || e.ZuGross || status != 200 || e.Daten.isEmpty())
    return false;
  const qsizetype semi = mime.indexOf(QLatin1Char(';'));
  if (semi >= 0)
    mime = mime.left(semi).trimmed();
  // If the server names no picture type, for example "application/octet-stream", the first bytes
  // decide. Data that is not recognised is refused below, so an error page sent with status 200
  // does not pass as a picture.
  if (!mime.startsWith(QLatin1String("image/")))
    mime = BildTypErkennen(e.Daten);
  if (mime.isEmpty())
    return false;
  ATyp = mime;
  ADaten = std::move(e.Daten);
  return true;
}

namespace {

void JsonTextAnhaengen(QString &AZiel, const QString &AText)
{
  AZiel += QLatin1Char('"');
  for (QChar c : AText) {
    const ushort u = c.unicode();
    if (u == '"')
      AZiel += QLatin1String("\\\"");
    else if (u == '\\')
      AZiel += QLatin1String("\\\\");
    else if (u < 32 || u > 127)
      AZiel += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    else
      AZiel += c;
  }
  AZiel += QLatin1Char('"');
}

} // namespace

QString BilderJson(const std::vector<TERPMailBild> &ABilder)
{
  QString r = QStringLiteral("[");
  bool erst = true;
  for (const auto &b : ABilder) {
    if (!erst)
      r += QLatin1Char(',');
    erst = false;
    r += QLatin1String("{\"url\":");
    JsonTextAnhaengen(r, b.Url);
    r += QLatin1String(",\"contentType\":");
    JsonTextAnhaengen(r, b.Typ);
    r += QLatin1String(",\"contentBase64\":\"");
    // Base64 has no quotes or backslashes, so this text, usually the longest, skips the
    // character-by-character escaping.
    r += QString::fromLatin1(b.Daten.toBase64());
    r += QLatin1String("\"}");
  }
  r += QLatin1Char(']');
  return r;
}

QString BrowserKopieHtml(const QString &AHtml)
{
  // The policy forbids everything and then allows pictures and fonts from local files or data:
  // addresses, and inline styles. Pictures that CidVerweiseErsetzen pointed to files still appear,
  // while scripts, frames, forms and pictures from the network stay out.
  static const QString csp = QStringLiteral(
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src file: data:; "
      "style-src 'unsafe-inline'; font-src file: data:; script-src 'none'; object-src 'none'; frame-src 'none'; "
      "form-action 'none'; base-uri 'none'\">");
  // A fragment without an <html> tag gets a full frame around it, with character set and policy in
  // the head before the mail's text.
  if (!AHtml.contains(QLatin1String("<html"), Qt::CaseInsensitive))
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">") + csp + QStringLiteral("</head><body>") + AHtml +
           QStringLiteral("</body></html>");
  // A whole document: the policy goes before anything the mail wrote, after a leading doctype
  // only. A <head> found by searching may sit in a comment or behind a script, and a policy placed
  // there would not guard what comes before it. The parser puts the element into the head it
  // makes; the mail's own <html> and <head> tags then merge into that head.
  qsizetype start = 0;
  // Steps over blanks and a byte order mark, so a doctype behind them is still recognised.
  while (start < AHtml.size() && (AHtml[start].isSpace() || AHtml[start] == QChar(0xFEFF)))
    ++start;
  qsizetype nach = 0;
  // Nine is the length of "<!doctype". For "<!doctype html><html>" the bracket is at 14, so the
  // policy goes in at 15. With no doctype, or one that is never closed, nach stays 0 and the
  // policy comes first of all.
  if (QStringView(AHtml).mid(start, 9).compare(QLatin1String("<!doctype"), Qt::CaseInsensitive) == 0) {
    const qsizetype ende = AHtml.indexOf(QLatin1Char('>'), start);
    if (ende >= 0)
      nach = ende + 1;
  }
  return AHtml.left(nach) + csp + AHtml.mid(nach);
}

} // namespace kivMail
