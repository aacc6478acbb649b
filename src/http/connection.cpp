#include "http/connection.h"

#include "http/transport.h"

#include "fiber/loop.h"
#include "util/clock.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace bm::http {
namespace {

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

// Waits for `events`; false when the deadline passed first.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int ms = remainingMs(deadline);
    if (ms == 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // let the next call report the error
  }
}

std::string errnoText(int e) { return std::strerror(e); }

// The kernel stamps each segment with the wall clock as it arrives; the run's times are on the steady clock.
// A step of the wall clock between arrival and reading would misplace the stamp: then there is none.
std::int64_t steadyFromWallClock(const timespec& arrived) {
  using namespace std::chrono;
  const std::int64_t wallNow = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t steadyNow = nowNs();
  const std::int64_t ago = wallNow - (std::int64_t{arrived.tv_sec} * 1'000'000'000 + arrived.tv_nsec);
  constexpr std::int64_t kLongest = 60'000'000'000;
  return ago >= 0 && ago < kLongest ? steadyNow - ago : 0;
}

constexpr std::size_t kLowWaterFrom = 16 * 1024;
constexpr std::size_t kLowWaterMax = 1 << 20;

}  // namespace

Connection::Connection(int fd, Transport* transport) : fd_(fd), transport_(transport), buffer_(kBufferSize) {
  if (transport_) transport_->opened(fd_);
}

Connection::~Connection() {
  if (fd_ < 0) return;
  if (transport_) transport_->closing(fd_);
  ::close(fd_);
}

std::unique_ptr<Connection> Connection::open(const std::string& host, const std::string& port,
                                             Clock::time_point deadline, IoResult& result, Transport* transport) {
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // Name lookup cannot be bounded by poll(); the targets here are addresses, which resolve at once.
  if (int rc = ::getaddrinfo(name.c_str(), port.c_str(), &hints, &found); rc != 0) {
    result = {IoStatus::Failed, "dial tcp: lookup " + name + ": " + ::gai_strerror(rc)};
    return nullptr;
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
  result = {IoStatus::Failed, "dial tcp " + name + ":" + port + ": no address"};
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      result = {IoStatus::Failed, "dial tcp: socket: " + errnoText(errno)};
      continue;
    }
    auto conn = std::make_unique<Connection>(fd, transport);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    int interval = 60;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    // An answer's time is when its bytes arrived, however late the reader got to them.
    conn->stamped_ = ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one) == 0;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
      result = {IoStatus::Failed, "dial tcp " + name + ":" + port + ": connect: " + errnoText(errno)};
      continue;
    }
    if (rc != 0) {
      if (!conn->waitReady(POLLOUT, deadline)) {
        result = {IoStatus::TimedOut, {}};
        return nullptr;
      }
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        result = {IoStatus::Failed, "dial tcp " + name + ":" + port + ": connect: " + errnoText(err)};
        continue;
      }
    }
    // Blocking from here on, so that an answer can be awaited by the read itself (see fill); receive, peek and
    // send pass MSG_DONTWAIT for every other call.
    if (::fcntl(fd, F_SETFL, 0) == 0) conn->blocking_ = true;
    result = {};
    return conn;
  }
  return nullptr;
}

IoResult Connection::writeAll(std::string_view head, std::string_view body, Clock::time_point deadline,
                              std::size_t& written) {
  written = 0;
  const std::size_t total = head.size() + body.size();
  while (written < total) {
    iovec iov[2];
    int count = 0;
    if (written < head.size()) {
      iov[count++] = {const_cast<char*>(head.data() + written), head.size() - written};
      if (!body.empty()) iov[count++] = {const_cast<char*>(body.data()), body.size()};
    } else {
      std::size_t off = written - head.size();
      iov[count++] = {const_cast<char*>(body.data() + off), body.size() - off};
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n = send(msg);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitReady(POLLOUT, deadline)) return {IoStatus::TimedOut, {}};
      continue;
    }
    return {IoStatus::Failed, "write: " + errnoText(n < 0 ? errno : EPIPE)};
  }
  if (transport_) transport_->sent();
  return {};
}

IoResult Connection::fill(Clock::time_point deadline, bool waitFirst) {
  if (begin_ == end_) begin_ = end_ = 0;
  if (end_ == buffer_.size() && begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) grow(buffer_.size() * 2);
  // Awaiting an answer, one blocking read whose time-out ends before the deadline replaces a poll and a read;
  // the poll below covers what is left of the wait when it ends empty.
  // A fiber never blocks its loop's thread.
  bool block = waitFirst && !fiber::inFiber() && armReceiveTimeout(deadline);
  if (waitFirst && !block && !waitReady(POLLIN, deadline)) return {IoStatus::TimedOut, {}};
  for (;;) {
    ssize_t n = receive(buffer_.data() + end_, buffer_.size() - end_, block ? Wait::UpToReceiveTimeout : Wait::No);
    block = false;
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return {};
    }
    if (n == 0) return {IoStatus::Closed, "EOF"};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitReady(POLLIN, deadline)) return {IoStatus::TimedOut, {}};
      continue;
    }
    if (errno == ECONNRESET) return {IoStatus::Closed, "read: " + errnoText(errno)};
    return {IoStatus::Failed, "read: " + errnoText(errno)};
  }
}

