#include "run/task_worker.h"

#include "fiber/loop.h"
#include "util/cores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace bm {
namespace {

using namespace std::chrono_literals;

// What the calls saw; shared with them so that calls outliving a test step never touch freed memory.
struct Probe {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> started;
  std::set<std::thread::id> threads;
  int running = 0, peak = 0, finished = 0;
  bool released = false;

  // Waits for the release as a visit waits for an answer: without holding its thread.
  void enter(int index) {
    std::unique_lock lock(mu);
    started.push_back(index);
    threads.insert(std::this_thread::get_id());
    peak = std::max(peak, ++running);
    cv.notify_all();
    while (!released) {
      lock.unlock();
      fiber::sleepUntil(std::chrono::steady_clock::now() + 1ms);
      lock.lock();
    }
    --running;
    ++finished;
    cv.notify_all();
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  template <class Pred>
  bool waitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, pred);
  }
};

TaskWorker workerFor(const std::shared_ptr<Probe>& probe, int loopCount) {
  return TaskWorker([probe](const std::shared_ptr<RunContext>&, int i) { probe->enter(i); }, loopCount);
}

TEST(TaskWorker, StartsEveryIndexInOrderNeverAboveThePoolSize) {
  auto probe = std::make_shared<Probe>();
  probe->released = true;
  TaskWorker worker = workerFor(probe, 40);
  worker.setPoolSize(3);
  worker.process(std::make_shared<RunContext>(10s));
  EXPECT_EQ(probe->finished, 40);
  EXPECT_LE(probe->peak, 3);
  std::vector<int> expected(40);
  for (int i = 0; i < 40; ++i) expected[i] = i;
  EXPECT_EQ(probe->started.size(), 40u);
  // Starting order is 0, 1, 2, ...; with a pool of 1 the recorded order is exactly that.
  auto serial = std::make_shared<Probe>();
  serial->released = true;
  TaskWorker one = workerFor(serial, 40);
  one.setPoolSize(1);
  one.process(std::make_shared<RunContext>(10s));
  EXPECT_EQ(serial->started, expected);
  EXPECT_EQ(serial->peak, 1);
}

TEST(TaskWorker, GrowingThePoolDuringProcessingLetsMoreCallsRun) {
  auto probe = std::make_shared<Probe>();
  TaskWorker worker = workerFor(probe, 8);
  worker.setPoolSize(2);
  std::thread runner([&] { worker.process(std::make_shared<RunContext>(10s)); });
  ASSERT_TRUE(probe->waitFor([&] { return probe->running == 2; }));
  worker.setPoolSize(5);
  EXPECT_TRUE(probe->waitFor([&] { return probe->running == 5; }));
  EXPECT_EQ(worker.poolSize(), 5);
  probe->release();
  runner.join();
  EXPECT_EQ(probe->finished, 8);
  EXPECT_EQ(probe->peak, 5);
}

TEST(TaskWorker, ShrinkingThePoolDuringProcessingHoldsBackNewCalls) {
  auto probe = std::make_shared<Probe>();
  TaskWorker worker = workerFor(probe, 10);
  worker.setPoolSize(4);
  std::thread runner([&] { worker.process(std::make_shared<RunContext>(10s)); });
  ASSERT_TRUE(probe->waitFor([&] { return probe->running == 4; }));
  worker.setPoolSize(1);
  {
    std::lock_guard lock(probe->mu);
    probe->peak = 0;  // from here on, calls that start
  }
  probe->release();
  runner.join();
  EXPECT_EQ(probe->finished, 10);
  EXPECT_EQ(probe->peak, 1);
}

TEST(TaskWorker, ThreadsAreReusedAcrossProcessings) {
  auto probe = std::make_shared<Probe>();
  probe->released = true;
  TaskWorker worker = workerFor(probe, 30);
  for (int size : {3, 2, 3, 1}) {
    worker.setPoolSize(size);
    worker.process(std::make_shared<RunContext>(10s));
  }
  EXPECT_EQ(probe->finished, 120);
  EXPECT_LE(probe->threads.size(), 3u);
}

