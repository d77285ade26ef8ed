/*
 * Signs the user in and keeps the session globals. Password login goes straight to the login
 * service; Windows sign-on first fetches a ticket from the server's HTTP endpoint with a Kerberos
 * token and then trades it through LoginSso. Both paths end in NachAnmeldung, which raises
 * ERPAngemeldet and then loads rights, tenant, server texts and tables. A tenant switch repeats
 * those loads with the rights the server returns. The token source and the cached domain answer
 * are shared state behind the mutex in Zustand().
 */
#include "connection/uERPConnection.Anmeldung.h"

#include <QUrl>

#include <curl/curl.h>
#include <gssapi/gssapi.h>
#include <krb5.h>

#include <mutex>
#include <optional>

#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "core/uERPSprache.h"
#include "platform/remoting/kivRemoting.Channel.h"
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

bool ERPAngemeldet = false;
QString ERPAnmeldename;
QString ERPRechte;
QString ERPMandantId;
QString ERPMandantNummer;
QString ERPMandantName;
QString ERPMandantZusatz;

namespace {

// ---------------------------------------------------------------------------------------------
// GSS-API and libkrb5

class TGssTokenQuelle : public IERPSsoTokenQuelle {
public:
  // Makes only the opening token of the handshake. The context is thrown away afterwards, so a
  // reply token from the server is not processed here. A blank host, a name that cannot be
  // imported or a failed call gives an empty array.
  QByteArray ErstesToken(const QString &AHost) override {
    if (AHost.trimmed().isEmpty()) return {};
    OM_uint32 minor = 0;
    const QByteArray dienst = QStringLiteral("HTTP@%1").arg(AHost).toUtf8();
    gss_buffer_desc nameBuf{size_t(dienst.size()), const_cast<char *>(dienst.constData())};
    gss_name_t ziel = GSS_C_NO_NAME;
    if (GSS_ERROR(gss_import_name(&minor, &nameBuf, GSS_C_NT_HOSTBASED_SERVICE, &ziel))) return {};
    // Naming the mechanism keeps the library from choosing its default one.
    static gss_OID_desc spnego{6, const_cast<char *>("\x2b\x06\x01\x05\x05\x02")};
    gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
    gss_buffer_desc aus = GSS_C_EMPTY_BUFFER;
    const OM_uint32 major = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &ctx, ziel, &spnego, GSS_C_MUTUAL_FLAG, 0,
                                                 GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &aus, nullptr,
                                                 nullptr);
    QByteArray token;
    // With mutual authentication requested, GSS_S_CONTINUE_NEEDED is the normal result of the
    // first call: the library has a token to send and waits for the reply. An empty output buffer
    // counts as no token.
    if ((major == GSS_S_COMPLETE || major == GSS_S_CONTINUE_NEEDED) && aus.length > 0)
      token = QByteArray(static_cast<const char *>(aus.value), qsizetype(aus.length));
    // Runs after success and failure alike. The token has been copied by now, and a failed call
    // can still leave a context behind, hence the separate check before deleting it.
    gss_release_buffer(&minor, &aus);
    if (ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
    gss_release_name(&minor, &ziel);
    return token;
  }

