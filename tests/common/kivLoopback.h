#pragma once
// Loopback ports for tests and benches that start a peer server of their own (IMAP, SMTP).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kivTest {

// A port on 127.0.0.1 that was free a moment ago: the kernel picks it, the socket is closed again
// for the peer to bind.
inline int FreierLoopbackPort()
{
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t l = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &l);
  ::close(s);
  return ntohs(a.sin_port);
}

// Whether something accepts connections on APort of 127.0.0.1.
inline bool LoopbackErreichbar(int APort)
{
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(APort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

} // namespace kivTest
