/*
 * Runs a script on each connection: serve() sets up a Peer, reads the first request head, hands
 * the Peer to the script and shuts the socket down when the script returns. send() and
 * awaitNextHead() return false after a stop, which lets looping scripts end.
 */
#include "scripted_server.h"

#include <sys/socket.h>

#include <cerrno>

namespace bm::test {

bool ScriptedServer::Peer::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (server_->server_.stopping()) return false;
    // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and by default
    // end the whole test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ScriptedServer::Peer::stall() { server_->server_.stallUntilStopped(); }

bool ScriptedServer::Peer::readHead() {
  head_.clear();
  char chunk[4096];
  while (head_.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    head_.append(chunk, static_cast<std::size_t>(n));
  }
  ++server_->heads_;
  return true;
}

bool ScriptedServer::Peer::awaitNextHead() { return !server_->server_.stopping() && readHead(); }

ScriptedServer::ScriptedServer(Script script)
    : script_(std::move(script)), server_(64, "scripted server", [this](LoopbackServer::Conn& c) { serve(c); }) {}

ScriptedServer::~ScriptedServer() { server_.stop(); }

void ScriptedServer::serve(LoopbackServer::Conn& conn) {
  Peer peer;
  peer.server_ = this;
  peer.fd_ = conn.fd;
  peer.number_ = conn.number;
  if (!peer.readHead()) return;
  script_(peer);
  ::shutdown(conn.fd, SHUT_RDWR);
}

}  // namespace bm::test
