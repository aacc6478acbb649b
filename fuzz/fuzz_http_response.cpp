// Response parsing as the agent does it: a real agent sends a request over a connection taken from the
// shared pool, whose far end (a socket pair, served by a thread) answers with the fuzz input and then
// closes. Status line, header block, body framing, content decoding, cookies and the response cache all
// run as in a load run. The first byte picks the method and whether a second request follows (with the
// answer after the separator), which exercises cache revalidation and replay.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz_check.h"
#include "http/agent.h"
#include "http/connection_pool.h"
#include "http/exchange.h"
#include "http/proxy.h"
#include "http/transport.h"

namespace {

using bm::fuzz::check;
using namespace bm::http;

// Port 1 on loopback: nothing listens there, so a dial that should never happen fails at once.
constexpr std::string_view kBase = "http://127.0.0.1:1";
constexpr std::string_view kSeparator = "@@next@@";
constexpr const char* kMethods[] = {"GET", "HEAD", "POST", "DELETE"};

// The far end: reads the request head, answers with `bytes`, closes its sending side, then waits for the
// agent to drop the connection (closing with the request unread would reset it instead).
void serve(int fd, std::string bytes) {
  std::string got;
  char buf[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  for (std::size_t sent = 0; sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ::close(fd);
}

// One for the whole fuzzing process, as main makes one for a run.
Transport& transport() {
  static Transport t;
  return t;
}

void drainPool(const std::string& key) {
  while (transport().pool().take(key)) {
  }
}

constexpr std::uint64_t kNotANumber = ~std::uint64_t{0};

// Leading zeros are allowed ("01" is one byte).
std::uint64_t declaredLength(std::string_view text) {
  std::uint64_t n = 0;
  if (text.empty() || text.size() > 18) return kNotANumber;
  for (char c : text) {
    if (c < '0' || c > '9') return kNotANumber;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

bool hasNoBody(int status, std::string_view method) {
  return method == "HEAD" || (status >= 100 && status < 200) || status == 204 || status == 304;
}

void exchangeOnce(HttpAgent& agent, const char* method, std::string answer) {
  auto request = agent.buildRequest(method, "/api/v1/homes?start_date=2024-05-17", std::string(method) == "POST" ? "{}" : "");
  check(request.ok(), "the fixed request builds");
  const std::string key = routeFor(request->url, transport().proxy()).poolKey;
  drainPool(key);

  int fds[2];
  check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
  // The agent's end behaves like a connected, non-blocking TCP socket.
  const int agentFd = fds[0];
  check(::fcntl(agentFd, F_SETFL, O_NONBLOCK) == 0, "non-blocking");
  transport().pool().give(key, std::make_unique<Connection>(agentFd, &transport()));
  std::thread peer(serve, fds[1], std::move(answer));

  {
    auto response = agent.sendRequest(request.value());
    if (response) {
      const int status = response->status();
      check(status >= 0 && status <= 999, "status is three digits");
      const std::string* length = response->header("Content-Length");
      const bool chunked = response->header("Transfer-Encoding") != nullptr;
      auto body = response->readBody();
      if (body) {
        check(body.value()->size() <= kMaxBodyBytes, "body within the cap");
        if (length && !chunked && !hasNoBody(status, method) && !response->header("Content-Encoding"))
          check(declaredLength(*length) == body.value()->size() || declaredLength(*length) == kNotANumber,
                "a body of declared length has that length", *length);
      }
      response->close();
    }
  }
  drainPool(key);
  peer.join();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : {"HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) ::unsetenv(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view first = rest, second;
  const bool twice = flags & 4;
  if (twice) {
    const std::size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) return 0;
    first = rest.substr(0, at);
    second = rest.substr(at + kSeparator.size());
  }
  auto agent = HttpAgent::create(transport(), kBase);
  check(agent.ok(), "the base URL parses");
  agent.value()->setTimeLimit(std::chrono::seconds(5));
  const char* method = kMethods[flags & 3];
  // An empty answer would make the agent dial again (a stale keep-alive connection looks the same).
  if (!first.empty()) exchangeOnce(*agent.value(), method, std::string(first));
  if (twice && !second.empty()) exchangeOnce(*agent.value(), "GET", std::string(second));
  return 0;
}
