/*
 * Runs the connections of a cpp-httplib server with its own time limits, size limits and thread
 * limit. TVerbindungsQueue hands an accepted socket to a thread, where process_and_close_socket
 * wraps it in a TStrom, does the TLS handshake if there is a context, and serves requests until
 * the connection should end. The library reads and writes through TStrom, which is non-blocking
 * underneath and waits with poll. The thread-local tStrom points to the stream of the request in
 * progress, so KopfGelesen and VerbindungBeenden take effect only when called on that thread.
 */
#include "kivServer.Verbindungen.h"

#include <openssl/err.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivServer {

namespace {

// The steady clock does not jump when the system time is set, so deadlines built on it keep their
// length.
int64_t JetztMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::atomic<int> gOffen{0};

// Waits until the socket is ready for AEreignis or the deadline (steady ms) has passed.
bool Warten(int AFd, short AEreignis, int64_t AFrist)
{
  for (;;) {
    // Worked out anew on each pass, so a wait interrupted by a signal does not start its full time
    // again.
    const int64_t rest = AFrist - JetztMs();
    if (rest <= 0)
      return false;
    pollfd p{AFd, AEreignis, 0};
    const int r = ::poll(&p, 1, int(std::min<int64_t>(rest, INT_MAX)));
    // Also reached on an error or hang-up of the socket; the read or write that follows reports
    // it.
    if (r > 0)
      return true;
    if (r < 0 && errno != EINTR)
      return false;
  }
}

// Leaves AIp and APort untouched when the address cannot be determined.
void AdresseLesen(int AFd, bool AGegenueber, std::string &AIp, int &APort)
{
  sockaddr_storage a{};
  socklen_t l = sizeof a;
  const int r = AGegenueber ? ::getpeername(AFd, reinterpret_cast<sockaddr *>(&a), &l) : ::getsockname(AFd, reinterpret_cast<sockaddr *>(&a), &l);
  if (r != 0)
    return;
  char host[NI_MAXHOST] = {};
  char port[NI_MAXSERV] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr *>(&a), l, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) ==
      0) {
    AIp = host;
    APort = std::atoi(port);
  }
}

// One connection as cpp-httplib reads and writes it: buffered, plain or TLS, with a deadline
// for the head of each request and a cap on its size.
class TStrom : public httplib::Stream {
public:
  TStrom(int AFd, const TVerbindungsGrenzen &AGrenzen, int64_t ALesenMs, int64_t ASchreibenMs)
            : FFd(AFd), FGrenzen(AGrenzen), FLesenMs(ALesenMs), FSchreibenMs(ASchreibenMs)
  {
  }
  // Frees the TLS object but not the socket. Closing the socket is the task of Schliessen, which
  // must have been called once before.
  ~TStrom() override
  {
    if (FSsl)
      SSL_free(FSsl);
  }

