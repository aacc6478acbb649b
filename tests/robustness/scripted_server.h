#pragma once
// A loopback server for answers the fake target cannot give (endless streams, drips, unasked answers): each
// connection reads one request head and then runs the script, which writes what it likes. Stops by itself
// when destroyed, releasing scripts that stall.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "support/loopback_server.h"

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
    // Reads the next request head on this kept-alive connection; false once the client is gone.
    bool awaitNextHead();

   private:
    friend class ScriptedServer;
    ScriptedServer* server_ = nullptr;
    int fd_ = -1;
    int number_ = 0;
    std::string head_;
    bool readHead();
  };
  using Script = std::function<void(Peer&)>;

  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string baseURL() const { return server_.baseURL(); }
  int requestHeads() const { return heads_.load(); }

 private:
  void serve(LoopbackServer::Conn& conn);

  Script script_;
  std::atomic<int> heads_{0};
  // Last: it starts serving once everything above exists.
  LoopbackServer server_;
};

}  // namespace bm::test
