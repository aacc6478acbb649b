// Bodies built to hurt: bombs, endless streams, deep nesting, broken UTF-8, cookie floods. Each fails with
// its text, or decodes, with memory bounded by the caps.
#include <boost/json/parse.hpp>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "bombs.h"
#include "api/call.h"
#include "http/body.h"
#include "http/cookie_jar.h"
#include "http/exchange.h"
#include "hostile_fixture.h"
#include "score/benchmark_result.h"
#include "scripted_server.h"

namespace bm {
namespace {

using namespace std::chrono_literals;

using test::FakeRequest;
using test::FakeResponse;

const std::string kCap = std::to_string(http::kMaxBodyBytes);

TEST_F(HostileTest, CompressionBombsStopAtTheBodyCap) {
  const struct {
    const char* name;
    const char* coding;
    std::string body;
  } cases[] = {
      {"gzip, 4 GiB of zeros", "gzip", test::gzipOfZeros(4096)},
      {"brotli, 2 GiB of zeros", "br", test::brotliOfZeros(2048)},
  };
  for (const auto& c : cases) {
    answerAll(FakeResponse{200, {{"Content-Encoding", c.coding}}, c.body});
    auto agent = makeAgent();
    const PeakRss peak;
    HomeList homes;
    EXPECT_TRUE(isColonFailure(search(*agent, homes), FailureKind::Body, "exceeds the limit of " + kCap + " bytes"))
        << c.name;
    EXPECT_LT(peak.growthMiB(), 512) << c.name;
  }
}

TEST_F(HostileTest, HugeBodiesStopAtTheBodyCap) {
  constexpr std::size_t k200MB = 200u << 20;
  // Sent a MiB at a time without a declared length, ended by the close.
  test::ScriptedServer streaming([](test::ScriptedServer::Peer& peer) {
    if (!peer.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
    const std::string chunk(1 << 20, ' ');
    for (std::size_t sent = 0; sent < k200MB && peer.send(chunk); sent += chunk.size()) {
    }
  });
  auto agent = agentFor(streaming.baseURL());
  const PeakRss peak;
  HomeList homes;
  EXPECT_TRUE(isColonFailure(search(*agent, homes), FailureKind::Body, "exceeds the limit of " + kCap + " bytes"));
  EXPECT_LT(peak.growthMiB(), 512);

  // Declared: refused from the header, before a byte of the body is read.
  answerAll(FakeResponse{0, {}, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(k200MB) + "\r\n\r\n{}",
                         test::Misbehaviour::Raw, true});
  auto declared = makeAgent();
  EXPECT_TRUE(
      isColonFailure(search(*declared, homes), FailureKind::Response, "exceeds the limit of " + kCap + " bytes"));
}

TEST_F(HostileTest, LengthsDeclaredAndNeverSentCostNoMemory) {
  // The largest length under the cap, then two bytes and silence, to many users at once: as the body's length,
  // and as one chunk's.
  char capInHex[24];
  std::snprintf(capInHex, sizeof capInHex, "%zx", http::kMaxBodyBytes);
  for (const std::string& head : {"Content-Length: " + kCap + "\r\n\r\n",
                                  "Transfer-Encoding: chunked\r\n\r\n" + std::string(capInHex) + "\r\n"}) {
    answerAll(FakeResponse{0, {}, "HTTP/1.1 200 OK\r\n" + head + "{}", test::Misbehaviour::Raw});
    constexpr int kUsers = 16;
    std::atomic<int> timedOut{0};
    const PeakRss peak;
    std::vector<std::thread> users;
    for (int i = 0; i < kUsers; ++i)
      users.emplace_back([&] {
        auto agent = makeAgent(500ms);
        HomeList homes;
        if (isTimeOutFailure(search(*agent, homes))) ++timedOut;
      });
    for (auto& user : users) user.join();
    EXPECT_EQ(timedOut.load(), kUsers) << head;
    EXPECT_LT(peak.growthMiB(), 256) << head;
  }
}

TEST_F(HostileTest, DeepNestingIsADecodeFailure) {
  const std::size_t depth = 50000;
  std::string objects;
  for (std::size_t i = 0; i < depth; ++i) objects += "{\"homes\":";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"arrays", std::string(depth, '[') + std::string(depth, ']')},
      {"objects, unclosed", objects},
      {"under a key that is skipped", "{\"count\":1,\"extra\":" + std::string(depth, '[') + std::string(depth, ']') + "}"},
  };
  for (const auto& c : cases) {
    answerAll(FakeResponse{200, {}, c.body});
    auto agent = makeAgent();
    HomeList homes;
    EXPECT_TRUE(isColonFailure(search(*agent, homes), FailureKind::Decode, "")) << c.name;
  }
}

// Tasks that are each told 60 MB share one budget: the bodies held at once stay within it, and a read that
// would pass it fails with a body failure that names it.
TEST_F(HostileTest, BodiesInFlightShareOneBudget) {
  constexpr std::size_t k60MB = 60u << 20;
  constexpr std::size_t kBudget = 256u << 20;
  constexpr int kTasks = 12;
  test::ScriptedServer sixtyMB([&](test::ScriptedServer::Peer& peer) {
    if (!peer.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(k60MB) + "\r\n\r\n")) return;
    const std::string chunk(1 << 20, 'p');
    for (std::size_t sent = 0; sent < k60MB && peer.send(chunk); sent += chunk.size()) {
    }
  });
  transport_.bodyBudget().setLimit(kBudget);

