// A response is the same whatever way its bytes arrive: each answer is sent in two writes, split at every
// byte position, and must read exactly as when it comes in one piece.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "hostile_fixture.h"
#include "scripted_server.h"

namespace bm {
namespace {

TEST_F(HostileTest, EverySplitOfAnAnswerReadsLikeTheWhole) {
  const struct {
    const char* name;
    std::string wire;
    std::string body;
  } cases[] = {
      {"header lines, sized body",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: 1\r\nX-Marker: two words\r\n"
       "Connection: close\r\nContent-Length: 13\r\n\r\n{\"id\":\"abcd\"}",
       "{\"id\":\"abcd\"}"},
      {"chunked body with an extension",
       "HTTP/1.1 200 OK\r\nX-Marker: two words\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n",
       "hello, world"},
      {"body ended by the close",
       "HTTP/1.1 200 OK\r\nX-Marker: two words\r\nConnection: close\r\n\r\nuntil the end", "until the end"},
  };
  std::atomic<std::size_t> splitAt{0};
  const std::string* wire = nullptr;
  test::ScriptedServer server([&](test::ScriptedServer::Peer& peer) {
    const std::size_t at = splitAt.load();
    if (!peer.send(std::string_view(*wire).substr(0, at))) return;
    // A pause lets the client read the first part on its own; a split the client happens to miss only
    // weakens that position, it never fails it.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    peer.send(std::string_view(*wire).substr(at));
  });
  auto agent = agentFor(server.baseURL());
  for (const auto& c : cases) {
    wire = &c.wire;
    for (std::size_t at = 1; at < c.wire.size(); ++at) {
      splitAt.store(at);
      auto request = agent->buildRequest("GET", "/split");
      ASSERT_TRUE(request.ok());
      auto response = agent->sendRequest(request.value());
      ASSERT_TRUE(response.ok()) << c.name << ", split at " << at << ": " << response.failure();
      EXPECT_EQ(response->status(), 200) << c.name << ", split at " << at;
      const std::string* marker = response->header("X-Marker");
      EXPECT_TRUE(marker && *marker == "two words") << c.name << ", split at " << at;
      auto body = response->readBody();
      ASSERT_TRUE(body.ok()) << c.name << ", split at " << at << ": " << body.failure();
      EXPECT_EQ(*body.value(), c.body) << c.name << ", split at " << at;
    }
  }
}

// Long chunks skip the connection's buffer, however their data is cut by the writes: at the chunk line, inside
// the data, at its line end, across a chunk longer than one step of the body's growth. Each answer stays on the
// kept-alive connection, so a chunk read one byte too far would spoil the next answer.
TEST_F(HostileTest, LongChunksReadLikeTheWholeHoweverTheyArrive) {
  auto chunk = [](const std::string& data) {
    char size[24];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return std::string(size) + "\r\n" + data + "\r\n";
  };
  std::string longData(40000, 'a'), hugeData((1 << 20) + 123457, 'b');
  for (std::size_t i = 0; i < hugeData.size(); i += 4093) hugeData[i] = static_cast<char>('c' + i % 20);
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* name;
    std::string wire;
    std::string body;
    std::vector<std::size_t> cuts;  // where one write ends and the next begins
    bool decodableInPlace = false;  // read past the connection's buffer, the body has room for the decoder
  } cases[] = {
      {"one long chunk, whole", head + chunk(longData) + "0\r\n\r\n", longData, {}},
      {"cut after the chunk line and inside the data", head + chunk(longData) + "0\r\n\r\n", longData,
       {head.size() + 6, head.size() + 6 + 20000}},
      {"a list written in three parts: opening, entries, closing",
       head + chunk("{\"list\":[") + chunk(longData) + chunk("]}") + "0\r\n\r\n", "{\"list\":[" + longData + "]}",
       {head.size() + 14 + 6}, true},
      {"cut inside the chunk line and at the data's line end", head + chunk(longData) + "0\r\n\r\n", longData,
       {head.size() + 2, head.size() + 6 + 40000 + 1}},
      {"short, long over a growth step, short, with a trailer",
       head + chunk("[") + chunk(hugeData) + chunk(longData) + chunk("]") + "0\r\nX-Trailer: t\r\n\r\n",
       "[" + hugeData + longData + "]", {head.size() + 9, head.size() + 9 + 70000, head.size() + 9 + 900000}},
  };
  const std::vector<std::size_t>* cuts = nullptr;
  const std::string* wire = nullptr;
  std::atomic<int> lastConnection{0};
  test::ScriptedServer server([&](test::ScriptedServer::Peer& peer) {
    lastConnection = peer.number();
    while (true) {
      std::size_t from = 0;
      for (std::size_t to : *cuts) {
        if (!peer.send(std::string_view(*wire).substr(from, to - from))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        from = to;
      }
      if (!peer.send(std::string_view(*wire).substr(from)) || !peer.awaitNextHead()) return;
    }
  });
  auto agent = agentFor(server.baseURL());
  for (const auto& c : cases)
    for (int round = 0; round < 2; ++round) {
      wire = &c.wire;
      cuts = &c.cuts;
      auto request = agent->buildRequest("GET", "/long");
      ASSERT_TRUE(request.ok());
      auto response = agent->sendRequest(request.value());
      ASSERT_TRUE(response.ok()) << c.name << ": " << response.failure();
      auto body = response->readBody();
      ASSERT_TRUE(body.ok()) << c.name << ": " << body.failure();
      EXPECT_TRUE(*body.value() == c.body) << c.name << ": " << body.value()->size() << " bytes";
      if (c.decodableInPlace) {
        EXPECT_GE(body.value()->capacity(), body.value()->size() + 64) << c.name;
      }
    }
  EXPECT_EQ(lastConnection.load(), 1) << "every answer left the connection clean for the next";
}

}  // namespace
}  // namespace bm
