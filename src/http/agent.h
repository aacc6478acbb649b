#pragma once
// The HTTP user agent: a name sent as User-Agent, a time limit for each whole exchange, its own cookie
// jar and response cache, and the process-wide pool of keep-alive connections shared by all agents.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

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

class HttpAgent;

class Response {
 public:
  struct Impl;
  Response();
  explicit Response(std::unique_ptr<Impl> impl);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();  // closes

  int status() const;
  const std::vector<Header>& headers() const;
  const std::string* header(std::string_view name) const;
  // Reads the (decoded) body to its end; a time-out gives a text containing "context deadline exceeded".
  Result<std::string> readBody();
  // Releases the response and its connection; safe to call more than once.
  void close();

 private:
  friend class HttpAgent;  // the agent's cache replaces bodies of responses it hands out
  std::unique_ptr<Impl> impl_;
};

class HttpAgent {
 public:
  struct Impl;
  // createAgent: fails when the base URL does not parse.
  static Result<std::unique_ptr<HttpAgent>> create(std::string_view baseURL);
  ~HttpAgent();

  void setName(std::string name);
  const std::string& name() const;
  void setTimeLimit(std::chrono::milliseconds limit);

  // Resolves `target` against the base URL and sets the default headers.
  Result<Request> buildRequest(std::string_view method, std::string_view target, std::string body = {}) const;
  // Applies the cache and cookies, exchanges on the shared pool, decodes the body.
  Result<Response> sendRequest(Request& request);

 private:
  explicit HttpAgent(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace bm::http
