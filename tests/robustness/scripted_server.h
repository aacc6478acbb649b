#pragma once
// A loopback server for answers the fake target cannot give (endless streams, drips, unasked answers): each
// connection reads one request head and then runs the script, which writes what it likes. Stops by itself
// when destroyed, releasing scripts that stall.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace bm::test {

class ScriptedServer {
 public:
  class Peer {
   public:
    int number() const { return number_; }          // 1-based connection number
    const std::string& head() const { return head_; }  // the request line and headers
    // Writes all of `bytes`; false once the client is gone or the server stops.
    bool send(std::string_view bytes);
    // Waits until the server stops.
    void stall();

   private:
    friend class ScriptedServer;
    ScriptedServer* server_ = nullptr;
    int fd_ = -1;
    int number_ = 0;
    std::string head_;
  };
  using Script = std::function<void(Peer&)>;

  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string baseURL() const;  // "http://127.0.0.1:PORT"
  int requestHeads() const { return heads_.load(); }

 private:
  struct Conn {
    int fd = -1;
    std::thread thread;
  };
  void acceptLoop();
  void serve(Conn* conn, int number);

  Script script_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> heads_{0};
  std::mutex mu_;
  std::condition_variable stopped_;
  std::list<Conn> conns_;
  std::thread acceptor_;
};

}  // namespace bm::test
