#include "fiber/loop.h"

#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace bm::fiber {
namespace {

using namespace std::chrono_literals;

struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~SocketPair() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  void write(int side = 1) const { ASSERT_EQ(::send(fd[side], "x", 1, MSG_DONTWAIT), 1); }
  void drain(int side = 0) const {
    char b[16];
    while (::recv(fd[side], b, sizeof b, MSG_DONTWAIT) > 0) {
    }
  }
  int fd[2] = {-1, -1};
};

// Runs `body` as the only fiber of a fresh loop on this thread, and returns when it ended.
template <class Body>
void inFiberOf(Loop& loop, Body body) {
  loop.post(body);
  loop.stop();
  loop.run();
}

TEST(FiberLoop, OutsideAFiberTheCallerWaitsItsOwnWay) {
  SocketPair p;
  Registration registration;
  EXPECT_FALSE(inFiber());
  EXPECT_EQ(waitFd(p.fd[0], EPOLLIN, Clock::now() + 1s, registration), Ready::NotInFiber);
  EXPECT_EQ(lastWakeNs(), 0);
}

TEST(FiberLoop, AWaitEndsWhenTheSocketIsReadyOrAtItsDeadline) {
  SocketPair p;
  Loop loop;
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    p.write();
  });
  inFiberOf(loop, [&] {
    Registration registration;
    EXPECT_TRUE(inFiber());
    EXPECT_EQ(waitFd(p.fd[0], EPOLLIN, Clock::now() + 5s, registration), Ready::Yes);
    EXPECT_GT(lastWakeNs(), 0);
    p.drain();
    const auto start = Clock::now();
    EXPECT_EQ(waitFd(p.fd[0], EPOLLIN, start + 30ms, registration), Ready::TimedOut);
    EXPECT_GE(Clock::now() - start, 30ms);
    // Bytes after a wait that timed out wake no one, and the next wait sees them at once.
    p.write();
    fiber::sleepUntil(Clock::now() + 5ms);
    EXPECT_EQ(waitFd(p.fd[0], EPOLLIN, Clock::now() + 5s, registration), Ready::Yes);
    EXPECT_EQ(waitFd(p.fd[0], EPOLLIN, Clock::now() - 1ms, registration), Ready::TimedOut);  // already past
  });
  writer.join();
}

