/*
 * Turns URL text into the pieces a request needs. The long way is parseUriReference, then
 * resolveReference against a base, then toUrl, which checks host and port and escapes the target.
 * resolvePathOnOrigin does the same in one step for plain absolute paths. Both ways build the
 * target with requestLineTarget, so escaping does not differ between them.
 */
#include "http/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace bm::http {
namespace {

bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// '%' is not listed, so escapes already in the text pass through unchanged and are not escaped
// twice.
bool needsEscape(unsigned char c) {
  return c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
         c == '{' || c == '|' || c == '}';
}

// Bytes that may not appear raw on a request line are sent percent-encoded; runs of plain bytes go in whole.
void appendForRequestLine(std::string& out, std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  while (!s.empty()) {
    const auto plain = static_cast<std::size_t>(
        std::find_if(s.begin(), s.end(), [](unsigned char c) { return needsEscape(c); }) - s.begin());
    out.append(s.substr(0, plain));
    if (plain == s.size()) break;
    const auto c = static_cast<unsigned char>(s[plain]);
    // The high four bits give the first digit and the low four the second: a space, 0x20, becomes
    // "%20".
    const char escaped[] = {'%', hex[c >> 4], hex[c & 15]};
    out.append(escaped, 3);
    s.remove_prefix(plain + 1);
  }
}

// Path and query as sent on the request line: "/" for an empty path, the query after a '?' when there is one.
std::string requestLineTarget(std::string_view path, std::optional<std::string_view> query) {
  std::string out;
  // Room for the '?' and for the "/" that stands in for an empty path; escapes may still make the
  // string grow.
  out.reserve(path.size() + (query ? query->size() + 2 : 1));
  appendForRequestLine(out, path.empty() ? std::string_view("/") : path);
  if (query) {
    out += '?';
    appendForRequestLine(out, *query);
  }
  return out;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Replaces what follows the base's last slash: "/a/b" with "c" gives "/a/c". A base with an
// authority but no path counts as "/", which keeps the result apart from the host.
std::string mergePaths(const UriParts& base, std::string_view refPath) {
  if (base.authority && base.path.empty()) return "/" + std::string(refPath);
  std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(refPath);
  return base.path.substr(0, slash + 1) + std::string(refPath);
}

}  // namespace

Result<UriParts> parseUriReference(std::string_view text) {
  // Checked before the split, so a control character in the fragment fails too, although the
  // fragment is dropped next.
  for (unsigned char c : text)
    if (isControl(c))
      return Fail{FailureKind::Request, "parse \"" + std::string(text) + "\": invalid control character in URL"};
  UriParts parts;
  std::string_view rest = text;
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

  std::size_t colon = rest.find(':');
  std::size_t firstDelim = rest.find_first_of("/?");
  // A colon ends a scheme only when it comes before any '/' or '?': "a/b:c" is all path. The colon
  // > 0 test also guarantees that rest[0] exists.
  if (colon != std::string_view::npos && colon > 0 && (firstDelim == std::string_view::npos || colon < firstDelim) &&
      std::isalpha(static_cast<unsigned char>(rest[0])) &&
      std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeChar)) {
    std::string scheme(rest.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    parts.scheme = std::move(scheme);
    rest.remove_prefix(colon + 1);
  } else if (colon != std::string_view::npos && (firstDelim == std::string_view::npos || colon < firstDelim)) {
    // Reached by an early colon without a valid scheme before it, such as ":x" or "1a:b".
    return Fail{FailureKind::Request,
                "parse \"" + std::string(text) + "\": first path segment in URL cannot contain colon"};
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    // The delimiter stays in rest, so the path keeps its leading slash; "//host" alone leaves an
    // empty path.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    for (char c : authority)
      if (c == ' ')
        return Fail{FailureKind::Request, "parse \"" + std::string(text) + "\": invalid character \" \" in host name"};
    parts.authority = std::string(authority);
  }
  std::size_t q = rest.find('?');
  parts.path = std::string(rest.substr(0, q));
  // "p?" yields a query that is present but empty, distinct from "p" with none; resolveReference
  // depends on the difference.
  if (q != std::string_view::npos) parts.query = std::string(rest.substr(q + 1));
  return parts;
}

// Each pass takes something off the front of the input, so the loop ends. For "/a/b/../c", out
// grows to "/a/b", the "/../" cuts it back to "/a", and "/c" is appended, giving "/a/c".
std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // Removes only "/.", leaving the second slash to start the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // Drops the last segment together with its slash. With nothing left to drop, out stays
      // empty, so "/../x" gives "/x".
      std::size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search skips a leading slash, which belongs to the segment being moved; starting at 0
      // there would find that slash and move nothing.
      std::size_t next = in.find('/', in.front() == '/' ? 1 : 0);
      out += in.substr(0, next);
      in = next == std::string_view::npos ? std::string_view{} : in.substr(next);
    }
  }
  return out;
}

