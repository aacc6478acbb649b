/*
 * Serves scripted HTTP answers on top of LoopbackServer, which runs serve() on a thread for each
 * admitted connection. The serve() loop reads a request, looks up its handler, records the
 * request, wakes waiters, then runs the handler and writes its answer, until the connection should
 * close or the server stops. Routes, recorded requests and the idle flags of connections are
 * shared between threads under the server's mutex. Handlers run outside that mutex, so they may
 * call back into the target, but handlers on different connections can run at the same time.
 */
#include "fake_target.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bm::test {
namespace {

// Limit on bytes buffered while the end of the headers is still missing; readRequest() checks it
// before each read, so the buffer can overshoot by one chunk.
constexpr std::size_t kMaxHeaderBlock = 1 << 20;

// The casts matter: tolower() is undefined for a negative char, which a byte above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Writes everything; false when the peer is gone.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end the
    // whole test process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

const std::string* FakeRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return &v;
  return nullptr;
}

// The admit callback reads closeOnAccept_ for each new connection, so setCloseOnAccept() affects
// later connections and leaves open ones alone.
FakeTarget::FakeTarget()
    : server_(1024, "fake target", [this](Conn& conn) { serve(conn); },
              [this](int) { return !closeOnAccept_.load(); }) {}

FakeTarget::~FakeTarget() { server_.stop(); }

void FakeTarget::on(std::string method, std::string path, FakeHandler handler) {
  std::lock_guard lock(server_.mutex());
  // Only exact routes are compared, so a prefix route with the same text survives. The erase must
  // come before the push, which moves method and path away.
  std::erase_if(routes_, [&](const Route& r) { return !r.prefix && r.method == method && r.path == path; });
  routes_.push_back({std::move(method), std::move(path), false, std::move(handler)});
}

void FakeTarget::onPrefix(std::string method, std::string prefix, FakeHandler handler) {
  std::lock_guard lock(server_.mutex());
  std::erase_if(routes_, [&](const Route& r) { return r.prefix && r.method == method && r.path == prefix; });
  routes_.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
}

std::string FakeTarget::baseURL() const { return server_.baseURL(); }

std::vector<FakeRequest> FakeTarget::requests() const {
  std::lock_guard lock(server_.mutex());
  return requests_;
}

std::size_t FakeTarget::requestCount() const {
  std::lock_guard lock(server_.mutex());
  return requests_.size();
}

// Requests are recorded before their handler runs, so a true result does not mean that they have
// been answered.
bool FakeTarget::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(server_.mutex());
  return server_.changed().wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeTarget::closeIdleConnections() {
  std::unique_lock lock(server_.mutex());
  for (auto& c : server_.connectionsLocked()) {
    if (c.fd < 0) continue;
    // An idle connection's thread is blocked in recv(), and the shutdown wakes it. A busy one is
    // only marked, and serve() closes it after writing the current answer.
    if (c.idle)
      ::shutdown(c.fd, SHUT_RDWR);
    else
      c.closeWhenIdle = true;
  }
  // Return only once they are closed, so that the caller's next request cannot race the close.
  server_.changed().wait_for(lock, std::chrono::seconds(2), [&] {
    return std::all_of(server_.connectionsLocked().begin(), server_.connectionsLocked().end(), [](const Conn& c) { return c.fd < 0; });
  });
}

// Returns a copy of the handler, so the caller can run it without the lock even if the route is
// replaced meanwhile. An exact match returns at once, wherever it stands in the list. Among
// prefixes the longest wins: with "/p/" and "/p/q/", the path "/p/q/r" goes to the second. On
// equal length the earlier registration stays.
FakeHandler FakeTarget::find(const std::string& method, const std::string& path) const {
  std::lock_guard lock(server_.mutex());
  const Route* best = nullptr;
  for (const auto& r : routes_) {
    if (!r.method.empty() && r.method != method) continue;
    if (!r.prefix) {
      if (r.path == path) return r.handler;
      continue;
    }
    if (path.starts_with(r.path) && (!best || r.path.size() > best->path.size())) best = &r;
  }
  if (best) return best->handler;
  return [](const FakeRequest&) { return FakeResponse{404, {{"Content-Type", "text/plain"}}, "not found"}; };
}

