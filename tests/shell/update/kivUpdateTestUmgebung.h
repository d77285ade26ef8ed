#pragma once
// The update suite's surroundings: a release key, a CA and a server certificate made with the
// openssl tool once per process (nothing secret is kept in the repository), manifests signed with
// that key, the update constants set through the test seam, and a cpp-httplib TLS server on
// 127.0.0.1 that plays the vendor's update server.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "platform/rtl/Json.h"
#include "shell/uERPUpdate.h"
#include "shell/uERPVersion.h"

namespace kivUpdateTest {

inline const QString kAppId = QStringLiteral("6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b");
inline const QString kKeyId = QStringLiteral("kiv-test-release-key-01");

inline QString Ausfuehren(const QString &AProgramm, const QStringList &AArgumente, int *ACode = nullptr)
{
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(AProgramm, AArgumente);
  p.waitForFinished(60000);
  if (ACode)
    *ACode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAll());
}

// Key, CA and certificate of this process, made on first use.
struct TSchluessel {
  QTemporaryDir Ordner;
  QString KeyPem, PublicHex, CaPem, ServerCert, ServerKey;
  bool Ok = false;

  TSchluessel()
  {
    const QString d = Ordner.path();
    KeyPem = d + QStringLiteral("/release.pem");
    int code = 0;
    Ausfuehren(QStringLiteral("openssl"), {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", KeyPem}, &code);
    if (code != 0)
      return;
    const QString pubDer = d + QStringLiteral("/release.pub.der");
    Ausfuehren(QStringLiteral("openssl"), {"ec", "-in", KeyPem, "-pubout", "-outform", "DER", "-out", pubDer}, &code);
    QFile f(pubDer);
    if (code != 0 || !f.open(QIODevice::ReadOnly))
      return;
    const QByteArray der = f.readAll();
    // The last 65 bytes of the SubjectPublicKeyInfo: 04 || X || Y.
    if (der.size() < 65 || der[der.size() - 65] != 0x04)
      return;
    PublicHex = QString::fromLatin1(der.right(64).toHex());

    CaPem = d + QStringLiteral("/ca.pem");
    const QString caKey = d + QStringLiteral("/ca.key");
    ServerKey = d + QStringLiteral("/server.key");
    ServerCert = d + QStringLiteral("/server.pem");
    const QString csr = d + QStringLiteral("/server.csr");
    const QString ext = d + QStringLiteral("/server.ext");
    QFile e(ext);
    e.open(QIODevice::WriteOnly);
    e.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
            "extendedKeyUsage=serverAuth\n");
    e.close();
    Ausfuehren("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", caKey, "-out", CaPem, "-days", "2", "-subj", "/CN=kivERP Test-CA"},
               &code);
    if (code != 0)
      return;
    Ausfuehren("openssl", {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                           ServerKey, "-out", csr, "-subj", "/CN=127.0.0.1"},
               &code);
    if (code != 0)
      return;
    Ausfuehren("openssl", {"x509", "-req", "-in", csr, "-CA", CaPem, "-CAkey", caKey, "-CAcreateserial", "-out",
                           ServerCert, "-days", "2", "-extfile", ext},
               &code);
    Ok = code == 0;
  }

  // Signs the UTF-8 bytes with the release key (openssl dgst); the DER signature as R || S in
  // Base64.
  QString Signieren(const QByteArray &AText) const
  {
    QTemporaryDir t;
    const QString ein = t.path() + QStringLiteral("/m.json");
    const QString aus = t.path() + QStringLiteral("/m.sig");
    QFile f(ein);
    f.open(QIODevice::WriteOnly);
    f.write(AText);
    f.close();
    int code = 0;
    Ausfuehren("openssl", {"dgst", "-sha256", "-sign", KeyPem, "-out", aus, ein}, &code);
    QFile s(aus);
    if (code != 0 || !s.open(QIODevice::ReadOnly))
      return QString();
    const QByteArray der = s.readAll();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, der.size());
    if (!sig)
      return QString();
    QByteArray rs(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char *>(rs.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char *>(rs.data()) + 32, 32);
    ECDSA_SIG_free(sig);
    return QString::fromLatin1(rs.toBase64());
  }
};

inline TSchluessel &Schluessel()
{
  static TSchluessel s;
  return s;
}

