/*
 * Gives tests one call that builds a request, sends it, reads the body and closes the response,
 * with any failure stored in the result instead of thrown or asserted. Agents made by one fixture
 * share its transport, and so its connections.
 */
#pragma once
// A fake target and agents pointed at it, with a one-call exchange that reads the body.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "http/agent.h"
#include "http/transport.h"
#include "support/fake_target.h"

namespace bm::http {

struct Exchanged {
  int status = 0;
  std::string body;
  std::vector<Header> headers;
  std::optional<std::string> failure;  // from sendRequest or readBody
  // Tells a failure before any response from one while reading the body; in the second case status
  // and headers are filled in as well.
  bool failedAtSend = false;
};

class AgentTest : public ::testing::Test {
 protected:
  std::unique_ptr<HttpAgent> makeAgent(std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    auto a = HttpAgent::create(transport_, target_.baseURL());
    EXPECT_TRUE(a.ok());
    a.value()->setTimeLimit(limit);
    return std::move(a.value());
  }

  static Exchanged exchange(HttpAgent& agent, const std::string& method, const std::string& target,
                            std::string body = {}) {
    Exchanged out;
    auto req = agent.buildRequest(method, target, std::move(body));
    if (!req) {
      out.failure = req.failure();
      out.failedAtSend = true;
      return out;
    }
    auto resp = agent.sendRequest(req.value());
    if (!resp) {
      out.failure = resp.failure();
      out.failedAtSend = true;
      return out;
    }
    out.status = resp->status();
    out.headers = resp->headers();
    auto read = resp->readBody();
    if (read)
      out.body = *read.value();
    else
      out.failure = read.failure();
    // Runs after the read, whether it worked or not. Closing an unread response would cost the
    // connection its reuse.
    resp->close();
    return out;
  }

  Exchanged get(HttpAgent& agent, const std::string& target) { return exchange(agent, "GET", target); }

  Transport transport_;
  test::FakeTarget target_;
};

}  // namespace bm::http
