// The connection unit against loopback endpoints: address resolution, verbindung.json, the
// shared channel with its pin and busy cursor, the factories and the extra mail channels.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "connection/uERPConnection.h"
#include "connection/uERPKanalZertifikat.h"
#include "connection/uERPServiceProxies.h"
#include "connection/uERPUStIdHook.h"
#include "controls/uERPDialog.h"
#include "core/uERPLokalePfade.h"
#include "platform/remoting/kivTestHttpServer.h"
#include "platform/rtl/FileUtils.h"

#include <atomic>

using namespace kivRemoting;

namespace {

// The connection, ERPServerUrl, both environment variables and verbindung.json outlive a case, so
// all of them go back to the start here. ERPVerbinden reads the address only when it first creates
// the channel; without the finalize a later case would keep talking to the address of an earlier
// one.
void Neustart() {
  FinalizeUERPConnection();
  ERPServerUrl = QString::fromLatin1(ERPStandardServerUrl);
  qunsetenv("KIVERP_SERVER_URL");
  qunsetenv("KIVERP_SERVER_PIN");
  QFile::remove(ERPVerbindungsDatei());
}

// Resetting before a case covers whatever ran earlier in the process; resetting after it leaves
// nothing behind for cases that do not use this fixture, such as Zertifikat and Proxy.
class Verbindung : public ::testing::Test {
protected:
  void SetUp() override { Neustart(); }
  void TearDown() override { Neustart(); }
};

// Takes raw bytes so that a case can write a byte order mark or broken JSON. Opening truncates the
// old content, and the file is closed on return, so the caller can read it at once. A failed
// ASSERT leaves only this helper; the calling case goes on.
void DateiSchreiben(const QByteArray &AInhalt) {
  QFile f(ERPVerbindungsDatei());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(AInhalt);
}

// Answers "Status" and "Postfaecher" with the session id it saw, "Aufheben" with false, "Pruefen" with a JSON text,
// everything else with an error; records the busy cursor depth seen during a request.
struct TEndpunkt {
  // -1 means that no request has arrived. The atomic member makes the struct non-copyable, which
  // is why the cases pass it with std::ref; they also read the depth from that same object
  // afterwards.
  std::atomic<int> Tiefe{-1};
  std::pair<int, QByteArray> operator()(const QByteArray &ABody) {
    const TMessage m = Decode(ABody);
    Tiefe = ERPWarteCursorTiefe();
    TMessage a = TMessage::AnswerTo(m);
    // Echoing the client id lets a case prove which session a call ran in by comparing the result
    // with ERPNachricht()->ClientId().
    if (m.Operation == QLatin1String("Status") || m.Operation == QLatin1String("Postfaecher")) a.WriteString(QStringLiteral("Result"), m.ClientId);
    else if (m.Operation == QLatin1String("Aufheben")) a.WriteBoolean(QStringLiteral("Result"), false);
    else if (m.Operation == QLatin1String("Pruefen"))
      a.WriteString(QStringLiteral("Result"), QStringLiteral("{\"gueltig\":true,\"ustid\":\"%1\"}").arg(m.ReadString(QStringLiteral("AUStId"))));
    else if (m.Operation == QLatin1String("Freigeben") || m.Operation == QLatin1String("AlleFreigeben")) {
    } else
      return {500, Encode(TMessage::ErrorTo(m, QStringLiteral("EERPFehler"), QStringLiteral("Session expired or not found")))};
    // Freigeben and AlleFreigeben get here with nothing written, since a procedure has no Result.
    // Unknown operations have already left with status 500 and an encoded error.
    return {200, Encode(a)};
  }
};

} // namespace

