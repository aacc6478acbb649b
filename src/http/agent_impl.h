#pragma once
// The agent's state and the steps of sendRequest.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/agent.h"
#include "http/connection.h"
#include "http/cookie_jar.h"
#include "http/response_cache.h"
#include "http/transport.h"
#include "http/url.h"

namespace bm::http {

inline constexpr std::string_view kDefaultAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

struct HttpAgent::Impl {
  Transport* transport = nullptr;
  UriParts base;
  std::string baseText;       // as given to HttpAgent::create
  std::optional<Url> origin;  // the base URL's scheme, host and port; none when the base has no usable host
  std::string name{kDefaultAgentName};
  std::chrono::milliseconds limit{1000};
  CookieJar jar;
  ResponseCache cache;
  trace::Visit unrecorded;
  trace::Visit* visit = &unrecorded;

  // The URL of a request target, refused unless it is on the target's own server.
  Result<Url> resolve(std::string_view target) const;
  // Cache lookup, exchange, cache store.
  Result<Response> send(Request& request, trace::Operation operation);
  // The exchange itself, with cookies and content decoding.
  Result<Response> exchange(Request& request, Clock::time_point deadline);
};

}  // namespace bm::http
