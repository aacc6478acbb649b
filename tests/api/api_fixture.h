#pragma once
// A fake target and agents pointed at it, for the endpoint operations.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "http/agent.h"
#include "http/transport.h"
#include "support/fake_target.h"

namespace bm {

class ApiTest : public ::testing::Test {
 protected:
  std::unique_ptr<http::HttpAgent> makeAgent(std::string name = "ORB-Agent",
                                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto agent = http::HttpAgent::create(transport_, target_.baseURL());
    EXPECT_TRUE(agent.ok());
    agent.value()->setName(std::move(name));
    agent.value()->setTimeLimit(limit);
    return std::move(agent.value());
  }

  // Every request, whatever its method and path, gets this answer.
  void answerAll(test::FakeResponse response) {
    target_.onPrefix("", "/", [response](const test::FakeRequest&) { return response; });
  }

  test::FakeRequest lastRequest() const {
    auto all = target_.requests();
    return all.empty() ? test::FakeRequest{} : all.back();
  }

  http::Transport transport_;
  test::FakeTarget target_;
};

}  // namespace bm