// The update server: named files, redirect chains and a body larger than any offer.
class TUpdateServer {
public:
  TUpdateServer() : FServer(Schluessel().ServerCert.toUtf8().constData(), Schluessel().ServerKey.toUtf8().constData())
  {
    FServer.Get(R"(/datei/(.+))", [this](const httplib::Request &q, httplib::Response &r) {
      const auto it = FDateien.find(q.matches[1].str());
      if (it == FDateien.end()) {
        r.status = 404;
        return;
      }
      r.set_content(it->second, "application/octet-stream");
    });
    // /ohne-laenge/<name>: the same file without a content length.
    FServer.Get(R"(/ohne-laenge/(.+))", [this](const httplib::Request &q, httplib::Response &r) {
      const auto it = FDateien.find(q.matches[1].str());
      if (it == FDateien.end()) {
        r.status = 404;
        return;
      }
      auto inhalt = std::make_shared<std::string>(it->second);
      r.set_chunked_content_provider("application/octet-stream", [inhalt](size_t AOffset, httplib::DataSink &ASink) {
        if (AOffset < inhalt->size())
          ASink.write(inhalt->data() + AOffset, std::min<size_t>(65536, inhalt->size() - AOffset));
        else
          ASink.done();
        return true;
      });
    });
    // /kette/<n>/<name>: n redirects (absolute), then the file.
    FServer.Get(R"(/kette/(\d+)/(.+))", [this](const httplib::Request &q, httplib::Response &r) {
      const int n = std::stoi(q.matches[1].str());
      if (n == 0)
        r.set_redirect(Basis() + "/datei/" + q.matches[2].str(), 302);
      else
        r.set_redirect(Basis() + "/kette/" + std::to_string(n - 1) + "/" + q.matches[2].str(), 307);
    });
    // /relativ/<name>: a relative Location.
    FServer.Get(R"(/relativ/(.+))", [](const httplib::Request &q, httplib::Response &r) {
      r.status = 301;
      r.set_header("Location", "../datei/" + q.matches[1].str());
    });
    // /fremd/<name>: on to another https host (same port, other name).
    FServer.Get(R"(/fremd/(.+))", [this](const httplib::Request &q, httplib::Response &r) {
      r.set_redirect("https://localhost:" + std::to_string(FPort) + "/datei/" + q.matches[1].str(), 302);
    });
    // /endlos: a body far larger than any offer; counts what it produced.
    FServer.Get("/endlos", [this](const httplib::Request &, httplib::Response &r) {
      r.set_content_provider(kEndlos, "application/octet-stream", [this](size_t AOffset, size_t ALaenge, httplib::DataSink &ASink) {
        const std::string block(std::min<size_t>(ALaenge, 65536), 'x');
        FEndlosGeliefert = AOffset + block.size();
        return ASink.write(block.data(), block.size());
      });
    });
    FServer.Get("/fehlt", [](const httplib::Request &, httplib::Response &r) { r.status = 404; });
    FServer.set_logger([this](const httplib::Request &q, const httplib::Response &) {
      const auto it = q.headers.find("User-Agent");
      if (it != q.headers.end())
        FAgent = it->second;
    });
    // Bound and listening before the thread starts: a client may connect at once.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    // stop() does nothing to a server whose loop has not started yet (the destructor would wait).
    while (!FServer.is_running())
      std::this_thread::yield();
  }
  ~TUpdateServer()
  {
    FServer.stop();
    FThread.join();
  }
  static constexpr size_t kEndlos = size_t(256) << 20;
  int Port() const { return FPort; }
  std::string Basis() const { return "https://127.0.0.1:" + std::to_string(FPort); }
  QString Url(const std::string &APfad) const { return QString::fromStdString(Basis() + APfad); }
  void Datei(const std::string &AName, const QByteArray &AInhalt) { FDateien[AName] = AInhalt.toStdString(); }
  size_t EndlosGeliefert() const { return FEndlosGeliefert; }
  std::string Agent() const { return FAgent; }

private:
  httplib::SSLServer FServer;
  std::thread FThread;
  int FPort = 0;
  std::map<std::string, std::string> FDateien;
  std::atomic<size_t> FEndlosGeliefert{0};
  std::string FAgent;
};

