/*
 * Serves HTTP requests on a loopback port picked by the kernel, so that a test can point a client
 * at Url() and afterwards read how many connections and requests arrived. The constructor returns
 * with the socket listening and one accept thread running; that thread starts a further thread per
 * connection, which parses requests in order and calls the handler for each. A handler must
 * therefore tolerate calls from several connections at once. Destruction raises the stop flag and
 * joins the threads, whose 20 ms poll timeouts let them notice it.
 */
#pragma once
// A tiny HTTP/1.1 endpoint on 127.0.0.1 for channel and proxy tests: every POST body goes to a
// handler that answers status and body; connections are kept alive and counted. With a
// certificate and key file it speaks TLS (OpenSSL), so the channel's certificate rule can be
// tested against a real handshake.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QString>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TTestHttpServer {
public:
  using THandler = std::function<std::pair<int, QByteArray>(const QByteArray &ABody)>;

  explicit TTestHttpServer(THandler AHandler, const QString &ACertFile = QString(), const QString &AKeyFile = QString())
      : FHandler(std::move(AHandler)) {
    if (!ACertFile.isEmpty()) {
      // The presence of a certificate path selects TLS; a null FCtx is what the other methods read
      // as plain HTTP.
      FCtx = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_file(FCtx, ACertFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
      SSL_CTX_use_PrivateKey_file(FCtx, AKeyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
    }
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, so servers running side by side do not collide;
    // getsockname reads the number back.
    a.sin_port = 0;
    bind(FSocket, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(FSocket, 16);
    socklen_t len = sizeof a;
    getsockname(FSocket, reinterpret_cast<sockaddr *>(&a), &len);
    FPort = ntohs(a.sin_port);
    // Started last, because the accept and connection threads read FSocket and FCtx without a
    // lock. Clients may connect earlier, since the listening socket queues them.
    FAcceptor = std::thread([this] { Annehmen(); });
  }
  ~TTestHttpServer() {
    FStop = true;
    // The acceptor goes first: it alone appends to FWorker, so the vector is stable only after
    // this join. The context is freed last because the workers use it.
    FAcceptor.join();
    for (auto &t : FWorker) t.join();
    close(FSocket);
    if (FCtx) SSL_CTX_free(FCtx);
  }
  int Port() const { return FPort; }
  QString Url(const QString &AHost = QStringLiteral("127.0.0.1")) const {
    return QStringLiteral("%1://%2:%3/bin").arg(FCtx ? "https" : "http", AHost).arg(FPort);
  }
  // Includes connections whose TLS handshake fails, as the count rises before the handshake
  // starts.
  int Verbindungen() const { return FVerbindungen; }
  // Counts requests whose body arrived in full, raised just before the handler runs.
  int Anfragen() const { return FAnfragen; }

  // Makes a self-signed P-256 certificate for localhost and 127.0.0.1 in AFolder with the openssl
  // tool; answers false when that failed.
  static bool ZertifikatErzeugen(const QString &AFolder, const QString &ACn = QStringLiteral("localhost"),
                                 bool AMitLoopbackIp = true) {
    // -nodes leaves the key unencrypted, so the server can load it without a passphrase.
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             AFolder + "/key.pem", "-out", AFolder + "/cert.pem", "-days", "2", "-subj", "/CN=" + ACn, "-addext",
             "subjectAltName=DNS:" + ACn + (AMitLoopbackIp ? ",IP:127.0.0.1" : "")});
    return p.waitForFinished(30000) && p.exitCode() == 0;
  }

  // The pin of a PEM certificate file: SHA-256 of its public key (SPKI); empty when unreadable.
  static QByteArray SpkiVonDatei(const QString &APem) {
    FILE *f = std::fopen(APem.toLocal8Bit().constData(), "r");
    if (!f) return {};
    X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!x) return {};
    unsigned char *der = nullptr;
    // With der null, OpenSSL allocates the buffer itself, hence the OPENSSL_free below. The hash
    // covers the public key only, so a new certificate for the same key keeps its pin.
    const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &der);
    QByteArray h = QCryptographicHash::hash(QByteArray(reinterpret_cast<char *>(der), len), QCryptographicHash::Sha256);
    OPENSSL_free(der);
    X509_free(x);
    return h;
  }

