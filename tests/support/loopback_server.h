#pragma once
// The lifecycle every test server shares: a listener on 127.0.0.1 with a port the system picks, one thread
// per accepted connection running the owner's handler, and a stop that releases stalled handlers, closes
// every socket and joins every thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace bm::test {

class LoopbackServer {
 public:
  struct Conn {
    int fd = -1;      // -1 once closed
    int number = 0;   // 1-based, in accept order
    // Keep-alive state for servers that close idle connections on request.
    bool idle = true;  // waiting for the first byte of a request
    bool closeWhenIdle = false;
    std::thread thread;
  };
  // Runs on the connection's own thread; the socket is closed when it returns.
  using Handler = std::function<void(Conn&)>;
  // Runs on each accepted connection before its thread starts; false closes it at once.
  using Admit = std::function<bool(int number)>;

  // Throws when the system refuses: a test server that cannot listen cannot run its test.
  LoopbackServer(int backlog, const std::string& who, Handler handler, Admit admit = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Idempotent. Owners whose handlers use their own members call it first in their destructor.
  void stop();

  std::uint16_t port() const { return port_; }
  std::string baseURL() const;  // "http://127.0.0.1:PORT"
  int acceptedConnections() const { return accepted_.load(); }
  bool stopping() const { return stopping_.load(); }

  // One lock and one condition for the server and its owner: stop, closes and the owner's records.
  std::mutex& mutex() const { return mu_; }
  std::condition_variable& changed() const { return changed_; }
  // Blocks until stop() (a stalled answer).
  void stallUntilStopped() const;
  // With mutex() held: the connections, for closing idle ones.
  std::list<Conn>& connectionsLocked() { return conns_; }

  // Brings every live server to rest before a fork: finished connection threads joined, each acceptor back in
  // its wait (up to 2 s in all). A thread caught inside the allocator at the fork would leave its lock held in
  // the child for good (the sanitizers' allocator does not guard fork).
  static void settleAll();

 private:
  void acceptLoop();

  Handler handler_;
  Admit admit_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<bool> parked_{false};  // the acceptor waits in poll()
  bool stopped_ = false;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::list<Conn> conns_;
  std::thread acceptor_;
};

}  // namespace bm::test