TEST(TaskWorker, ANewCallGoesToTheFirstLoopNotBusyElseToANewLoop) {
  struct Case {
    std::vector<double> shares;
    bool mayAdd;
    LoopChoice want;
  };
  const Case cases[] = {
      {{}, true, {-1, true}},                   // no loop yet: make one
      {{}, false, {-1, false}},                 // none and none may be made: the caller runs it
      {{0.1, 0.0}, true, {0, false}},           // waiting calls share the first loop
      {{0.9, 0.5, 0.0}, true, {1, false}},      // the first loop not busy, in the order they were made
      {{0.95, 0.85}, true, {1, true}},          // all busy: a new loop, the least busy if it cannot be made
      {{0.95, 0.85, 0.99}, false, {1, false}},  // all busy, at the limit: the least busy
      {{0.8}, false, {0, false}},               // 80 % is busy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shares));
    const LoopChoice got = chooseLoop(c.shares, c.mayAdd);
    EXPECT_EQ(got.loop, c.want.loop);
    EXPECT_EQ(got.addLoop, c.want.addLoop);
  }
}

// Calls that wait share one loop thread; calls that keep their loop busy spread to others. A loop is busy by
// the CPU its thread got, so on a machine loaded by others the spinners may never make it busy: then only
// what the rule says is checked, not the machine.
TEST(TaskWorker, CallsShareALoopUntilItIsBusy) {
  struct Seen {
    std::mutex mu;
    std::set<std::thread::id> threads;
    double busiest = 0;  // the highest busy share a call saw on its own loop
    void note() {
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
      busiest = std::max(busiest, fiber::currentLoop()->busyShare());
    }
    std::size_t count() {
      std::lock_guard lock(mu);
      return threads.size();
    }
  };
  auto waiting = std::make_shared<Seen>();
  TaskWorker waiters(
      [waiting](const std::shared_ptr<RunContext>&, int) {
        waiting->note();
        fiber::sleepUntil(std::chrono::steady_clock::now() + 20ms);
      },
      20);
  waiters.setPoolSize(20);
  waiters.process(std::make_shared<RunContext>(10s));
  EXPECT_EQ(waiting->threads.size(), 1u);

  if (usableCores() < 2) GTEST_SKIP() << "one core: one loop";
  // Calls that spin, processed again and again until a second thread took some, or 15 s without a busy loop.
  auto busy = std::make_shared<Seen>();
  TaskWorker spinners(
      [busy](const std::shared_ptr<RunContext>&, int) {
        busy->note();
        if (busy->count() >= 2) return;
        const auto end = std::chrono::steady_clock::now() + 5ms;
        while (std::chrono::steady_clock::now() < end) {
        }
        fiber::sleepUntil(std::chrono::steady_clock::now() + 1ms);
      },
      200);
  spinners.setPoolSize(8);
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    spinners.process(std::make_shared<RunContext>(60s));
    std::lock_guard lock(busy->mu);
    if (busy->threads.size() >= 2 || std::chrono::steady_clock::now() - started > 60s) break;
    if (busy->busiest < 0.8 && std::chrono::steady_clock::now() - started > 15s)
      GTEST_SKIP() << "the machine gave the loop " << busy->busiest << " of a core at most: never busy";
  }
  EXPECT_GE(busy->count(), 2u);
}

// A call still running after its processing ended holds one slot of the next processing and is not waited for
// by it; the pool's end waits for it.
TEST(TaskWorker, ALateCallHoldsOnlyItsOwnSlot) {
  auto probe = std::make_shared<Probe>();
  auto first = std::make_shared<RunContext>(200ms);
  struct Quick {
    std::atomic<int> running{0}, finished{0};
    std::atomic<bool> overlapped{false};
  };
  auto quick = std::make_shared<Quick>();
  {
    TaskWorker worker(
        [probe, quick, first](const std::shared_ptr<RunContext>& c, int i) {
          if (c == first) return probe->enter(i);
          if (++quick->running > 1) quick->overlapped = true;
          fiber::sleepUntil(std::chrono::steady_clock::now() + 1ms);
          --quick->running;
          ++quick->finished;
        },
        1);
    worker.setPoolSize(2);
    worker.process(first);  // returns at the deadline, call 0 still running
    worker.setCallCount(6);
    const auto start = RunContext::Clock::now();
    worker.process(std::make_shared<RunContext>(10s));
    EXPECT_LT(RunContext::Clock::now() - start, 5s);  // not waiting for the late call
    EXPECT_EQ(quick->finished, 6);
    EXPECT_FALSE(quick->overlapped);
    EXPECT_EQ(probe->finished, 0);
    probe->release();
  }  // the pool's end joins its threads: the late call has ended by then
  EXPECT_EQ(probe->finished, 1);
}