IoResult Connection::readExactly(char* out, std::size_t n, Clock::time_point deadline, std::size_t& got) {
  got = std::min(n, size());
  std::memcpy(out, data(), got);
  consume(got);
  // A large remainder arrives in many segments; a receive low-water mark wakes us once for all of them
  // instead of once per segment.
  bool lowWater = false;
  auto setLowWater = [&](int bytes) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
    lowWater = bytes > 1;
  };
  IoResult result;
  while (got < n) {
    ssize_t r = receive(out + got, n - got, Wait::No);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0) {
      result = {IoStatus::Closed, "unexpected EOF"};
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const std::size_t left = n - got;
      if (left >= kLowWaterFrom) setLowWater(static_cast<int>(std::min(left, kLowWaterMax)));
      else if (lowWater) setLowWater(1);
      if (!waitReady(POLLIN, deadline)) {
        result = {IoStatus::TimedOut, {}};
        break;
      }
      continue;
    }
    result = {errno == ECONNRESET ? IoStatus::Closed : IoStatus::Failed, "read: " + errnoText(errno)};
    break;
  }
  if (lowWater) setLowWater(1);
  return result;
}

ssize_t Connection::receive(char* into, std::size_t n, Wait wait) {
  const int flags = wait == Wait::UpToReceiveTimeout ? 0 : MSG_DONTWAIT;
  if (!stamped_) return counted(::recv(fd_, into, n, flags), 0);
  iovec part{into, n};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = ::recvmsg(fd_, &message, flags);
  std::int64_t arrived = 0;
  if (got > 0)
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec stamp;
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        arrived = steadyFromWallClock(stamp);
      }
  return counted(got, arrived);
}

ssize_t Connection::counted(ssize_t got, std::int64_t arrivedNs) {
  if (got > 0) {
    // The segment's own stamp (of the last one read) is best; else when the loop saw it.
    arrivedNs_ = arrivedNs ? arrivedNs : wokeNs_;
    wokeNs_ = 0;
    if (transport_) transport_->received(static_cast<std::uint64_t>(got));
  }
  return got;
}

ssize_t Connection::peek(char& byte) { return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT); }

ssize_t Connection::send(const msghdr& message) { return ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT); }

void Connection::consume(std::size_t n) {
  begin_ += n;
  if (begin_ == end_) begin_ = end_ = 0;
}

void Connection::grow(std::size_t newCapacity) {
  if (newCapacity > buffer_.size()) buffer_.resize(newCapacity);
}

bool Connection::waitReady(short events, Clock::time_point deadline) {
  switch (fiber::waitFd(fd_, static_cast<std::uint32_t>(events), deadline, loopRegistration_)) {
    case fiber::Ready::Yes:
      wokeNs_ = fiber::lastWakeNs();
      return true;
    case fiber::Ready::TimedOut:
      return false;
    case fiber::Ready::NotInFiber:
      break;
  }
  return waitFor(fd_, events, deadline);
}

bool Connection::armReceiveTimeout(Clock::time_point deadline) {
  using std::chrono::microseconds;
  if (!blocking_) return false;
  const auto left = std::chrono::floor<microseconds>(deadline - Clock::now());
  // The kernel's timers run late: by a tick or two of rounding (20 ms at the coarsest clock), and a long one by
  // up to an eighth more, as its timer wheel grows coarser with distance. The time-out leaves room for both;
  // the poll loop waits out the rest to the exact deadline.
  constexpr microseconds kTickMargin{20000}, kTolerance{20000};
  if (left <= kTickMargin + kTolerance) return false;
  const microseconds latest = (left - kTickMargin) * 7 / 8;
  // Exchanges on one connection mostly start as far from their deadlines, so the time-out is rarely set again.
  if (receiveTimeout_ <= latest && receiveTimeout_ >= latest - kTolerance) return true;
  const microseconds timeout = latest - kTolerance / 2;
  const timeval tv{static_cast<time_t>(timeout.count() / 1'000'000),
                   static_cast<suseconds_t>(timeout.count() % 1'000'000)};
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  receiveTimeout_ = timeout;
  return true;
}

bool Connection::usableAfterIdle() {
  // The loop's epoll reports whatever comes while the socket idles; when it reported nothing lately, the
  // system call that would ask again is spared. Bytes or a close that come later are met as without the check.
  if (fiber::quietSinceLastWait(fd_, loopRegistration_)) return true;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) == 0) return true;
  char byte;
  ssize_t n = peek(byte);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool Connection::resetForReuse() {
  if (begin_ != end_) return false;
  begin_ = end_ = 0;
  if (buffer_.size() > kBufferSize) {
    buffer_.resize(kBufferSize);
    buffer_.shrink_to_fit();
  }
  return true;
}

}  // namespace bm::http