TEST_F(Verbindung, AddressComesFromEnvironmentThenFileThenDefault) {
  EXPECT_FALSE(ERPServerUrlKonfiguriert());
  ERPVerbinden();
  EXPECT_EQ(ERPServerUrl, QString::fromLatin1(ERPStandardServerUrl));

  Neustart();
  // The byte order mark and the blanks around the address must both be tolerated: the expected
  // value below is the trimmed address.
  DateiSchreiben("\xEF\xBB\xBF{\"serverUrl\":\"  https://datei.example/bin \"}");
  EXPECT_EQ(ERPGespeicherteServerUrl(), QStringLiteral("https://datei.example/bin"));
  EXPECT_TRUE(ERPServerUrlKonfiguriert());
  qputenv("KIVERP_SERVER_URL", "https://umgebung.example/bin");
  ERPVerbinden();
  EXPECT_EQ(ERPServerUrl, QStringLiteral("https://umgebung.example/bin"));
  qunsetenv("KIVERP_SERVER_URL");
  ERPVerbinden(); // read only at the first creation
  EXPECT_EQ(ERPServerUrl, QStringLiteral("https://umgebung.example/bin"));

  // Not Neustart, which would delete the file this step reads. With the variable already gone and
  // ERPServerUrl back at the default, the address expected below can only come from
  // verbindung.json.
  FinalizeUERPConnection();
  ERPServerUrl = QString::fromLatin1(ERPStandardServerUrl);
  ERPVerbinden();
  EXPECT_EQ(ERPServerUrl, QStringLiteral("https://datei.example/bin"));

  // Spaces only: used as the address, but not "configured".
  Neustart();
  qputenv("KIVERP_SERVER_URL", "   ");
  EXPECT_FALSE(ERPServerUrlKonfiguriert());
  ERPVerbinden();
  EXPECT_EQ(ERPServerUrl, QStringLiteral("   "));
}

TEST_F(Verbindung, BrokenFilesGiveNoAddress) {
  // In turn: an empty file, text that is no JSON, an array instead of an object, a value that is
  // no string, and an object without the key.
  for (const char *inhalt : {"", "nicht json", "[\"serverUrl\"]", "{\"serverUrl\":5}", "{\"andere\":\"x\"}"}) {
    DateiSchreiben(inhalt);
    EXPECT_TRUE(ERPGespeicherteServerUrl().isEmpty()) << inhalt;
    EXPECT_FALSE(ERPServerUrlKonfiguriert()) << inhalt;
  }
}

TEST_F(Verbindung, SettingTheAddressWritesTheFileAndRetargets) {
  TEndpunkt endpunkt;
  TTestHttpServer server(std::ref(endpunkt));
  DateiSchreiben("{\"serverUrl\":\"https://alt.example/bin\",\"serverPin\":\"sha256//abc\"}");
  ERPVerbinden();
  EXPECT_EQ(ERPKanal()->TargetUrl(), QStringLiteral("https://alt.example/bin"));
  const QString ziel = server.Url() + QStringLiteral("?ä");
  ERPServerUrlSetzen(ziel);
  EXPECT_EQ(ERPKanal()->TargetUrl(), ziel);
  const QByteArray datei = ReadFileBytes(ERPVerbindungsDatei());
  // The expected bytes start with a byte order mark and still hold the old serverPin: setting the
  // address replaces one key and keeps the other.
  const QByteArray erwartet = QByteArray("\xEF\xBB\xBF{\"serverUrl\":\"") + server.Url().toUtf8() +
                              "?\\u00E4\",\"serverPin\":\"sha256//abc\"}";
  EXPECT_EQ(datei, erwartet);
  const QString sitzung = ERPSucheService()->Status();
  EXPECT_EQ(sitzung, ERPNachricht()->ClientId());

  // The mail channels that exist follow as well.
  EXPECT_EQ(ERPMailServiceZweitkanal()->Postfaecher(), sitzung);
  TEndpunkt zweiterEndpunkt;
  TTestHttpServer zweiter(std::ref(zweiterEndpunkt));
  ERPServerUrlSetzen(zweiter.Url());
  EXPECT_EQ(ERPMailServiceZweitkanal()->Postfaecher(), sitzung);
  EXPECT_EQ(ERPSucheService()->Status(), sitzung);
  // One request is Postfaecher and one is Status, so changing the address sends nothing by itself.
  EXPECT_EQ(zweiter.Anfragen(), 2);
}