// Sets the update constants for the test's lifetime (port of the server, test CA).
class TKonstantenSicherung {
public:
  explicit TKonstantenSicherung(int APort = 443, const QString &APlattform = QStringLiteral("linux"))
  {
    Setzen(APort, APlattform);
  }
  void Setzen(int APort, const QString &APlattform)
  {
    TERPUpdateKonstanten k;
    k.Host = QStringLiteral("127.0.0.1");
    k.AppId = kAppId;
    k.KeyId = kKeyId;
    k.PublicKeyHex = Schluessel().PublicHex;
    k.Plattform = APlattform;
    k.Port = APort;
    k.CaDatei = Schluessel().CaPem;
    ERPUpdateKonstantenSetzen(k);
  }
  ~TKonstantenSicherung() { ERPUpdateKonstantenZuruecksetzen(); }
};

// A version surely newer than the running one.
inline QString NeueVersion()
{
  const QStringList teile = ProgrammVersion().split(u'.');
  return QString::number(teile.value(0).toInt() + 1) + QStringLiteral(".0.0.0");
}

inline QString Sha256Hex(const QByteArray &AInhalt)
{
  return QString::fromLatin1(QCryptographicHash::hash(AInhalt, QCryptographicHash::Sha256).toHex());
}

// The manifest members of an offer, in the vendor's order.
inline TJson ManifestZu(const TERPUpdateInfo &A)
{
  TJson m = TJson::object();
  m["application_guid"] = kAppId.toStdString();
  m["version"] = A.LatestVersion.toStdString();
  m["release_channel"] = A.ReleaseChannel.toStdString();
  m["artifact_type"] = A.ArtifactType.toStdString();
  m["platform_os"] = A.PlatformOs.toStdString();
  m["cpu_arch"] = A.CpuArch.toStdString();
  m["file_name"] = A.FileName.toStdString();
  m["file_size_bytes"] = A.FileSize;
  m["checksum_sha256"] = A.ChecksumSha256.toStdString();
  m["signature_algorithm"] = A.SignatureAlgorithm.toStdString();
  m["signing_key_id"] = A.SigningKeyId.toStdString();
  return m;
}

inline void Signieren(TERPUpdateInfo &A, const TJson &AManifest)
{
  A.UpdateManifestText = QString::fromStdString(AManifest.dump());
  A.UpdateManifestSignature = Schluessel().Signieren(A.UpdateManifestText.toUtf8());
}

// A complete, signed offer for AInhalt under AName at AUrl (Linux profile unless stated).
inline TERPUpdateInfo Angebot(const QByteArray &AInhalt, const QString &AName, const QString &AUrl,
                              bool AWindows = false)
{
  TERPUpdateInfo a;
  a.UpdateAvailable = true;
  a.LatestVersion = NeueVersion();
  a.ReleaseChannel = QStringLiteral("stable");
  a.Title = QStringLiteral("kivERP ") + a.LatestVersion;
  a.DownloadPageUrl = AUrl;
  a.ChecksumSha256 = Sha256Hex(AInhalt);
  a.SignatureAlgorithm = QStringLiteral("ecdsa-p256-sha256");
  a.SigningKeyId = kKeyId;
  a.ArtifactType = QStringLiteral("setup");
  a.PlatformOs = AWindows ? QStringLiteral("windows") : QStringLiteral("linux");
  a.CpuArch = AWindows ? QStringLiteral("x86") : ERPUpdateEigeneArchitektur();
  a.FileName = AName;
  a.FileSize = AInhalt.size();
  Signieren(a, ManifestZu(a));
  return a;
}

inline QByteArray TestSetup()
{
  QFile f(QString::fromUtf8(KIV_UPDATE_TESTSETUP));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A PE file of 512 bytes for the given machine.
inline QByteArray PeDatei(quint16 AMaschine)
{
  QByteArray b(512, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  b[60] = char(0x80);
  b.replace(0x80, 4, QByteArray("PE\0\0", 4));
  b[0x84] = char(AMaschine & 0xff);
  b[0x85] = char(AMaschine >> 8);
  b[0x86] = 1;  // one section
  b[0x94] = char(0xE0);  // size of the optional header
  b[0x96] = 0x02;  // characteristics: executable
  const quint16 magie = AMaschine == 0x8664 ? 0x20b : 0x10b;
  b[0x98] = char(magie & 0xff);
  b[0x99] = char(magie >> 8);
  return b;
}

} // namespace kivUpdateTest
