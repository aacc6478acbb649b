#include "delay_target.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <future>
#include <thread>
#include <unordered_map>

#include "util/clock.h"

namespace bm::bench {
namespace {

// Above every normal thread of the machine: when its timer fires it runs at once, whatever the client's
// threads and the other processes are doing. It never spins (it waits in epoll_wait), so it cannot lock a
// core; the kernel's real-time throttling would stop it at 95 % of a core even if it did.
constexpr int kFifoPriority = 10;
constexpr int kEventsPerWait = 64;
// An answer list that never grows while answers are timed: growing it copies megabytes on the target's thread.
constexpr std::size_t kAnswersPerSecondRoom = 20'000;

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct Conn {
  std::uint64_t serial = 0;  // a later connection may get the same descriptor
  std::string in;
  std::string out;             // what the socket did not take at once
  std::size_t outAnswer = 0;   // the answer whose last bytes those are
};

// An answer waiting for its time. Every answer waits the same delay after its request was read, on this one
// thread, so a plain queue in arrival order is also in deadline order.
struct Due {
  std::int64_t atNs;
  int fd;
  std::uint64_t serial;
  std::size_t answer;
};

}  // namespace

struct DelayTarget::State {
  std::int64_t delayNs = 0;
  std::int64_t endNs = 0;
  int listenFd = -1, epfd = -1, timerFd = -1, stopFd = -1;
  int port = 0;
  std::string scheduling;
  std::thread thread;
  std::vector<TargetAnswer> answers;
  double cpu = 0;

  std::unordered_map<int, Conn> conns;
  std::deque<Due> due;
  std::int64_t armedNs = 0;
  std::uint64_t serials = 0;
  bool stopping = false;

  ~State() {
    for (int fd : {listenFd, epfd, timerFd, stopFd})
      if (fd >= 0) ::close(fd);
  }
  void run(std::promise<void>& ready);
  void schedule();
  void acceptAll();
  void readFrom(int fd, Conn& c);
  void answer(int fd, Conn& c, std::size_t index);
  void writeOut(int fd, Conn& c);
  void fireDue();
  void arm();
  void closeConn(int fd);
};

void DelayTarget::State::schedule() {
  // A normal thread's timers may fire up to 50 µs late so that the kernel can batch wake-ups.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  sched_param p{};
  p.sched_priority = kFifoPriority;
  if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &p) == 0) {
    scheduling = "SCHED_FIFO " + std::to_string(kFifoPriority);
    return;
  }
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -20) == 0) {
    scheduling = "nice -20 (SCHED_FIFO refused)";
    return;
  }
  scheduling = "normal (SCHED_FIFO and nice -20 refused: its own times may run late)";
}

void DelayTarget::State::acceptAll() {
  for (;;) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN, or out of descriptors: the client sees its connect wait
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      ::close(fd);
      continue;
    }
    conns[fd] = Conn{++serials, {}, {}, 0};
  }
}

// GETs only: a request ends with its header block, and no body is looked for.
void DelayTarget::State::readFrom(int fd, Conn& c) {
  for (;;) {
    char buf[16 * 1024];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      c.in.append(buf, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    closeConn(fd);  // end of stream or a reset: its pending answers are dropped when due
    return;
  }
  const std::int64_t readNs = nowNs();
  std::size_t from = 0;
  for (std::size_t end; (end = c.in.find("\r\n\r\n", from)) != std::string::npos; from = end + 4) {
    TargetAnswer a;
    a.readNs = readNs;
    unsigned visitor = 0, seq = 0;
    if (std::sscanf(c.in.c_str() + from, "%*s /a/%u/%u", &visitor, &seq) == 2) a.visitor = visitor, a.seq = seq;
    else a.visitor = a.seq = kUnnamed;
    answers.push_back(a);
    due.push_back({readNs + delayNs, fd, c.serial, answers.size() - 1});
  }
  c.in.erase(0, from);
}

void DelayTarget::State::answer(int fd, Conn& c, std::size_t index) {
  const TargetAnswer& a = answers[index];
  char body[96];
  const int bodyLength =
      std::snprintf(body, sizeof body, R"({"visitor":%u,"seq":%u,"ok":true})", a.visitor, a.seq);
  char text[256];
  const int length = std::snprintf(text, sizeof text,
                                   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s",
                                   bodyLength, body);
  // The agent never sends a request before the previous answer is whole, so an answer still leaving is rare;
  // the new one goes after it and only the last is timed.
  if (!c.out.empty()) {
    c.out.append(text, static_cast<std::size_t>(length));
    c.outAnswer = index;
    return;
  }
  const ssize_t n = ::send(fd, text, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n == length) {
    answers[index].writtenNs = nowNs();
    return;
  }
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    closeConn(fd);
    return;
  }
  c.out.assign(text + (n > 0 ? n : 0), text + length);
  c.outAnswer = index;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLOUT;
  ev.data.fd = fd;
  ::epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev);
}

