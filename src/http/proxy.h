#pragma once
// Proxy choice from the standard environment variables (HTTP_PROXY, NO_PROXY and their lower-case forms).
#include <optional>
#include <string>

#include "http/message.h"
#include "http/exchange.h"

namespace bm::http {

struct ProxySettings {
  std::string httpProxy;  // "http://host:port" or "host:port"; empty: none
  std::string noProxy;    // comma-separated hosts, ".domain", "host:port" or "*"
  static ProxySettings fromEnvironment();
};

struct ProxyAddress {
  std::string host;
  std::string port;
};

// The proxy for a URL, or none: loopback and localhost targets never go through one.
std::optional<ProxyAddress> proxyFor(const Url& url, const ProxySettings& settings);

// Where to connect and what to put on the request line, with the settings read once per process.
Route routeFor(const Url& url);

}  // namespace bm::http
