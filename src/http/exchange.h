#pragma once
// One request/response exchange on a pooled or fresh connection, bounded by one deadline.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/body.h"
#include "http/message.h"
#include "http/connection.h"

#include "trace/visit.h"
#include "util/result.h"

namespace bm::http {

class Transport;

// Where the bytes go: the target itself or a proxy in front of it.
struct Route {
  std::string host;
  std::string port;
  std::string poolKey;        // host:port of the peer we connect to
  std::string requestTarget;  // origin form, or the absolute URL when proxied
};

inline constexpr std::size_t kMaxHeaderBlock = 1 << 20;
// Every field becomes a header entry of two strings: a block of tiny fields costs far more memory than its bytes.
inline constexpr std::size_t kMaxHeaderFields = 10000;
inline constexpr std::size_t kMaxBodyBytes = 64u << 20;

class Exchange {
 public:
  struct Parser;
  ~Exchange();

  // Sends the request (with the extra wire-only headers) and reads the response header. A pooled connection
  // that turns out to be closed is replaced once, when that cannot send the request twice.
  static Result<std::unique_ptr<Exchange>> start(const Request& request, const Route& route,
                                                 const std::vector<Header>& extraHeaders,
                                                 Clock::time_point deadline, trace::Visit& visit,
                                                 Transport& transport);

  int status() const;
  // The response header's fields in the order received; called once.
  std::vector<Header> takeHeaders();
  // What every failure text of this exchange begins with: Get "http://host:port/path": 
  const std::string& errorPrefix() const { return errorPrefix_; }
  // Reads the raw body to its end, its memory charged to `charge` as it grows; the connection goes back to
  // the pool when that ends cleanly.
  Result<std::string> readBody(BodyCharge& charge);
  BodyBudget& bodyBudget() const;
  // Called when the response is closed: a connection whose body is complete may be kept, any other is dropped.
  void release();

 private:
  Exchange() = default;
  Result<std::string> readSizedBody(std::uint64_t length, BodyCharge& charge);
  Failure readChunkInPlace(BodyCharge& charge);
  Fail bodyReadFailed(const IoResult& io);
  Result<std::string> overBudget(const BodyCharge& charge);
  // Pools the connection when the body ended cleanly and the response allows keep-alive; drops it otherwise.
  void finish(bool bodyComplete);

  std::unique_ptr<Connection> conn_;
  std::unique_ptr<Parser> parser_;
  std::string poolKey_;
  std::string errorPrefix_;
  Clock::time_point deadline_;
  trace::Visit* visit_ = nullptr;
  Transport* transport_ = nullptr;
  bool bodyRead_ = false;
};

// "Get \"URL\": " as failures start.
std::string failurePrefix(const Request& request);

}  // namespace bm::http