// Reads one request and leaves any bytes beyond it in the buffer for the next call, so pipelined
// requests work. Returns false when the peer closes, a read fails, the header block grows too
// large or the request line lacks two separate spaces.
bool FakeTarget::readRequest(Conn& conn, std::string& buffer, FakeRequest& out) {
  char chunk[16384];
  auto fill = [&]() {
    ssize_t n;
    do n = ::recv(conn.fd, chunk, sizeof chunk, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    // The first byte of a new request ends the idle state, so closeIdleConnections() lets this
    // request finish.
    if (buffer.empty()) {
      std::lock_guard lock(server_.mutex());
      conn.idle = false;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeaderBlock || !fill()) return false;
  }
  {
    std::lock_guard lock(server_.mutex());
    conn.idle = false;
  }
  std::string_view head(buffer.data(), end);
  std::size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  // In "POST /p/q HTTP/1.1" the spaces are at 4 and 9, which gives the method "POST" and the
  // target "/p/q".
  std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  out.method = std::string(line.substr(0, sp1));
  out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  out.path = out.target.substr(0, out.target.find('?'));
  out.connection = conn.number;
  std::size_t contentLength = 0;
  while (lineEnd != std::string_view::npos) {
    std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string_view h = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    std::size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(trim(h.substr(0, colon)));
    std::string value(trim(h.substr(colon + 1)));
    if (iequals(name, "Content-Length")) contentLength = std::stoul(value);
    out.headers.emplace_back(std::move(name), std::move(value));
  }
  // Skips the headers and the four bytes of the blank line. The views into the buffer are invalid
  // from here on.
  buffer.erase(0, end + 4);
  while (buffer.size() < contentLength)
    if (!fill()) return false;
  out.body = buffer.substr(0, contentLength);
  buffer.erase(0, contentLength);
  return true;
}

// Writes the answer, or acts out its misbehaviour, and reports through keepOpen whether the
// connection may take another request.
void FakeTarget::answer(Conn& conn, const FakeResponse& response, bool& keepOpen) {
  if (response.misbehaviour == Misbehaviour::Raw) {
    keepOpen = sendAll(conn.fd, response.body) && !response.closeAfter;
    return;
  }
  if (response.misbehaviour == Misbehaviour::StallBeforeHeaders) {
    server_.stallUntilStopped();
    keepOpen = false;
    return;
  }
  if (response.misbehaviour == Misbehaviour::CloseWithoutAnswer) {
    keepOpen = false;
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  bool hasLength = false;
  for (const auto& [k, v] : response.headers) {
    hasLength = hasLength || iequals(k, "Content-Length") || iequals(k, "Transfer-Encoding");
    head += k + ": " + v + "\r\n";
  }
  // These statuses carry no body in HTTP, so no length is announced for them.
  bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
  if (!hasLength && !bodyless) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "\r\n";
  bool partial = response.misbehaviour == Misbehaviour::StallMidBody ||
                 response.misbehaviour == Misbehaviour::ResetMidBody;
  std::string_view body = response.body;
  // Content-Length was computed from the full body, so a 10-byte body announces 10 and sends 5,
  // leaving the client waiting for the rest.
  if (partial) body = body.substr(0, body.size() / 2);
  if (!sendAll(conn.fd, head + std::string(body))) {
    keepOpen = false;
    return;
  }
  if (response.misbehaviour == Misbehaviour::StallMidBody) {
    server_.stallUntilStopped();
    keepOpen = false;
    return;
  }
  if (response.misbehaviour == Misbehaviour::ResetMidBody) {
    linger reset{1, 0};  // a zero linger turns close() into a reset
    ::setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    keepOpen = false;
    return;
  }
  keepOpen = !response.closeAfter;
}

void FakeTarget::serve(Conn& conn) {
  std::string buffer;
  while (!server_.stopping()) {
    FakeRequest request;
    if (!readRequest(conn, buffer, request)) break;
    FakeHandler handler = find(request.method, request.path);
    {
      std::lock_guard lock(server_.mutex());
      requests_.push_back(request);
    }
    server_.changed().notify_all();
    FakeResponse response = handler(request);
    bool keepOpen = false;
    answer(conn, response, keepOpen);
    const std::string* connection = request.header("Connection");
    if (connection && iequals(*connection, "close")) keepOpen = false;
    // Taken after the answer is written, so closeWhenIdle and idle change under one lock:
    // closeIdleConnections() either sees the connection idle and shuts it down, or sets the flag
    // in time for this check.
    std::lock_guard lock(server_.mutex());
    if (!keepOpen || conn.closeWhenIdle) break;
    // Leftover bytes mean that the next request has already begun, so the connection is not idle.
    conn.idle = buffer.empty();
  }
}

}  // namespace bm::test
