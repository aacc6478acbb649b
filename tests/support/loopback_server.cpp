/*
 * Runs one acceptor thread that polls the listening socket and a wake-up descriptor, and starts a
 * thread for each admitted connection. Each connection thread runs the owner's handler, then
 * closes its socket and announces it through changed_. stop() shuts the sockets down, wakes the
 * acceptor and joins it before the connection threads, so the list can no longer grow. A
 * process-wide registry of live servers lets settleAll() quiet them before a fork.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <stdexcept>

namespace bm::test {
namespace {

std::mutex& liveMutex() {
  static std::mutex m;
  return m;
}
std::set<LoopbackServer*>& live() {
  static std::set<LoopbackServer*> servers;
  return servers;
}

}  // namespace

LoopbackServer::LoopbackServer(int backlog, const std::string& who, Handler handler, Admit admit)
    : handler_(std::move(handler)), admit_(std::move(admit)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error(who + ": socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, backlog) != 0) {
    ::close(listenFd_);
    throw std::runtime_error(who + ": bind/listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  acceptor_ = std::thread([this] { acceptLoop(); });
  std::lock_guard lock(liveMutex());
  live().insert(this);
}

void LoopbackServer::settleAll() {
  // One deadline covers all servers together, not two seconds for each.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Held throughout, so stop() cannot take a server out of the registry, and its destructor cannot
  // finish, while it is being visited.
  std::lock_guard registry(liveMutex());
  for (LoopbackServer* s : live()) {
    {
      // A finished handler no longer needs the lock: joining it here waits out its thread's exit.
      std::lock_guard lock(s->mu_);
      for (auto& c : s->conns_)
        if (c.fd < 0 && c.thread.joinable()) c.thread.join();
    }
    while (!s->parked_.load() && !s->stopping_.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() {
  {
    std::lock_guard registry(liveMutex());
    live().erase(this);
  }
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
    // Set under mu_, so a thread in stallUntilStopped() cannot check the flag and then miss the
    // notification.
    stopping_.store(true);
    for (auto& c : conns_)
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);  // unblocks reads and sends
  }
  changed_.notify_all();
  // The acceptor waits in poll() without a time-out; this write is what wakes it.
  std::uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(wakeFd_, &one, sizeof one);
  acceptor_.join();
  // No new connection can appear now; the list is stable.
  for (auto& c : conns_)
    if (c.thread.joinable()) c.thread.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

std::string LoopbackServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::stallUntilStopped() const {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return stopping_.load(); });
}

void LoopbackServer::acceptLoop() {
  pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stopping_.load()) {
    parked_.store(true);
    int r = ::poll(fds, 2, -1);
    parked_.store(false);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) break;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int number = ++accepted_;
    if (admit_ && !admit_(number)) {
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mu_);
    // A stop may have come between poll() and this lock. Its shutdown pass would miss a connection
    // added now, and joining that thread could hang.
    if (stopping_.load()) {
      ::close(fd);
      break;
    }
    // A std::list keeps elements at fixed addresses, so the thread's pointer stays valid as more
    // connections arrive.
    Conn& c = conns_.emplace_back();
    c.fd = fd;
    c.number = number;
    c.thread = std::thread([this, conn = &c] {
      handler_(*conn);
      {
        // Closing and setting -1 under one lock keeps others from shutting down a descriptor
        // number that the system has already reused.
        std::lock_guard done(mu_);
        ::close(conn->fd);
        conn->fd = -1;
      }
      changed_.notify_all();
    });
  }
}

}  // namespace bm::test

// C linkage gives it the plain name that runInChild() looks up as a weak symbol.
extern "C" void bmSettleTestServers() { bm::test::LoopbackServer::settleAll(); }
