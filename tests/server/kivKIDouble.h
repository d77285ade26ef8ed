#pragma once
// A loopback stand-in of a chat-completions endpoint for the AI connection's tests.
#include <httplib.h>

#include <QString>

#include <atomic>
#include <string>
#include <thread>

namespace kivServerTest {

// A loopback stand-in of a chat-completions endpoint: records what it received and answers in
// the chat shape (or with an error, or far too much).
class TKIDouble {
public:
  TKIDouble()
  {
    FServer.Post("/v1/chat/completions", [this](const httplib::Request &q, httplib::Response &r) {
      ++Anfragen;
      Autorisierung = q.get_header_value("Authorization");
      Koerper = q.body;
      if (Modus == 1) {
        r.status = 500;
        r.set_content("kaputt", "text/plain");
      } else if (Modus == 2) {
        r.set_content(std::string(2 * 1024 * 1024, 'x'), "application/json");
      } else {
        r.set_content(R"({"choices":[{"message":{"role":"assistant","content":"OK vom Double"}}]})", "application/json");
      }
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FFaden = std::thread([this] { FServer.listen_after_bind(); });
    while (!FServer.is_running())
      std::this_thread::yield();
  }
  ~TKIDouble()
  {
    FServer.stop();
    FFaden.join();
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(FPort); }
  std::atomic<int> Anfragen{0};
  std::atomic<int> Modus{0};
  std::string Autorisierung, Koerper;

private:
  httplib::Server FServer;
  int FPort = 0;
  std::thread FFaden;
};

} // namespace kivServerTest