private:
  void Annehmen() {
    while (!FStop) {
      pollfd pf{FSocket, POLLIN, 0};
      if (poll(&pf, 1, 20) <= 0) continue;
      const int c = accept(FSocket, nullptr, nullptr);
      if (c < 0) continue;
      ++FVerbindungen;
      FWorker.emplace_back([this, c] { Bedienen(c); });
    }
  }
  void Bedienen(int AConn) {
    int one = 1;
    setsockopt(AConn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL *ssl = nullptr;
    if (FCtx) {
      ssl = SSL_new(FCtx);
      SSL_set_fd(ssl, AConn);
      // A client that rejects the certificate during the handshake ends up here, and no request is
      // counted.
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        close(AConn);
        return;
      }
    }
    // Returns the number of bytes read, or zero or less on stop, end of stream or error; callers
    // end the connection on the latter.
    auto lesen = [&](char *ABuf, int AMax) -> int {
      while (!FStop) {
        // Bytes OpenSSL has already decrypted are invisible to poll on the socket, so waiting for
        // them there could stall.
        if (!ssl || SSL_pending(ssl) == 0) {
          pollfd pf{AConn, POLLIN, 0};
          if (poll(&pf, 1, 20) <= 0) continue;
        }
        return ssl ? SSL_read(ssl, ABuf, AMax) : int(read(AConn, ABuf, size_t(AMax)));
      }
      return 0;
    };
    auto schreiben = [&](const QByteArray &AData) {
      if (ssl) SSL_write(ssl, AData.constData(), int(AData.size()));
      else (void)!write(AConn, AData.constData(), size_t(AData.size()));
    };
    // Outlives a single request: bytes read beyond one body are the start of the next request.
    QByteArray puffer;
    char buf[65536];
    for (;;) {
      qsizetype kopfEnde;
      while ((kopfEnde = puffer.indexOf("\r\n\r\n")) < 0) {
        const int n = lesen(buf, sizeof buf);
        if (n <= 0) goto ende;
        puffer.append(buf, n);
      }
      {
        // Lower case makes the header search independent of the client's spelling; the body stays
        // untouched.
        const QByteArray kopf = puffer.left(kopfEnde).toLower();
        qsizetype laenge = 0;
        const qsizetype cl = kopf.indexOf("content-length:");
        // 15 is the length of "content-length:". Without that header the body counts as empty.
        if (cl >= 0) laenge = kopf.mid(cl + 15, kopf.indexOf("\r\n", cl) - cl - 15).trimmed().toLongLong();
        puffer.remove(0, kopfEnde + 4);
        while (puffer.size() < laenge) {
          const int n = lesen(buf, sizeof buf);
          if (n <= 0) goto ende;
          puffer.append(buf, n);
        }
        const QByteArray body = puffer.left(laenge);
        puffer.remove(0, laenge);
        ++FAnfragen;
        const auto [status, antwort] = FHandler(body);
        // The length tells the client where the answer ends, since the connection stays open. The
        // reason phrase is X for every status.
        schreiben(QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " X\r\nContent-Length: " +
                  QByteArray::number(antwort.size()) + "\r\nContent-Type: application/x-kiverp-remoting\r\n\r\n" + antwort);
      }
    }
  ende:
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    close(AConn);
  }

  THandler FHandler;
  SSL_CTX *FCtx = nullptr;
  int FSocket = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FVerbindungen{0};
  std::atomic<int> FAnfragen{0};
  std::thread FAcceptor;
  // Grows by one per connection; finished threads stay here until the destructor joins them.
  std::vector<std::thread> FWorker;
};
