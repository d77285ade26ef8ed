/*
 * Keeps a tenant's AI endpoint, model and key in kiv_ki and sends a test question to that
 * endpoint. The handlers check the ki:bearbeiten right, read or write the row, and KITesten passes
 * the settings to the current provider. That provider is one process-wide pointer guarded by a
 * mutex, so it can be replaced while requests run. The address rule is applied both when settings
 * are saved and again right before a request.
 */
#include "kivServer.KI.h"

#include "kivServer.Datenbank.h"

#include "platform/rtl/Json.h"

#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace kivServer {

namespace {

constexpr size_t kKIMaxAntwort = 1024 * 1024;
constexpr int kKIMaxFeld = 2000;

std::mutex &KIAnbieterMutex()
{
  static std::mutex m;
  return m;
}

// Starts out with the chat provider. The returned reference is to shared state, so callers hold
// KIAnbieterMutex while they read or replace the pointer.
std::shared_ptr<IKIAnbieter> &KIAnbieterAktuell()
{
  static std::shared_ptr<IKIAnbieter> a = KIChatAnbieter();
  return a;
}

struct TKIPuffer {
  std::string Daten;
  bool Zuviel = false;
};

size_t KISchreiben(char *AZeiger, size_t AGroesse, size_t AAnzahl, void *AZiel)
{
  auto *p = static_cast<TKIPuffer *>(AZiel);
  const size_t n = AGroesse * AAnzahl;
  // Tested before appending, so the buffer stays within 1,048,576 bytes: with 1,048,000 bytes
  // held, a block of 1,000 is refused whole. Zuviel lets Fragen tell this stop from a network
  // failure.
  if (p->Daten.size() + n > kKIMaxAntwort) {
    p->Zuviel = true;
    return 0; // stops the transfer
  }
  p->Daten.append(AZeiger, n);
  return n;
}

class TKIChatAnbieter : public IKIAnbieter {
public:
  QString Fragen(const TKIEinstellung &E, const QString &AFrage) override
  {
    // The stored address is checked again here, because the settings reach this method from a
    // table and not from the save handler.
    const QString grund = KIAdressePruefen(E.Endpoint);
    if (!grund.isEmpty())
      throw EERPServerFehler(grund);
    static std::once_flag init;
    // curl_global_init has to run once per process before the first handle; call_once also covers
    // two first requests arriving together.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL *c = curl_easy_init();
    if (!c)
      throw EERPServerFehler(QStringLiteral("Die KI-Anfrage konnte nicht vorbereitet werden."));
    const std::string url = QStringToUtf8(E.Endpoint);
    TJson anfrage{{"model", QStringToUtf8(E.Modell)}, {"messages", TJson::array({TJson{{"role", "user"}, {"content", QStringToUtf8(AFrage)}}})}};
    const std::string body = JsonToAscii(anfrage);
    curl_slist *kopf = curl_slist_append(nullptr, "Content-Type: application/json");
    // Without a key the request goes out with no Authorization header, which suits a local model
    // that asks for none.
    if (!E.Key.isEmpty())
      kopf = curl_slist_append(kopf, ("Authorization: Bearer " + QStringToUtf8(E.Key)).c_str());
    TKIPuffer puffer;
    char fehler[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L); // a redirect could lead the key elsewhere
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 30000L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, kopf);
    // libcurl keeps just the pointer for POSTFIELDS, so body must live until curl_easy_perform
    // returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, KISchreiben);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &puffer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, fehler);
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    // The status belongs to the handle and has to be read before curl_easy_cleanup.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(kopf);
    curl_easy_cleanup(c);
    // Tested before rc: the refused write makes the transfer fail too, and the size limit would
    // otherwise be reported as an unreachable AI.
    if (puffer.Zuviel)
      throw EERPServerFehler(QStringLiteral("Die Antwort der KI ist zu groß (höchstens 1 MiB)."));
    if (rc != CURLE_OK)
      throw EERPServerFehler(QStringLiteral("Die KI ist nicht erreichbar: %1")
                                 .arg(QString::fromUtf8(fehler[0] ? fehler : curl_easy_strerror(rc)).left(300)));
    if (status < 200 || status > 299)
      throw EERPServerFehler(QStringLiteral("Die KI antwortet mit HTTP %1.").arg(status));
    // A body that is no JSON, an empty choices list or a content that is not text all fall through
    // to the exception below.
    const std::optional<TJson> j = JsonTryParse(QByteArray::fromStdString(puffer.Daten));
    if (j && j->is_object()) {
      const auto ch = j->find("choices");
      if (ch != j->end() && ch->is_array() && !ch->empty() && (*ch)[0].is_object()) {
        const auto m = (*ch)[0].find("message");
        if (m != (*ch)[0].end() && m->is_object() && m->contains("content") && (*m)["content"].is_string())
          return Utf8ToQString((*m)["content"].get<std::string>());
      }
    }
    throw EERPServerFehler(QStringLiteral("Die Antwort der KI hat nicht die erwartete Form (choices[0].message.content)."));
  }
};

void KIRecht(const TDatenAufruf &A)
{
  if (!RechtEnthalten(A.S.Rechte, QStringLiteral("ki"), QStringLiteral("bearbeiten")))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: ki:bearbeiten"));
}

void KITabelle(TDatenAufruf &A)
{
  A.Db.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kiv_ki (tenant_id TEXT PRIMARY KEY, endpoint TEXT NOT NULL DEFAULT '',"
                           " modell TEXT NOT NULL DEFAULT '', api_key TEXT NOT NULL DEFAULT '')"));
}

