#pragma once
// A listening socket on 127.0.0.1 with a port the system picks, for the test servers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace bm::test {

struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;
};

// Throws when the system refuses: a test server that cannot listen cannot run its test.
inline LoopbackListener listenOnLoopback(int backlog, const std::string& who) {
  LoopbackListener out;
  out.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (out.fd < 0) throw std::runtime_error(who + ": socket");
  int one = 1;
  ::setsockopt(out.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(out.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(out.fd, backlog) != 0)
    throw std::runtime_error(who + ": bind/listen");
  socklen_t len = sizeof addr;
  ::getsockname(out.fd, reinterpret_cast<sockaddr*>(&addr), &len);
  out.port = ntohs(addr.sin_port);
  return out;
}

}  // namespace bm::test
