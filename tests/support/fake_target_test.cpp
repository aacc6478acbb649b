// The fake target seen through a plain socket, so that tests built on it can trust what it records.
#include "support/fake_target.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace bm::test {
namespace {

// A bare socket client that does no HTTP parsing, so the tests see the exact bytes and the moment
// the server closes. It connects in the constructor and closes in the destructor.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // With this limit a silent server makes receive() return what it has, so a short or empty
    // result can mean a time-out as well as a close.
    timeval tv{2, 0};  // a broken fake must fail the test, not hang it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Returns void because ASSERT_EQ needs it; a failed assertion leaves only this function and not
  // the calling test.
  void send(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
  // Reads until `n` bytes arrived or the peer closed.
  std::string receive(std::size_t n) {
    std::string out;
    char buf[4096];
    while (out.size() < n) {
      ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) break;
      out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(FakeTargetTest, AnswersRoutesOnOneKeptAliveConnectionAndRecordsRequests) {
  FakeTarget t;
  t.on("GET", "/a", [](const FakeRequest& r) { return FakeResponse{200, {{"X-Q", r.target}}, "hello"}; });
  t.onPrefix("", "/p/", [](const FakeRequest& r) { return FakeResponse{201, {}, r.method + " " + r.path}; });
  RawClient c(t.port());
  ASSERT_TRUE(c.connected());
  c.send("GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n");
  // Comparing the whole text also pins the header order: the handler's own headers first, then the
  // added Content-Length.
  const std::string first = "HTTP/1.1 200 OK\r\nX-Q: /a?x=1\r\nContent-Length: 5\r\n\r\nhello";
  EXPECT_EQ(c.receive(first.size()), first);
  c.send("POST /p/q HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc");
  const std::string second = "HTTP/1.1 201 Created\r\nContent-Length: 9\r\n\r\nPOST /p/q";
  EXPECT_EQ(c.receive(second.size()), second);
  c.send("GET /nothing HTTP/1.1\r\n\r\n");
  // "HTTP/1.1 404" is exactly 12 bytes, enough to see the status.
  EXPECT_NE(c.receive(12).find("404"), std::string::npos);

  ASSERT_TRUE(t.waitForRequests(3, std::chrono::seconds(2)));
  auto reqs = t.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/a?x=1");
  EXPECT_EQ(reqs[0].path, "/a");
  EXPECT_EQ(*reqs[0].header("host"), "h");
  EXPECT_EQ(reqs[1].body, "abc");
  EXPECT_EQ(reqs[1].connection, reqs[0].connection);
  EXPECT_EQ(t.acceptedConnections(), 1);
}

TEST(FakeTargetTest, DestructionReleasesStalledAnswers) {
  for (auto how : {Misbehaviour::StallBeforeHeaders, Misbehaviour::StallMidBody}) {
    auto t = std::make_unique<FakeTarget>();
    t->on("GET", "/", [how](const FakeRequest&) { return FakeResponse{200, {}, "0123456789", how}; });
    RawClient c(t->port());
    c.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(t->waitForRequests(1, std::chrono::seconds(2)));
    // Destroying the target stops its server, which wakes the stalled thread and joins it.
    t.reset();  // must return although the handler's answer never completes
    std::string got = c.receive(1000);
    // The mid-body stall sends only "01234" of the body, and the stall before the headers sends
    // nothing, so the second half must not appear in either case.
    EXPECT_EQ(got.find("56789"), std::string::npos);
  }
}

TEST(FakeTargetTest, ClosesIdleConnectionsAndOnAcceptWhenAsked) {
  FakeTarget t;
  t.on("GET", "/", [](const FakeRequest&) { return FakeResponse{200, {}, "x"}; });
  RawClient c(t.port());
  c.send("GET / HTTP/1.1\r\n\r\n");
  // The full answer is 39 bytes: 17 for the status line, 19 for Content-Length, 2 for the blank
  // line and 1 for the body. Reading all of it leaves nothing to confuse the end-of-stream check
  // below.
  EXPECT_FALSE(c.receive(39).empty());
  t.closeIdleConnections();
  EXPECT_EQ(c.receive(1), "");  // end of stream

  t.setCloseOnAccept(true);
  RawClient d(t.port());
  d.send("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(d.receive(1), "");
  // A connection refused on accept still counts as accepted, but its request is never read or
  // recorded.
  EXPECT_EQ(t.acceptedConnections(), 2);
  EXPECT_EQ(t.requestCount(), 1u);
}

}  // namespace
}  // namespace bm::test
