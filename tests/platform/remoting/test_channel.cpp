/*
 * Drives THttpChannel against local TTestHttpServer instances, over plain HTTP and TLS, and checks
 * which addresses, certificates and answers it accepts. Requests come from Anfrage, and where Echo
 * is the handler, the text returning in "Result" proves that an envelope made the whole round
 * trip. Refusals are expected as ERemotingTransportError, mostly with a recognisable message.
 * Certificates are made by the openssl command in temporary folders, so that program must be
 * installed. The authority store is shared by the whole process, which is why the test that
 * replaces it also puts it back.
 */
#include <gtest/gtest.h>

#include "platform/remoting/kivRemoting.Channel.h"
#include "platform/remoting/kivRemoting.Message.h"
#include "platform/remoting/kivTestHttpServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>
#include <vector>

using namespace kivRemoting;

namespace {

// Echo endpoint: answers every envelope with its first string parameter as "Result".
std::pair<int, QByteArray> Echo(const QByteArray &ABody) {
  // Runs on a connection thread of the server, which catches nothing: a body that does not decode,
  // or a first parameter that is not a string, would end the test program.
  const TMessage m = Decode(ABody);
  TMessage a = TMessage::AnswerTo(m);
  // A request without parameters is answered with an empty string.
  a.WriteString(QStringLiteral("Result"), m.Parameters.empty() ? QString() : std::get<QString>(m.Parameters[0].Value));
  return {200, Encode(a)};
}

// Encodes a request whose single string parameter is what Echo sends back; Echo does not look at
// the service and operation names.
QByteArray Anfrage(const QString &AText) {
  TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("EinstellungService"), QStringLiteral("GetEinstellung"));
  m.WriteString(QStringLiteral("ASchluessel"), AText);
  return Encode(m);
}

// A certificate authority (ca.pem) and a server certificate it signed for localhost and
// 127.0.0.1 (cert.pem, key.pem) in AFolder.
bool CaUndServerErzeugen(const QString &AFolder) {
  auto openssl = [](const QStringList &AArgs) {
    QProcess p;
    p.start(QStringLiteral("openssl"), AArgs);
    // The exit status is checked too, because an exit code means nothing after a crash.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  };
  QFile ext(AFolder + "/ext.cnf");
  if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n") < 0) return false;
  // Closed before the tool runs, so that the buffered line is on disk when the signing command
  // reads it.
  ext.close();
  // The commands build on one another: the authority's key and certificate, then the server's key
  // and signing request, then the signature that adds the alternative names from ext.cnf. The &&
  // stops at the first failure.
  return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  AFolder + "/cakey.pem", "-out", AFolder + "/ca.pem", "-days", "2", "-subj", "/CN=kivERP Test CA", "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}) &&
         openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  AFolder + "/key.pem", "-out", AFolder + "/req.pem", "-subj", "/CN=localhost"}) &&
         openssl({"x509", "-req", "-in", AFolder + "/req.pem", "-CA", AFolder + "/ca.pem", "-CAkey", AFolder + "/cakey.pem",
                  "-CAcreateserial", "-out", AFolder + "/cert.pem", "-days", "2", "-extfile", AFolder + "/ext.cnf"});
}

} // namespace

TEST(RemotingChannel, OnlyHttpsOrLoopbackHttpIsAllowed) {
  struct {
    const char *Url;
    bool Erlaubt;
  } faelle[] = {
      {"https://erp.example.com/bin", true},
      {"HTTPS://erp.example.com:8443/bin", true},
      {"http://127.0.0.1:8080/bin", true},
      {"http://127.8.9.1/bin", true},
      {"http://localhost/bin", true},
      {"http://LOCALHOST:1/bin", true},
      {"http://[::1]:8080/bin", true},
      {"http://user@127.0.0.1/bin", true},
      {"http://erp.example.com/bin", false},
      {"http://127.0.0.1.evil.example/bin", false},
      {"http://localhost.evil.example/bin", false},
      {"http://evil.example@/bin", false},
      {"http://10.0.0.1/bin", false},
      {"http://[::2]/bin", false},
      {"ftp://127.0.0.1/bin", false},
      {"127.0.0.1/bin", false},
      {"https:///bin", false},
  };
  for (const auto &f : faelle) {
    QString grund;
    EXPECT_EQ(UrlErlaubt(QString::fromLatin1(f.Url), &grund), f.Erlaubt) << f.Url;
    // A reason is given exactly when the address is refused.
    EXPECT_EQ(grund.isEmpty(), f.Erlaubt) << f.Url;
  }
}