  bool Handshake(SSL_CTX *AKontext, int64_t AFrist)
  {
    FSsl = SSL_new(AKontext);
    if (!FSsl || SSL_set_fd(FSsl, FFd) != 1)
      return false;
    // SSL_write may then report part of the data as written, as send does, and a repeated call may
    // pass the data at another address.
    SSL_set_mode(FSsl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    for (;;) {
      // SSL_get_error also looks at the error queue of the thread; an entry left over from earlier
      // work would be taken for a failure of this call.
      ERR_clear_error();
      const int r = SSL_accept(FSsl);
      if (r == 1)
        return true;
      const int e = SSL_get_error(FSsl, r);
      // The handshake may have to wait in either direction. Another error, or a deadline that has
      // passed, ends it.
      if (e == SSL_ERROR_WANT_READ ? !Warten(FFd, POLLIN, AFrist) : e == SSL_ERROR_WANT_WRITE ? !Warten(FFd, POLLOUT, AFrist) : true) {
        FKeinTlsEnde = true; // no session to close
        return false;
      }
    }
  }

  // Until a request begins (true) or the connection stays idle for AMs, ends, or the server stops.
  bool WartenAufAnfrage(int64_t AMs, const std::atomic<socket_t> &AServer)
  {
    const int64_t frist = JetztMs() + AMs;
    for (;;) {
      // Data already in the buffer, or decrypted inside OpenSSL, is invisible to poll. Without
      // this test a request sent right behind the previous one would wait until the idle time runs
      // out.
      if (FPos < FEnde || (FSsl && SSL_pending(FSsl) > 0))
        return true;
      if (AServer == INVALID_SOCKET)
        return false;
      const int64_t rest = frist - JetztMs();
      if (rest <= 0)
        return false;
      pollfd p{FFd, POLLIN, 0};
      // Waits at most 100 ms at a time, so that an idle connection soon notices that the server
      // has stopped.
      const int r = ::poll(&p, 1, int(std::min<int64_t>(rest, 100)));
      if (r > 0)
        return true;
      if (r < 0 && errno != EINTR)
        return false;
    }
  }

  // Has to run before each request: it starts the deadline and the byte count of the head, so idle
  // time between requests is not charged to it.
  void NeueAnfrage()
  {
    FKopf = true;
    FKopfStart = JetztMs();
    FKopfBytes = 0;
  }
  // From here on a read has the ordinary time limit again, and the size cap no longer counts, so a
  // body may be larger than the head.
  void KopfGelesen() { FKopf = false; }
  void Beenden() { FBeenden = true; }
  bool SollEnden() const { return FBeenden || FTot; }
  SSL *Ssl() const { return FSsl; }

  // Ends the connection. After a refusal of an oversized head the rest of what the client still
  // sends is read for a moment, so that the answer is not lost in a reset.
  void Schliessen()
  {
    // A session that failed or was never set up must not be shut down in TLS terms; OpenSSL
    // forbids SSL_shutdown after a fatal error.
    if (FSsl && !FKeinTlsEnde && !FTot)
      SSL_shutdown(FSsl);
    ::shutdown(FFd, SHUT_WR);
    if (FNachlaufen) {
      // One second in total, not per read, and about 8 MiB, so a client that keeps sending cannot
      // hold the thread.
      const int64_t frist = JetztMs() + 1000;
      size_t gelesen = 0;
      char puffer[16384];
      while (gelesen < (size_t(8) << 20) && Warten(FFd, POLLIN, frist)) {
        // Read raw even under TLS, because the bytes are thrown away.
        const ssize_t n = ::recv(FFd, puffer, sizeof puffer, 0);
        if (n <= 0)
          break;
        gelesen += size_t(n);
      }
    }
    ::close(FFd);
  }

  bool is_readable() const override
  {
    return FPos < FEnde || (FSsl && SSL_pending(FSsl) > 0) || Warten(FFd, POLLIN, JetztMs() + FLesenMs);
  }
  bool is_writable() const override { return !FTot && Warten(FFd, POLLOUT, JetztMs() + FSchreibenMs); }

  ssize_t read(char *APtr, size_t AGroesse) override
  {
    if (FTot)
      return -1;
    if (FPos == FEnde) {
      // The head has one fixed deadline, so sending a byte now and then does not extend it.
      // Outside the head each read gets the full FLesenMs.
      const int64_t frist = FKopf ? FKopfStart + FGrenzen.KopfFristMs : JetztMs() + FLesenMs;
      const ssize_t n = RohLesen(FPuffer, sizeof FPuffer, frist);
      // Answered with 408 only if part of a head had been taken; a connection that sent nothing
      // ends without a reply. The time test tells a timeout from a broken connection.
      if (n < 0 && FKopf && FKopfBytes > 0 && JetztMs() >= frist) {
        Antworten("408 Request Timeout", "Die Anfrage kam nicht rechtzeitig an.");
        return -1;
      }
      // 0 is an orderly end by the peer and leaves the stream usable for writing; an error marks
      // it dead.
      if (n <= 0) {
        if (n < 0)
          FTot = true;
        return n;
      }
      FPos = 0;
      FEnde = size_t(n);
    }
    const size_t k = std::min(AGroesse, FEnde - FPos);
    if (FKopf) {
      // Counts what the caller takes, not what was received, because the buffer may already hold
      // bytes of the body. A head of exactly KopfMaxBytes still passes.
      FKopfBytes += k;
      if (FKopfBytes > FGrenzen.KopfMaxBytes) {
        Antworten("431 Request Header Fields Too Large", "Die Kopfzeilen der Anfrage sind zu lang.");
        FNachlaufen = true;
        return -1;
      }
    }
    std::memcpy(APtr, FPuffer + FPos, k);
    FPos += k;
    return ssize_t(k);
  }

  // May write less than asked and returns the count; the caller has to go on with the rest.
  ssize_t write(const char *APtr, size_t AGroesse) override
  {
    if (FTot)
      return -1;
    return RohSchreiben(APtr, AGroesse, JetztMs() + FSchreibenMs);
  }

  void get_remote_ip_and_port(std::string &AIp, int &APort) const override { AdresseLesen(FFd, true, AIp, APort); }
  void get_local_ip_and_port(std::string &AIp, int &APort) const override { AdresseLesen(FFd, false, AIp, APort); }
  socket_t socket() const override { return FFd; }

private:
  // Returns the bytes read, 0 at an orderly end, or -1 on an error or a passed deadline. It tries
  // to read first and waits only when nothing is there.
  ssize_t RohLesen(char *APtr, size_t AGroesse, int64_t AFrist)
  {
    for (;;) {
      if (FSsl) {
        ERR_clear_error();
        const int r = SSL_read(FSsl, APtr, int(std::min<size_t>(AGroesse, INT_MAX)));
        if (r > 0)
          return r;
        const int e = SSL_get_error(FSsl, r);
        if (e == SSL_ERROR_ZERO_RETURN)
          return 0;
        // Under TLS a read may need the socket to be writable and a write may need it readable, so
        // both directions are handled here and in RohSchreiben.
        if (e == SSL_ERROR_WANT_READ ? Warten(FFd, POLLIN, AFrist) : e == SSL_ERROR_WANT_WRITE ? Warten(FFd, POLLOUT, AFrist) : false)
          continue;
        FKeinTlsEnde = e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE;
        return -1;
      }
      const ssize_t r = ::recv(FFd, APtr, AGroesse, 0);
      if (r >= 0)
        return r;
      if (errno == EINTR)
        continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && Warten(FFd, POLLIN, AFrist))
        continue;
      return -1;
    }
  }

