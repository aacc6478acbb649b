#pragma once
// Cookies (RFC 6265) kept per agent: Set-Cookie parsing, storage, and the Cookie header for later requests.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"
#include "http/http_date.h"

namespace bm::http {

struct SetCookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain;  // lower case, leading dot removed
  std::optional<std::string> path;    // only when it starts with "/"
  std::optional<std::int64_t> maxAge;
  std::optional<SysTime> expires;
  bool secure = false;
};

// One Set-Cookie line; nullopt when the line must be ignored (no "=", empty name).
std::optional<SetCookie> parseSetCookie(std::string_view line);

// The directory a cookie without a Path attribute belongs to.
std::string defaultCookiePath(std::string_view requestPath);
bool domainMatches(std::string_view host, std::string_view domain);
bool pathMatches(std::string_view requestPath, std::string_view cookiePath);

class CookieJar {
 public:
  // A target that sets cookie after cookie must not grow the jar without end: past the limit the oldest
  // cookie makes room, and a cookie whose name and value together exceed the size limit is ignored.
  static constexpr std::size_t kMaxCookies = 3000;
  static constexpr std::size_t kMaxCookieBytes = 4096;

  void setCookie(const Url& url, std::string_view setCookieLine, SysTime now = std::chrono::system_clock::now());
  // "a=1; b=2", longest paths first, then oldest first; empty when nothing applies.
  std::string cookieHeader(const Url& url, SysTime now = std::chrono::system_clock::now());

 private:
  struct Cookie {
    std::string name, value, domain, path;
    bool hostOnly = true;
    bool secure = false;
    std::optional<SysTime> expiry;  // none: lives as long as the jar
    std::uint64_t created = 0;
  };

  std::mutex mu_;
  std::vector<Cookie> cookies_;
  std::uint64_t counter_ = 0;
};

}  // namespace bm::http
