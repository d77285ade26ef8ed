// The server dialog: the address normalisation, the connection test against a running
// kivERPServer (its HTTP code and the certificate's pin, which must be the pin the server printed)
// and against a bare HTTP peer that watches what the test sends, saving (address and pin, the
// refusal of plain http:// to another computer, a malformed pin) and cancelling, which stores
// nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "kivServerFixture.h"
#include "common/kivModal.h"

#include "connection/uERPConnection.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Edit.h"
#include "controls/uERPDialog.h"
#include "platform/remoting/kivRemoting.Channel.h"
#include "shell/uERPServerDialog.h"

#ifndef KIV_SHELL_ARTEFACTS_DIR
#error "KIV_SHELL_ARTEFACTS_DIR must name the folder for review pictures"
#endif

using kivTest::TKivServer;

namespace {

TERPDialogKnopf *Knopf(QWidget *ADialog, const char *AName)
{
  for (TERPDialogKnopf *k : ADialog->findChildren<TERPDialogKnopf *>())
    if (k->objectName() == QLatin1String(AName) || k->text() == QLatin1String(AName))
      return k;
  return nullptr;
}

QByteArray DateiInhalt(const QString &APfad)
{
  QFile f(APfad);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

void BildSpeichernServerdialog(QWidget *AWidget, const QString &AName)
{
  const QString ordner = (QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/../road"));
  QDir().mkpath(ordner);
  AWidget->grab().save(ordner + QLatin1Char('/') + AName + QStringLiteral(".png"));
}

class ServerDialog : public ::testing::Test {
protected:
  void SetUp() override { Zuruecksetzen(); }
  void TearDown() override { Zuruecksetzen(); }
  static void Zuruecksetzen()
  {
    TKivServer::ClientLoesen();
    FinalizeUERPConnection();
    QFile::remove(ERPVerbindungsDatei());
  }
};

// A plain HTTP peer on loopback that answers every request with a redirect and keeps what it was
// sent, so a test can see what the connection test sends and whether it follows the redirect.
class TBeobachter {
public:
  TBeobachter()
  {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FSocket, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(FSocket, 4);
    socklen_t l = sizeof a;
    ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&a), &l);
    FPort = ntohs(a.sin_port);
    FFaden = std::thread([this] { Bedienen(); });
  }
  ~TBeobachter()
  {
    FEnde = true;
    ::shutdown(FSocket, SHUT_RDWR);
    ::close(FSocket);
    FFaden.join();
  }
  int Port() const { return FPort; }
  // Everything the peer received, requests one after the other.
  QByteArray Empfangen()
  {
    std::lock_guard<std::mutex> lock(FMutex);
    return FEmpfangen;
  }
  int Anfragen() const { return FAnfragen; }

private:
  void Bedienen()
  {
    while (!FEnde) {
      const int c = ::accept(FSocket, nullptr, nullptr);
      if (c < 0)
        return;
      QByteArray kopf;
      char puffer[4096];
      while (!kopf.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(c, puffer, sizeof puffer, 0);
        if (n <= 0)
          break;
        kopf.append(puffer, n);
      }
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FEmpfangen += kopf;
      }
      ++FAnfragen;
      const QByteArray antwort = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + QByteArray::number(FPort) +
                                 "/weiter\r\nSet-Cookie: sitzung=1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(c, antwort.constData(), size_t(antwort.size()), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int FSocket = -1;
  int FPort = 0;
  std::thread FFaden;
  std::atomic<bool> FEnde{false};
  std::atomic<int> FAnfragen{0};
  std::mutex FMutex;
  QByteArray FEmpfangen;
};

} // namespace

TEST(ServerDialogAdresse, Normalisieren)
{
  const struct {
    const char *Eingabe, *Erwartet;
  } faelle[] = {
      {"", ""},
      {"   ", ""},
      {"erp.example.com", "https://erp.example.com/bin"},
      {"  erp.example.com  ", "https://erp.example.com/bin"},
      {"http://localhost", "http://localhost/bin"},
      {"HTTP://Localhost:8080", "HTTP://Localhost:8080/bin"},
      {"HTTPS://erp.example.com", "HTTPS://erp.example.com/bin"},
      {"https://erp.example.com/", "https://erp.example.com/bin"},
      {"erp.example.com/", "https://erp.example.com/bin"},
      {"https://erp.example.com/kiv/bin/", "https://erp.example.com/kiv/bin"},
      {"https://erp.example.com/kiv//", "https://erp.example.com/kiv/"},
      {"https://erp.example.com/api", "https://erp.example.com/api"},
      {"erp.example.com:8443", "https://erp.example.com:8443/bin"},
      {"192.0.2.7:8443/", "https://192.0.2.7:8443/bin"},
      {"https://[::1]:8443", "https://[::1]:8443/bin"},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(ERPServerAdresseNormalisieren(QString::fromUtf8(f.Eingabe)).toStdString(), f.Erwartet) << f.Eingabe;

  TERPServerDialog d;
  d.Edit()->setText(QStringLiteral(" erp.example.com:9000 "));
  EXPECT_EQ(d.AdresseNormalisieren(), QStringLiteral("https://erp.example.com:9000/bin"));
}

TEST_F(ServerDialog, ZeigtGespeicherteAdresseUndPin)
{
  const QString pin = kivRemoting::PinText(QByteArray(32, 'x'));
  ERPServerUrlSetzen(QStringLiteral("https://gespeichert.example/bin"));
  ERPServerPinSetzen(pin);
  FinalizeUERPConnection(); // a new process: the address in use is not known yet
  TERPServerDialog d;
  EXPECT_EQ(d.Edit()->text(), QStringLiteral("https://gespeichert.example/bin"));
  EXPECT_EQ(d.PinEdit()->text(), pin);
  EXPECT_EQ(d.size(), QSize(560, 322));
  EXPECT_EQ(d.windowTitle(), QStringLiteral("kivERP Server-Verbindung"));
}

TEST_F(ServerDialog, TestGegenLaufendenServerZeigtCodeUndPin)
{
  TKivServer server;
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  TERPServerDialog d;
  d.show();
  d.Edit()->setText(server.Url());
  QTest::mouseClick(Knopf(&d, "btnTesten"), Qt::LeftButton);
  const QString status = d.Status()->text();
  const QRegularExpression muster(QStringLiteral("^Server erreichbar \\(HTTP (\\d{3})\\)\\.\\nZertifikat-Pin des Servers: (\\S+)$"));
  const QRegularExpressionMatch m = muster.match(status);
  ASSERT_TRUE(m.hasMatch()) << status.toStdString();
  // The envelope address exists and takes only POST.
  EXPECT_EQ(m.captured(1), QStringLiteral("405"));
  EXPECT_EQ(m.captured(2), server.Pin());
  EXPECT_EQ(d.Status()->textFormat(), Qt::PlainText);
  BildSpeichernServerdialog(&d, QStringLiteral("serverdialog-test"));
  // The pin is only shown: neither the field nor the connection file took it.
  EXPECT_TRUE(d.PinEdit()->text().isEmpty());
  EXPECT_FALSE(QFile::exists(ERPVerbindungsDatei()));

  // A port where nobody listens.
  const int port = server.Port();
  server.Stop();
  d.Edit()->setText(QStringLiteral("https://127.0.0.1:%1/bin").arg(port));
  d.TestenClick();
  EXPECT_TRUE(d.Status()->text().startsWith(QStringLiteral("Nicht erreichbar: "))) << d.Status()->text().toStdString();

  d.Edit()->setText(QStringLiteral("   "));
  d.TestenClick();
  EXPECT_EQ(d.Status()->text(), QStringLiteral("Bitte eine Server-Adresse eingeben."));
}

TEST_F(ServerDialog, TestSendetNichtsVomBenutzerUndFolgtKeinerUmleitung)
{
  TBeobachter peer;
  TERPServerDialog d;
  d.Edit()->setText(QStringLiteral("http://anna:geheim@127.0.0.1:%1/bin").arg(peer.Port()));
  d.TestenClick();
  // Any answer counts as reachable; plain HTTP has no certificate and so no pin.
  EXPECT_EQ(d.Status()->text(), QStringLiteral("Server erreichbar (HTTP 302)."));
  const QByteArray gesendet = peer.Empfangen();
  EXPECT_EQ(peer.Anfragen(), 1) << gesendet.constData();
  EXPECT_TRUE(gesendet.startsWith("HEAD /bin HTTP/1.1\r\n")) << gesendet.constData();
  for (const char *kopf : {"authorization:", "cookie:", "content-length:", "transfer-encoding:"})
    EXPECT_FALSE(gesendet.toLower().contains(kopf)) << kopf << "\n" << gesendet.constData();
  EXPECT_FALSE(gesendet.contains("geheim"));
}

TEST_F(ServerDialog, StandardUndAbbrechenSpeichertNichts)
{
  // Nothing stored yet: nothing afterwards.
  kivTest::WennModal<TERPServerDialog>([](TERPServerDialog *d) {
    QTest::mouseClick(Knopf(d, "btnStandard"), Qt::LeftButton);
    EXPECT_EQ(d->Edit()->text(), QString::fromLatin1(ERPStandardServerUrl));
    EXPECT_EQ(d->Status()->text(), QStringLiteral("Standardadresse eingetragen (noch nicht gespeichert)."));
    QTest::mouseClick(Knopf(d, "Abbrechen"), Qt::LeftButton);
  });
  EXPECT_FALSE(TERPServerDialog::Ausfuehren());
  EXPECT_FALSE(QFile::exists(ERPVerbindungsDatei()));
  EXPECT_FALSE(ERPServerUrlKonfiguriert());

  // A stored address and pin stay byte for byte, also when the pin field was changed.
  ERPServerUrlSetzen(QStringLiteral("https://alt.example/bin"));
  ERPServerPinSetzen(kivRemoting::PinText(QByteArray(32, 'a')));
  const QByteArray vorher = DateiInhalt(ERPVerbindungsDatei());
  kivTest::WennModal<TERPServerDialog>([](TERPServerDialog *d) {
    d->PinEdit()->clear();
    QTest::mouseClick(Knopf(d, "btnStandard"), Qt::LeftButton);
    QTest::mouseClick(Knopf(d, "Abbrechen"), Qt::LeftButton);
  });
  EXPECT_FALSE(TERPServerDialog::Ausfuehren());
  EXPECT_EQ(DateiInhalt(ERPVerbindungsDatei()), vorher);
  EXPECT_EQ(ERPServerUrl, QStringLiteral("https://alt.example/bin"));
}

TEST_F(ServerDialog, SpeichernNormalisiertUndSpeichertPin)
{
  const QByteArray pinBytes(32, '\x11');
  kivTest::WennModal<TERPServerDialog>([&](TERPServerDialog *d) {
    d->Edit()->setText(QStringLiteral("erp.example.com:8443"));
    // Without the prefix: stored in the connection's own form.
    d->PinEdit()->setText(QStringLiteral("  ") + QString::fromLatin1(pinBytes.toBase64()));
    QTest::mouseClick(Knopf(d, "btnSpeichern"), Qt::LeftButton);
  });
  EXPECT_TRUE(TERPServerDialog::Ausfuehren());
  EXPECT_EQ(ERPGespeicherteServerUrl(), QStringLiteral("https://erp.example.com:8443/bin"));
  EXPECT_EQ(ERPServerUrl, QStringLiteral("https://erp.example.com:8443/bin"));
  EXPECT_EQ(ERPServerPin(), kivRemoting::PinText(pinBytes));

  // An empty pin field removes the pin and keeps the address.
  kivTest::WennModal<TERPServerDialog>([&](TERPServerDialog *d) {
    d->PinEdit()->clear();
    d->SpeichernClick();
  });
  EXPECT_TRUE(TERPServerDialog::Ausfuehren());
  EXPECT_TRUE(ERPServerPin().isEmpty());
  EXPECT_EQ(ERPGespeicherteServerUrl(), QStringLiteral("https://erp.example.com:8443/bin"));
}

TEST_F(ServerDialog, SpeichernVerweigertWasNieVerbindet)
{
  TERPServerDialog d;
  d.show();
  const struct {
    const char *Adresse, *Pin;
    QString Erwartet;
  } faelle[] = {
      {"   ", "", QStringLiteral("Bitte eine Server-Adresse eingeben.")},
      {"https://erp.example.com/bin", "sha256//kein-pin",
       QStringLiteral("Der Zertifikat-Pin ist ungültig: erwartet wird sha256// und die Base64-Form von 32 Bytes.")},
      {"http://192.168.1.10", "", QString()},
      {"http://erp.example.com:8080", "", QString()},
  };
  for (const auto &f : faelle) {
    d.Edit()->setText(QString::fromUtf8(f.Adresse));
    d.PinEdit()->setText(QString::fromUtf8(f.Pin));
    QString erwartet = f.Erwartet;
    if (erwartet.isEmpty()) { // the channel's own refusal of the address
      ASSERT_FALSE(kivRemoting::UrlErlaubt(d.AdresseNormalisieren(), &erwartet));
      EXPECT_TRUE(erwartet.startsWith(QStringLiteral("Unverschlüsseltes http://"))) << erwartet.toStdString();
    }
    d.SpeichernClick();
    EXPECT_EQ(d.Status()->text(), erwartet) << f.Adresse;
    EXPECT_TRUE(d.isVisible()) << f.Adresse;
    EXPECT_EQ(d.result(), 0) << f.Adresse;
    EXPECT_FALSE(QFile::exists(ERPVerbindungsDatei())) << f.Adresse;
  }
  BildSpeichernServerdialog(&d, QStringLiteral("serverdialog-abgewiesen"));

  // Plain http:// to this computer is what the channel allows.
  d.Edit()->setText(QStringLiteral("http://127.0.0.1:8080"));
  d.PinEdit()->clear();
  d.SpeichernClick();
  EXPECT_EQ(d.result(), mrOk);
  EXPECT_EQ(ERPGespeicherteServerUrl(), QStringLiteral("http://127.0.0.1:8080/bin"));
}
