#pragma once
// The server's connections: cpp-httplib parses requests and calls the handlers, but accepting,
// the TLS handshake, reading and writing are done here, so that every connection has deadlines
// of its own and no slow or hostile client holds up anybody else.
#include <httplib.h>

#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kivServer {

struct TVerbindungsGrenzen {
  int HandshakeFristMs = 10000; // the TLS handshake, from the accept
  int KopfFristMs = 10000;      // a request's line and header fields, from their first byte
  size_t KopfMaxBytes = 64 * 1024; // request line and header fields together; more is answered 431
  int Verbindungen = 256;       // connections served at the same time; more wait briefly or are closed
};

class TKivHttpServer : public httplib::Server {
public:
  // AKontext: the TLS context (taken over, freed with the server), or null for plain HTTP.
  TKivHttpServer(SSL_CTX *AKontext, const TVerbindungsGrenzen &AGrenzen);
  ~TKivHttpServer() override;
  TKivHttpServer(const TKivHttpServer &) = delete;
  TKivHttpServer &operator=(const TKivHttpServer &) = delete;

  // From the pre-routing handler: the head of the request on this thread is read, its body
  // (if any) follows under the read time-out.
  static void KopfGelesen();
  // From the logger: the request on this thread was refused, its connection ends now.
  static void VerbindungBeenden();
  // Connections open at this moment (for tests and the bench).
  static int OffeneVerbindungen();
  // After binding: lets the kernel hold as many not yet accepted connections as are served at
  // once. The library listens with room for 5, so a burst of clients (a page of image workers,
  // many sign-ins at once) overflowed it and the surplus waited for the kernel's retries, a
  // second and more, in front of the first request.
  bool WarteschlangeAnpassen();

private:
  bool process_and_close_socket(socket_t ASocket) override;
  SSL_CTX *FKontext;
  TVerbindungsGrenzen FGrenzen;
};

// A TLS context with the certificate chain and key of the PEM files, or null when they are not
// usable.
SSL_CTX *TlsKontextErzeugen(const char *AZertifikat, const char *ASchluessel);

} // namespace kivServer