TEST(RemotingChannel, PinTextForms) {
  const QByteArray h = QCryptographicHash::hash("x", QCryptographicHash::Sha256);
  const QString b64 = QString::fromLatin1(h.toBase64());
  EXPECT_EQ(PinBytes(b64), h);
  // The prefix and surrounding blanks are optional on input, whereas PinText writes the prefix
  // without blanks.
  EXPECT_EQ(PinBytes(QStringLiteral("sha256//") + b64), h);
  EXPECT_EQ(PinBytes(QStringLiteral("  sha256//") + b64 + QStringLiteral(" ")), h);
  EXPECT_EQ(PinText(h), QStringLiteral("sha256//") + b64);
  EXPECT_TRUE(PinBytes(QString()).isEmpty());
  EXPECT_TRUE(PinBytes(QStringLiteral("sha256//")).isEmpty());
  // Valid Base64, but 20 bytes instead of the 32 of a SHA-256 digest.
  EXPECT_TRUE(PinBytes(QString::fromLatin1(h.left(20).toBase64())).isEmpty()); // wrong length
  EXPECT_TRUE(PinBytes(QStringLiteral("kein*base64")).isEmpty());
  // The 64 hex digits are also valid Base64 characters, but they decode to 48 bytes instead of 32.
  EXPECT_TRUE(PinBytes(QString::fromLatin1(h.toHex())).isEmpty()); // hex is not the pin form
}

TEST(RemotingChannel, KeepAliveReusesOneConnectionAndFiresEvents) {
  TTestHttpServer server(&Echo);
  THttpChannel kanal(server.Url());
  int senden = 0, empfangen = 0, ausnahmen = 0;
  kanal.OnSenden = [&] { ++senden; };
  kanal.OnEmpfangen = [&] { ++empfangen; };
  kanal.OnAusnahme = [&](const std::exception &) { ++ausnahmen; };
  // Five calls in turn from one thread must share a connection; without reuse the server would
  // count five.
  for (int i = 0; i < 5; ++i) {
    const TMessage a = Decode(kanal.Dispatch(Anfrage(QStringLiteral("k%1").arg(i))));
    EXPECT_EQ(a.ReadString(QStringLiteral("Result")), QStringLiteral("k%1").arg(i));
  }
  EXPECT_EQ(server.Verbindungen(), 1);
  EXPECT_EQ(senden, 5);
  EXPECT_EQ(empfangen, 5);
  EXPECT_EQ(ausnahmen, 0);

  // Each thread has its own handle and so its own connection.
  std::thread t([&] { EXPECT_NO_THROW(kanal.Dispatch(Anfrage(QStringLiteral("t")))); });
  // Joined before counting, so the call on the second connection is complete.
  t.join();
  EXPECT_EQ(server.Verbindungen(), 2);

  kanal.SetKeepAlive(false);
  kanal.Dispatch(Anfrage(QStringLiteral("a")));
  kanal.Dispatch(Anfrage(QStringLiteral("b")));
  // Only a lower bound: the test leaves open whether the first call after the switch still uses
  // the old connection.
  EXPECT_GE(server.Verbindungen(), 3);
}