// The thread that ends a late call hands the freed slot to the processing under way, not to its own.
TEST(TaskWorker, ASlotFreedByALateCallGoesToTheProcessingUnderWay) {
  auto probe = std::make_shared<Probe>();
  auto late = std::make_shared<Probe>();
  auto first = std::make_shared<RunContext>(200ms);
  TaskWorker worker(
      [probe, late, first](const std::shared_ptr<RunContext>& c, int i) { (c == first ? late : probe)->enter(i); },
      1);
  worker.setPoolSize(2);
  worker.process(first);  // returns at the deadline, call 0 still running
  worker.setCallCount(4);
  std::thread runner([&] { worker.process(std::make_shared<RunContext>(10s)); });
  ASSERT_TRUE(probe->waitFor([&] { return probe->running == 1; }));
  late->release();
  EXPECT_TRUE(probe->waitFor([&] { return probe->running == 2; }));
  probe->release();
  runner.join();
  EXPECT_EQ(probe->finished, 4);
}

// The process's threads, as the kernel counts them.
int threadsNow() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// A late call that ends while close() is under way, on a loop so busy that the next call would go to a new
// one: the pool makes no loop once closing, so close() leaves no thread of its own behind.
TEST(TaskWorker, ACallEndingWhileThePoolClosesStartsNoThread) {
  if (usableCores() < 2) GTEST_SKIP() << "one core: one loop";
  // The thread sanitizer's runtime starts a thread of its own with the process's first one: count after it.
  std::thread([] {}).join();
  const int before = threadsNow();
  std::atomic<bool> closing{false};
  std::atomic<double> busy{0};
  TaskWorker worker(
      [&closing, &busy](const std::shared_ptr<RunContext>&, int) {
        using Clock = std::chrono::steady_clock;
        while (!closing) fiber::sleepUntil(Clock::now() + 1ms);
        fiber::sleepUntil(Clock::now() + 50ms);  // close() has taken the threads to join by now
        for (const auto end = Clock::now() + 200ms; Clock::now() < end;) {
        }
        fiber::sleepUntil(Clock::now() + 1ms);  // the loop takes note of its busy share
        busy = fiber::currentLoop()->busyShare();
      },
      1);
  worker.setPoolSize(1);
  worker.process(std::make_shared<RunContext>(50ms));  // returns at the deadline, the call still running
  closing = true;
  worker.close();
  EXPECT_EQ(threadsNow(), before);
  // The share counts the loop's CPU time: on a machine too busy to give the spin its core, the loop never
  // looked busy and no new loop was due.
  if (busy < 0.8) GTEST_SKIP() << "the machine left the loop " << busy << " of its core: nothing shown";
}

TEST(TaskWorker, ReturnsAtTheDeadlineWithoutWaitingForRunningCalls) {
  auto probe = std::make_shared<Probe>();
  TaskWorker worker = workerFor(probe, 100);
  worker.setPoolSize(4);
  const auto start = RunContext::Clock::now();
  worker.process(std::make_shared<RunContext>(300ms));
  const auto took = RunContext::Clock::now() - start;
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 3s);
  {
    std::lock_guard lock(probe->mu);
    EXPECT_EQ(probe->running, 4);  // still running, not waited for
    EXPECT_EQ(probe->started.size(), 4u);
  }
  probe->release();
  EXPECT_TRUE(probe->waitFor([&] { return probe->finished == 4; }));
}

TEST(TaskWorker, AnEndedContextStartsNothing) {
  auto probe = std::make_shared<Probe>();
  TaskWorker worker = workerFor(probe, 5);
  worker.setPoolSize(5);
  auto ctx = std::make_shared<RunContext>(10s);
  ctx->cancel();
  worker.process(ctx);
  EXPECT_TRUE(probe->started.empty());
}

TEST(TaskWorker, NoLimitWhenThePoolSizeIsZero) {
  auto probe = std::make_shared<Probe>();
  TaskWorker worker = workerFor(probe, 12);
  worker.setPoolSize(0);
  std::thread runner([&] { worker.process(std::make_shared<RunContext>(10s)); });
  EXPECT_TRUE(probe->waitFor([&] { return probe->running == 12; }));
  probe->release();
  runner.join();
}

}  // namespace
}  // namespace bm