UriParts resolveReference(const UriParts& base, const UriParts& ref) {
  UriParts t;
  if (ref.scheme) {
    t.scheme = ref.scheme;
    t.authority = ref.authority;
    t.path = removeDotSegments(ref.path);
    t.query = ref.query;
    return t;
  }
  t.scheme = base.scheme;
  if (ref.authority) {
    t.authority = ref.authority;
    t.path = removeDotSegments(ref.path);
    t.query = ref.query;
    return t;
  }
  t.authority = base.authority;
  if (ref.path.empty()) {
    t.path = base.path;
    // Against "/p?q", an empty reference keeps "/p?q", while "?x" gives "/p?x".
    t.query = ref.query ? ref.query : base.query;
    return t;
  }
  t.path = ref.path.front() == '/' ? removeDotSegments(ref.path) : removeDotSegments(mergePaths(base, ref.path));
  t.query = ref.query;
  return t;
}

std::optional<Url> resolvePathOnOrigin(const Url& origin, std::string_view target) {
  // A second leading slash would make the text an authority rather than a path.
  if (target.empty() || target[0] != '/' || target.starts_with("//")) return std::nullopt;
  for (unsigned char c : target)
    if (isControl(c) || c == '#') return std::nullopt;
  const std::size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  // Broader than dot segments alone: "/.name" is turned down as well and takes the long way. Dots
  // in the query do not matter.
  if (path.find("/.") != std::string_view::npos) return std::nullopt;
  std::optional<std::string_view> query;
  if (q != std::string_view::npos) query = target.substr(q + 1);
  return Url{origin.scheme, origin.host, origin.port, requestLineTarget(path, query)};
}

int portNumber(std::string_view port) {
  int n = 0;
  // from_chars leaves n untouched when it finds no digits, hence 0 for an empty port.
  std::from_chars(port.data(), port.data() + port.size(), n);
  return n;
}

Result<Url> toUrl(const UriParts& parts) {
  if (!parts.scheme) return Fail{FailureKind::Request, "unsupported protocol scheme \"\""};
  Url url;
  url.scheme = *parts.scheme;
  std::string_view authority = parts.authority ? std::string_view(*parts.authority) : std::string_view{};
  // User information, up to the last '@', is not carried into the Url.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  std::size_t close = authority.rfind(']');
  std::size_t colon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 address. "[::1]:8080" splits into "[::1]" and
  // "8080"; in "[::1]" the last colon comes before the bracket, so there is no port.
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return Fail{FailureKind::Request, "http: no Host in request URL"};
  // The order matters: digits and length are checked first, so portNumber sees at most five
  // digits, which fit an int. "99999" passes those two and fails the range.
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || port.size() > 5 ||
      (!port.empty() && portNumber(port) > 65535))
    return Fail{FailureKind::Request, "invalid port \":" + std::string(port) + "\" after host"};
  url.host = std::string(host);
  std::transform(url.host.begin(), url.host.end(), url.host.begin(), [](unsigned char c) { return std::tolower(c); });
  // "host" and "host:" both end up with port 80.
  url.port = port.empty() ? "80" : std::string(port);
  std::optional<std::string_view> query;
  if (parts.query) query = *parts.query;
  url.target = requestLineTarget(parts.path, query);
  return url;
}

}  // namespace bm::http
