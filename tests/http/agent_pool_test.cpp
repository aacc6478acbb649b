// The shared pool of keep-alive connections, seen from the server's side.
#include <atomic>
#include <thread>

#include "agent_fixture.h"

namespace bm::http {
namespace {

using test::FakeRequest;
using test::FakeResponse;
using test::Misbehaviour;

// Agents come and go, 53 × 4 of them, but the connections belong to the shared transport and must
// outlive them. The 1060 requests should need no more connections than there were exchanges under
// way at once.
TEST_F(AgentTest, ShortLivedAgentsOnManyThreadsReuseConnections) {
  constexpr int kThreads = 53;
  constexpr int kAgentsPerThread = 4;
  constexpr int kRequestsPerAgent = 5;
  target_.on("GET", "/item", [](const FakeRequest&) { return FakeResponse{200, {}, std::string(2000, 'j')}; });
  std::atomic<int> inFlight{0}, peak{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int a = 0; a < kAgentsPerThread; ++a) {
        auto agent = makeAgent();
        for (int r = 0; r < kRequestsPerAgent; ++r) {
          int now = ++inFlight;
          // Raises peak to now without a lock. A failed exchange reloads seen, so the loop ends
          // once this thread has stored its value or another has stored one at least as high.
          for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
          }
          auto got = get(*agent, "/item");
          --inFlight;
          if (got.failure || got.body.size() != 2000) ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // The exact count also shows that no request reached the server twice.
  EXPECT_EQ(target_.requestCount(), std::size_t(kThreads * kAgentsPerThread * kRequestsPerAgent));
  // A connection is opened only when every earlier one is busy with another exchange.
  EXPECT_LE(target_.acceptedConnections(), peak.load());
}

TEST_F(AgentTest, ConnectionIsReusedOnlyAfterItsBodyWasRead) {
  target_.on("GET", "/", [](const FakeRequest&) { return FakeResponse{200, {}, std::string(5000, 'z')}; });
  auto agent = makeAgent();
  ASSERT_FALSE(get(*agent, "/").failure);
  ASSERT_FALSE(get(*agent, "/").failure);
  EXPECT_EQ(target_.acceptedConnections(), 1);

  // Closed unread: that connection cannot carry another exchange.
  auto req = agent->buildRequest("GET", "/");
  ASSERT_TRUE(req.ok());
  auto resp = agent->sendRequest(req.value());
  ASSERT_TRUE(resp.ok());
  resp->close();
  ASSERT_FALSE(get(*agent, "/").failure);
  // The unread response was the one using connection 1, so this request had to open connection 2.
  EXPECT_EQ(target_.acceptedConnections(), 2);

  // A server that says "close" is believed.
  target_.on("GET", "/bye", [](const FakeRequest&) { return FakeResponse{200, {{"Connection", "close"}}, "bye", {}, true}; });
  // This still travels on connection 2, and the server's "close" then retires it. The next request
  // opens the third.
  ASSERT_FALSE(get(*agent, "/bye").failure);
  ASSERT_FALSE(get(*agent, "/").failure);
  EXPECT_EQ(target_.acceptedConnections(), 3);
}

// The server keeps every connection open here: only what the answer says decides whether it is used again.
TEST_F(AgentTest, AConnectionIsKeptOnlyWhenTheAnswersVersionAndConnectionLinesAllowIt) {
  const struct {
    const char* name;
    const char* answer;
    bool kept;
  } cases[] = {
      {"1.1, nothing said", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true},
      {"1.1, close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false},
      {"1.1, close in a second line",
       "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false},
      {"1.0, nothing said", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false},
      {"1.0, keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", true},
  };
  target_.on("GET", "/next", [](const FakeRequest&) { return FakeResponse{200, {}, "ok"}; });
  auto agent = makeAgent();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string path = "/answer" + std::to_string(i);
    target_.on("GET", path, [&](const FakeRequest&) { return FakeResponse{0, {}, c.answer, Misbehaviour::Raw}; });
    ASSERT_FALSE(get(*agent, "/next").failure) << c.name;  // one idle connection in the pool
    // Taken while the pooled connection is idle, so the answer under test travels on it. The /next
    // that follows then shows its fate: a difference of 0 means it was reused, 1 means it was
    // dropped and replaced.
    const int before = target_.acceptedConnections();
    auto got = get(*agent, path);
    ASSERT_FALSE(got.failure) << c.name << ": " << *got.failure;
    EXPECT_EQ(got.body, "ok") << c.name;
    ASSERT_FALSE(get(*agent, "/next").failure) << c.name;
    EXPECT_EQ(target_.acceptedConnections() - before, c.kept ? 0 : 1) << c.name;
  }
}

TEST_F(AgentTest, IdleConnectionClosedByTheServerIsReplacedTransparently) {
  target_.onPrefix("", "/", [](const FakeRequest&) { return FakeResponse{200, {}, "ok"}; });
  auto agent = makeAgent();
  for (const char* method : {"GET", "POST", "DELETE"}) {
    ASSERT_FALSE(exchange(*agent, method, "/first").failure) << method;
    // Happens between exchanges, so the server has not read the second request on the closed
    // connection. That is why even POST must succeed here, unlike in the test after this one.
    target_.closeIdleConnections();
    auto got = exchange(*agent, method, "/second", method == std::string("POST") ? "{}" : "");
    ASSERT_FALSE(got.failure) << method << ": " << *got.failure;
    EXPECT_EQ(got.body, "ok");
  }
  // Three methods with two requests each: the replacement must not deliver any request twice.
  EXPECT_EQ(target_.requestCount(), 6u);
}

// A pooled connection that the server drops right after reading the request looks exactly like a stale one.
TEST_F(AgentTest, StaleConnectionResendsGetAndDeleteButNeverPost) {
  const struct {
    const char* method;
    bool resent;
  } cases[] = {{"GET", true}, {"DELETE", true}, {"POST", false}};
  for (const auto& c : cases) {
    // A new target for each method, hiding nothing of the fixture's own, so the call and
    // connection counts start from zero.
    test::FakeTarget target;
    std::atomic<int> calls{0};
    target.on(c.method, "/op", [&](const FakeRequest&) {
      // Only the second call is dropped. The first must succeed to leave a connection in the pool,
      // and the third, if it comes, is the resend.
      return ++calls == 2 ? FakeResponse{200, {}, "", Misbehaviour::CloseWithoutAnswer}
                          : FakeResponse{200, {}, "done"};
    });
    auto agent = HttpAgent::create(transport_, target.baseURL());
    ASSERT_TRUE(agent.ok());
    ASSERT_FALSE(exchange(*agent.value(), c.method, "/op", "{}").failure) << c.method;
    auto second = exchange(*agent.value(), c.method, "/op", "{}");
    EXPECT_EQ(!second.failure, c.resent) << c.method;
    // GET and DELETE make three calls over two connections: the first, the dropped one and its
    // resend on a new connection. POST stops at two calls on one connection and reports the
    // failure, since the server may already have acted on it.
    EXPECT_EQ(calls.load(), c.resent ? 3 : 2) << c.method;
    EXPECT_EQ(target.acceptedConnections(), c.resent ? 2 : 1) << c.method;
  }
}

TEST_F(AgentTest, AFreshConnectionThatFailsIsNotRetried) {
  // The server closes each connection as it is accepted, so the pool has nothing to offer and the
  // failure cannot be put down to a stale connection. GET is used because it would be resent on a
  // pooled one; a single accepted connection proves there was no second try.
  target_.setCloseOnAccept(true);
  auto agent = makeAgent();
  auto got = get(*agent, "/");
  ASSERT_TRUE(got.failure);
  EXPECT_EQ(target_.acceptedConnections(), 1);
}

}  // namespace
}  // namespace bm::http
