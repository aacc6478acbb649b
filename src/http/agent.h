#pragma once
// The HTTP user agent: a name sent as User-Agent, a time limit for each whole exchange, its own cookie
// jar and response cache, and its transport's pool of keep-alive connections shared by all agents.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "http/message.h"
#include "http/response.h"
#include "trace/visit.h"
#include "util/result.h"

namespace bm::http {

// The User-Agent of an agent that nobody names.
inline constexpr std::string_view kDefaultAgentName = "loadwright";

class Transport;

class HttpAgent {
 public:
  struct Impl;
  // Fails when the base URL does not parse or its port is not a number.
  static Result<std::unique_ptr<HttpAgent>> create(Transport& transport, std::string_view baseURL);
  ~HttpAgent();

  void setName(std::string name);
  const std::string& name() const;
  void setTimeLimit(std::chrono::milliseconds limit);

  // Resolves `target` against the base URL and sets the default headers.
  Result<Request> buildRequest(std::string_view method, std::string_view target, std::string body = {}) const;
  // Applies the cache and cookies, exchanges on the shared pool, decodes the body. The exchange is noted in
  // the agent's visit under `operation`; the caller ends it there.
  Result<Response> sendRequest(Request& request, trace::Operation operation = trace::Operation::Unnamed);

  // The visit whose exchanges this agent makes; nullptr: none (the agent's own handle, which records nothing).
  void setVisit(trace::Visit* visit);
  trace::Visit& visit() const;

 private:
  explicit HttpAgent(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace bm::http
