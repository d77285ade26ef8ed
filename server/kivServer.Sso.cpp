/*
 * Answers the single sign-on request: it takes the Negotiate token from the Authorization header,
 * has an acceptor check it, looks up the user for the resulting principal and issues a short-lived
 * ticket. The acceptor is interchangeable, with one based on GSS-API and a keytab and one for
 * tests that recognises a fixed prefix. Tokens are checked without a lock, while the database
 * connection, shared by all requests, is used under a mutex and in one transaction. Only the hash
 * of a ticket is stored; the ticket itself goes to the client in the answer.
 */
#include "kivServer.Sso.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <nlohmann/json.hpp>

namespace kivServer {

namespace {

// Joins the texts of the general and the mechanism-specific code with semicolons. One code can
// have several messages: the library sets kontext to a non-zero value while more follow, hence the
// inner loop.
QString GssFehler(OM_uint32 AMajor, OM_uint32 AMinor)
{
  QString text;
  for (const auto &[code, art] : {std::pair{AMajor, GSS_C_GSS_CODE}, std::pair{AMinor, GSS_C_MECH_CODE}}) {
    OM_uint32 kontext = 0, minor = 0;
    do {
      gss_buffer_desc b = GSS_C_EMPTY_BUFFER;
      if (GSS_ERROR(gss_display_status(&minor, code, art, GSS_C_NO_OID, &kontext, &b)))
        break;
      if (!text.isEmpty())
        text += QStringLiteral("; ");
      text += QString::fromUtf8(static_cast<const char *>(b.value), qsizetype(b.length));
      gss_release_buffer(&minor, &b);
    } while (kontext != 0);
  }
  return text;
}

// Holds the acceptor credential from construction to destruction. Pruefen keeps its other state in
// locals, so calls on several threads share nothing but this credential.
class TGssAkzeptor : public ISsoAkzeptor {
public:
  explicit TGssAkzeptor(const QString &AKeytab)
  {
    // Checked first so that a wrong path or missing read permission gives a clear message instead
    // of a general GSS error.
    if (!QFileInfo(AKeytab).isReadable())
      throw Exception(QStringLiteral("Keytab %1 ist nicht lesbar.").arg(AKeytab));
    const QByteArray pfad = AKeytab.toUtf8();
    gss_key_value_element_desc element{"keytab", pfad.constData()};
    gss_key_value_set_desc menge{1, &element};
    OM_uint32 minor = 0;
    // No name is given, so a token for any service principal in the keytab can be accepted. The
    // credential is for accepting only.
    const OM_uint32 major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET, GSS_C_ACCEPT,
                                                  &menge, &FCred, nullptr, nullptr);
    if (GSS_ERROR(major))
      throw Exception(QStringLiteral("Keytab %1 ist nicht verwendbar: %2").arg(AKeytab, GssFehler(major, minor)));
  }
  ~TGssAkzeptor() override
  {
    OM_uint32 minor = 0;
    gss_release_cred(&minor, &FCred);
  }

  // Runs one step of the GSS handshake and reports the client's principal. Anything but a
  // completed context, such as one that needs a further round, leaves Angenommen false; no
  // half-finished context is kept for a later request.
  TSsoPruefung Pruefen(const QByteArray &AToken) override
  {
    TSsoPruefung p;
    if (AToken.isEmpty())
      return p;
    OM_uint32 minor = 0;
    gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
    gss_buffer_desc ein{size_t(AToken.size()), const_cast<char *>(AToken.constData())};
    gss_buffer_desc aus = GSS_C_EMPTY_BUFFER;
    gss_name_t quelle = GSS_C_NO_NAME;
    const OM_uint32 major = gss_accept_sec_context(&minor, &ctx, FCred, &ein, GSS_C_NO_CHANNEL_BINDINGS, &quelle, nullptr,
                                                   &aus, nullptr, nullptr, nullptr);
    // Only a context completed in this one step authenticates the client.
    if (major == GSS_S_COMPLETE && quelle != GSS_C_NO_NAME) {
      gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
      if (!GSS_ERROR(gss_display_name(&minor, quelle, &name, nullptr))) {
        p.Prinzipal = QString::fromUtf8(static_cast<const char *>(name.value), qsizetype(name.length));
        p.Angenommen = !p.Prinzipal.isEmpty();
        gss_release_buffer(&minor, &name);
      }
      // Copied before the GSS buffer is released below. The client needs this token to check the
      // server in turn.
      if (aus.length > 0)
        p.AntwortToken = QByteArray(static_cast<const char *>(aus.value), qsizetype(aus.length));
    }
    gss_release_buffer(&minor, &aus);
    if (quelle != GSS_C_NO_NAME)
      gss_release_name(&minor, &quelle);
    // Only the client's name was wanted, so the context is dropped in every case, also after a
    // failed or unfinished step.
    if (ctx != GSS_C_NO_CONTEXT)
      gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
    return p;
  }

private:
  gss_cred_id_t FCred = GSS_C_NO_CREDENTIAL;
};

// Takes the text after the prefix as the principal without any check: "kivERP-SSO-Test:user@REALM"
// yields user@REALM. The prefix alone is refused, since the principal would be empty.
class TTestAkzeptor : public ISsoAkzeptor {
public:
  TSsoPruefung Pruefen(const QByteArray &AToken) override
  {
    TSsoPruefung p;
    const QByteArray praefix(kSsoTestPraefix);
    if (AToken.startsWith(praefix) && AToken.size() > praefix.size()) {
      p.Prinzipal = QString::fromUtf8(AToken.mid(praefix.size()));
      p.Angenommen = true;
    }
    return p;
  }
};

// Builds a one-field object through the JSON library, so quotes and control characters in the text
// are escaped.
std::string Json(const char *AName, const QString &AText)
{
  nlohmann::json j = nlohmann::json::object();
  j[AName] = AText.toStdString();
  return j.dump();
}

} // namespace

