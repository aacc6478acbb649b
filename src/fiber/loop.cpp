#include "fiber/loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <stdexcept>
#include <thread>

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include "fiber/sanitizers.h"
#include "util/clock.h"

namespace bm::fiber {

namespace context = boost::context;

namespace {

// Decoding and checking a visit's answers runs on its fiber's stack; the guard page below it turns an overflow
// into a crash at the spot rather than a write into another fiber's memory.
constexpr std::size_t kStackSize = 256 * 1024;
// Stacks of ended fibers kept for the next ones. A fiber mostly runs visit after visit; new ones come when the
// pool grows or a visit moves to another loop, and a kept stack holds every page it ever touched.
constexpr std::size_t kKeptStacks = 16;
constexpr int kEventsPerLook = 256;
// The span over which a loop's busy share is taken.
constexpr std::int64_t kShareSpanNs = 20'000'000;

class StackCache {
 public:
  StackCache() { kept_.reserve(kKeptStacks); }
  ~StackCache() {
    for (context::stack_context& s : kept_) make_.deallocate(s);
  }
  context::stack_context allocate() {
    context::stack_context s;
    if (kept_.empty()) {
      s = make_.allocate();
    } else {
      s = kept_.back();
      kept_.pop_back();
    }
    sanitizers::reused({static_cast<char*>(s.sp) - s.size, s.size});
    return s;
  }
  void deallocate(context::stack_context& s) noexcept {
    if (kept_.size() < kKeptStacks) kept_.push_back(s);
    else make_.deallocate(s);
  }

 private:
  context::protected_fixedsize_stack make_{kStackSize};
  std::vector<context::stack_context> kept_;
};

}  // namespace

struct Loop::Task {
  enum class State { Running, Waiting, Woken, TimedOut, Done };
  std::function<void()> body;
  context::fiber self;  // the task while it is suspended
  context::fiber back;  // inside the task: the loop it returns to
  State state = State::Running;
  std::int64_t wokeNs = 0;
  sanitizers::Stack stack;
  void* fakeStack = nullptr;
  void* checkerFiber = nullptr;
  bool timed = false;
  std::multimap<Clock::time_point, Task*>::iterator timer;
};

namespace {
// What a fiber is given to allocate its stack with (copied into the fiber); it tells the task where it is.
struct StackRef {
  StackCache* cache;
  Loop::Task* task;
  context::stack_context allocate() {
    context::stack_context s = cache->allocate();
    task->stack = {static_cast<char*>(s.sp) - s.size, s.size};
    return s;
  }
  void deallocate(context::stack_context& s) noexcept { cache->deallocate(s); }
};
}  // namespace

struct Loop::Impl {
  // What the loop knows of one socket it watches, by descriptor; only the loop's thread touches it.
  struct Watched {
    std::uint32_t registered = 0;  // the events its epoll watches for; 0: not watched here
    std::uint32_t seen = 0;        // reported since the last wait on it ended
    std::int64_t seenNs = 0;
    Task* waiter = nullptr;
    std::uint32_t wakes = 0;  // the events that end the waiter's wait
  };

  explicit Impl(Loop& o) : owner(o) {
    epfd = ::epoll_create1(EPOLL_CLOEXEC);
    wakefd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epfd < 0 || wakefd < 0) {
      if (epfd >= 0) ::close(epfd);
      if (wakefd >= 0) ::close(wakefd);
      throw std::runtime_error("cannot make an event loop");
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wakefd;
    // Without it a post would never wake a sleeping loop.
    if (::epoll_ctl(epfd, EPOLL_CTL_ADD, wakefd, &ev) != 0) {
      ::close(epfd);
      ::close(wakefd);
      throw std::runtime_error("cannot make an event loop");
    }
  }
  ~Impl() {
    ::close(epfd);
    ::close(wakefd);
  }

  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakefd, &one, sizeof one);
  }
  void takePosted();
  void look(int timeoutMs);
  void expireTimers();
  int msToNextTimer() const;
  void resume(Task* t);
  void suspend(Task& t) {
    sanitizers::leaving(&t.fakeStack, loopStack);
    sanitizers::switchTo(checkerLoop);
    t.back = std::move(t.back).resume();
    sanitizers::arrived(t.fakeStack, &loopStack);
  }
  // Suspends `t` until the loop wakes it or `deadline` passes; true when it was woken.
  bool sleep(Task& t, Clock::time_point deadline) {
    t.state = Task::State::Waiting;
    if (deadline != Clock::time_point::max()) {
      t.timer = timers.emplace(deadline, &t);
      t.timed = true;
    }
    suspend(t);
    if (t.timed) timers.erase(t.timer);
    t.timed = false;
    const bool woken = t.state == Task::State::Woken;
    t.state = Task::State::Running;
    return woken;
  }
  Watched& watchedAt(int fd) {
    if (static_cast<std::size_t>(fd) >= watched.size()) watched.resize(static_cast<std::size_t>(fd) + 1);
    return watched[static_cast<std::size_t>(fd)];
  }
  Watched* watch(int fd, std::uint32_t events, Registration& registration);

  Loop& owner;
  const std::uint64_t id = nextId.fetch_add(1, std::memory_order_relaxed);
  int epfd = -1;
  int wakefd = -1;
  std::mutex mu;
  std::vector<std::function<void()>> posted;  // with mu
  std::atomic<bool> stopping{false};
  std::deque<Task*> ready;
  std::multimap<Clock::time_point, Task*> timers;
  std::vector<Watched> watched;
  Task* current = nullptr;
  std::int64_t lastLookNs = 0;  // when epoll last reported, on nowNs's clock
  sanitizers::Stack loopStack;  // learnt on a fiber's first entry
  void* loopFakeStack = nullptr;
  void* checkerLoop = nullptr;
  StackCache stacks;
  epoll_event events[kEventsPerLook];

  static inline std::atomic<std::uint64_t> nextId{1};
};

