#pragma once
// Visits that wait without a thread: each runs as a fiber on one of a few loop threads, and a wait for a socket
// suspends the fiber while the loop's epoll watches many sockets at once. Code that never runs in a fiber keeps
// waiting its own way (waitFd says so), so the same HTTP code serves both.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace bm::fiber {

using Clock = std::chrono::steady_clock;

enum class Ready { Yes, TimedOut, NotInFiber };

// Which loop's epoll watches a socket. It belongs to the socket: a loop watches a socket from its first wait on,
// so that later waits on the same loop cost no system call, and a socket that moves to another loop is handed
// over. Loop ids are never reused, unlike epoll descriptors.
struct Registration {
  std::uint64_t loop = 0;
  int epfd = -1;
};

// Suspends the calling fiber until `fd` is ready for `events` (EPOLLIN, EPOLLOUT; errors and hang-ups always
// wake) or `deadline` passes. The caller waits only after a read or write found nothing to do, or right after
// sending a request: the loop is told of changes, not of states. It may wake without the socket being ready
// (a report from an earlier wait); the caller then tries again and waits again.
Ready waitFd(int fd, std::uint32_t events, Clock::time_point deadline, Registration& registration);

// True when the calling fiber's loop watches `fd` and, at its latest look at the sockets (under a millisecond
// ago), had seen nothing arrive on it since the last wait on it ended: no byte, hang-up or error. False when
// that is not known: outside a fiber, on another loop's socket, or when the loop has not looked lately.
bool quietSinceLastWait(int fd, const Registration& registration);

// Suspends the calling fiber until `deadline`; outside a fiber the thread sleeps.
void sleepUntil(Clock::time_point deadline);

// When the loop saw that the calling fiber's last wait was over (the bytes were there), on the clock of nowNs
// (util/clock.h); 0 outside a fiber. A fiber resumed after others ran is not blamed on whoever it waited for.
std::int64_t lastWakeNs();

// True on a loop's thread inside one of its fibers.
bool inFiber();

class Loop;
// The loop whose thread this is; nullptr on any other thread.
Loop* currentLoop();

class Loop {
 public:
  Loop();
  ~Loop();  // after run() returned
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // From any thread: `body` runs as a fiber on the loop's thread. It must not throw.
  void post(std::function<void()> body);
  // Runs fibers on the calling thread until stop() was called and every fiber has ended.
  void run();
  // From any thread.
  void stop();
  // From any thread: the share of the last 20 ms or more that the loop's thread spent on a core (its fibers
  // and its own work, not its sleep in epoll nor time it waited for a core), 0 to 1; from the moment the loop
  // went to sleep the figure falls as the span fills with idle time. Where a new fiber is best placed.
  double busyShare() const;

  struct Task;
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::atomic<int> live_{0};  // fibers posted and not yet ended
  std::atomic<int> busyPermille_{0};
  std::atomic<std::int64_t> asleepSinceNs_{0};  // 0: not asleep in its wait
};

}  // namespace bm::fiber
