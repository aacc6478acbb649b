// A target that breaks the protocol: every case ends in its failure text, within the agent's time limit.
#include <atomic>
#include <functional>
#include <future>

#include "fiber/loop.h"
#include "hostile_fixture.h"
#include "scripted_server.h"

namespace bm {
namespace {

using namespace std::chrono_literals;

using test::FakeRequest;
using test::FakeResponse;
using test::Misbehaviour;

// The numbered names keep the fields distinct. With 2100 values of 1000 bytes the block passes 2
// MB, beyond the cap of 1 MiB. With 20000 values of one byte a line is at most 12 bytes, 240000 in
// all, so the cap on the number of fields is the one that is hit.
std::string headerLines(std::size_t count, std::size_t valueSize) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "X-" + std::to_string(i) + ": " + std::string(valueSize, 'v') + "\r\n";
  return out;
}

// The bytes hold the whole answer, status line included, so the status and header fields stay
// empty. Without closeAfter the client sees no end of file and has to finish by its own rules or
// its time limit.
FakeResponse raw(std::string bytes, bool closeAfter = false) {
  return FakeResponse{0, {}, std::move(bytes), Misbehaviour::Raw, closeAfter};
}

TEST_F(HostileTest, BrokenAnswersEndInTheirFailureTexts) {
  // Response stands for an answer that fails before its headers are complete and valid, Body for
  // one that fails after them, and TimeOut for one that just stops coming.
  enum Kind { Response, Body, TimeOut };
  const struct {
    const char* name;
    FakeResponse answer;
    Kind kind;
    // An empty detail matches whatever text follows the catalogue message. Chunk sizes in the
    // wires are hexadecimal: 10000 announces 65536 bytes, of which 30000 come, while 8000
    // announces 32768, which all come, but with XX where the line end belongs.
    std::string detail;  // part of the detail, for the catalogue forms
  } cases[] = {
      {"status line that is not HTTP", raw("SSH-2.0-OpenSSH_9.2\r\n\r\n", true), Response, "malformed HTTP response"},
      {"status line with a bad code", raw("HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n", true), Response,
       "malformed HTTP response"},
      {"garbage, then the close", raw("\x16\x03\x01\x02\x00", true), Response, "unexpected EOF"},
      {"header block beyond the cap", raw("HTTP/1.1 200 OK\r\n" + headerLines(2100, 1000) + "\r\n{}"), Response,
       std::to_string(1 << 20) + " bytes"},
      {"one header beyond the cap", raw("HTTP/1.1 200 OK\r\nX-Huge: " + std::string(2 << 20, 'h') + "\r\n\r\n{}"),
       Response, std::to_string(1 << 20) + " bytes"},
      {"more header fields than the cap", raw("HTTP/1.1 200 OK\r\n" + headerLines(20000, 1) + "\r\n{}"), Response,
       "10000 fields"},
      {"headers that never end", raw("HTTP/1.1 200 OK\r\nX-A: b\r\n"), TimeOut, ""},
      {"no answer at all", {200, {}, "", Misbehaviour::StallBeforeHeaders}, TimeOut, ""},
      {"body that stalls half way", {200, {}, std::string(8000, ' ') + "{}", Misbehaviour::StallMidBody}, TimeOut, ""},
      {"reset in the middle of the body", {200, {}, std::string(8000, ' ') + "{}", Misbehaviour::ResetMidBody}, Body,
       ""},
      {"fewer bytes than declared, then the close",
       raw("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n{\"count\":0}", true), Body, "unexpected EOF"},
      {"fewer bytes than declared, then nothing", raw("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n{}"), TimeOut,
       ""},
      {"chunk that stops half way", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100\r\n{}", true),
       Body, "unexpected EOF"},
      {"long chunk that stops half way",
       raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n" + std::string(30000, ' '), true), Body,
       "unexpected EOF"},
      {"long chunk that stops half way, then nothing",
       raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n" + std::string(30000, ' ')), TimeOut, ""},
      {"long chunk without its line end",
       raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8000\r\n" + std::string(32768, ' ') + "XX0\r\n\r\n"),
       Body, "malformed HTTP response: bad chunk"},
      {"malformed chunk size", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"), Body,
       "malformed HTTP response"},
      {"Content-Length that is not a number", raw("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n{}"), Response,
       "malformed HTTP response"},
  };
  for (const auto& c : cases) {
    answerAll(c.answer);
    // Cases that must run into the limit get a short one to keep the table quick. The others get 5
    // s, and the check for less than 4 s below shows that they failed on their own and did not
    // wait for the limit.
    auto agent = makeAgent(c.kind == TimeOut ? 300ms : 5s);
    HomeList homes;
    const auto start = std::chrono::steady_clock::now();
    Failure failure = search(*agent, homes);
    const auto took = std::chrono::steady_clock::now() - start;
    switch (c.kind) {
      case Response: EXPECT_TRUE(isColonFailure(failure, FailureKind::Response, c.detail)) << c.name; break;
      case Body: EXPECT_TRUE(isColonFailure(failure, FailureKind::Body, c.detail)) << c.name; break;
      case TimeOut:
        EXPECT_TRUE(isTimeOutFailure(failure)) << c.name;
        EXPECT_LT(took, 1500ms) << c.name;
        break;
    }
    EXPECT_LT(took, 4s) << c.name;
  }
}

// A line arrives about every 5 ms, so the connection is never silent for long. The limit has to
// cover the whole exchange; one that started again at each read would never end this answer.
TEST_F(HostileTest, HeaderLinesDrippedForeverEndAtTheTimeLimit) {
  test::ScriptedServer server([](test::ScriptedServer::Peer& peer) {
    if (!peer.send("HTTP/1.1 200 OK\r\n")) return;
    // The loop has no count of its own: send() turns false when the client gives up or the server
    // stops.
    for (int i = 0; peer.send("X-" + std::to_string(i) + ": drip\r\n"); ++i) std::this_thread::sleep_for(5ms);
  });
  auto agent = agentFor(server.baseURL(), 300ms);
  HomeList homes;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(isTimeOutFailure(search(*agent, homes)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

// The library takes a chunk-size line and the trailer only whole and bounds neither; a peer that never ends
// one, or never stops sending chunks, ends as one failure within the time limit, its bytes never all kept.
TEST_F(HostileTest, ChunkedAnswersThatNeverEndStopWithinTheTimeLimit) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The cap is 1 MiB, and the text is matched as part of the failure's detail.
  const std::string lineCap = "exceeds the limit of " + std::to_string(1 << 20) + " bytes";
  const struct {
    const char* name;
    std::string start;   // after the head
    std::string repeat;  // then this, for as long as the client reads
    // The first two rows grow a single line or trailer field until the cap stops it. In the last
    // row each chunk is 1007 bytes on the wire for one byte of data, so no line comes near the cap
    // and only the time limit ends the answer.
    bool timesOut;
  } cases[] = {
      {"chunk-size line with an extension that never ends", "5;x=", std::string(64 << 10, 'e'), false},
      {"trailer field that never ends", "2\r\n{}\r\n0\r\nX-T: ", std::string(64 << 10, 't'), false},
      {"chunks that never end, each 1 byte in 1 KB", "", "1;" + std::string(1000, 'x') + "\r\n \r\n", true},
  };
  for (const auto& c : cases) {
    test::ScriptedServer server([&](test::ScriptedServer::Peer& peer) {
      // Only whole copies are joined, so that chunks stay well formed from one block to the next:
      // four copies of a 64 KiB repeat, or 261 of the 1007-byte chunk, reach 256 KiB.
      std::string block;
      while (block.size() < (256u << 10)) block += c.repeat;
      if (!peer.send(head + c.start)) return;
      while (peer.send(block)) {
      }
    });
    auto agent = agentFor(server.baseURL(), 1s);
    // Made right before the search, as the peak is reset here. The server runs in the same
    // process, so its block counts towards the growth too.
    const PeakRss peak;
    HomeList homes;
    const auto start = std::chrono::steady_clock::now();
    const Failure failure = search(*agent, homes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.name;
    if (c.timesOut) {
      EXPECT_TRUE(isTimeOutFailure(failure)) << c.name;
    } else {
      EXPECT_TRUE(isColonFailure(failure, FailureKind::Body, lineCap)) << c.name;
    }
    // A client that kept all it was sent could pass this bound within the second, whereas one that
    // stops at a cap of 1 MiB stays far below it.
    EXPECT_LT(peak.growthMiB(), 64) << c.name;
  }
}

// The end of the run shuts a pooled connection under a visit waiting for its answer: that is no stale
// connection to resend on, and nothing leaves after the end.
TEST_F(HostileTest, AWaitCutByTheRunsEndIsNotSentAgain) {
  // The first search is answered and the second is left waiting. A resend would be a third
  // request, which the count at the end would show.
  std::atomic<int> asked{0};
  target_.on("GET", "/api/v1/homes", [&](const FakeRequest&) {
    if (++asked == 1) return FakeResponse{200, {}, "{\"count\":0,\"homes\":[]}"};
    return FakeResponse{200, {}, "", test::Misbehaviour::StallBeforeHeaders};
  });
  auto agent = makeAgent(10s);
  HomeList homes;
  ASSERT_EQ(search(*agent, homes), std::nullopt);  // leaves its connection in the pool
  auto waiting = std::async(std::launch::async, [&] {
    HomeList later;
    // The waiting thread fills a list of its own, so that it shares no result with the test's
    // thread.
    return search(*agent, later);
  });
  // The second request must have reached the target before the shutdown; otherwise the test would
  // be about a request that was never sent.
  ASSERT_TRUE(target_.waitForRequests(2, 10s));
  transport_.shutDown();
  // 5 s is less than the agent's limit of 10 s, so the wait was ended by the shutdown and not by a
  // time-out.
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  const Failure failure = waiting.get();
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("the run has ended"), std::string::npos) << *failure;
  EXPECT_EQ(target_.requestCount(), 2u);
  // A single connection proves that the second search went out on the pooled one, which is the
  // case where a resend could be tempting.
  EXPECT_EQ(target_.acceptedConnections(), 1);
}

TEST_F(HostileTest, RedirectsAreNotFollowed) {
  target_.on("GET", "/api/v1/homes", [](const FakeRequest& r) {
    // Following this would ask the same path again, so the request count of 1 below tells that
    // nobody did.
    return FakeResponse{302, {{"Location", r.target}}, ""};  // to itself, forever
  });
  auto agent = makeAgent();
  HomeList homes;
  EXPECT_EQ(search(*agent, homes), (Fail{FailureKind::Status, "HTTP Status Error (302):/api/v1/homes"}));
  EXPECT_EQ(target_.requestCount(), 1u);
}

// The count of 1 beside an empty list only serves as a mark: it tells this answer from a list left
// at its default.
const char* const kOneHome = "HTTP/1.1 200 OK\r\nContent-Length: 22\r\n\r\n{\"count\":1,\"homes\":[]}";

TEST_F(HostileTest, InterimAnswersArePassedOverToTheFinalOne) {
  const std::string final = "HTTP/1.1 200 OK\r\nContent-Length: 22\r\n\r\n{\"count\":1,\"homes\":[]}";
  const struct {
    const char* name;
    std::string wire;
    // No failure means that the final answer was reached, and its count is then checked as well.
    Failure want;
  } cases[] = {
      {"100 Continue", "HTTP/1.1 100 Continue\r\n\r\n" + final, std::nullopt},
      {"two interims, one with fields", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
                                        "HTTP/1.1 100 Continue\r\n\r\n" + final, std::nullopt},
      {"101 is final", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n",
       Fail{FailureKind::Status, "HTTP Status Error (101):/api/v1/homes"}},
  };
  for (const auto& c : cases) {
    answerAll(raw(c.wire, true));
    auto agent = makeAgent();
    HomeList homes;
    EXPECT_EQ(search(*agent, homes), c.want) << c.name;
    if (!c.want) {
      EXPECT_EQ(homes.Count, 1) << c.name;
    }
  }

  // An interim answer does not count as the answer, so a close right after it is an end of file
  // before the response.
  answerAll(raw("HTTP/1.1 100 Continue\r\n\r\n", true));  // and then the close
  auto agent = makeAgent();
  HomeList homes;
  EXPECT_TRUE(isColonFailure(search(*agent, homes), FailureKind::Response, "unexpected EOF"));

  // Nothing here asked for an upgrade: the connection is not used again, even if the answer keeps it alive.
  std::atomic<int> upgraded{0};  // the connection that answered 101, and answers it again if reused
  // 0 means that no connection has been upgraded yet. The first request swaps in its own
  // connection's number and gets the 101. Later the swap fails, and the second comparison gives
  // the 101 again only to that same connection, while another one gets the list.
  target_.on("GET", "/api/v1/homes", [&upgraded](const FakeRequest& r) {
    int none = 0;
    if (upgraded.compare_exchange_strong(none, r.connection) || upgraded == r.connection)
      return raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: upgrade\r\n\r\n");
    return raw(kOneHome);
  });
  {
    auto agent = makeAgent(2s);
    HomeList homes;
    EXPECT_EQ(search(*agent, homes), (Fail{FailureKind::Status, "HTTP Status Error (101):/api/v1/homes"}));
    // Succeeds only on a new connection, because the old one would answer 101 again.
    EXPECT_EQ(search(*agent, homes), std::nullopt);
    EXPECT_EQ(homes.Count, 1);
  }
}

TEST_F(HostileTest, ConnectionsClosedRightAfterAcceptFailAsResponse) {
  target_.setCloseOnAccept(true);
  auto agent = makeAgent();
  HomeList homes;
  // The detail is left open, since a close at this moment can reach the client as an end of file
  // or as a reset.
  EXPECT_TRUE(isColonFailure(search(*agent, homes), FailureKind::Response, ""));
  EXPECT_TRUE(
      isColonFailure(reserveHome(*agent, {"1", "1", "2021-10-01", "2021-10-02", 1}), FailureKind::Response, ""));
  // The target closes before it reads, so neither call counts as a request, even though both fail.
  EXPECT_EQ(target_.requestCount(), 0u);
}

// Its count of 1 and the named home differ from the genuine answer's 0 and empty list, so the
// result shows which of the two was read.
const char* const kForged = "HTTP/1.1 200 OK\r\nContent-Length: 39\r\n\r\n{\"count\":1,\"homes\":[{\"name\":\"forged\"}]}";

// The answer that a request on a fresh connection gets.
const char* const kGenuine = "HTTP/1.1 200 OK\r\nContent-Length: 22\r\n\r\n{\"count\":0,\"homes\":[]}";

// The image answer declares 2 bytes, and the forged answer follows them in the same write. Those
// extra bytes may already be in the client's buffer when the image is done, so the connection must
// be dropped and not pooled.
TEST_F(HostileTest, AnUnaskedAnswerInTheSameWriteIsNeverReadAsTheNextOne) {
  target_.on("GET", "/img/1", [](const FakeRequest&) {
    return raw(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") + kForged);
  });
  target_.on("GET", "/api/v1/homes", [](const FakeRequest&) { return raw(kGenuine); });
  auto agent = makeAgent();
  ASSERT_EQ(getHomeImage(*agent, "/img/1"), std::nullopt);
  HomeList homes;
  ASSERT_EQ(search(*agent, homes), std::nullopt);
  EXPECT_EQ(homes.Count, 0);
  EXPECT_TRUE(homes.Homes.empty());
  // Asserted, not just expected, because the next line reads the second entry.
  ASSERT_EQ(target_.requestCount(), 2u);
  EXPECT_NE(target_.requests()[1].connection, target_.requests()[0].connection);
}

// What comes on an idle pooled connection (an unasked answer, a close) keeps it from the next request: on a
// plain thread, and in a fiber, where the loop's own report of the socket stands in for asking the system.
TEST_F(HostileTest, WhatComesOnAnIdleConnectionKeepsItFromTheNextRequest) {
  const char* const kReserved = "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n{\"result\":true}";
  enum class Idle { UnaskedAnswer, Close };
  for (const bool inFiber : {false, true})
    for (const Idle idle : {Idle::UnaskedAnswer, Idle::Close}) {
      const std::string name = std::string(inFiber ? "in a fiber, " : "on a thread, ") +
                               (idle == Idle::Close ? "a close" : "an unasked answer");
      // These two put the sides in order: the visit sets pooled when its first call has returned,
      // the server waits for that, misbehaves and sets sent, and only then does the visit make its
      // second call.
      std::promise<void> pooled, sent;
      auto sentDone = sent.get_future();
      auto pooledSeen = pooled.get_future().share();
      test::ScriptedServer server([&](test::ScriptedServer::Peer& peer) {
        // Later connections are answered properly according to the method, so the second call
        // succeeds if it leaves the first connection alone.
        if (peer.number() > 1) {
          peer.send(peer.head().rfind("POST", 0) == 0 ? kReserved : kGenuine);
          return;
        }
        peer.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        // Only once the client has put the connection back in the pool.
        const bool ready = pooledSeen.wait_for(5s) == std::future_status::ready;
        if (ready && idle == Idle::UnaskedAnswer) peer.send(kForged);
        if (ready && idle == Idle::Close) {
          sent.set_value();  // the script's end closes the connection
          return;
        }
        sent.set_value();
        // Keeps the connection open, so that the unasked answer is the only thing wrong with it
        // and no close gives it away.
        peer.stall();
      });
      auto agent = agentFor(server.baseURL());
      Failure first, second;
      HomeList homes;
      auto visit = [&] {
        first = getHomeImage(*agent, "/img/1");
        pooled.set_value();
        // A fiber must not block its loop: it naps until the server has acted, then once more, so that the
        // loop has looked at the sockets since.
        while (sentDone.wait_for(0s) != std::future_status::ready) fiber::sleepUntil(std::chrono::steady_clock::now() + 1ms);
        // For the close, sent is set just before the script returns and the socket is shut, so
        // this nap also gives the close time to arrive.
        fiber::sleepUntil(std::chrono::steady_clock::now() + 2ms);
        // The close is tried with a reservation, which is a POST. HTTP does not count that as
        // idempotent, so sending it again after a failure is no substitute for noticing the close
        // beforehand.
        if (idle == Idle::Close) {
          second = reserveHome(*agent, {"1", "1", "2021-10-01", "2021-10-02", 1});
        } else {
          second = search(*agent, homes);
        }
      };
      if (inFiber) {
        fiber::Loop loop;
        // The stop is asked for before the loop runs, so that run() returns. The checks below rely
        // on the posted visit having been carried to its end by then.
        loop.post(visit);
        loop.stop();
        loop.run();
      } else {
        visit();
      }
      ASSERT_EQ(first, std::nullopt) << name;
      EXPECT_EQ(second, std::nullopt) << name;
      // After a close this list was never filled and keeps its 0; after an unasked answer, a 1
      // would mean that the forged one was read.
      EXPECT_EQ(homes.Count, 0) << name;
      // One head for the image and one for the second call, so nothing was sent twice.
      EXPECT_EQ(server.requestHeads(), 2) << name;
    }
}

}  // namespace
}  // namespace bm
