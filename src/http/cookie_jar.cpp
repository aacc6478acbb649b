/*
 * Turns Set-Cookie lines into stored cookies and picks the ones that belong in a later request's
 * Cookie header. Storing parses the line, settles domain, path and an absolute expiry on local
 * values, and only then takes the mutex to insert, replace or delete. Building the header drops
 * expired cookies first, then filters and orders the rest under the same mutex. The parsing and
 * matching functions keep no state and need no lock.
 */
#include "http/cookie_jar.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "http/header_util.h"

namespace bm::http {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Brackets around an IPv6 literal are stripped first, so "[::1]" is tested as "::1".
bool isIpAddress(const std::string& host) {
  unsigned char buf[16];
  if (inet_pton(AF_INET, host.c_str(), buf) == 1) return true;
  std::string bare = host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  return inet_pton(AF_INET6, bare.c_str(), buf) == 1;
}

// The view points into url.target, so the Url must outlive it.
std::string_view requestPath(const Url& url) {
  std::string_view t = url.target;
  return t.substr(0, t.find('?'));
}

}  // namespace

// A repeated attribute overrides the earlier one, and unknown attributes are skipped without
// rejecting the cookie.
std::optional<SetCookie> parseSetCookie(std::string_view line) {
  std::size_t semi = line.find(';');
  std::string_view pair = line.substr(0, semi);
  std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  SetCookie c;
  c.name = std::string(trimSpace(pair.substr(0, eq)));
  c.value = std::string(trimSpace(pair.substr(eq + 1)));
  if (c.name.empty()) return std::nullopt;
  std::string_view rest = semi == std::string_view::npos ? std::string_view{} : line.substr(semi + 1);
  while (!rest.empty()) {
    std::size_t next = rest.find(';');
    std::string_view av = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    std::size_t aeq = av.find('=');
    std::string name = lower(trimSpace(av.substr(0, aeq)));
    std::string_view value = aeq == std::string_view::npos ? std::string_view{} : trimSpace(av.substr(aeq + 1));
    if (name == "expires") {
      if (auto t = parseCookieDate(value)) c.expires = t;
    } else if (name == "max-age") {
      if (value.empty() || !(value[0] == '-' || std::isdigit(static_cast<unsigned char>(value[0])))) continue;
      std::int64_t n = 0;
      // On overflow from_chars leaves n untouched, so the sign decides: 0 expires at once, 2^40
      // seconds is some 34,800 years. Trailing text as in "12abc" voids the attribute.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc::result_out_of_range)
        n = value[0] == '-' ? 0 : std::int64_t{1} << 40;  // far enough either way
      else if (ec != std::errc() || end != value.data() + value.size())
        continue;
      c.maxAge = n;
    } else if (name == "domain") {
      if (value.empty()) continue;
      if (value.front() == '.') value.remove_prefix(1);
      c.domain = lower(value);
    } else if (name == "path") {
      // An unusable Path also cancels an earlier good one, so setCookie falls back to the default
      // path.
      if (value.empty() || value.front() != '/')
        c.path.reset();
      else
        c.path = std::string(value);
    } else if (name == "secure") {
      c.secure = true;
    }
  }
  return c;
}

// "/a/b" and "/a/" both give "/a"; "/a" gives "/".
std::string defaultCookiePath(std::string_view path) {
  if (path.empty() || path.front() != '/') return "/";
  std::size_t last = path.rfind('/');
  if (last == 0) return "/";
  return std::string(path.substr(0, last));
}

// For "a.example.com" and "example.com" the character at 13 - 11 - 1 = 1 is the dot;
// "badexample.com" has a "d" there and fails. The size test comes first so that this index cannot
// wrap.
bool domainMatches(std::string_view host, std::string_view domain) {
  if (equalsIgnoreCase(host, domain)) return true;
  return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
         equalsIgnoreCase(host.substr(host.size() - domain.size()), domain) && !isIpAddress(std::string(host));
}