namespace {
thread_local Loop::Impl* tLoop = nullptr;

Loop::Task* currentTask() { return tLoop ? tLoop->current : nullptr; }
}  // namespace

// Makes this loop's epoll watch `fd` for `events` (edge-triggered, from now on), taking the socket over from
// the loop that watched it before. What the loop knows of it, or nullptr when the kernel refused.
Loop::Impl::Watched* Loop::Impl::watch(int fd, std::uint32_t events, Registration& registration) {
  Watched& w = watchedAt(fd);
  epoll_event ev{};
  ev.data.fd = fd;
  if (registration.loop == id && w.registered != 0) {
    if ((w.registered & events) == events) return &w;
    ev.events = w.registered | events;
    if (::epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) == 0) {
      w.registered = ev.events;
      return &w;
    }
    if (errno != ENOENT) return nullptr;
  } else if (registration.loop != 0 && registration.loop != id) {
    ::epoll_ctl(registration.epfd, EPOLL_CTL_DEL, fd, nullptr);  // that loop may be gone: nothing to undo then
  }
  // What this loop remembers of the descriptor may be of an earlier socket that had its number.
  w = Watched{};
  registration = {};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET | events;
  if (::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0 &&
      (errno != EEXIST || ::epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) != 0))
    return nullptr;
  w.registered = ev.events;
  registration = {id, epfd};
  return &w;
}

void Loop::Impl::takePosted() {
  std::vector<std::function<void()>> bodies;
  {
    std::lock_guard lock(mu);
    if (posted.empty()) return;
    bodies.swap(posted);
  }
  for (auto& body : bodies) {
    auto* t = new Task;
    t->body = std::move(body);
    t->checkerFiber = sanitizers::newFiber();
    t->self = context::fiber(std::allocator_arg, StackRef{&stacks, t}, [this, t](context::fiber&& loop) {
      sanitizers::arrived(nullptr, &loopStack);
      t->back = std::move(loop);
      t->body();
      t->body = nullptr;  // its captures go while the stack is still there
      t->state = Task::State::Done;
      sanitizers::leaving(nullptr, loopStack);
      sanitizers::switchTo(checkerLoop);
      return std::move(t->back);
    });
    ready.push_back(t);
  }
}

void Loop::Impl::look(int timeoutMs) {
  const int n = ::epoll_wait(epfd, events, kEventsPerLook, timeoutMs);
  const std::int64_t seenNs = nowNs();
  lastLookNs = seenNs;
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == wakefd) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t r = ::read(wakefd, &count, sizeof count);
      continue;
    }
    if (static_cast<std::size_t>(fd) >= watched.size()) continue;
    Watched& w = watched[static_cast<std::size_t>(fd)];
    // Kept for the next wait: the report may come while no one waits, between a read and the wait after it.
    w.seen |= events[i].events;
    w.seenNs = seenNs;
    Task* t = w.waiter;
    // A task that timed out and is not yet resumed may still see its socket fire: it has moved on.
    if (!t || !(events[i].events & w.wakes) || t->state != Task::State::Waiting) continue;
    t->state = Task::State::Woken;
    t->wokeNs = seenNs;
    ready.push_back(t);
  }
}

void Loop::Impl::expireTimers() {
  const auto now = Clock::now();
  while (!timers.empty() && timers.begin()->first <= now) {
    Task* t = timers.begin()->second;
    timers.erase(timers.begin());
    t->timed = false;
    if (t->state != Task::State::Waiting) continue;
    t->state = Task::State::TimedOut;
    ready.push_back(t);
  }
}

