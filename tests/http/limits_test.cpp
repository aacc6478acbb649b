// Nothing a target sends makes the agent's memory grow without bound.
#include "agent_fixture.h"
#include "encoders.h"

namespace bm::http {
namespace {

using test::FakeRequest;
using test::FakeResponse;
using test::Misbehaviour;

TEST_F(AgentTest, OversizedBodiesAndHeadersFailWithTheCapNamed) {
  const std::string bomb = gzipOf(std::string((64u << 20) + 1, '\0'));  // ~65 KB on the wire
  target_.on("GET", "/bomb", [&](const FakeRequest&) { return FakeResponse{200, {{"Content-Encoding", "gzip"}}, bomb}; });
  target_.on("GET", "/declared", [](const FakeRequest&) {
    // Only the declared length is sent; the cap must refuse before reading.
    return FakeResponse{0, {}, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n", Misbehaviour::Raw, true};
  });
  target_.on("GET", "/headers", [](const FakeRequest&) {
    return FakeResponse{200, {{"X-Huge", std::string((1u << 20) + 10, 'h')}}, "x"};
  });
  auto agent = makeAgent();

  auto got = get(*agent, "/bomb");
  ASSERT_TRUE(got.failure);
  EXPECT_FALSE(got.failedAtSend);
  EXPECT_NE(got.failure->find(std::to_string(64u << 20)), std::string::npos) << *got.failure;

  got = get(*agent, "/declared");
  ASSERT_TRUE(got.failure);
  EXPECT_NE(got.failure->find(std::to_string(64u << 20)), std::string::npos) << *got.failure;

  got = get(*agent, "/headers");
  ASSERT_TRUE(got.failure);
  EXPECT_TRUE(got.failedAtSend);
  EXPECT_NE(got.failure->find("header"), std::string::npos) << *got.failure;
}

TEST_F(AgentTest, ResponsesWithLargeHeadersStillWork) {
  // Larger than the connection's first read buffer, well under the cap.
  target_.on("GET", "/", [](const FakeRequest&) {
    FakeResponse r{200, {}, "ok"};
    for (int i = 0; i < 20; ++i) r.headers.push_back({"X-Big-" + std::to_string(i), std::string(5000, 'b')});
    return r;
  });
  auto agent = makeAgent();
  auto got = get(*agent, "/");
  ASSERT_FALSE(got.failure) << *got.failure;
  EXPECT_EQ(got.body, "ok");
}

}  // namespace
}  // namespace bm::http