  // Goes from realm to cache to principal, each step only when the one before succeeded; a failure
  // at any of them answers false. No ticket is requested and no expiry is looked at, so true does
  // not promise that ErstesToken will deliver.
  bool DomaenenMitglied() override {
    krb5_context kontext = nullptr;
    if (krb5_init_context(&kontext) != 0) return false;
    bool ja = false;
    char *realm = nullptr;
    if (krb5_get_default_realm(kontext, &realm) == 0 && realm && *realm) {
      krb5_ccache cache = nullptr;
      if (krb5_cc_default(kontext, &cache) == 0) {
        krb5_principal principal = nullptr;
        // A cache that exists and was initialised for a principal.
        if (krb5_cc_get_principal(kontext, cache, &principal) == 0) {
          ja = true;
          krb5_free_principal(kontext, principal);
        }
        krb5_cc_close(kontext, cache);
      }
    }
    if (realm) krb5_free_default_realm(kontext, realm);
    krb5_free_context(kontext);
    return ja;
  }
};

// The mutex covers the two members below it. An empty Quelle means that the next ERPSsoTokenQuelle
// call creates the GSS-API source.
struct TAnmeldeZustand {
  std::mutex Mutex;
  std::shared_ptr<IERPSsoTokenQuelle> Quelle;
  std::optional<bool> Domaene; // not asked yet / no / yes
};

TAnmeldeZustand &Zustand() {
  static TAnmeldeZustand z;
  return z;
}

// The project's own exceptions carry their text as a QString; other ones are read through what()
// as UTF-8.
QString AusnahmeText(const std::exception &E) {
  if (const auto *e = dynamic_cast<const Exception *>(&E)) return e->Message();
  return QString::fromUtf8(E.what());
}

// What follows every accepted login: rights, tenant, server texts, server tables.
void NachAnmeldung(const QString &AName) {
  // The flag has to be set before the loaders run: ERPMandantLaden, ERPServerUebersetzungenLaden
  // and ERPServerTabellenLaden return without asking the server while it is false.
  ERPAngemeldet = true;
  ERPAnmeldename = AName;
  ERPRechte = ERPLoginService()->GetRechte();
  ERPMandantLaden();
  ERPServerUebersetzungenLaden();
  ERPServerTabellenLaden();
}

// ---------------------------------------------------------------------------------------------
// The sign-on endpoint over libcurl

KIV_DECLARE_EXCEPTION(ESsoHttpFehler, Exception)

struct TSsoAntwort {
  long Status = 0;
  QString Authenticate; // every WWW-Authenticate value of the last answer, joined by ", "
  QByteArray Body;
};

// Handed to both curl callbacks as the user pointer. ZuGross lets SsoGet tell its own abort from a
// network error.
struct TSsoSammler {
  TSsoAntwort *Antwort = nullptr;
  bool ZuGross = false;
};

// 1 << 20 is 1,048,576 bytes; a body of exactly that size still passes.
constexpr qsizetype kSsoMaxBody = 1 << 20;

// The size is checked before appending, so the body never grows past the limit. Returning 0 for a
// non-empty block makes libcurl stop the transfer with an error, which SsoGet then reports as an
// answer that is too large.
size_t SsoSchreiben(char *AData, size_t ASize, size_t ANmemb, void *AUser) {
  auto *s = static_cast<TSsoSammler *>(AUser);
  const size_t n = ASize * ANmemb;
  if (s->Antwort->Body.size() + qsizetype(n) > kSsoMaxBody) {
    s->ZuGross = true;
    return 0;
  }
  s->Antwort->Body.append(AData, qsizetype(n));
  return n;
}

// Called by libcurl once per header line, status lines included. Two lines "WWW-Authenticate:
// Negotiate" and "WWW-Authenticate: Basic" end up as "Negotiate, Basic". It returns the full
// length for lines it ignores too, because a smaller number would abort the transfer.
size_t SsoKopf(char *AData, size_t ASize, size_t ANmemb, void *AUser) {
  auto *s = static_cast<TSsoSammler *>(AUser);
  const size_t n = ASize * ANmemb;
  const QByteArray zeile = QByteArray(AData, qsizetype(n)).trimmed();
  if (zeile.startsWith("HTTP/")) {
    s->Antwort->Authenticate.clear(); // a new answer (after an interim one) starts over
  } else {
    const int p = zeile.indexOf(':');
    if (p > 0 && zeile.left(p).trimmed().toLower() == "www-authenticate") {
      if (!s->Antwort->Authenticate.isEmpty()) s->Antwort->Authenticate += QStringLiteral(", ");
      s->Antwort->Authenticate += QString::fromLatin1(zeile.mid(p + 1).trimmed());
    }
  }
  return n;
}

// One GET of the sign-on URL. APin non-empty: the certificate is accepted exactly when its public
// key matches the pin (host names are still verified). Raises ESsoHttpFehler; AZertifikat tells
// whether the failure was the certificate.
TSsoAntwort SsoGet(const QString &AUrl, const QString &AAutorisierung, const QString &APin, bool &AZertifikat) {
  AZertifikat = false;
  QString grund;
  // The URL rule of the remoting channel applies to sign-on too and is checked before a connection
  // is opened; its reason becomes the exception text.
  if (!kivRemoting::UrlErlaubt(AUrl, &grund)) throw ESsoHttpFehler(grund);
  // libcurl's global set-up must happen once per process, even if two threads sign on at the same
  // time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL *c = curl_easy_init();
  if (!c) throw ESsoHttpFehler(QStringLiteral("HTTP client could not be created"));
  TSsoAntwort antwort;
  TSsoSammler sammler{&antwort};
  // libcurl writes here during the transfer, so the buffer has to outlive the handle. It can stay
  // empty after an error; the text then comes from curl_easy_strerror.
  char fehler[CURL_ERROR_SIZE] = {0};
  const QByteArray url = AUrl.toUtf8();
  curl_slist *kopf = curl_slist_append(nullptr, "Accept: application/json");
  const QByteArray auth = QByteArray("Authorization: ") + AAutorisierung.toLatin1();
  // The first request of a sign-on passes an empty AAutorisierung and sends no Authorization
  // header, which is what draws out the server's offer.
  if (!AAutorisierung.isEmpty()) kopf = curl_slist_append(kopf, auth.constData());
  const QByteArray pin = APin.toLatin1();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Redirects are not followed, so the Negotiate token goes only to the host it was made for. A
  // 302 comes back as a plain status and ends in the default branch of ERPWindowsAnmelden.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which does not go well with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(ERPSsoVerbindungsTimeoutMs));
  // This limit spans the whole request including the connect, hence the sum: 4000 + 8000 = 12000
  // ms.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(ERPSsoVerbindungsTimeoutMs + ERPSsoAntwortTimeoutMs));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, kopf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &SsoSchreiben);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sammler);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &SsoKopf);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sammler);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, fehler);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!pin.isEmpty()) {
    // The CA check is replaced by the pin alone; the host name check stays.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    // A key that does not match ends the transfer with CURLE_SSL_PINNEDPUBKEYNOTMATCH, which is
    // reported below as a certificate failure.
    curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, pin.constData());
  } else {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  }
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  // The status has to be read before the cleanup frees the handle, and the header list may be
  // freed only once the transfer is over.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  curl_slist_free_all(kopf);
  if (rc != CURLE_OK) {
    if (sammler.ZuGross) throw ESsoHttpFehler(QStringLiteral("answer too large (%1)").arg(AUrl));
    QString text = QString::fromUtf8(fehler).trimmed();
    if (text.isEmpty()) text = QString::fromUtf8(curl_easy_strerror(rc));
    // The caller retries with the pin only when this flag is set, so a time-out or a refused
    // connection must leave it false.
    AZertifikat = rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
                  rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_ISSUER_ERROR;
    // The message is searched as well, ignoring case, so a certificate problem reported under
    // another code still sets the flag.
    for (const char *w : {"zertifikat", "certificate", "12175", "sicherheit"})
      if (text.contains(QLatin1String(w), Qt::CaseInsensitive)) AZertifikat = true;
    throw ESsoHttpFehler(QStringLiteral("%1 (%2)").arg(text, AUrl));
  }
  antwort.Status = status;
  return antwort;
}

} // namespace