  ssize_t RohSchreiben(const char *APtr, size_t AGroesse, int64_t AFrist)
  {
    for (;;) {
      if (FSsl) {
        ERR_clear_error();
        const int r = SSL_write(FSsl, APtr, int(std::min<size_t>(AGroesse, INT_MAX)));
        if (r > 0)
          return r;
        const int e = SSL_get_error(FSsl, r);
        if (e == SSL_ERROR_WANT_READ ? Warten(FFd, POLLIN, AFrist) : e == SSL_ERROR_WANT_WRITE ? Warten(FFd, POLLOUT, AFrist) : false)
          continue;
        FKeinTlsEnde = true;
        FTot = true;
        return -1;
      }
      // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
      // which by default ends the process.
      const ssize_t r = ::send(FFd, APtr, AGroesse, MSG_NOSIGNAL);
      if (r >= 0)
        return r;
      if (errno == EINTR)
        continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && Warten(FFd, POLLOUT, AFrist))
        continue;
      FTot = true;
      return -1;
    }
  }

  // An answer of our own to a request cpp-httplib never gets to see whole; the connection ends.
  void Antworten(const char *AStatus, const char *AText)
  {
    const std::string text = std::string(AText) + "\n";
    const std::string a = std::string("HTTP/1.1 ") + AStatus + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                          std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    // One deadline for the whole answer, however many partial writes it takes.
    const int64_t frist = JetztMs() + FSchreibenMs;
    for (size_t ab = 0; ab < a.size();) {
      const ssize_t n = RohSchreiben(a.data() + ab, a.size() - ab, frist);
      if (n <= 0)
        break;
      ab += size_t(n);
    }
    // Marks the stream dead, so that the library cannot send a second answer behind this one.
    FTot = true;
  }

  int FFd;
  SSL *FSsl = nullptr;
  const TVerbindungsGrenzen &FGrenzen;
  int64_t FLesenMs, FSchreibenMs;
  char FPuffer[16384];
  size_t FPos = 0, FEnde = 0;
  bool FKopf = false;
  int64_t FKopfStart = 0;
  size_t FKopfBytes = 0;
  bool FTot = false, FBeenden = false, FNachlaufen = false, FKeinTlsEnde = false;
};