std::unique_ptr<ISsoAkzeptor> GssAkzeptorErzeugen(const QString &AKeytab) { return std::make_unique<TGssAkzeptor>(AKeytab); }
std::unique_ptr<ISsoAkzeptor> TestAkzeptorErzeugen() { return std::make_unique<TTestAkzeptor>(); }

TSsoDienst::TSsoDienst(std::unique_ptr<TDatenbank> ADb, std::unique_ptr<ISsoAkzeptor> AAkzeptor, int64_t ATicketGueltigMs)
    : FDb(std::move(ADb)), FAkzeptor(std::move(AAkzeptor)), FTicketGueltigMs(ATicketGueltigMs)
{
}

TSsoDienst::~TSsoDienst() = default;

// Answers 503 without an acceptor, 401 when the token is missing, malformed or refused, 403 when
// the principal belongs to no admitted user, and 200 with a ticket otherwise.
TSsoAntwort TSsoDienst::Bearbeiten(const std::string &AAuthorization, int64_t AJetzt)
{
  TSsoAntwort a;
  if (!FAkzeptor) {
    a.Status = 503;
    a.Body = Json("fehler", QStringLiteral("Windows-Anmeldung ist auf dem Server nicht eingerichtet."));
    return a;
  }
  // The bare Negotiate header asks the client to send a token. All token failures get this same
  // answer.
  auto verlangen = [&a] {
    a.Status = 401;
    a.WwwAuthenticate = "Negotiate";
    a.Body = Json("fehler", QStringLiteral("Kerberos-Anmeldung erforderlich."));
    return a;
  };
  const QByteArray kopf = QByteArray::fromStdString(AAuthorization).trimmed();
  const QByteArray art("negotiate ");
  // The scheme is compared without regard to case. The compared word includes its blank, 10
  // characters in all, so a bare "Negotiate" is too short and gets 401. Headers above 65536 bytes
  // are not decoded.
  if (kopf.size() <= art.size() || kopf.left(art.size()).toLower() != art || kopf.size() > 64 * 1024)
    return verlangen();
  // Decoding stops at the first invalid character; the default would skip it and pass on altered
  // bytes.
  const auto token = QByteArray::fromBase64Encoding(kopf.mid(art.size()).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!token || token.decoded.isEmpty())
    return verlangen();
  const TSsoPruefung p = FAkzeptor->Pruefen(token.decoded);
  if (!p.Angenommen)
    return verlangen();

  // Taken only now, so a slow token check does not hold up other requests. It guards the one
  // connection during the transaction.
  std::lock_guard<std::mutex> lock(FMutex);
  return InTransaktion(*FDb, [&]() -> TSsoAntwort {
    // Only a user whose stored UPN is exactly the authenticated principal, active and not resting.
    auto q = FDb->Abfrage(QStringLiteral("SELECT id, upn FROM kiv_users WHERE upn = ? AND active = 1 AND locked_until_ms <= ?"),
                          {p.Prinzipal, QVariant::fromValue<qlonglong>(AJetzt)});
    if (!q->Next()) {
      a.Status = 403;
      a.Body = Json("fehler", QStringLiteral("Windows-Anmeldung für diesen Benutzer nicht freigegeben."));
      return a;
    }
    const QString user = q->Text(0);
    // The query is closed before the same connection writes; the user id was read out above for
    // that reason.
    q.reset();
    // 32 random bytes give 43 URL-safe characters without padding.
    const QString ticket = QString::fromLatin1(
        ZufallsBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(ticket.toUtf8(), QCryptographicHash::Sha256).toHex());
    // Each issued ticket also clears out expired ones, so the table needs no separate clean-up. A
    // ticket counts as expired from the very millisecond in expires_ms.
    FDb->Exec(QStringLiteral("DELETE FROM kiv_sso_tickets WHERE expires_ms <= ?"), {QVariant::fromValue<qlonglong>(AJetzt)});
    FDb->Exec(QStringLiteral("INSERT INTO kiv_sso_tickets (ticket_hash, user_id, upn, expires_ms) VALUES (?, ?, ?, ?)"),
              {hash, user, p.Prinzipal, QVariant::fromValue<qlonglong>(AJetzt + FTicketGueltigMs)});
    nlohmann::json j = nlohmann::json::object();
    j["ticket"] = ticket.toStdString();
    j["upn"] = p.Prinzipal.toStdString();
    a.Status = 200;
    a.Body = j.dump();
    if (!p.AntwortToken.isEmpty())
      a.WwwAuthenticate = "Negotiate " + p.AntwortToken.toBase64().toStdString();
    return a;
  });
}

} // namespace kivServer