TEST_F(Verbindung, ServerBasis) {
  struct {
    const char *Url, *Basis;
  } faelle[] = {
      {"https://erp.example.com:8443/bin/x", "https://erp.example.com:8443"},
      {"https://erp.example.com", "https://erp.example.com"},
      {"http://127.0.0.1:80/", "http://127.0.0.1:80"},
      {"erp.example.com/bin", "erp.example.com/bin"},
  };
  for (const auto &f : faelle) {
    ERPServerUrl = QString::fromLatin1(f.Url);
    EXPECT_EQ(ERPServerBasis(), QString::fromLatin1(f.Basis));
  }
}

TEST(Zertifikat, SeriennummerNormieren) {
  struct {
    const char *Ein, *Aus;
  } faelle[] = {{"0000AB", "AB"}, {"000", "0"}, {"00", "00"}, {"0a:1b cd", "0A1BCD"}, {"00:00:01:FF", "01FF"}, {"xyz", ""}};
  // Separators and other non-hex characters drop out, letters become upper case, and leading 00
  // pairs go while more than two digits remain: 0000AB becomes 00AB, then AB; 000 becomes 0; 00
  // stays. 00:00:01:FF stops at 01FF, because 01 is no zero pair.
  for (const auto &f : faelle) EXPECT_EQ(ERPSeriennummerNormieren(QString::fromLatin1(f.Ein)), QString::fromLatin1(f.Aus)) << f.Ein;
}

TEST_F(Verbindung, PinDecidesOnlyWhereCaValidationFails) {
  QTemporaryDir dir;
  ASSERT_TRUE(TTestHttpServer::ZertifikatErzeugen(dir.path()));
  const QByteArray spki = TTestHttpServer::SpkiVonDatei(dir.path() + "/cert.pem");
  TEndpunkt endpunkt;
  TTestHttpServer server(std::ref(endpunkt), dir.path() + "/cert.pem", dir.path() + "/key.pem");
  qputenv("KIVERP_SERVER_URL", server.Url().toUtf8());
  EXPECT_TRUE(ERPZertifikatFehler().isEmpty());

  // No pin configured: refused, with the rejection text.
  EXPECT_THROW(ERPSucheService()->Status(), ERemotingTransportError);
  EXPECT_TRUE(ERPZertifikatFehler().startsWith(QStringLiteral("Serverzertifikat nicht erwartet (Seriennummer ")))
      << ERPZertifikatFehler().toStdString();
  EXPECT_TRUE(ERPZertifikatFehler().endsWith(QStringLiteral(", Subject \"CN=localhost\")")));
  // The request ended in an exception, and the busy cursor must be taken back on that path too.
  EXPECT_EQ(ERPWarteCursorTiefe(), 0);

  // A wrong pin: refused as well.
  const QByteArray falsch = QCryptographicHash::hash("anderer Schlüssel", QCryptographicHash::Sha256);
  qputenv("KIVERP_SERVER_PIN", PinText(falsch).toUtf8());
  EXPECT_THROW(ERPSucheService()->Status(), ERemotingTransportError);
  EXPECT_FALSE(ERPZertifikatFehler().isEmpty());

  // The right pin from verbindung.json.
  qunsetenv("KIVERP_SERVER_PIN");
  ERPServerPinSetzen(PinText(spki));
  EXPECT_EQ(ERPServerPin(), PinText(spki));
  const QString sitzung = ERPSucheService()->Status();
  EXPECT_EQ(sitzung, ERPNachricht()->ClientId());
  // The rejection text left by the refused requests is cleared once a connection succeeds.
  EXPECT_TRUE(ERPZertifikatFehler().isEmpty());
  EXPECT_EQ(endpunkt.Tiefe, 1); // busy cursor on during the request
  EXPECT_EQ(ERPWarteCursorTiefe(), 0);

  // The environment wins over the file.
  ERPKanal()->Reset();
  // The file still holds the right pin, so a refusal shows that the environment's wrong one was
  // used.
  qputenv("KIVERP_SERVER_PIN", PinText(falsch).toUtf8());
  EXPECT_THROW(ERPSucheService()->Status(), ERemotingTransportError);
}