TEST(RemotingChannel, TransportFailuresRaiseClearErrors) {
  // An error page is no envelope, so the channel must report the status and not try to pass the
  // page on as an answer.
  TTestHttpServer seite([](const QByteArray &) { return std::make_pair(404, QByteArray("<html>Not Found</html>")); });
  THttpChannel kanal(seite.Url());
  int ausnahmen = 0, empfangen = 0;
  kanal.OnAusnahme = [&](const std::exception &) { ++ausnahmen; };
  kanal.OnEmpfangen = [&] { ++empfangen; };
  try {
    kanal.Dispatch(Anfrage(QString()));
    FAIL();
  } catch (const ERemotingTransportError &E) {
    EXPECT_TRUE(E.Message().startsWith(QStringLiteral("HTTP-Fehler 404"))) << E.Message().toStdString();
  }
  EXPECT_EQ(ausnahmen, 1);
  // A failed call fires the exception event once and the receive event not at all.
  EXPECT_EQ(empfangen, 0);

  // The status is 200 and the body 5004 bytes long, so against the limit of 1000 it is the size
  // that must stop it.
  TTestHttpServer gross([](const QByteArray &) { return std::make_pair(200, QByteArray("KIVR") + QByteArray(5000, 'x')); });
  THttpChannel k2(gross.Url());
  k2.SetMaxAnswerBytes(1000);
  try {
    k2.Dispatch(Anfrage(QString()));
    FAIL();
  } catch (const ERemotingTransportError &E) {
    EXPECT_TRUE(E.Message().contains(QStringLiteral("Höchstgröße"))) << E.Message().toStdString();
  }

  // The inner scope destroys the server and leaves a port number on which nobody listens any more.
  int freierPort;
  {
    TTestHttpServer weg(&Echo);
    freierPort = weg.Port();
  }
  THttpChannel k3(QStringLiteral("http://127.0.0.1:%1/bin").arg(freierPort));
  try {
    k3.Dispatch(Anfrage(QString()));
    FAIL();
  } catch (const ERemotingTransportError &E) {
    EXPECT_TRUE(E.Message().contains(QStringLiteral("Connection refused"))) << E.Message().toStdString();
  }

  // Plain HTTP to a host that is not loopback, as refused in the address table above, must also
  // fail in Dispatch.
  THttpChannel k4(QStringLiteral("http://erp.example.com/bin"));
  EXPECT_THROW(k4.Dispatch(Anfrage(QString())), ERemotingTransportError);
}

TEST(RemotingChannel, SelfSignedCertificateOnlyThroughTheEvent) {
  QTemporaryDir dir;
  ASSERT_TRUE(TTestHttpServer::ZertifikatErzeugen(dir.path()));
  const QByteArray spki = TTestHttpServer::SpkiVonDatei(dir.path() + "/cert.pem");
  // SpkiVonDatei returns an empty array on failure; the size check keeps the pin comparison below
  // from resting on one.
  ASSERT_EQ(spki.size(), 32);
  TTestHttpServer server(&Echo, dir.path() + "/cert.pem", dir.path() + "/key.pem");

  THttpChannel kanal(server.Url());
  // No event handler is set yet, so nobody can allow the certificate and the call must fail.
  try {
    kanal.Dispatch(Anfrage(QStringLiteral("x")));
    FAIL() << "self-signed certificate accepted without a rule";
  } catch (const ERemotingTransportError &E) {
    EXPECT_TRUE(E.Message().startsWith(QStringLiteral("Serverzertifikat abgelehnt"))) << E.Message().toStdString();
  }

  TZertifikatInfo gesehen;
  kanal.OnZertifikatUngueltig = [&](const TZertifikatInfo &AInfo, bool &AAllow) {
    gesehen = AInfo;
    // Allows by key hash alone, the way a pinned certificate would be accepted.
    AAllow = AInfo.SpkiSha256 == spki;
  };
  const TMessage a = Decode(kanal.Dispatch(Anfrage(QStringLiteral("gepinnt"))));
  EXPECT_EQ(a.ReadString(QStringLiteral("Result")), QStringLiteral("gepinnt"));
  // A self-signed certificate names itself as issuer, so both fields are equal.
  EXPECT_EQ(gesehen.Subject, QStringLiteral("CN=localhost"));
  EXPECT_EQ(gesehen.Issuer, QStringLiteral("CN=localhost"));
  EXPECT_FALSE(gesehen.Seriennummer.isEmpty());
  EXPECT_FALSE(gesehen.Fehler.isEmpty());
  // The same name through "localhost" works as well; both connections were checked.
  kanal.SetTargetUrl(server.Url(QStringLiteral("localhost")));
  EXPECT_NO_THROW(kanal.Dispatch(Anfrage(QStringLiteral("y"))));
}

