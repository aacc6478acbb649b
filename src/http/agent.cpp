/*
 * Confines an agent's requests to one origin and carries out their exchanges. create parses the
 * base URL into the state the other methods share, and buildRequest resolves a target against it
 * before a Request exists. sendRequest turns exceptions into failures around Impl::send, which
 * calls exchange when the cache holds no fresh answer. exchange takes cookies from the jar and
 * puts the answer's cookies back, then returns a Response that still owns the live exchange.
 */
#include "http/agent.h"

#include <algorithm>

#include "http/agent_impl.h"
#include "http/exchange.h"
#include "http/header_util.h"
#include "http/proxy.h"
#include "http/response_impl.h"
#include "http/url.h"

namespace bm::http {
namespace {

// "http://host:port", the port always written out.
std::string originText(const Url& url) { return url.scheme + "://" + url.host + ":" + url.port; }

// toUrl has lower-cased scheme and host and checked that the port is a number of at most five digits.
bool sameOrigin(const Url& a, const Url& b) {
  // Ports are compared as numbers, so "080" and "80" count as the same.
  return a.scheme == b.scheme && a.host == b.host && portNumber(a.port) == portNumber(b.port);
}

}  // namespace

HttpAgent::HttpAgent(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpAgent::~HttpAgent() = default;

Result<std::unique_ptr<HttpAgent>> HttpAgent::create(Transport& transport, std::string_view baseURL) {
  auto base = parseUriReference(baseURL);
  if (!base) return std::move(base).fail();
  // A port that is not a number makes the base URL unusable from the start, not only at the first request.
  if (base->authority) {
    const std::string& authority = *base->authority;
    const size_t colon = authority.rfind(':');
    const size_t bracket = authority.rfind(']');
    // The last colon starts a port only when it follows any closing bracket: in "[::1]" it sits at
    // 2, before the bracket at 4, so there is no port; in "[::1]:80" it sits at 5.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
      const std::string port = authority.substr(colon + 1);
      // An empty port, as in "host:", passes, since all_of is true for an empty range.
      if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Fail{FailureKind::Request,
                    "parse \"" + std::string(baseURL) + "\": invalid port \":" + port + "\" after host"};
    }
  }
  auto impl = std::make_unique<Impl>();
  impl->transport = &transport;
  impl->base = std::move(base.value());
  impl->baseText = std::string(baseURL);
  // A base without a usable origin does not fail here; resolve then lets no target through and
  // quotes baseText in its refusal.
  if (auto origin = toUrl(impl->base)) impl->origin = std::move(origin.value());
  return std::unique_ptr<HttpAgent>(new HttpAgent(std::move(impl)));
}

void HttpAgent::setName(std::string name) { impl_->name = std::move(name); }
const std::string& HttpAgent::name() const { return impl_->name; }
void HttpAgent::setTimeLimit(std::chrono::milliseconds limit) { impl_->limit = limit; }

Result<Url> HttpAgent::Impl::resolve(std::string_view target) const {
  // A target that can be placed directly on the origin skips the general parse; an empty result
  // falls through to it.
  if (origin)
    if (auto url = resolvePathOnOrigin(*origin, target)) return std::move(*url);
  auto ref = parseUriReference(target);
  if (!ref) return std::move(ref).fail();
  auto url = toUrl(resolveReference(base, ref.value()));
  if (!url) return std::move(url).fail();
  // Targets named by the target's answers (photo paths) must not send us to another server.
  if (!origin || !sameOrigin(*origin, url.value())) {
    const std::string server = origin ? originText(*origin) : baseText;
    return Fail{FailureKind::Request, "refused \"" + originText(url.value()) + url->target + "\": not on the target " +
                                          server + " (scheme, host and port must match the target's)"};
  }
  return url;
}

Result<Request> HttpAgent::buildRequest(std::string_view method, std::string_view target, std::string body) const {
  auto url = impl_->resolve(target);
  if (!url) return std::move(url).fail();
  Request request;
  request.method = std::string(method);
  request.url = std::move(url.value());
  request.body = std::move(body);
  request.headers.reserve(8);  // these four, the conditional ones and what callers add
  request.setHeader("User-Agent", impl_->name);
  request.setHeader("Accept-Encoding", "gzip, deflate, br");
  request.setHeader("Connection", "keep-alive");
  if (!request.header("Accept")) request.setHeader("Accept", std::string(kDefaultAccept));
  return request;
}

// The pointer is not owned and must outlive its use here. It is never null, so the other methods
// dereference it unchecked.
void HttpAgent::setVisit(trace::Visit* visit) { impl_->visit = visit ? visit : &impl_->unrecorded; }
trace::Visit& HttpAgent::visit() const { return *impl_->visit; }

Result<Response> HttpAgent::sendRequest(Request& request, trace::Operation operation) {
  // Allocation (std::bad_alloc) and the pool's, jar's or cache's lock (std::system_error) throw; none may leave a task.
  try {
    return impl_->send(request, operation);
  } catch (const std::exception& e) {
    return Fail{FailureKind::Transport, failurePrefix(request) + e.what()};
  }
}

Result<Response> HttpAgent::Impl::exchange(Request& request, Clock::time_point deadline) {
  if (request.url.scheme != "http")
    return Fail{FailureKind::Request,
                failurePrefix(request) + "unsupported protocol scheme \"" + request.url.scheme + "\""};
  std::vector<Header> extra;
  // Cookies travel in a separate list, not in request.headers, so sending the same Request again
  // takes them afresh from the jar.
  if (std::string cookies = jar.cookieHeader(request.url); !cookies.empty()) {
    visit->cookieSent(cookies);
    extra.push_back({"Cookie", std::move(cookies)});
  }
  auto ex = Exchange::start(request, routeFor(request.url, transport->proxy()), extra, deadline, *visit, *transport);
  if (!ex) return std::move(ex).fail();

  auto impl = std::make_unique<Response::Impl>();
  impl->status = ex.value()->status();
  impl->headers = ex.value()->takeHeaders();
  for (const auto& h : impl->headers)
    if (equalsIgnoreCase(h.name, "Set-Cookie")) jar.setCookie(request.url, h.value);
  impl->coding = codingOf(findHeader(impl->headers, "Content-Encoding"));
  // Content-Length counts the encoded bytes and would be wrong for the decoded body.
  if (impl->coding != Coding::Identity) removeHeader(impl->headers, "Content-Length");
  impl->live = std::move(ex.value());
  impl->visit = visit;
  return Response(std::move(impl));
}

}  // namespace bm::http
