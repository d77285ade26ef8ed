/*
 * Sends each call as one encoded message through a channel that is pinned when the client is
 * built, then turns the decoded answer into a message or a thrown server error. Text and Anmelden
 * both go through Rufen, while Roh and Auswerten are its two halves, usable alone for bytes that
 * are no valid message. Rufen puts the object's one ClientId into its requests, so two clients are
 * two sessions to the server even with the same login.
 */
#pragma once
// A bare client for end-to-end tests: the shared codec over the real channel, pinned to the
// test server's certificate, without the proxies (so tests can send what no proxy would).
#include "kivServerFixture.h"

#include "platform/remoting/kivRemoting.Channel.h"
#include "platform/remoting/kivRemoting.Message.h"

#include <QUuid>

#include <memory>

namespace kivTest {

class TRohClient {
public:
  explicit TRohClient(const TKivServer &AServer, const QString &APin = QString())
            : FKanal(std::make_unique<kivRemoting::THttpChannel>(AServer.Url())), ClientId(QUuid::createUuid().toString())
  {
    // The handler gets its own copy of the pin and no pointer to this object, so it stays valid
    // when the client is moved.
    const QByteArray pin = kivRemoting::PinBytes(APin.isEmpty() ? AServer.Pin() : APin);
    FKanal->OnZertifikatUngueltig = [pin](const kivRemoting::TZertifikatInfo &AInfo, bool &AAllow) {
      // An empty pin has to refuse, since it would otherwise equal an empty hash.
      AAllow = !pin.isEmpty() && AInfo.SpkiSha256 == pin;
    };
  }

  // One call; an error answer raises kivRemoting::ERemotingServerError.
  kivRemoting::TMessage Rufen(const QString &ADienst, const QString &AOp, const std::vector<kivRemoting::TParameter> &AParameter = {})
  {
    kivRemoting::TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), ADienst, AOp);
    m.ClientId = ClientId;
    for (const auto &p : AParameter)
      m.Write(p.Name, p.Value);
    return Auswerten(Roh(kivRemoting::Encode(m)));
  }
  QString Text(const QString &ADienst, const QString &AOp, const std::vector<kivRemoting::TParameter> &AParameter = {})
  {
    return Rufen(ADienst, AOp, AParameter).ReadString(QStringLiteral("Result"));
  }
  QByteArray Roh(const QByteArray &ABody) { return FKanal->Dispatch(ABody); }
  kivRemoting::THttpChannel &Kanal() { return *FKanal; }
  static kivRemoting::TMessage Auswerten(const QByteArray &AAntwort)
  {
    kivRemoting::TMessage a = kivRemoting::Decode(AAntwort);
    if (a.Kind == kivRemoting::TMessageKind::Error)
      throw kivRemoting::ERemotingServerError(a.ErrorClass, a.ErrorMessage);
    return a;
  }
  bool Anmelden(const QString &ALogin, const QString &APasswort)
  {
    return Rufen(QStringLiteral("LoginService"), QStringLiteral("Login"),
                 {{QStringLiteral("AUserName"), ALogin}, {QStringLiteral("APassword"), APasswort}})
        .ReadBoolean(QStringLiteral("Result"));
  }

private:
  std::unique_ptr<kivRemoting::THttpChannel> FKanal;

public:
  QString ClientId;
};

} // namespace kivTest