void DelayTarget::State::writeOut(int fd, Conn& c) {
  const ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) closeConn(fd);
    return;
  }
  c.out.erase(0, static_cast<std::size_t>(n));
  if (!c.out.empty()) return;
  answers[c.outAnswer].writtenNs = nowNs();
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  ::epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev);
}

void DelayTarget::State::fireDue() {
  while (!due.empty() && due.front().atNs <= nowNs()) {
    const Due d = due.front();
    due.pop_front();
    auto it = conns.find(d.fd);
    if (it == conns.end() || it->second.serial != d.serial) continue;  // the client went away meanwhile
    answer(d.fd, it->second, d.answer);
  }
  arm();
}

void DelayTarget::State::arm() {
  if (due.empty() || due.front().atNs == armedNs) return;  // a timer left armed fires once for nothing
  itimerspec t{};
  t.it_value.tv_sec = static_cast<time_t>(due.front().atNs / 1'000'000'000);
  t.it_value.tv_nsec = static_cast<long>(due.front().atNs % 1'000'000'000);
  // The steady clock of nowNs is CLOCK_MONOTONIC, the timer's clock.
  if (::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &t, nullptr) == 0) armedNs = due.front().atNs;
}

void DelayTarget::State::closeConn(int fd) {
  ::epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  conns.erase(fd);
}

void DelayTarget::State::run(std::promise<void>& ready) {
  schedule();
  ready.set_value();
  epoll_event events[kEventsPerWait];
  while (!stopping) {
    // The wait ends at least once a second, so that the thread ends by itself.
    const int n = ::epoll_wait(epfd, events, kEventsPerWait, 1000);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listenFd) {
        acceptAll();
      } else if (fd == timerFd) {
        std::uint64_t expirations;
        [[maybe_unused]] const ssize_t r = ::read(timerFd, &expirations, sizeof expirations);
        armedNs = 0;
      } else if (fd == stopFd) {
        stopping = true;
      } else if (auto it = conns.find(fd); it != conns.end()) {
        if ((events[i].events & EPOLLOUT) && !it->second.out.empty()) {
          writeOut(fd, it->second);
          it = conns.find(fd);
          if (it == conns.end()) continue;
        }
        if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) readFrom(fd, it->second);
      }
    }
    fireDue();
    if (nowNs() >= endNs) stopping = true;
  }
  for (auto& [fd, c] : conns) ::close(fd);
  conns.clear();
  timespec used{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  cpu = static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

DelayTarget::DelayTarget(std::unique_ptr<State> state) : state_(std::move(state)) {}

DelayTarget::~DelayTarget() { stop(); }

Result<std::unique_ptr<DelayTarget>> DelayTarget::start(std::chrono::nanoseconds delay,
                                                        std::chrono::seconds lifetime) {
  auto s = std::make_unique<State>();
  s->delayNs = delay.count();
  s->endNs = nowNs() + std::chrono::nanoseconds(lifetime).count();
  s->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s->listenFd < 0) return Fail{FailureKind::Check, errnoText("socket")};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t addrLength = sizeof addr;
  if (::bind(s->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s->listenFd, 1024) != 0 ||
      ::getsockname(s->listenFd, reinterpret_cast<sockaddr*>(&addr), &addrLength) != 0)
    return Fail{FailureKind::Check, errnoText("listen on 127.0.0.1")};
  s->port = ntohs(addr.sin_port);
  s->epfd = ::epoll_create1(EPOLL_CLOEXEC);
  s->timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  s->stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (s->epfd < 0 || s->timerFd < 0 || s->stopFd < 0) return Fail{FailureKind::Check, errnoText("epoll")};
  for (int fd : {s->listenFd, s->timerFd, s->stopFd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(s->epfd, EPOLL_CTL_ADD, fd, &ev) != 0) return Fail{FailureKind::Check, errnoText("epoll_ctl")};
  }
  s->answers.reserve(static_cast<std::size_t>(lifetime.count() + 1) * kAnswersPerSecondRoom);
  std::promise<void> ready;
  s->thread = std::thread([st = s.get(), &ready] { st->run(ready); });
  ready.get_future().wait();
  return std::unique_ptr<DelayTarget>(new DelayTarget(std::move(s)));
}

int DelayTarget::port() const { return state_->port; }

const std::string& DelayTarget::scheduling() const { return state_->scheduling; }

void DelayTarget::stop() {
  if (!state_->thread.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(state_->stopFd, &one, sizeof one);
  state_->thread.join();
}

const std::vector<TargetAnswer>& DelayTarget::answers() const { return state_->answers; }

double DelayTarget::cpuSeconds() const { return state_->cpu; }

}  // namespace bm::bench
