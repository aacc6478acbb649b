// An answer's time is when its bytes arrived, not when a busy reader got round to them: a fiber whose loop was
// running another visit's decoding, or a thread that was descheduled, must not blame the target for the wait.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fiber/loop.h"
#include "http/connection.h"
#include "support/loopback_server.h"
#include "util/clock.h"

namespace bm::http {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMs = 1'000'000;

// Sends one byte 10 ms after each connection is accepted and notes when.
class LateByte {
 public:
  LateByte()
      : server_(4, "late byte", [this](test::LoopbackServer::Conn& c) {
          std::this_thread::sleep_for(10ms);
          sentNs_ = nowNs();
          (void)!::send(c.fd, "x", 1, MSG_NOSIGNAL);
          server_.stallUntilStopped();
        }) {}
  ~LateByte() { server_.stop(); }
  std::unique_ptr<Connection> connect() {
    IoResult opened;
    auto conn = Connection::open("127.0.0.1", std::to_string(server_.port()), Clock::now() + 5s, opened, nullptr);
    EXPECT_TRUE(conn) << opened.detail;
    return conn;
  }
  std::int64_t sentNs() const { return sentNs_.load(); }

 private:
  std::atomic<std::int64_t> sentNs_{0};
  test::LoopbackServer server_;
};

// Busy without reading, as a decoding is, until 30 ms after the byte left (at most 5 s).
void spinPast(const LateByte& target) {
  const auto limit = Clock::now() + 5s;
  while (Clock::now() < limit && (target.sentNs() == 0 || nowNs() - target.sentNs() < 30 * kMs)) {
  }
}

TEST(ArrivalTime, IsWhenTheBytesCameWhileTheThreadWasBusy) {
  LateByte target;
  auto conn = target.connect();
  ASSERT_TRUE(conn);
  spinPast(target);
  ASSERT_EQ(conn->fill(Clock::now() + 5s).status, IoStatus::Ok);
  const std::int64_t readNs = nowNs();
  ASSERT_GT(target.sentNs(), 0);
  EXPECT_LT(conn->arrivedNs() - target.sentNs(), 5 * kMs);
  EXPECT_GE(conn->arrivedNs(), target.sentNs());
  EXPECT_GT(readNs - conn->arrivedNs(), 25 * kMs);
}

// One fiber waits for its answer while another on the same loop decodes.
TEST(ArrivalTime, IsWhenTheBytesCameWhileTheLoopRanAnotherFiber) {
  LateByte target;
  fiber::Loop loop;
  std::int64_t arrived = 0, read = 0;
  loop.post([&] {
    auto conn = target.connect();
    if (!conn) return;
    if (conn->fill(Clock::now() + 5s, true).status != IoStatus::Ok) return;
    read = nowNs();
    arrived = conn->arrivedNs();
  });
  loop.post([&] {
    fiber::sleepUntil(Clock::now() + 2ms);
    spinPast(target);
  });
  loop.stop();
  loop.run();
  ASSERT_GT(read, 0);
  EXPECT_LT(arrived - target.sentNs(), 5 * kMs);
  EXPECT_GE(arrived, target.sentNs());
  EXPECT_GT(read - arrived, 25 * kMs);
}

}  // namespace
}  // namespace bm::http
