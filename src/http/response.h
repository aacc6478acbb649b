#pragma once
// A response handed to the caller: status and headers at once, the body read on demand.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/body.h"
#include "http/message.h"
#include "util/result.h"

namespace bm::http {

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
  // Reads the (decoded) body to its end; a time-out fails with the time-out kind. Never null.
  Result<Body> readBody();
  // Releases the response and its connection; safe to call more than once.
  void close();

 private:
  friend class HttpAgent;  // the agent's cache replaces bodies of responses it hands out
  std::unique_ptr<Impl> impl_;
};

}  // namespace bm::http