// -------------------------------------------------------------------------------------------------

std::shared_ptr<IERPSsoTokenQuelle> ERPGssTokenQuelle() { return std::make_shared<TGssTokenQuelle>(); }

// Creates the default source on first use, under the lock. The caller gets a shared pointer and
// may go on using that source after it has been replaced.
std::shared_ptr<IERPSsoTokenQuelle> ERPSsoTokenQuelle() {
  TAnmeldeZustand &z = Zustand();
  std::lock_guard<std::mutex> lock(z.Mutex);
  if (!z.Quelle) z.Quelle = ERPGssTokenQuelle();
  return z.Quelle;
}

void ERPSsoTokenQuelleSetzen(std::shared_ptr<IERPSsoTokenQuelle> AQuelle) {
  TAnmeldeZustand &z = Zustand();
  std::lock_guard<std::mutex> lock(z.Mutex);
  z.Quelle = std::move(AQuelle);
  // The cached answer came from the previous source, so the next ERPIstDomaenenRechner call has to
  // ask again.
  z.Domaene.reset();
}

// A refused login and an unreachable server give different texts. Errors raised while
// NachAnmeldung reads the rights end in the same handler as errors of the login itself.
bool ERPAnmelden(const QString &AUser, const QString &APasswort, QString &AFehler) {
  AFehler.clear();
  try {
    if (!ERPLoginService()->Login(AUser, APasswort)) {
      AFehler = ERPText(QStringLiteral("Benutzername oder Passwort falsch."));
      return false;
    }
    NachAnmeldung(AUser);
    return true;
  } catch (const std::exception &e) {
    AFehler = ERPTextFmt(QStringLiteral("Server nicht erreichbar: %s"), {AusnahmeText(e)});
    return false;
  }
}

