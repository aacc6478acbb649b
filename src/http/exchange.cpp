#include "http/exchange.h"

#include <algorithm>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "failure/catalogue.h"
#include "http/connection_pool.h"
#include "http/header_util.h"
#include "http/transport.h"
#include "util/string_room.h"

namespace bm::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

// The library's response parser with the header kept as the list the caller gets: its own field container
// would put every field in a node and a search tree that nothing here reads, only to be copied out.
class ResponseParser final : public bhttp::basic_parser<false> {
 public:
  ResponseParser() { headers_.reserve(12); }  // room for what servers usually send, in one block
  int status() const { return status_; }
  std::vector<Header>& headers() { return headers_; }
  std::string& body() { return body_; }
  // What the current chunk still holds that the parser has not been given; 0 outside a chunk's data.
  std::uint64_t chunkLeft() const { return chunkLeft_; }
  // The next bytes the parser gets from `at` on are already in place at the body's end (see readChunkInPlace).
  void expectInPlace(const char* at) { inPlace_ = at; }

 private:
  void on_request_impl(bhttp::verb, beast::string_view, beast::string_view, int, beast::error_code&) override {}
  void on_response_impl(int code, beast::string_view, int, beast::error_code&) override { status_ = code; }
  void on_field_impl(bhttp::field, beast::string_view name, beast::string_view value, beast::error_code&) override {
    headers_.push_back({std::string(name), std::string(value)});
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  std::size_t on_body_impl(beast::string_view data, beast::error_code&) override {
    if (inPlace_ && data.data() == inPlace_) {
      inPlace_ += data.size();
      return data.size();
    }
    body_.append(data.data(), data.size());
    return data.size();
  }
  void on_chunk_header_impl(std::uint64_t size, beast::string_view, beast::error_code&) override { chunkLeft_ = size; }
  std::size_t on_chunk_body_impl(std::uint64_t remain, beast::string_view data, beast::error_code& ec) override {
    const std::size_t n = on_body_impl(data, ec);
    chunkLeft_ = remain - n;
    return n;
  }
  void on_finish_impl(beast::error_code&) override {}

  int status_ = 0;
  std::vector<Header> headers_;
  std::string body_;
  std::uint64_t chunkLeft_ = 0;
  const char* inPlace_ = nullptr;
};

struct Exchange::Parser {
  ResponseParser p;
};

namespace {

// A body grows by at most this much ahead of the bytes that came, so that a length declared and never sent
// costs little memory.
constexpr std::size_t kFirstRoom = 1 << 20;
// JSON is decoded in place when this much room follows the body (the parser reads ahead), else copied.
constexpr std::size_t kRoomAfter = 64;
// After a chunk's data come the chunks that close the answer (a bracket or two, as servers write a list in
// parts): room for them and the decoder's read-ahead.
constexpr std::size_t kRoomAfterChunk = 4096;
// The rest of a chunk at least this long skips the connection's buffer.
constexpr std::uint64_t kInPlaceFrom = 16 * 1024;

// Two vector scans: find_first_of would make a library call per byte of every header sent.
bool hasLineBreak(std::string_view s) { return s.find('\n') != s.npos || s.find('\r') != s.npos; }

bool isInterim(unsigned status) { return status >= 100 && status < 200 && status != 101; }

bool isIdempotent(std::string_view method) { return method == "GET" || method == "DELETE" || method == "HEAD"; }

// Methods whose empty body is still announced as "Content-Length: 0".
bool announcesEmptyBody(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

Result<std::string> buildHead(const Request& r, const Route& route, const std::vector<Header>& extra) {
  std::string head;
  head.reserve(512);
  head.append(r.method).append(" ").append(route.requestTarget).append(" HTTP/1.1\r\nHost: ").append(r.url.host);
  if (r.url.showsPort()) head.append(":").append(r.url.port);
  head.append("\r\n");
  auto add = [&](const Header& h) -> bool {
    if (equalsIgnoreCase(h.name, "Host") || equalsIgnoreCase(h.name, "Content-Length") ||
        equalsIgnoreCase(h.name, "Transfer-Encoding"))
      return true;
    if (h.name.empty() || hasLineBreak(h.name) || hasLineBreak(h.value)) return false;
    head.append(h.name).append(": ").append(h.value).append("\r\n");
    return true;
  };
  for (const auto& h : r.headers)
    if (!add(h)) return Fail{FailureKind::Request, "net/http: invalid header field " + h.name};
  for (const auto& h : extra)
    if (!add(h)) return Fail{FailureKind::Request, "net/http: invalid header field " + h.name};
  if (!r.body.empty() || announcesEmptyBody(r.method))
    head.append("Content-Length: ").append(std::to_string(r.body.size())).append("\r\n");
  head.append("\r\n");
  return head;
}

std::string parseFailure(const beast::error_code& ec) {
  if (ec == bhttp::error::header_limit)
    return "response header block exceeds the limit of " + std::to_string(kMaxHeaderBlock) + " bytes";
  if (ec == bhttp::error::body_limit)
    return "response body exceeds the limit of " + std::to_string(kMaxBodyBytes) + " bytes";
  return "malformed HTTP response: " + ec.message();
}

// Counts the lines of a header block as its bytes arrive, up to the empty line that ends it, so that a flood
// of fields is refused before the parser has made a node for each. Offsets are into the connection's unread
// bytes; the parser consumes whole lines only.
class HeaderLineCounter {
 public:
  // False once the block holds more fields than the limit.
  bool scan(std::string_view unread) {
    while (!ended_) {
      const std::size_t nl = unread.find('\n', scanned_);
      if (nl == std::string_view::npos) {
        scanned_ = unread.size();
        break;
      }
      const std::size_t length = nl - lineStart_;
      if (length == 0 || (length == 1 && unread[lineStart_] == '\r')) {
        ended_ = true;
        break;
      }
      ++lines_;
      lineStart_ = scanned_ = nl + 1;
    }
    return lines_ <= kMaxHeaderFields + 1;  // the status line is no field
  }
  void consumed(std::size_t n) {
    scanned_ -= n;
    lineStart_ -= n;
  }

 private:
  std::size_t scanned_ = 0;
  std::size_t lineStart_ = 0;
  std::size_t lines_ = 0;
  bool ended_ = false;
};

struct HeaderOutcome {
  IoStatus status = IoStatus::Ok;
  bool anyByte = false;  // did any response byte arrive before the failure
  std::string detail;
};

HeaderOutcome readHeader(Connection& conn, ResponseParser& parser, Clock::time_point deadline, trace::Visit& visit) {
  HeaderOutcome out;
  HeaderLineCounter lines;
  bool firstRead = true;
  for (;;) {
    if (conn.size() > 0) {
      out.anyByte = true;
      visit.firstByte(conn.arrivedNs());
      if (!lines.scan(std::string_view(conn.data(), conn.size())))
        return {IoStatus::Failed, true,
                "response header block exceeds the limit of " + std::to_string(kMaxHeaderFields) + " fields"};
      beast::error_code ec;
      std::size_t n = parser.put(boost::asio::const_buffer(conn.data(), conn.size()), ec);
      conn.consume(n);
      if (ec && ec != bhttp::error::need_more) return {IoStatus::Failed, true, parseFailure(ec)};
      if (parser.is_header_done()) return out;
      lines.consumed(n);
    }
    IoResult io = conn.fill(deadline, firstRead);
    firstRead = false;
    if (io.status != IoStatus::Ok) {
      out.status = io.status;
      out.detail = io.status == IoStatus::Closed && out.anyByte ? "unexpected EOF" : io.detail;
      return out;
    }
  }
}

}  // namespace

std::string failurePrefix(const Request& request) {
  std::string out;
  out.reserve(request.method.size() + request.url.textLength() + 5);
  out.append(request.method);
  for (std::size_t i = 1; i < out.size(); ++i)
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  out.append(" \"");
  request.url.appendText(out);
  out.append("\": ");
  return out;
}

Exchange::~Exchange() = default;

Result<std::unique_ptr<Exchange>> Exchange::start(const Request& request, const Route& route,
                                                  const std::vector<Header>& extraHeaders,
                                                  Clock::time_point deadline, trace::Visit& visit,
                                                  Transport& transport) {
  auto head = buildHead(request, route, extraHeaders);
  std::string prefix = failurePrefix(request);
  if (!head) return Fail{head.kind(), prefix + head.failure()};
  for (int attempt = 0; attempt < 2; ++attempt) {
    // After the run's end nothing more is sent: a late visit ends here instead of starting a new wait, and a
    // connection the end shut under a waiting visit is not taken for a stale one and resent.
    if (transport.isShutDown()) return Fail{FailureKind::Transport, prefix + "the run has ended"};
    // The second attempt always dials: the pooled connection just proved stale.
    std::unique_ptr<Connection> conn = attempt == 0 ? transport.pool().take(route.poolKey) : nullptr;
    const bool reused = conn != nullptr;
    if (!conn) {
      IoResult opened;
      conn = Connection::open(route.host, route.port, deadline, opened, &transport);
      if (opened.status == IoStatus::TimedOut) return timeOutFailure(prefix, "while connecting");
      if (!conn) return Fail{FailureKind::Transport, prefix + opened.detail};
      // A socket the end shut before it connected stays open: its request must not leave.
      if (transport.isShutDown()) return Fail{FailureKind::Transport, prefix + "the run has ended"};
    }
    std::size_t written = 0;
    IoResult sent = conn->writeAll(head.value(), request.body, deadline, written);
    // A reservation must never reach the server twice: only resend what cannot have been acted on twice.
    const bool mayResend = reused && (isIdempotent(request.method) || written == 0);
    if (sent.status == IoStatus::TimedOut) return timeOutFailure(prefix, "while awaiting headers");
    if (sent.status != IoStatus::Ok) {
      if (mayResend) continue;
      return Fail{FailureKind::Transport, prefix + sent.detail};
    }

    std::unique_ptr<Parser> parser;
    HeaderOutcome got;
    bool interimSeen = false;
    // Interim answers (1xx but 101) come before the final one; an HTTP/1.1 client reads past them.
    do {
      interimSeen = interimSeen || parser != nullptr;
      parser = std::make_unique<Parser>();
      parser->p.header_limit(kMaxHeaderBlock);
      parser->p.body_limit(kMaxBodyBytes);
      if (request.method == "HEAD") parser->p.skip(true);
      got = readHeader(*conn, parser->p, deadline, visit);
    } while (got.status == IoStatus::Ok && isInterim(static_cast<unsigned>(parser->p.status())));
    if (got.status == IoStatus::TimedOut) return timeOutFailure(prefix, "while awaiting headers");
    if (got.status == IoStatus::Closed && !got.anyByte && !interimSeen && mayResend) continue;
    if (got.status == IoStatus::Closed && interimSeen) got.detail = "unexpected EOF";
    if (got.status != IoStatus::Ok) return Fail{FailureKind::Transport, prefix + got.detail};

    std::unique_ptr<Exchange> ex(new Exchange);
    ex->conn_ = std::move(conn);
    ex->parser_ = std::move(parser);
    ex->poolKey_ = route.poolKey;
    ex->errorPrefix_ = std::move(prefix);
    ex->deadline_ = deadline;
    ex->visit_ = &visit;
    ex->transport_ = &transport;
    return ex;
  }
  return Fail{FailureKind::Transport, prefix + "connection closed before the response"};
}

int Exchange::status() const { return parser_->p.status(); }

std::vector<Header> Exchange::takeHeaders() { return std::move(parser_->p.headers()); }

BodyBudget& Exchange::bodyBudget() const { return transport_->bodyBudget(); }

Result<std::string> Exchange::readBody(BodyCharge& charge) {
  if (bodyRead_) return std::string();
  bodyRead_ = true;
  if (!conn_) return Fail{FailureKind::Transport, errorPrefix_ + "body already closed"};
  auto& p = parser_->p;
  if (!p.is_done() && !p.chunked() && p.content_length()) return readSizedBody(*p.content_length(), charge);
  p.eager(true);
  while (!p.is_done()) {
    beast::error_code ec;
    std::size_t n = 0;
    if (conn_->size() > 0) {
      n = p.put(boost::asio::const_buffer(conn_->data(), conn_->size()), ec);
      conn_->consume(n);
      if (!charge.cover(p.body().capacity())) return overBudget(charge);
      if (p.is_done()) break;
      if (ec && ec != bhttp::error::need_more) {
        conn_.reset();
        return Fail{FailureKind::Transport, errorPrefix_ + parseFailure(ec)};
      }
      if (n > 0 && conn_->size() > 0) continue;
      // The parser takes a chunk-size line or the trailer only whole, and the library bounds neither.
      if (conn_->size() >= kMaxHeaderBlock) {
        conn_.reset();
        return Fail{FailureKind::Transport, errorPrefix_ + "response chunk line or trailer exceeds the limit of " +
                                                std::to_string(kMaxHeaderBlock) + " bytes"};
      }
    }
    if (conn_->size() == 0 && p.chunkLeft() >= kInPlaceFrom) {
      if (Failure failed = readChunkInPlace(charge)) return std::move(failed).fail();
      continue;
    }
    // A peer that never stops sending never makes a read wait, where the deadline is otherwise checked.
    if (Clock::now() >= deadline_) {
      conn_.reset();
      return timeOutFailure(errorPrefix_, "while reading body");
    }
    IoResult io = conn_->fill(deadline_);
    if (io.status == IoStatus::TimedOut) {
      conn_.reset();
      return timeOutFailure(errorPrefix_, "while reading body");
    }
    if (io.status == IoStatus::Closed && p.need_eof()) {
      p.put_eof(ec);
      if (ec) {
        conn_.reset();
        return Fail{FailureKind::Transport, errorPrefix_ + parseFailure(ec)};
      }
      break;
    }
    if (io.status != IoStatus::Ok) {
      conn_.reset();
      return Fail{FailureKind::Transport,
                  errorPrefix_ + (io.status == IoStatus::Closed ? std::string("unexpected EOF") : io.detail)};
    }
  }
  std::string body = std::move(p.body());
  visit_->lastByte(body.size(), conn_->arrivedNs());
  finish(true);
  return body;
}

// The rest of a long chunk goes from the socket straight to the body's end, and the parser is then given those
// bytes where they lie: one copy (the kernel's) instead of three (into the connection's buffer, into a body
// that doubles as it grows). The chunk's declared size was checked against the body cap by the parser.
Failure Exchange::readChunkInPlace(BodyCharge& charge) {
  auto& p = parser_->p;
  std::string& body = p.body();
  const std::size_t have = body.size();
  const auto left = static_cast<std::size_t>(p.chunkLeft());
  const std::size_t want = std::min(left, std::max(kFirstRoom, have));
  const std::size_t room = have + want + (want == left ? kRoomAfterChunk : 0);
  if (room > body.capacity()) {
    if (!charge.cover(room)) return overBudget(charge).fail();
    body.reserve(room);
    if (!charge.cover(body.capacity())) return overBudget(charge).fail();
  }
  growForOverwrite(body, have + want);
  std::size_t got = 0;
  IoResult io = conn_->readExactly(body.data() + have, want, deadline_, got);
  body.resize(have + got);
  if (io.status != IoStatus::Ok) return bodyReadFailed(io);
  p.expectInPlace(body.data() + have);
  beast::error_code ec;
  const std::size_t taken = p.put(boost::asio::const_buffer(body.data() + have, got), ec);
  p.expectInPlace(nullptr);
  if (ec || taken != got) {
    conn_.reset();
    return Fail{FailureKind::Transport, errorPrefix_ + parseFailure(ec ? ec : bhttp::error::bad_chunk)};
  }
  return std::nullopt;
}

// A body of declared length goes from the socket straight into its string; the parser only saw the header
// (whose limit check already refused lengths beyond the body cap). The string grows as bytes arrive, so a
// length that is declared and never sent costs no memory.
Result<std::string> Exchange::readSizedBody(std::uint64_t length, BodyCharge& charge) {
  const auto total = static_cast<std::size_t>(length);
  std::string body;
  std::size_t got = 0;
  while (got < total) {
    const std::size_t room = std::min(total, std::max(kFirstRoom, body.size() * 2));
    if (!charge.cover(room)) return overBudget(charge);
    body.reserve(room == total ? total + kRoomAfter : room);
    if (got == 0) {
      // What came in with the header is copied in first; the socket fills the rest.
      got = std::min(room, conn_->size());
      body.append(conn_->data(), got);
      conn_->consume(got);
    }
    growForOverwrite(body, room);
    std::size_t n = 0;
    IoResult io = conn_->readExactly(body.data() + got, body.size() - got, deadline_, n);
    got += n;
    if (io.status != IoStatus::Ok) return bodyReadFailed(io);
  }
  visit_->lastByte(total, conn_->arrivedNs());
  finish(true);
  return body;
}

// A read of the body's bytes that failed: the connection is dropped, its stream position lost.
Fail Exchange::bodyReadFailed(const IoResult& io) {
  conn_.reset();
  if (io.status == IoStatus::TimedOut) return timeOutFailure(errorPrefix_, "while reading body");
  return Fail{FailureKind::Transport, errorPrefix_ + io.detail};
}

// The rest of the body is never read, so the connection cannot be reused.
Result<std::string> Exchange::overBudget(const BodyCharge& charge) {
  conn_.reset();
  return Fail{FailureKind::Transport, errorPrefix_ + charge.budget().overBudgetText()};
}

void Exchange::finish(bool bodyComplete) {
  if (!conn_) return;
  auto& p = parser_->p;
  // After a 101 the connection speaks another protocol, whatever the answer said of keep-alive.
  if (bodyComplete && p.keep_alive() && !p.need_eof() && p.status() != 101)
    transport_->pool().give(poolKey_, std::move(conn_));
  conn_.reset();
}

void Exchange::release() { finish(!bodyRead_ && parser_->p.is_done()); }


}  // namespace bm::http
