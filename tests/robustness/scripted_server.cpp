#include "scripted_server.h"
#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace bm::test {

bool ScriptedServer::Peer::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (server_->stopping_.load()) return false;
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ScriptedServer::Peer::stall() {
  std::unique_lock lock(server_->mu_);
  server_->stopped_.wait(lock, [&] { return server_->stopping_.load(); });
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
  const LoopbackListener listener = listenOnLoopback(64, "scripted server");
  listenFd_ = listener.fd;
  port_ = listener.port;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard lock(mu_);
    stopping_.store(true);
    for (auto& c : conns_) ::shutdown(c.fd, SHUT_RDWR);  // unblocks sends and reads
  }
  stopped_.notify_all();
  std::uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(wakeFd_, &one, sizeof one);
  acceptor_.join();
  for (auto& c : conns_) {
    c.thread.join();
    ::close(c.fd);
  }
  ::close(listenFd_);
  ::close(wakeFd_);
}

std::string ScriptedServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ScriptedServer::acceptLoop() {
  pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  int number = 0;
  while (!stopping_.load()) {
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) break;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mu_);
    Conn& c = conns_.emplace_back();
    c.fd = fd;
    if (stopping_.load()) ::shutdown(fd, SHUT_RDWR);
    c.thread = std::thread([this, conn = &c, n = ++number] { serve(conn, n); });
  }
}

void ScriptedServer::serve(Conn* conn, int number) {
  Peer peer;
  peer.server_ = this;
  peer.fd_ = conn->fd;
  peer.number_ = number;
  char chunk[4096];
  while (peer.head_.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(conn->fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    peer.head_.append(chunk, static_cast<std::size_t>(n));
  }
  ++heads_;
  script_(peer);
  ::shutdown(conn->fd, SHUT_RDWR);
}

}  // namespace bm::test