// The mutex is not recursive and ERPSsoTokenQuelle takes it too, so the source is fetched before
// locking. The lock is also released while the source is asked, so a slow Kerberos lookup holds up
// no other caller. An exception counts as no and is cached like any other answer.
bool ERPIstDomaenenRechner() {
  auto quelle = ERPSsoTokenQuelle();
  TAnmeldeZustand &z = Zustand();
  {
    std::lock_guard<std::mutex> lock(z.Mutex);
    if (z.Domaene) return *z.Domaene;
  }
  bool ja = false;
  try {
    ja = quelle->DomaenenMitglied();
  } catch (...) {
    ja = false;
  }
  std::lock_guard<std::mutex> lock(z.Mutex);
  z.Domaene = ja;
  return ja;
}

QString ERPKerberosToken(const QString &AHost) {
  try {
    const QByteArray token = ERPSsoTokenQuelle()->ErstesToken(AHost);
    return token.isEmpty() ? QString() : QString::fromLatin1(token.toBase64());
  } catch (...) {
    return QString();
  }
}

// Asks the endpoint without credentials, answers a Negotiate offer with a Kerberos token, takes
// the ticket from the JSON body and logs in with it. Each stage that fails sets its own text in
// AFehler and returns false.
bool ERPWindowsAnmelden(QString &AFehler) {
  AFehler.clear();
  // Only the exact value "1" switches sign-on off; "true" or "0" have no effect.
  if (qgetenv("KIVERP_NO_SSO") == "1") {
    AFehler = ERPText(QStringLiteral("Windows-Anmeldung abgeschaltet (KIVERP_NO_SSO)."));
    return false;
  }
  try {
    ERPVerbinden(); // the address is settled when the shared channel is first made
    const QString url = ERPServerBasis() + QStringLiteral("/sso/token");
    QString pin; // empty until the certificate was refused once
    bool zertifikat = false;
    TSsoAntwort antwort;
    try {
      antwort = SsoGet(url, QString(), QString(), zertifikat);
    } catch (const ESsoHttpFehler &) {
      // SsoGet sets the flag before it throws. Other failures go on to the outer handler
      // unchanged.
      if (!zertifikat) throw;
      // The sign-on pin rule: exactly the configured pin; without one nothing is accepted.
      const QByteArray bytes = kivRemoting::PinBytes(ERPServerPin());
      if (bytes.isEmpty()) throw;
      // Kept outside the inner try because the request carrying the token must use the same pin as
      // this one.
      pin = kivRemoting::PinText(bytes);
      antwort = SsoGet(url, QString(), pin, zertifikat);
    }
    if (antwort.Status == 401 && antwort.Authenticate.contains(QLatin1String("Negotiate"), Qt::CaseInsensitive)) {
      const QString host = QUrl(url).host();
      const QString token = ERPKerberosToken(host);
      if (token.isEmpty()) {
        AFehler = ERPTextFmt(QStringLiteral("Kein Kerberos-Ticket für %s (nicht in der Domäne angemeldet?)."), {host});
        return false;
      }
      // Sent once only. A second 401 falls into the switch below, as does a first 401 without a
      // Negotiate offer.
      antwort = SsoGet(url, QStringLiteral("Negotiate ") + token, pin, zertifikat);
    }
    switch (antwort.Status) {
    case 200:
      break;
    case 401:
      AFehler = ERPText(QStringLiteral("Kein Kerberos-Ticket für diesen Benutzer (nicht in der Domäne angemeldet?)."));
      return false;
    case 403:
      AFehler = ERPText(QStringLiteral("Windows-Anmeldung für diesen Benutzer nicht freigegeben."));
      return false;
    case 503:
      AFehler = ERPText(QStringLiteral("Windows-Anmeldung ist auf dem Server nicht eingerichtet."));
      return false;
    default:
      AFehler = ERPTextFmt(QStringLiteral("Windows-Anmeldung nicht möglich (HTTP %d)."), {int(antwort.Status)});
      return false;
    }
    const auto json = JsonTryParse(QString::fromUtf8(antwort.Body));
    if (!json || !json->is_object()) {
      AFehler = ERPText(QStringLiteral("Unerwartete Antwort des SSO-Endpunkts."));
      return false;
    }
    const QString ticket = JsonMemberText(*json, QStringLiteral("ticket"));
    const QString upn = JsonMemberText(*json, QStringLiteral("upn"));
    // The ticket is required. The UPN only feeds the refusal text and the login name, so a missing
    // one does not stop the sign-on.
    if (ticket.isEmpty()) {
      AFehler = ERPText(QStringLiteral("SSO-Endpunkt lieferte kein Ticket."));
      return false;
    }
    if (!ERPLoginService()->LoginSso(ticket)) {
      AFehler = ERPTextFmt(QStringLiteral("Windows-Konto %s ist in kivERP nicht freigegeben."), {upn});
      return false;
    }
    const int at = upn.indexOf(QLatin1Char('@'));
    NachAnmeldung((at < 0 ? upn : upn.left(at)).toLower());
    return true;
  } catch (const std::exception &e) {
    // Building the translated text could raise too. The plain exception text then stands in, so
    // that the function still answers false instead of raising.
    try {
      AFehler = ERPTextFmt(QStringLiteral("Windows-Anmeldung fehlgeschlagen: %s"), {AusnahmeText(e)});
    } catch (...) {
      AFehler = AusnahmeText(e);
    }
    return false;
  } catch (...) {
    AFehler = ERPTextFmt(QStringLiteral("Windows-Anmeldung fehlgeschlagen: %s"), {QStringLiteral("?")});
    return false;
  }
}

