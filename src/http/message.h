#pragma once
// The plain HTTP message types that every layer of the client shares.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bm::http {

struct Header {
  std::string name;
  std::string value;
};

// An absolute http URL, split.
struct Url {
  std::string scheme;  // "http"
  std::string host;
  std::string port;    // decimal text; "80" when the URL has none
  std::string target;  // path and query, as sent on the request line
  std::string text() const;  // the full URL (the cache key)
  // The default port is left out of the URL's text and of the Host line.
  bool showsPort() const { return port != "80"; }
  void appendText(std::string& out) const;
  std::size_t textLength() const;
};

class Request {
 public:
  std::string method;
  Url url;
  std::vector<Header> headers;
  std::string body;

  // Replaces every value of the header (case-insensitive name match).
  void setHeader(std::string_view name, std::string value);
  const std::string* header(std::string_view name) const;
};

}  // namespace bm::http
