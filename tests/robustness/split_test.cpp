// A response is the same whatever way its bytes arrive: each answer is sent in two writes, split at every
// byte position, and must read exactly as when it comes in one piece.
#include <atomic>
#include <chrono>
#include <thread>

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

}  // namespace
}  // namespace bm