TKIEinstellung KILesen(TDatenAufruf &A)
{
  KITabelle(A);
  // A tenant without a row gets three empty strings, which KITesten reads as "no connection set
  // up".
  TKIEinstellung e;
  auto q = A.Db.Abfrage(QStringLiteral("SELECT endpoint, modell, api_key FROM kiv_ki WHERE tenant_id = ?"), {A.S.MandantId});
  if (q->Next()) {
    e.Endpoint = q->Text(0);
    e.Modell = q->Text(1);
    e.Key = q->Text(2);
  }
  return e;
}

void KIEinstellungen(TDatenAufruf &A)
{
  KIRecht(A);
  const TKIEinstellung e = KILesen(A);
  // The key goes out empty; api_key_gesetzt alone tells the dialog whether one is stored.
  const TJson j{{"endpoint", QStringToUtf8(e.Endpoint)}, {"modell", QStringToUtf8(e.Modell)}, {"api_key", ""}, {"api_key_gesetzt", !e.Key.isEmpty()}};
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), QString::fromLatin1(JsonToAscii(j)));
}

QString KIFeld(TDatenAufruf &A, const char *AName)
{
  const QString t = A.Anfrage.ReadString(QLatin1String(AName)).trimmed();
  if (t.size() > kKIMaxFeld)
    throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"%1\" ist zu lang (höchstens %2 Zeichen).").arg(QLatin1String(AName)).arg(kKIMaxFeld));
  // Surrounding white space is already trimmed, so this concerns characters inside the value. A
  // line break in the key would otherwise end up within the Authorization header line.
  for (const QChar ch : t)
    if (ch.unicode() < 32)
      throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"%1\" enthält Steuerzeichen.").arg(QLatin1String(AName)));
  return t;
}

void KIEinstellungenSpeichern(TDatenAufruf &A)
{
  KIRecht(A);
  const QString endpoint = KIFeld(A, "AEndpoint");
  const QString modell = KIFeld(A, "AModell");
  const QString key = KIFeld(A, "AKey");
  // An empty endpoint is accepted without a check and switches the connection off, while the
  // stored key stays.
  if (!endpoint.isEmpty()) {
    const QString grund = KIAdressePruefen(endpoint);
    if (!grund.isEmpty())
      throw EERPUngueltigeAnfrage(grund);
  }
  KITabelle(A);
  // An empty key keeps the stored one: the dialog never receives it back.
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_ki (tenant_id, endpoint, modell, api_key) VALUES (?, ?, ?, ?)"
                           " ON CONFLICT(tenant_id) DO UPDATE SET endpoint = excluded.endpoint, modell = excluded.modell,"
                           " api_key = CASE WHEN excluded.api_key = '' THEN kiv_ki.api_key ELSE excluded.api_key END"),
            {A.S.MandantId, endpoint, modell, key});
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), QStringLiteral("{\"ok\":true}"));
}

void KITesten(TDatenAufruf &A)
{
  KIRecht(A);
  const TKIEinstellung e = KILesen(A);
  QString antwort;
  if (e.Endpoint.trimmed().isEmpty()) {
    antwort = QStringLiteral("Keine KI-Anbindung eingerichtet.");
  } else {
    std::shared_ptr<IKIAnbieter> a;
    {
      // Only the pointer is copied under the lock. The request, which may take up to 30 seconds,
      // runs outside it, and the copy keeps the provider alive if it is replaced meanwhile.
      std::lock_guard<std::mutex> l(KIAnbieterMutex());
      a = KIAnbieterAktuell();
    }
    antwort = a->Fragen(e, QStringLiteral("Antworte nur mit dem Wort OK."));
  }
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), antwort);
}

} // namespace

std::shared_ptr<IKIAnbieter> KIChatAnbieter() { return std::make_shared<TKIChatAnbieter>(); }

std::shared_ptr<IKIAnbieter> KIAnbieterSetzen(std::shared_ptr<IKIAnbieter> AAnbieter)
{
  std::lock_guard<std::mutex> l(KIAnbieterMutex());
  std::shared_ptr<IKIAnbieter> alt = KIAnbieterAktuell();
  // A null argument brings the built-in chat provider back, so the current pointer is not left
  // empty.
  KIAnbieterAktuell() = AAnbieter ? std::move(AAnbieter) : KIChatAnbieter();
  return alt;
}

QString KIAdressePruefen(const QString &AUrl)
{
  const QUrl u(AUrl.trimmed(), QUrl::StrictMode);
  const QString schema = u.scheme().toLower();
  // Beyond a valid URL with a host, user information in the address is refused, as are schemes
  // other than http and https.
  if (!u.isValid() || u.host().isEmpty() || !u.userInfo().isEmpty() || (schema != QLatin1String("https") && schema != QLatin1String("http")))
    return QStringLiteral("Die KI-Adresse ist keine gültige https-Adresse.");
  if (schema == QLatin1String("http")) {
    const QString host = u.host().toLower();
    static const QRegularExpression v4(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    if (host != QLatin1String("localhost") && host != QLatin1String("::1") && !v4.match(host).hasMatch())
      return QStringLiteral("Unverschlüsselt (http) ist nur eine KI auf diesem Rechner erlaubt; bitte https verwenden.");
  }
  return {};
}

void KIRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren)
{
  ARegistrieren("WorkflowService", "KITesten", KITesten);
  ARegistrieren("WorkflowService", "KIEinstellungen", KIEinstellungen);
  ARegistrieren("WorkflowService", "KIEinstellungenSpeichern", KIEinstellungenSpeichern);
}

} // namespace kivServer