// A fiber that waits for room to send while its answer arrives: the loop hears of the answer during that wait,
// and edge-triggered epoll says it once. The wait for the answer that follows must find it, not sleep to its
// deadline with the answer in the socket.
TEST(FiberLoop, AWaitForRoomToSendKeepsTheAnswerHeardMeanwhile) {
  SocketPair p;
  Loop loop;
  std::atomic<bool> full{false};
  std::thread peer([&] {
    while (!full) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(10ms);
    p.write();  // the answer
    std::this_thread::sleep_for(10ms);
    // Room to send, in one read: one more report, and none after it.
    std::vector<char> all(8 << 20);
    (void)!::recv(p.fd[1], all.data(), all.size(), MSG_DONTWAIT);
  });
  inFiberOf(loop, [&] {
    Registration registration;
    const std::string chunk(4096, 'r');
    while (::send(p.fd[0], chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) {
    }
    full = true;
    EXPECT_EQ(waitFd(p.fd[0], EPOLLOUT, Clock::now() + 5s, registration), Ready::Yes);
    const auto start = Clock::now();
    EXPECT_EQ(waitFd(p.fd[0], EPOLLIN, start + 1s, registration), Ready::Yes);
    EXPECT_LT(Clock::now() - start, 500ms);
  });
  peer.join();
}

// Many waits share one thread, and each ends with its own socket.
TEST(FiberLoop, ManyFibersWaitOnOneThread) {
  constexpr int kFibers = 60;
  std::vector<SocketPair> pairs(kFibers);
  Loop loop;
  std::atomic<int> woken{0};
  std::set<std::thread::id> threads;
  std::mutex mu;
  for (int i = 0; i < kFibers; ++i)
    loop.post([&, i] {
      Registration registration;
      {
        std::lock_guard lock(mu);
        threads.insert(std::this_thread::get_id());
      }
      if (waitFd(pairs[i].fd[0], EPOLLIN, Clock::now() + 5s, registration) == Ready::Yes) ++woken;
    });
  std::thread runner([&] { loop.run(); });
  std::this_thread::sleep_for(10ms);
  for (int i = kFibers - 1; i >= 0; --i) pairs[i].write();
  loop.stop();
  runner.join();
  EXPECT_EQ(woken, kFibers);
  EXPECT_EQ(threads.size(), 1u);
}

// A pooled connection is taken by visits on any loop: the loop that waits for it last watches it.
TEST(FiberLoop, ASocketMovesBetweenLoops) {
  SocketPair p;
  Registration registration;
  for (int round = 0; round < 3; ++round) {
    Loop loop;
    std::thread writer([&] {
      std::this_thread::sleep_for(10ms);
      p.write();
    });
    inFiberOf(loop, [&] {
      EXPECT_EQ(waitFd(p.fd[0], EPOLLIN, Clock::now() + 5s, registration), Ready::Yes) << "round " << round;
      p.drain();
    });
    writer.join();
  }
  Loop first, second;
  std::thread other([&] { first.run(); });
  first.post([&] {
    EXPECT_EQ(waitFd(p.fd[0], EPOLLIN, Clock::now() + 5s, registration), Ready::Yes);
    p.drain();
  });
  p.write();
  first.stop();
  other.join();
  std::thread writer([&] {
    std::this_thread::sleep_for(10ms);
    p.write();
  });
  inFiberOf(second, [&] { EXPECT_EQ(waitFd(p.fd[0], EPOLLIN, Clock::now() + 5s, registration), Ready::Yes); });
  writer.join();
}

// A closed socket's number goes to the next one opened: what the loop heard of the old socket must not end a
// wait on the new one (a connect would be taken as done).
TEST(FiberLoop, ANewSocketOnAReusedNumberStartsWithNothingHeard) {
  Loop loop;
  inFiberOf(loop, [&] {
    int reused = -1;
    {
      SocketPair old;
      Registration registration;
      old.write();
      EXPECT_EQ(waitFd(old.fd[0], EPOLLIN, Clock::now() + 5s, registration), Ready::Yes);
      old.write();
      fiber::sleepUntil(Clock::now() + 5ms);  // the loop hears of it while no one waits
      reused = old.fd[0];
    }
    SocketPair fresh;
    ASSERT_TRUE(fresh.fd[0] == reused || fresh.fd[1] == reused);
    const int fd = fresh.fd[0] == reused ? fresh.fd[0] : fresh.fd[1];
    Registration registration;
    EXPECT_EQ(waitFd(fd, EPOLLIN, Clock::now() + 30ms, registration), Ready::TimedOut);
  });
}

TEST(FiberLoop, RunEndsAfterStopOnlyWhenTheLastFiberEnded) {
  Loop loop;
  std::atomic<bool> ended{false};
  std::thread runner([&] { loop.run(); });
  loop.post([&] {
    fiber::sleepUntil(Clock::now() + 50ms);
    ended = true;
  });
  const auto start = Clock::now();
  loop.stop();
  runner.join();
  EXPECT_TRUE(ended);
  EXPECT_GE(Clock::now() - start, 40ms);
}

// CPU time of the calling thread: a spin that counts it is busy however the machine shares its cores.
std::chrono::nanoseconds threadCpu() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The share is taken when the loop's wait returns; a loop that went to sleep after a busy spell is idle all
// the same, and a new fiber may go there.
TEST(FiberLoop, ABusyShareFallsWhileTheLoopSleeps) {
  Loop loop;
  std::thread runner([&] { loop.run(); });
  std::atomic<double> busy{-1};
  loop.post([&] {
    for (const auto end = threadCpu() + 60ms; threadCpu() < end;) {
    }
    fiber::sleepUntil(Clock::now() + 1ms);  // the loop takes its figure as this wait ends
    busy = loop.busyShare();
  });
  while (busy < 0) std::this_thread::sleep_for(1ms);
  EXPECT_GT(busy, 0.1);
  // Nothing left to do: the loop sleeps in its wait.
  const auto start = Clock::now();
  while (loop.busyShare() > 0 && Clock::now() - start < 2s) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(loop.busyShare(), 0.0);
  loop.stop();
  runner.join();
}

// Posted from another thread while the loop sleeps in its wait: the fiber still starts at once.
TEST(FiberLoop, APostWakesASleepingLoop) {
  Loop loop;
  std::thread runner([&] { loop.run(); });
  std::this_thread::sleep_for(20ms);
  std::atomic<bool> ran{false};
  const auto posted = Clock::now();
  loop.post([&] { ran = true; });
  while (!ran && Clock::now() - posted < 2s) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ran);
  EXPECT_LT(Clock::now() - posted, 1s);
  loop.stop();
  runner.join();
}

}  // namespace
}  // namespace bm::fiber