bool ERPDarf(const QString &AModul, const QString &AAktion) {
  if (!ERPAngemeldet) return true;
  return ERPRechtEnthalten(ERPRechte, AModul, AAktion);
}

// Clears before it checks or asks, so a failed call leaves no values of the previous tenant
// behind.
void ERPMandantLaden() {
  ERPMandantId.clear();
  ERPMandantNummer.clear();
  ERPMandantName.clear();
  ERPMandantZusatz.clear();
  if (!ERPAngemeldet) return;
  try {
    // The answer is tab-separated: "42", "100" and "Nord" fill id, number and name and leave
    // ERPMandantZusatz empty. Parts after the fourth are ignored.
    const QStringList teile = ERPMandantService()->AktuellerMandant().split(QLatin1Char('\t'));
    QString *ziele[] = {&ERPMandantId, &ERPMandantNummer, &ERPMandantName, &ERPMandantZusatz};
    for (int i = 0; i < 4 && i < teile.size(); ++i) *ziele[i] = teile[i];
  } catch (...) {
    // the values stay empty
  }
}

bool ERPMandantWechseln(const QString &AId, QString &AFehler) {
  AFehler.clear();
  if (!ERPAngemeldet) {
    AFehler = ERPText(QStringLiteral("Mandantenwechsel ist nur mit Server-Anmeldung möglich."));
    return false;
  }
  try {
    // The rights are replaced only if the switch succeeds; when the service raises, the old ones
    // stay. The loads follow because tenant data, texts and tables are read for the tenant now in
    // force.
    ERPRechte = ERPMandantService()->Wechseln(AId);
    ERPMandantLaden();
    ERPServerUebersetzungenLaden();
    ERPServerTabellenLaden();
    return true;
  } catch (const std::exception &e) {
    AFehler = AusnahmeText(e);
    return false;
  }
}

// Number "100" and name "Nord" give "100 - Nord". ERPMandantZusatz stands in for an empty name,
// and without a tenant id the result is empty.
QString ERPMandantAnzeige() {
  if (ERPMandantId.isEmpty()) return QString();
  const QString name = !ERPMandantName.isEmpty() ? ERPMandantName : ERPMandantZusatz;
  // Without a number the name stands alone (no dangling " - ").
  if (ERPMandantNummer.trimmed().isEmpty()) return name.trimmed();
  QString s = ERPMandantNummer;
  if (!name.isEmpty()) s += QStringLiteral(" - ") + name;
  return s.trimmed();
}

void FinalizeUERPConnectionAnmeldung() {
  ERPAngemeldet = false;
  for (QString *s : {&ERPAnmeldename, &ERPRechte, &ERPMandantId, &ERPMandantNummer, &ERPMandantName, &ERPMandantZusatz})
    s->clear();
  TAnmeldeZustand &z = Zustand();
  std::lock_guard<std::mutex> lock(z.Mutex);
  z.Quelle.reset();
  z.Domaene.reset();
}