int Loop::Impl::msToNextTimer() const {
  if (timers.empty()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers.begin()->first - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000 ? 1'000'000 : static_cast<int>(left);
}

void Loop::Impl::resume(Task* t) {
  current = t;
  sanitizers::leaving(&loopFakeStack, t->stack);
  sanitizers::switchTo(t->checkerFiber);
  t->self = std::move(t->self).resume();
  sanitizers::arrived(loopFakeStack, nullptr);
  current = nullptr;
  if (t->state == Task::State::Done) {
    sanitizers::destroyFiber(t->checkerFiber);
    delete t;
    owner.live_.fetch_sub(1, std::memory_order_relaxed);
  }
}

Loop::Loop() : impl_(std::make_unique<Impl>(*this)) {}

Loop::~Loop() = default;

void Loop::post(std::function<void()> body) {
  live_.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard lock(impl_->mu);
    impl_->posted.push_back(std::move(body));
  }
  // The loop's own fibers are seen to before it waits again.
  if (tLoop != impl_.get()) impl_->wake();
}

double Loop::busyShare() const {
  const double share = busyPermille_.load(std::memory_order_relaxed) / 1000.0;
  const std::int64_t asleepSince = asleepSinceNs_.load(std::memory_order_relaxed);
  if (asleepSince == 0) return share;
  // The figure is taken only when the wait returns; asleep, the loop is idle for that part of the last span.
  const double awake = 1.0 - static_cast<double>(nowNs() - asleepSince) / kShareSpanNs;
  return std::clamp(awake, 0.0, share);
}

void Loop::stop() {
  impl_->stopping = true;
  impl_->wake();
}

void Loop::run() {
  Impl& l = *impl_;
  tLoop = &l;
  l.checkerLoop = sanitizers::currentFiber();
  // The thread's own CPU time, not the time spent in fibers: a loop preempted by other work is not busy.
  auto cpuNs = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
  };
  std::int64_t spanStart = nowNs(), spanCpu = cpuNs();
  for (;;) {
    l.takePosted();
    int timeoutMs = 0;
    if (l.ready.empty()) {
      if (l.stopping && live_.load() == 0) break;
      timeoutMs = l.msToNextTimer();
    }
    if (timeoutMs != 0) {
      asleepSinceNs_.store(nowNs(), std::memory_order_relaxed);
      l.look(timeoutMs);
      asleepSinceNs_.store(0, std::memory_order_relaxed);
    } else {
      l.look(0);
    }
    if (const std::int64_t now = nowNs(), span = now - spanStart; span >= kShareSpanNs) {
      const std::int64_t cpu = cpuNs();
      busyPermille_.store(static_cast<int>(std::min<std::int64_t>((cpu - spanCpu) * 1000 / span, 1000)),
                          std::memory_order_relaxed);
      spanStart = now;
      spanCpu = cpu;
    }
    l.expireTimers();
    // The tasks ready now; those made ready meanwhile wait for the next round.
    for (std::size_t n = l.ready.size(); n > 0; --n) {
      Task* t = l.ready.front();
      l.ready.pop_front();
      l.resume(t);
    }
  }
  tLoop = nullptr;
}

Ready waitFd(int fd, std::uint32_t events, Clock::time_point deadline, Registration& registration) {
  Loop::Impl* l = tLoop;
  Loop::Task* t = currentTask();
  if (!t) return Ready::NotInFiber;
  if (Clock::now() >= deadline) return Ready::TimedOut;
  // The kernel could not watch it: the caller waits its own way, as outside a fiber.
  Loop::Impl::Watched* w = l->watch(fd, events, registration);
  if (!w) return Ready::NotInFiber;
  const std::uint32_t wakes = events | EPOLLERR | EPOLLHUP;
  bool ready = (w->seen & wakes) != 0;
  if (ready) {
    t->wokeNs = w->seenNs;
  } else {
    w->waiter = t;
    w->wakes = wakes;
    ready = l->sleep(*t, deadline);
    w = &l->watchedAt(fd);  // other fibers' sockets may have grown the table meanwhile
    w->waiter = nullptr;
  }
  // Only what this wait was for: edge-triggered, the kernel will not report again what it already did, and an
  // answer that came while a fiber waited for room to send is the next wait's to find. Errors and hang-ups stay:
  // they are states that every later wait must see.
  w->seen &= ~events;
  return ready ? Ready::Yes : Ready::TimedOut;
}

bool quietSinceLastWait(int fd, const Registration& registration) {
  constexpr std::int64_t kRecentNs = 1'000'000;
  const Loop::Impl* l = tLoop;
  if (!currentTask() || registration.loop != l->id || fd < 0 || static_cast<std::size_t>(fd) >= l->watched.size())
    return false;
  const Loop::Impl::Watched& w = l->watched[static_cast<std::size_t>(fd)];
  return w.registered != 0 && (w.seen & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0 &&
         nowNs() - l->lastLookNs < kRecentNs;
}

void sleepUntil(Clock::time_point deadline) {
  Loop::Task* t = currentTask();
  if (!t) {
    std::this_thread::sleep_until(deadline);
    return;
  }
  if (Clock::now() >= deadline) return;
  tLoop->sleep(*t, deadline);
}

std::int64_t lastWakeNs() {
  const Loop::Task* t = currentTask();
  return t ? t->wokeNs : 0;
}

bool inFiber() { return currentTask() != nullptr; }

Loop* currentLoop() { return tLoop ? &tLoop->owner : nullptr; }

}  // namespace bm::fiber
