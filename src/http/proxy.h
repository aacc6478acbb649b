#pragma once
// Proxy choice from the standard settings (HTTP_PROXY, NO_PROXY and their lower-case forms, which the
// process's settings read).
#include <optional>
#include <string>

#include "http/message.h"
#include "http/exchange.h"

namespace bm::http {

struct ProxySettings {
  std::string httpProxy;  // "http://host:port" or "host:port"; empty: none
  std::string noProxy;    // comma-separated hosts, ".domain", "host:port" or "*"
};

struct ProxyAddress {
  std::string host;
  std::string port;
};

// The proxy for a URL, or none: loopback and localhost targets never go through one.
std::optional<ProxyAddress> proxyFor(const Url& url, const ProxySettings& settings);

// Where to connect and what to put on the request line.
Route routeFor(const Url& url, const ProxySettings& settings);

}  // namespace bm::http