thread_local TStrom *tStrom = nullptr;
// Tells process_and_close_socket to refuse the connection. This works because enqueue runs the
// refused task on its own thread between setting and clearing the flag.
thread_local bool tUeberlastet = false;

// Threads made as connections come, up to the limit; beyond it a connection waits for a free
// one, and when as many wait as are served it is closed at once. The accept loop never waits.
class TVerbindungsQueue : public httplib::TaskQueue {
public:
  // At least one, since with a limit of 0 no connection could be queued.
  explicit TVerbindungsQueue(int AMax) : FMax(std::max(1, AMax)) {}
  ~TVerbindungsQueue() override { shutdown(); }

  void enqueue(std::function<void()> AAufgabe) override
  {
    {
      std::unique_lock<std::mutex> l(FM);
      // FAufgaben holds waiting tasks, not running ones. With FMax 2 and both threads busy, two
      // more connections wait and the fifth is refused; after shutdown each new one is.
      if (!FEnde && int(FAufgaben.size()) < FMax) {
        FAufgaben.push_back(std::move(AAufgabe));
        // A waiting thread counts as free until it has woken and taken its task, which on a busy
        // machine may be well after the next connections came; so a thread is made whenever more
        // tasks wait than threads do, or a quick request would queue behind a stalled handshake.
        if (int(FAufgaben.size()) > FFrei && int(FThreads.size()) < FMax)
          FThreads.emplace_back([this] { Arbeiten(); });
        FCv.notify_one();
        return;
      }
    }
    // Runs after the lock is released. The task merely closes the socket, so the accept loop is
    // not held up.
    tUeberlastet = true;
    AAufgabe();
    tUeberlastet = false;
  }

  void shutdown() override
  {
    {
      std::lock_guard<std::mutex> l(FM);
      FEnde = true;
    }
    // Joined without holding FM, which the threads need in order to finish. The destructor may
    // call this again, as joined threads are passed over.
    FCv.notify_all();
    for (std::thread &t : FThreads)
      if (t.joinable())
        t.join();
  }

private:
  void Arbeiten()
  {
    std::unique_lock<std::mutex> l(FM);
    for (;;) {
      ++FFrei;
      FCv.wait(l, [this] { return FEnde || !FAufgaben.empty(); });
      --FFrei;
      // Leaves only when nothing waits any more, so connections still queued at shutdown are taken
      // up and their sockets closed.
      if (FAufgaben.empty())
        return;
      std::function<void()> a = std::move(FAufgaben.front());
      FAufgaben.pop_front();
      // Released while the connection is served, or one connection would block enqueue and the
      // other threads.
      l.unlock();
      a();
      l.lock();
    }
  }

  const int FMax;
  std::mutex FM;
  std::condition_variable FCv;
  std::list<std::function<void()>> FAufgaben;
  std::vector<std::thread> FThreads;
  int FFrei = 0;
  bool FEnde = false;
};

} // namespace