  std::vector<api::CallAnswer> answers(kTasks);
  std::atomic<int> done{0};
  std::vector<std::thread> tasks;
  for (int i = 0; i < kTasks; ++i)
    tasks.emplace_back([&, i] {
      auto agent = agentFor(sixtyMB.baseURL(), 30s);
      answers[size_t(i)] = api::callApi(*agent, {trace::Operation::Photo, "/photo", "/photo", false, {}});
      ++done;
      while (done < kTasks) std::this_thread::sleep_for(1ms);  // every body is held until all have answered
    });
  for (auto& t : tasks) t.join();

  int read = 0;
  for (const auto& a : answers) {
    if (!a.failure) {
      EXPECT_EQ(a.body->size(), k60MB);
      ++read;
    } else {
      EXPECT_TRUE(isColonFailure(a.failure, FailureKind::Body,
                                 "bodies in flight exceed the budget of " + std::to_string(kBudget) + " bytes"));
    }
  }
  EXPECT_GE(read, 1);
  EXPECT_LT(read, kTasks);
  EXPECT_LE(transport_.bodyBudget().peak(), kBudget);
  answers.clear();
  EXPECT_EQ(transport_.bodyBudget().charged(), 0u);
}

bool isValidUtf8Json(const std::string& text) {
  boost::system::error_code ec;
  boost::json::parse(text, ec);  // rejects invalid UTF-8
  return !ec;
}

TEST_F(HostileTest, InvalidUtf8DecodesAsReplacementCharacters) {
  target_.on("GET", "/api/v1/homes", [](const FakeRequest&) {
    return FakeResponse{200, {}, "{\"count\":1,\"homes\":[{\"name\":\"\xff\xfe" "abc\",\"photo_1\":\"/img/caf\xc3\"}]}"};
  });
  auto agent = makeAgent();
  HomeList homes;
  ASSERT_EQ(search(*agent, homes), std::nullopt);
  ASSERT_EQ(homes.Homes.size(), 1u);
  EXPECT_EQ(homes.Homes[0].Name, "\xEF\xBF\xBD\xEF\xBF\xBD" "abc");
  EXPECT_EQ(homes.Homes[0].Photo1, "/img/caf\xEF\xBF\xBD");

  // The repaired path reaches a failure text, and that text a result record that stays valid.
  Failure failure = getHomeImage(*agent, homes.Homes[0].Photo1);
  ASSERT_EQ(failure, (Fail{FailureKind::Status, "HTTP Status Error (404):/img/caf\xEF\xBF\xBD"}));
  BenchmarkResult result;
  result.ErrorsDict[*failure] = 1;
  result.ErrorsDict["raw \xc3\x28 bytes"] = 1;  // a text that was never repaired is escaped on the way out
  const std::string record = result.toJson();
  EXPECT_TRUE(isValidUtf8Json(record)) << record;
  EXPECT_NE(record.find("/img/caf\xEF\xBF\xBD"), std::string::npos) << record;
}

TEST_F(HostileTest, CookieFloodsKeepTheNewestCookiesUpToTheCap) {
  const std::size_t flood = 5000;
  target_.on("GET", "/flood", [&](const FakeRequest&) {
    FakeResponse r{200, {}, ""};
    r.headers.push_back({"Set-Cookie", "big=" + std::string(http::CookieJar::kMaxCookieBytes, 'b')});
    for (std::size_t i = 0; i < flood; ++i) r.headers.push_back({"Set-Cookie", "c" + std::to_string(i) + "=v"});
    return r;
  });
  target_.on("GET", "/next", [](const FakeRequest&) { return FakeResponse{200, {}, ""}; });
  auto agent = makeAgent();
  ASSERT_EQ(getHomeImage(*agent, "/flood"), std::nullopt);
  ASSERT_EQ(getHomeImage(*agent, "/next"), std::nullopt);
  const test::FakeRequest next = target_.requests().back();
  const std::string* cookies = next.header("Cookie");
  ASSERT_NE(cookies, nullptr);
  const std::string sent = "; " + *cookies + ";";
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '='), static_cast<long>(http::CookieJar::kMaxCookies));
  EXPECT_NE(sent.find("; c" + std::to_string(flood - 1) + "=v;"), std::string::npos);
  EXPECT_EQ(sent.find("; c0=v;"), std::string::npos);
  EXPECT_EQ(sent.find("big="), std::string::npos);
}

}  // namespace
}  // namespace bm
