#pragma once
// Cache-Control directives (RFC 7234 section 5.2) as a pure parse.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace bm::http {

struct CacheDirectives {
  std::map<std::string, std::string> all;  // lower-case name → argument (unquoted; empty when none)
  std::int64_t maxAge = -1;                // absent: -1
  bool mustRevalidate = false;
  bool noStore = false;

  bool has(const std::string& name) const { return all.count(name) != 0; }
};

// Every Cache-Control line of a message. Fails on a delta-seconds directive whose argument is not a number,
// an argument to a directive that takes none, or a quoted string without its closing quote.
Result<CacheDirectives> parseCacheControl(const std::vector<std::string>& lines);

}  // namespace bm::http
