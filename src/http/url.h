#pragma once
// URI references (RFC 3986): parsing and resolution against a base.
#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"
#include "util/result.h"

namespace bm::http {

struct UriParts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
};

// Splits a URI reference; fails on control characters and malformed authorities.
Result<UriParts> parseUriReference(std::string_view text);
// RFC 3986 section 5.2.2 (the fragment is never kept).
UriParts resolveReference(const UriParts& base, const UriParts& reference);
// An absolute http URL from resolved parts; fails without a host or with an unusable port.
Result<Url> toUrl(const UriParts& parts);

// The URL that resolving `target` against a base whose server is `origin` gives, taken the short way for a
// plain path ("/p?q": no second leading slash, fragment, dot segment or control character), the form almost
// every request has; nullopt for any other reference, which must go through the two steps above.
std::optional<Url> resolvePathOnOrigin(const Url& origin, std::string_view target);

// The number a port's digits spell (at most five of them, as toUrl has checked); 0 for none.
int portNumber(std::string_view port);

// "/a/b/../c" → "/a/c" (RFC 3986 section 5.2.4).
std::string removeDotSegments(std::string_view path);

}  // namespace bm::http
