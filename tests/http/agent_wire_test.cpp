// What the agent puts on the wire and how it reads what comes back.
#include "agent_fixture.h"

#include <thread>
#include "encoders.h"
#include "http/connection.h"

namespace bm::http {
namespace {

using test::FakeRequest;
using test::FakeResponse;
using test::Misbehaviour;
using namespace std::chrono_literals;

// Two agents share one server here: the first is left unnamed to show the fallback User-Agent, the
// second is named before it sends. The exchanges run one after the other, so the recorded order is
// the sending order.
TEST_F(AgentTest, SendsTheDefaultHeadersAndTheAgentsName) {
  target_.onPrefix("", "/", [](const FakeRequest&) { return FakeResponse{200, {}, "{}"}; });
  auto unnamed = makeAgent();
  auto bot = makeAgent();
  bot->setName("TRELLIS-BOT");
  ASSERT_FALSE(get(*unnamed, "/api/v1/homes?a=1").failure);
  ASSERT_FALSE(get(*bot, "/x").failure);

  auto reqs = target_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/api/v1/homes?a=1");
  EXPECT_EQ(*reqs[0].header("User-Agent"), "loadwright");
  EXPECT_EQ(*reqs[1].header("User-Agent"), "TRELLIS-BOT");
  for (const auto& r : reqs) {
    EXPECT_EQ(*r.header("Accept-Encoding"), "gzip, deflate, br");
    EXPECT_EQ(*r.header("Connection"), "keep-alive");
    EXPECT_EQ(*r.header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(*r.header("Host"), "127.0.0.1:" + std::to_string(target_.port()));
    // A GET without a body declares no length at all, and neither agent has been given a cookie
    // yet, so both headers must be absent rather than empty.
    EXPECT_FALSE(r.header("Content-Length"));
    EXPECT_FALSE(r.header("Cookie"));
  }
}

TEST_F(AgentTest, BodiesGoWithContentLengthNeverChunkedNorExpect) {
  target_.onPrefix("", "/", [](const FakeRequest&) { return FakeResponse{200, {}, "{}"}; });
  auto agent = makeAgent();
  const std::string big(200'000, 'b');  // larger than a socket buffer: the write must loop
  // `{"a":1}` is 7 bytes, hence "7". An empty POST still declares "0", while an empty DELETE
  // declares nothing, so the header depends on the method as well as on the body.
  const struct {
    const char* method;
    std::string body;
    const char* length;  // nullptr: no header
  } cases[] = {{"POST", "{\"a\":1}", "7"}, {"POST", "", "0"}, {"POST", big, "200000"}, {"DELETE", "", nullptr}};
  for (const auto& c : cases) {
    auto req = agent->buildRequest(c.method, "/r", c.body);
    ASSERT_TRUE(req.ok());
    req->setHeader("Content-Type", "application/json");
    auto resp = agent->sendRequest(req.value());
    ASSERT_TRUE(resp.ok()) << c.method << ": " << resp.failure();
  }
  auto reqs = target_.requests();
  ASSERT_EQ(reqs.size(), std::size(cases));
  // The requests were sent in table order, so index i names both the case and what the server
  // recorded for it.
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(reqs[i].method, c.method);
    EXPECT_EQ(reqs[i].body, c.body) << i;
    const std::string* length = reqs[i].header("Content-Length");
    if (c.length) {
      ASSERT_TRUE(length) << i;
      EXPECT_EQ(*length, c.length) << i;
    } else {
      EXPECT_FALSE(length) << i;
    }
    EXPECT_FALSE(reqs[i].header("Transfer-Encoding")) << i;
    EXPECT_FALSE(reqs[i].header("Expect")) << i;
    EXPECT_EQ(*reqs[i].header("Content-Type"), "application/json") << i;
  }
}

// Nothing is sent in this test: it looks at the built request alone, so no handler is registered.
TEST_F(AgentTest, CallerHeadersReplaceEarlierValues) {
  auto agent = makeAgent();
  auto req = agent->buildRequest("GET", "/");
  ASSERT_TRUE(req.ok());
  // Pushing onto the list directly goes round `setHeader`, which is how two spellings of one name
  // come to stand side by side.
  req->headers.push_back({"x-twice", "1"});
  req->headers.push_back({"X-Twice", "2"});
  req->setHeader("X-TWICE", "3");
  // The agent's own User-Agent is already in the built request, and a lower-case spelling must
  // still displace it.
  req->setHeader("user-agent", "other");
  int count = 0;
  // Three spellings are counted because the test leaves open which one survives; what matters is
  // that one entry is left of the three.
  for (const auto& h : req->headers) count += (h.name == "x-twice" || h.name == "X-Twice" || h.name == "X-TWICE");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(*req->header("X-Twice"), "3");
  EXPECT_EQ(*req->header("User-Agent"), "other");
}

TEST_F(AgentTest, RedirectsAreReturnedNotFollowed) {
  target_.on("GET", "/from", [](const FakeRequest&) {
    return FakeResponse{302, {{"Location", "/to"}}, "moved"};
  });
  // A working `/to` makes a followed redirect visible: the body would be "arrived" and the server
  // would have counted two requests instead of one.
  target_.on("GET", "/to", [](const FakeRequest&) { return FakeResponse{200, {}, "arrived"}; });
  auto agent = makeAgent();
  auto got = get(*agent, "/from");
  ASSERT_FALSE(got.failure) << *got.failure;
  EXPECT_EQ(got.status, 302);
  EXPECT_EQ(got.body, "moved");
  EXPECT_EQ(target_.requestCount(), 1u);
}

TEST_F(AgentTest, BodyIsDecodedByTheFirstContentEncodingExactly) {
  const std::string plain(40'000, 'x');  // spans several reads
  const std::string json = "{\"k\":\"" + plain + "\"}";
  // Codings are matched letter for letter. "GZIP", "x-gzip" and the list "gzip, br" are not
  // recognised, so their bytes reach the caller still compressed and without an error. "deflate"
  // means the raw stream, so the zlib-wrapped one is an error.
  const struct {
    const char* name;
    const char* coding;  // nullptr: no header
    std::string wire;
    bool decoded;       // body equals `json`
    // The headers of these answers are sound, so the send succeeds and the error comes up when the
    // body is read.
    bool failsAtRead;
  } cases[] = {
      {"none", nullptr, json, true, false},
      {"gzip", "gzip", gzipOf(json), true, false},
      {"raw deflate", "deflate", rawDeflateOf(json), true, false},
      {"brotli", "br", brotliOf(json), true, false},
      {"zlib-wrapped deflate", "deflate", zlibOf(json), false, true},
      {"truncated gzip", "gzip", gzipOf(json).substr(0, 100), false, true},
      {"upper-case GZIP", "GZIP", gzipOf(json), false, false},
      {"x-gzip", "x-gzip", gzipOf(json), false, false},
      {"a list", "gzip, br", brotliOf(gzipOf(json)), false, false},
      {"identity", "identity", json, true, false},
  };
  auto agent = makeAgent();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The handler below captures this reference, which stands for the element of `cases` itself
    // and so stays valid after the iteration ends.
    const auto& c = cases[i];
    const std::string path = "/c" + std::to_string(i);
    target_.on("GET", path, [&](const FakeRequest&) {
      FakeResponse r{200, {{"Content-Type", "application/json"}}, c.wire};
      if (c.coding) r.headers.push_back({"Content-Encoding", c.coding});
      return r;
    });
    auto got = get(*agent, path);
    ASSERT_FALSE(got.failedAtSend) << c.name << ": " << *got.failure;
    EXPECT_EQ(got.failure.has_value(), c.failsAtRead) << c.name;
    if (c.failsAtRead) {
      const std::string prefix = "Get \"http://127.0.0.1:" + std::to_string(target_.port()) + path + "\": ";
      EXPECT_EQ(got.failure->rfind(prefix, 0), 0u) << c.name << ": " << *got.failure;
      continue;
    }
    EXPECT_EQ(got.body, c.decoded ? json : c.wire) << c.name;
    // Content-Length disappears for the gzip, raw deflate and br rows, where it would count
    // compressed bytes. It stays for the rows without a coding, with identity, or with an
    // unrecognised coding, because there the body is still what the server sent.
    bool hasLength = false;
    for (const auto& h : got.headers) hasLength = hasLength || h.name == "Content-Length";
    // The decoded length is no longer declared.
    EXPECT_EQ(hasLength, !(c.coding && c.decoded && std::string(c.coding) != "identity")) << c.name;
  }
}

TEST_F(AgentTest, ChunkedAndCloseDelimitedBodiesAreReadWhole) {
  target_.on("GET", "/chunked", [](const FakeRequest&) {
    // Two chunks of 5 and 6 bytes join into the 11 characters of "hello world"; the chunk of size
    // 0 ends the body. Size lines and line breaks must not leak into it.
    return FakeResponse{0, {}, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
                        Misbehaviour::Raw};
  });
  target_.on("GET", "/eof", [](const FakeRequest&) {
    // Neither a length nor chunking is declared, so the end of the connection is what ends this
    // body.
    return FakeResponse{0, {}, "HTTP/1.1 200 OK\r\n\r\nuntil the end", Misbehaviour::Raw, true};
  });
  auto agent = makeAgent();
  EXPECT_EQ(get(*agent, "/chunked").body, "hello world");
  EXPECT_EQ(get(*agent, "/eof").body, "until the end");
}

TEST_F(AgentTest, TheCountersSeeEachRequestSentAndEveryByteReceivedHeadersIncluded) {
  // The expected count is the size of the whole wire text. The small answer is 43 bytes for a
  // 5-byte body, and the chunked one is 62 bytes for the same "hello", since chunk sizes and line
  // breaks count too.
  const struct {
    const char* name;
    std::string wire;
  } cases[] = {
      {"small, through the read buffer", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
      {"large, straight into the body",
       "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + std::string(300'000, 'x')},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
  };
  auto agent = makeAgent();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = "/n" + std::to_string(i);
    // The index is copied into the handler because the handler stays registered after the loop
    // variable has moved on; `cases` outlives the loop and can be held by reference.
    target_.on("GET", path,
               [&, i](const FakeRequest&) { return FakeResponse{0, {}, cases[i].wire, Misbehaviour::Raw}; });
    // The counters belong to the transport and keep growing from case to case, so each case
    // compares differences.
    const std::uint64_t before = transport_.bytesReceived();
    const std::uint64_t sentBefore = transport_.requestsSent();
    auto got = get(*agent, path);
    ASSERT_FALSE(got.failure) << cases[i].name << ": " << *got.failure;
    EXPECT_EQ(transport_.bytesReceived() - before, cases[i].wire.size()) << cases[i].name;
    EXPECT_EQ(transport_.requestsSent() - sentBefore, 1u) << cases[i].name;
  }
}

// The end of a run shuts its transport down: an exchange waiting for an answer returns at once, and no new one
// is sent.
TEST_F(AgentTest, AShutDownWakesAWaitingExchangeAndRefusesNewOnes) {
  target_.on("GET", "/stall", [](const FakeRequest&) { return FakeResponse{200, {}, "", Misbehaviour::StallBeforeHeaders}; });
  // The limit of 30 s lies far above the 5 s allowed below, so an early return can be put down to
  // the shutdown and not to a timeout.
  auto agent = makeAgent(std::chrono::seconds(30));
  std::thread ender([&] {
    // Shutting down before the request has reached the server would test the refusal of new
    // exchanges instead of the waking of a waiting one.
    ASSERT_TRUE(target_.waitForRequests(1, std::chrono::seconds(5)));
    transport_.shutDown();
  });
  const auto start = std::chrono::steady_clock::now();
  auto waited = exchange(*agent, "GET", "/stall");
  // The thread holds references to the fixture and must be joined before any assertion can leave
  // the function, since destroying a joinable `std::thread` ends the process.
  ender.join();
  EXPECT_TRUE(waited.failure);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "woken, not timed out";

  // The count is taken after the stalled request, so an unchanged value shows that the refused one
  // never reached the server.
  const std::size_t before = target_.requestCount();
  auto refused = exchange(*agent, "GET", "/other");
  ASSERT_TRUE(refused.failure);
  EXPECT_NE(refused.failure->find("the run has ended"), std::string::npos) << *refused.failure;
  EXPECT_EQ(target_.requestCount(), before);
}

TEST_F(AgentTest, BrokenAnswersAreFailuresNotCrashes) {
  const struct {
    const char* name;
    FakeResponse response;
    // The dividing line is whether usable headers arrived. Garbage and a silent close fail the
    // send; the reset and the short body (3 of 10 declared bytes) come after good headers and fail
    // the read.
    bool failsAtSend;
  } cases[] = {
      {"garbage", {0, {}, "this is not http\r\n\r\n", Misbehaviour::Raw, true}, true},
      {"closed without answer", {200, {}, "", Misbehaviour::CloseWithoutAnswer}, true},
      {"reset mid-body", {200, {}, std::string(100'000, 'r'), Misbehaviour::ResetMidBody}, false},
      {"short body then close", {0, {}, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Misbehaviour::Raw, true},
       false},
  };
  auto agent = makeAgent();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = "/b" + std::to_string(i);
    target_.on("GET", path, [&, i](const FakeRequest&) { return cases[i].response; });
    auto got = get(*agent, path);
    ASSERT_TRUE(got.failure) << cases[i].name;
    EXPECT_EQ(got.failedAtSend, cases[i].failsAtSend) << cases[i].name << ": " << *got.failure;
    // A broken stream has to be noticed as such. Reporting the deadline would mean that the agent
    // had sat waiting on a connection that was already finished.
    EXPECT_EQ(got.failure->find("context deadline exceeded"), std::string::npos) << cases[i].name;
    EXPECT_EQ(got.failure->rfind("Get \"" + target_.baseURL() + path + "\": ", 0), 0u) << *got.failure;
  }
}

TEST_F(AgentTest, StalledHeadersAndBodiesEndAtTheTimeLimit) {
  const struct {
    const char* name;
    Misbehaviour how;
    bool failsAtSend;
    // The message tells in which phase the time ran out, and the test compares it whole, so
    // changing either wording breaks it.
    const char* stage;
  } cases[] = {{"headers", Misbehaviour::StallBeforeHeaders, true, "(while awaiting headers)"},
               {"body", Misbehaviour::StallMidBody, false, "(while reading body)"}};
  for (const auto& c : cases) {
    // Each case gets its own server, so the same path can stall in a different way and no
    // connection is carried over from the case before.
    test::FakeTarget target;
    target.on("GET", "/slow", [&](const FakeRequest&) { return FakeResponse{200, {}, std::string(1000, 's'), c.how}; });
    auto agent = HttpAgent::create(transport_, target.baseURL());
    ASSERT_TRUE(agent.ok());
    agent.value()->setTimeLimit(300ms);
    const auto start = std::chrono::steady_clock::now();
    auto got = exchange(*agent.value(), "GET", "/slow");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(got.failure) << c.name;
    EXPECT_EQ(got.failedAtSend, c.failsAtSend) << c.name;
    EXPECT_EQ(*got.failure, "Get \"" + target.baseURL() + "/slow\": context deadline exceeded " + c.stage);
    // The lower bound sits 10 ms under the 300 ms limit to tolerate timer rounding; the upper one
    // leaves room for a slow machine while still ruling out a second or third wait on top.
    EXPECT_GE(took, 290ms) << c.name;
    EXPECT_LT(took, 1500ms) << c.name;
  }
}

TEST_F(AgentTest, AConnectionReusedUnderAShorterLimitWaitsOnlyThatLong) {
  // The connection remembers how long its last wait for an answer could last; a later exchange with less
  // time must not inherit that.
  target_.on("GET", "/quick", [](const FakeRequest&) { return FakeResponse{200, {}, "{}"}; });
  target_.on("GET", "/slow", [](const FakeRequest&) {
    return FakeResponse{200, {}, "{}", Misbehaviour::StallBeforeHeaders};
  });
  // This exchange leaves behind an idle connection that was last used under a 10 s limit. The
  // second agent picks it up, so connections are shared between agents on one transport.
  ASSERT_FALSE(get(*makeAgent(10s), "/quick").failure);
  auto hasty = makeAgent(300ms);
  const auto start = std::chrono::steady_clock::now();
  auto got = get(*hasty, "/slow");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(got.failure);
  EXPECT_EQ(*got.failure, "Get \"" + target_.baseURL() + "/slow\": context deadline exceeded (while awaiting headers)");
  EXPECT_EQ(target_.acceptedConnections(), 1);  // the second exchange did reuse the first one's connection
  EXPECT_GE(took, 290ms);
  // An inherited 10 s wait would overshoot this bound by far, even though the failure text would
  // be the same.
  EXPECT_LT(took, 1500ms);
}

TEST_F(AgentTest, OneDeadlineBoundsHeadersAndBodyTogether) {
  // Headers come quickly; the body never completes: the remaining time, not a fresh limit, applies.
  target_.on("GET", "/", [](const FakeRequest&) {
    return FakeResponse{200, {}, std::string(10, 'x'), Misbehaviour::StallMidBody};
  });
  auto agent = makeAgent(400ms);
  // The request is sent by hand rather than through `get` so that the send, which must succeed,
  // and the read, which must fail, can be checked apart.
  auto req = agent->buildRequest("GET", "/");
  ASSERT_TRUE(req.ok());
  const auto start = std::chrono::steady_clock::now();
  auto resp = agent->sendRequest(req.value());
  ASSERT_TRUE(resp.ok()) << resp.failure();
  auto body = resp->readBody();
  ASSERT_FALSE(body.ok());
  EXPECT_NE(body.failure().find("context deadline exceeded"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
}

TEST_F(AgentTest, FailsOnUnusableUrls) {
  // The colon is not a hexadecimal digit, so the escape ends there and the host is "h" followed by
  // one control character.
  EXPECT_FALSE(HttpAgent::create(transport_, "http://h\x01:80").ok());
  auto agent = makeAgent();
  // A raw newline would end the request line early, so the request is refused while it is being
  // built.
  EXPECT_FALSE(agent->buildRequest("GET", "/a\nb").ok());
  // Another scheme is another server: refused before anything is sent.
  auto other = agent->buildRequest("GET", "ftp://example.invalid/x");
  // The URL was written without a port, yet the message shows ":80": the refusal quotes the
  // completed URL, not the caller's text.
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.failure().rfind("refused \"ftp://example.invalid:80/x\": not on the target ", 0), 0u)
      << other.failure();

  // Creating an agent does not connect, so an address where nobody is expected to listen is
  // accepted here and fails at the first exchange.
  auto refused = HttpAgent::create(transport_, "http://127.0.0.1:1");
  ASSERT_TRUE(refused.ok());
  auto got = exchange(*refused.value(), "GET", "/");
  ASSERT_TRUE(got.failure);
  EXPECT_EQ(got.failure->rfind("Get \"http://127.0.0.1:1/\": ", 0), 0u) << *got.failure;
}

}  // namespace
}  // namespace bm::http