TEST_F(Verbindung, FactoriesShareOneSessionAndMailChannelsCopyIt) {
  TEndpunkt endpunkt;
  TTestHttpServer server(std::ref(endpunkt));
  qputenv("KIVERP_SERVER_URL", server.Url().toUtf8());
  auto a = ERPSucheService();
  auto b = ERPSucheService();
  EXPECT_NE(a.get(), b.get());
  const QString id = a->Status();
  EXPECT_FALSE(id.isEmpty());
  EXPECT_EQ(b->Status(), id);
  EXPECT_EQ(ERPNachricht()->ClientId(), id);

  // Mail channels act inside the same session.
  EXPECT_EQ(ERPMailServiceZweitkanal()->Postfaecher(), id);
  EXPECT_EQ(ERPMailServiceDrittkanal()->Postfaecher(), id);
  // The second mail channel must also work from another thread within the same session. The join
  // comes before the locals captured by reference can go away.
  std::thread hintergrund([&] { EXPECT_EQ(ERPMailServiceZweitkanal()->Postfaecher(), id); });
  hintergrund.join();
  std::unique_ptr<QObject> owner;
  auto privat = ERPMailServiceEigenerKanal(owner);
  ASSERT_TRUE(owner);
  EXPECT_EQ(privat->Postfaecher(), id);
  try {
    // The endpoint does not know this operation and answers with an error; its message and server
    // class name must both reach the caller.
    privat->Nachricht(QStringLiteral("m1"));
    FAIL();
  } catch (const ERemotingServerError &E) {
    EXPECT_EQ(E.Message(), QStringLiteral("Session expired or not found"));
    EXPECT_EQ(E.ServerClassName(), QStringLiteral("EERPFehler"));
  }
  owner.reset();
  EXPECT_EQ(privat->Postfaecher(), id); // the channel lives on with the proxy
  EXPECT_EQ(ERPWarteCursorTiefe(), 0);

  // Lock service: Boolean answer and procedures.
  EXPECT_FALSE(ERPSperrService()->Aufheben(QStringLiteral("kunde"), QStringLiteral("7")));
  EXPECT_NO_THROW(ERPSperrService()->AlleFreigeben());

  // The VAT-id hook.
  InitializeUERPConnection();
  ASSERT_TRUE(ERPUStIdOnlinePruefer);
  QString json;
  // The endpoint builds its JSON from the AUStId parameter, so finding the number in the result
  // shows that the hook passed its third argument there.
  ERPUStIdOnlinePruefer(QStringLiteral("kunde"), QStringLiteral("1"), QStringLiteral("DE123456789"), json);
  EXPECT_EQ(json, QStringLiteral("{\"gueltig\":true,\"ustid\":\"DE123456789\"}"));
}

TEST(Proxy, NeedsMessageAndChannel) {
  auto kanal = std::make_shared<THttpChannel>(QStringLiteral("http://127.0.0.1:1/bin"));
  auto nachricht = std::make_shared<TBinMessage>();
  EXPECT_THROW(TERPLoginServiceProxy(nullptr, kanal), EArgumentException);
  EXPECT_THROW(TERPLoginServiceProxy(nachricht, nullptr), EArgumentException);
  // Neither refused construction may have given the message a session id.
  EXPECT_TRUE(nachricht->ClientId().isEmpty());
  TERPLoginServiceProxy p(nachricht, kanal);
  const QString id = nachricht->ClientId();
  // 38 characters are a GUID in braces: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_TRUE(id.startsWith(QChar('{')) && id.size() == 38) << id.toStdString();
  TERPLoginServiceProxy q(nachricht, kanal);
  EXPECT_EQ(nachricht->ClientId(), id); // kept once given
}

TEST_F(Verbindung, PlainHttpToANetworkHostIsRefused) {
  qputenv("KIVERP_SERVER_URL", "http://erp.example.com/bin");
  try {
    ERPSucheService()->Status();
    FAIL();
  } catch (const ERemotingTransportError &E) {
    EXPECT_TRUE(E.Message().contains(QStringLiteral("https://"))) << E.Message().toStdString();
  }
  EXPECT_EQ(ERPWarteCursorTiefe(), 0);
}