// "/a" covers "/a/b" but not "/ab". cookiePath must not be empty; stored paths start with "/".
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

void CookieJar::setCookie(const Url& url, std::string_view line, SysTime now) {
  auto parsed = parseSetCookie(line);
  if (!parsed || parsed->name.size() + parsed->value.size() > kMaxCookieBytes) return;
  Cookie c;
  c.name = std::move(parsed->name);
  c.value = std::move(parsed->value);
  c.secure = parsed->secure;
  const std::string host = lower(url.host);
  if (parsed->domain && *parsed->domain != host) {
    // A Domain attribute must cover the host; an IP address is only ever its own domain.
    if (isIpAddress(host) || !domainMatches(host, *parsed->domain)) return;
    c.domain = *parsed->domain;
    c.hostOnly = false;
  } else {
    c.domain = host;
    // A Domain equal to the host still opens the cookie to subdomains; without the attribute only
    // the exact host gets it.
    c.hostOnly = !parsed->domain;
  }
  c.path = parsed->path ? *parsed->path : defaultCookiePath(requestPath(url));
  // Max-Age wins over Expires; zero or less becomes the earliest time, which counts as expired
  // below.
  if (parsed->maxAge) {
    // An age beyond what the clock can hold ends at its last moment instead of overflowing it.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(SysTime::max() - now).count();
    c.expiry = *parsed->maxAge <= 0     ? SysTime::min()
               : *parsed->maxAge >= left ? SysTime::max()
                                         : now + std::chrono::seconds(*parsed->maxAge);
  }
  else if (parsed->expires)
    c.expiry = *parsed->expires;

  std::lock_guard lock(mu_);
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& o) {
    return o.name == c.name && o.domain == c.domain && o.path == c.path;
  });
  const bool expired = c.expiry && *c.expiry <= now;
  if (same != cookies_.end()) {
    // An already expired cookie is how a server deletes a stored one.
    if (expired) {
      cookies_.erase(same);
      return;
    }
    // The replacement keeps its predecessor's age, and so its place in the header and in eviction.
    c.created = same->created;
    *same = std::move(c);
    return;
  }
  if (expired) return;
  if (cookies_.size() >= kMaxCookies) {
    // Expired cookies go first; a live one is evicted only if the jar is still full.
    std::erase_if(cookies_, [&](const Cookie& o) { return o.expiry && *o.expiry <= now; });
    if (cookies_.size() >= kMaxCookies)
      cookies_.erase(std::min_element(cookies_.begin(), cookies_.end(),
                                      [](const Cookie& a, const Cookie& b) { return a.created < b.created; }));
  }
  c.created = ++counter_;
  cookies_.push_back(std::move(c));
}

std::string CookieJar::cookieHeader(const Url& url, SysTime now) {
  const std::string host = lower(url.host);
  const std::string_view path = requestPath(url);
  std::vector<const Cookie*> chosen;
  std::lock_guard lock(mu_);
  // Must precede the selection: erasing moves elements, and chosen points into cookies_. The lock
  // is held until the text is built for the same reason.
  std::erase_if(cookies_, [&](const Cookie& c) { return c.expiry && *c.expiry <= now; });
  for (const auto& c : cookies_) {
    if (c.secure && url.scheme != "https") continue;
    if (c.hostOnly ? host != c.domain : !domainMatches(host, c.domain)) continue;
    if (!pathMatches(path, c.path)) continue;
    chosen.push_back(&c);
  }
  std::sort(chosen.begin(), chosen.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    // Creation numbers are unique, so the order is fully determined although std::sort is not
    // stable.
    return a->created < b->created;
  });
  std::string out;
  for (const Cookie* c : chosen) {
    if (!out.empty()) out += "; ";
    out += c->name + "=" + c->value;
  }
  return out;
}

}  // namespace bm::http
