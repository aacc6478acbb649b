/*
 * Chooses the peer for a URL: the target itself, or the configured proxy unless the host is
 * loopback or on the exclusion list. A proxy setting that yields no http URL also leads to the
 * direct route.
 */
#include "http/proxy.h"

#include <arpa/inet.h>

#include "http/header_util.h"
#include "http/url.h"

namespace bm::http {
namespace {

bool isLoopback(const std::string& host) {
  if (equalsIgnoreCase(host, "localhost") || host.ends_with(".localhost")) return true;
  in_addr v4;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "[::1]" || host == "::1";
}

bool excluded(const Url& url, const std::string& noProxy) {
  std::string_view rest = noProxy;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view entry = trimSpace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    std::string_view host = entry, port;
    // An entry may carry a port that must match as well. Bracketed entries such as "[::1]" stay
    // whole, since their colons belong to the address.
    if (std::size_t colon = entry.rfind(':'); colon != std::string_view::npos && entry.find(']') == std::string_view::npos) {
      host = entry.substr(0, colon);
      port = entry.substr(colon + 1);
    }
    if (!port.empty() && port != url.port) continue;
    // "*.example.com" becomes ".example.com", which matches subdomains but not the bare domain, as
    // the host must be longer than the suffix.
    if (host.starts_with("*.")) host.remove_prefix(1);
    if (host.starts_with('.')) {
      if (url.host.size() > host.size() && equalsIgnoreCase(std::string_view(url.host).substr(url.host.size() - host.size()), host))
        return true;
      continue;
    }
    // "example.com" also covers its subdomains.
    if (equalsIgnoreCase(url.host, host)) return true;
    // Requiring the dot keeps "notexample.com" from matching "example.com".
    if (url.host.size() > host.size() + 1 && url.host[url.host.size() - host.size() - 1] == '.' &&
        equalsIgnoreCase(std::string_view(url.host).substr(url.host.size() - host.size()), host))
      return true;
  }
  return false;
}

}  // namespace

std::optional<ProxyAddress> proxyFor(const Url& url, const ProxySettings& settings) {
  if (settings.httpProxy.empty() || isLoopback(url.host) || excluded(url, settings.noProxy)) return std::nullopt;
  std::string text = settings.httpProxy;
  // Lets a bare "proxy:3128" be read as an http URL.
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto parts = parseUriReference(text);
  if (!parts) return std::nullopt;
  auto proxy = toUrl(parts.value());
  if (!proxy || proxy->scheme != "http") return std::nullopt;
  return ProxyAddress{proxy->host, proxy->port};
}

Route routeFor(const Url& url, const ProxySettings& settings) {
  // Pooling by the proxy's address lets requests for different targets share its connections.
  if (auto proxy = proxyFor(url, settings))
    return {proxy->host, proxy->port, proxy->host + ":" + proxy->port, url.text()};
  return {url.host, url.port, url.host + ":" + url.port, url.target};
}

}  // namespace bm::http