TEST(RemotingChannel, HostNameIsVerifiedEvenWhenThePinAllows) {
  QTemporaryDir dir;
  // Issued for other.example without the loopback address, so neither name nor IP matches the
  // server's URL.
  ASSERT_TRUE(TTestHttpServer::ZertifikatErzeugen(dir.path(), QStringLiteral("other.example"), false));
  TTestHttpServer server(&Echo, dir.path() + "/cert.pem", dir.path() + "/key.pem");
  THttpChannel kanal(server.Url());
  bool gefragt = false;
  kanal.OnZertifikatUngueltig = [&](const TZertifikatInfo &, bool &AAllow) {
    gefragt = true;
    AAllow = true;
  };
  EXPECT_THROW(kanal.Dispatch(Anfrage(QStringLiteral("x"))), ERemotingTransportError);
  // The handler was asked and said yes, yet the call failed: its consent does not override the
  // name check.
  EXPECT_TRUE(gefragt);
}

// Every connection verifies against one store of authorities, read once for all channels and
// threads (not once per connection), and that store is what decides.
TEST(RemotingChannel, AuthoritiesComeFromOneStoreReadOnce) {
  QTemporaryDir dir, fremd;
  ASSERT_TRUE(CaUndServerErzeugen(dir.path()));
  // The second certificate later serves as a store that does not contain the first authority.
  ASSERT_TRUE(TTestHttpServer::ZertifikatErzeugen(fremd.path()));
  TTestHttpServer server(&Echo, dir.path() + "/cert.pem", dir.path() + "/key.pem");
  // Restores the setting on every way out, including a failed ASSERT. Declared after the folders,
  // it is destroyed before they are deleted, so later tests do not depend on a file that is gone.
  struct TZurueck {
    ~TZurueck() { SetCaBundleForTesting(QString()); }
  } zurueck;

  SetCaBundleForTesting(dir.path() + "/ca.pem");
  // The counter may already include loads by earlier tests, so only differences from this value
  // are checked.
  const int vorher = CaStoreLoadsForTesting();
  // Signed by a trusted authority: accepted without the certificate event, on several channels
  // and threads at once.
  std::vector<std::thread> faeden;
  std::atomic<int> gut{0};
  for (int i = 0; i < 4; ++i)
    faeden.emplace_back([&, i] {
      THttpChannel kanal(server.Url(i % 2 ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1")));
      bool gefragt = false;
      kanal.OnZertifikatUngueltig = [&](const TZertifikatInfo &, bool &) { gefragt = true; };
      try {
        // Counts only a correct answer that came without the certificate event. Exceptions are
        // swallowed, because one leaving a thread would end the program; the total below 4 then
        // shows the failure.
        if (Decode(kanal.Dispatch(Anfrage(QStringLiteral("ca")))).ReadString(QStringLiteral("Result")) == QStringLiteral("ca") &&
            !gefragt)
          ++gut;
      } catch (...) {
      }
    });
  for (auto &t : faeden) t.join();
  EXPECT_EQ(gut.load(), 4);
  // Four channels on four threads, but a single load.
  EXPECT_EQ(CaStoreLoadsForTesting(), vorher + 1);

  // Another store without that authority: the same server is refused.
  SetCaBundleForTesting(fremd.path() + "/cert.pem");
  // This channel has no event handler, so the store alone decides.
  THttpChannel kanal(server.Url());
  try {
    kanal.Dispatch(Anfrage(QStringLiteral("x")));
    FAIL() << "certificate of an authority outside the store accepted";
  } catch (const ERemotingTransportError &E) {
    EXPECT_TRUE(E.Message().startsWith(QStringLiteral("Serverzertifikat abgelehnt"))) << E.Message().toStdString();
  }
  // Switching the bundle costs exactly one further load.
  EXPECT_EQ(CaStoreLoadsForTesting(), vorher + 2);
}