// Takes over AKontext, which the destructor frees; a null context means plain HTTP.
TKivHttpServer::TKivHttpServer(SSL_CTX *AKontext, const TVerbindungsGrenzen &AGrenzen) : FKontext(AKontext), FGrenzen(AGrenzen)
{
  // Copied into the lambda, so that it does not depend on this object.
  const int n = FGrenzen.Verbindungen;
  new_task_queue = [n] { return new TVerbindungsQueue(n); };
}

TKivHttpServer::~TKivHttpServer()
{
  if (FKontext)
    SSL_CTX_free(FKontext);
}

void TKivHttpServer::KopfGelesen()
{
  if (tStrom)
    tStrom->KopfGelesen();
}

void TKivHttpServer::VerbindungBeenden()
{
  if (tStrom)
    tStrom->Beenden();
}

int TKivHttpServer::OffeneVerbindungen() { return gOffen.load(); }

bool TKivHttpServer::WarteschlangeAnpassen()
{
  // Calling listen again on a listening socket only changes its queue length.
  const socket_t s = svr_sock_;
  // False while the server is not listening. The queue length is at least 16, even with a smaller
  // connection limit.
  return s != INVALID_SOCKET && ::listen(s, std::max(FGrenzen.Verbindungen, 16)) == 0;
}

bool TKivHttpServer::process_and_close_socket(socket_t ASocket)
{
  if (tUeberlastet) {
    ::close(ASocket);
    return false;
  }
  ++gOffen;
  // Counts down on each way out, including a failed handshake and an exception.
  struct TZaehler {
    ~TZaehler() { --gOffen; }
  } zaehler;
  // The deadlines depend on this: on a blocking socket recv and SSL_read would wait by themselves
  // and never reach Warten.
  const int flags = ::fcntl(ASocket, F_GETFL, 0);
  ::fcntl(ASocket, F_SETFL, flags | O_NONBLOCK);
  const int eins = 1;
  ::setsockopt(ASocket, IPPROTO_TCP, TCP_NODELAY, &eins, sizeof eins);

  // The limits come as seconds plus microseconds: 5 s and 500000 µs give 5500 ms.
  TStrom s(ASocket, FGrenzen, int64_t(read_timeout_sec_) * 1000 + read_timeout_usec_ / 1000,
           int64_t(write_timeout_sec_) * 1000 + write_timeout_usec_ / 1000);
  if (FKontext && !s.Handshake(FKontext, JetztMs() + FGrenzen.HandshakeFristMs)) {
    s.Schliessen();
    return false;
  }
  size_t uebrig = keep_alive_max_count_;
  while (uebrig > 0 && s.WartenAufAnfrage(int64_t(keep_alive_timeout_sec_) * 1000, svr_sock_)) {
    s.NeueAnfrage();
    tStrom = &s;
    bool geschlossen = false;
    // The second argument marks the last request allowed on this connection, so the library can
    // announce the close in its answer.
    const bool ok = process_request(s, uebrig == 1, geschlossen, [&s](httplib::Request &ARequest) { ARequest.ssl = s.Ssl(); });
    // Reset before s goes out of scope, as the thread lives on and serves other connections.
    tStrom = nullptr;
    if (!ok || geschlossen || s.SollEnden())
      break;
    --uebrig;
  }
  s.Schliessen();
  return true;
}

// The caller owns the context returned; null means that a step failed, and nothing is left to
// free.
SSL_CTX *TlsKontextErzeugen(const char *AZertifikat, const char *ASchluessel)
{
  SSL_CTX *k = SSL_CTX_new(TLS_server_method());
  if (!k)
    return nullptr;
  SSL_CTX_set_options(k, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_min_proto_version(k, TLS1_2_VERSION);
  // The last check compares key and certificate, so a pair that does not match shows up here and
  // not in each handshake.
  if (SSL_CTX_use_certificate_chain_file(k, AZertifikat) != 1 || SSL_CTX_use_PrivateKey_file(k, ASchluessel, SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(k) != 1) {
    SSL_CTX_free(k);
    return nullptr;
  }
  return k;
}

} // namespace kivServer
