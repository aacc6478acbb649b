#pragma once
// An in-process HTTP/1.1 server for tests: 127.0.0.1, a free port, keep-alive, one thread per connection.
// Handlers answer by method and path; every request is recorded; answers can misbehave on purpose.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/loopback_server.h"

namespace bm::test {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct FakeRequest {
  std::string method;
  std::string target;  // path and query, as on the request line
  std::string path;    // target without the query
  FakeHeaders headers;
  std::string body;
  int connection = 0;  // 1-based number of the connection it arrived on

  // The first value of a header (case-insensitive name), or nullptr.
  const std::string* header(std::string_view name) const;
};

enum class Misbehaviour {
  None,
  Raw,                 // write `body` verbatim instead of a formatted response, then go on reading
  StallBeforeHeaders,  // never answer (released when the target is destroyed)
  StallMidBody,        // headers and half the body, then nothing more
  CloseWithoutAnswer,  // read the request, close the connection
  ResetMidBody,        // headers and half the body, then a TCP reset
};

struct FakeResponse {
  int status = 200;
  FakeHeaders headers;  // Content-Length is added unless present
  std::string body;
  Misbehaviour misbehaviour = Misbehaviour::None;
  bool closeAfter = false;  // close the connection after answering, without saying so
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

class FakeTarget {
 public:
  FakeTarget();
  ~FakeTarget();  // stops everything, releasing stalled answers
  FakeTarget(const FakeTarget&) = delete;
  FakeTarget& operator=(const FakeTarget&) = delete;

  // Exact method and path (query ignored). A later registration of the same pair replaces the earlier one.
  void on(std::string method, std::string path, FakeHandler handler);
  // Any path starting with `prefix`; an empty method matches every method. Exact routes win, then the
  // longest prefix.
  void onPrefix(std::string method, std::string prefix, FakeHandler handler);

  std::string baseURL() const;  // "http://127.0.0.1:PORT"
  std::uint16_t port() const { return server_.port(); }

  std::vector<FakeRequest> requests() const;  // in arrival order
  std::size_t requestCount() const;
  int acceptedConnections() const { return server_.acceptedConnections(); }
  // Waits until at least `n` requests arrived; false on time-out.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  // Close every new connection right after accepting it.
  void setCloseOnAccept(bool on) { closeOnAccept_.store(on); }
  // Closes every open connection once its current answer is written, as a server's idle time-out would, and
  // returns when they are closed (at most 2 s).
  void closeIdleConnections();

 private:
  struct Route {
    std::string method;
    std::string path;
    bool prefix;
    FakeHandler handler;
  };
  using Conn = LoopbackServer::Conn;

  void serve(Conn& conn);
  FakeHandler find(const std::string& method, const std::string& path) const;
  bool readRequest(Conn& conn, std::string& buffer, FakeRequest& out);
  void answer(Conn& conn, const FakeResponse& response, bool& keepOpen);

  std::atomic<bool> closeOnAccept_{false};
  // Guarded by server_.mutex().
  std::vector<Route> routes_;
  std::vector<FakeRequest> requests_;
  // Last: it starts serving once everything above exists.
  LoopbackServer server_;
};

}  // namespace bm::test
