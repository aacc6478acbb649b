#pragma once
// One TCP connection whose every wait is bounded by the exchange's deadline. In a fiber a wait suspends the
// fiber while its loop watches the socket; elsewhere it is a poll(), or for the first bytes of an answer a
// blocking read with a receive time-out.
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fiber/loop.h"

namespace bm::http {

using Clock = std::chrono::steady_clock;

class Transport;

enum class IoStatus { Ok, TimedOut, Closed, Failed };

struct IoResult {
  IoStatus status = IoStatus::Ok;
  std::string detail;  // for Failed: what the system said
};

class Connection {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Registers with `transport` (which counts its bytes and may shut it at the run's end); nullptr: none.
  Connection(int fd, Transport* transport);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Non-blocking connect with TCP_NODELAY and TCP keep-alive probes.
  static std::unique_ptr<Connection> open(const std::string& host, const std::string& port, Clock::time_point deadline,
                                          IoResult& result, Transport* transport);

  // Writes head then body; `written` counts the bytes that left.
  IoResult writeAll(std::string_view head, std::string_view body, Clock::time_point deadline, std::size_t& written);
  // Appends whatever arrives to the unread region; Closed on end of stream. `waitFirst` waits before reading,
  // which saves a failing read right after a request was sent.
  IoResult fill(Clock::time_point deadline, bool waitFirst = false);
  // Moves buffered bytes into `out`, then reads the rest straight from the socket (large bodies skip the buffer).
  IoResult readExactly(char* out, std::size_t n, Clock::time_point deadline, std::size_t& got);

  // When the last byte of the last read arrived: the kernel's stamp, else when a fiber's loop saw it ready;
  // 0 when neither is known (the time of reading is then its time).
  std::int64_t arrivedNs() const { return arrivedNs_; }

  // The bytes received and not yet consumed.
  const char* data() const { return buffer_.data() + begin_; }
  std::size_t size() const { return end_ - begin_; }
  void consume(std::size_t n);
  // Lets the next fill() add room when the unread region already fills the buffer (a long header block).
  std::size_t capacity() const { return buffer_.size(); }
  void grow(std::size_t newCapacity);

  // True when the peer has not closed it and sent nothing unasked while it sat idle.
  bool usableAfterIdle();
  // Back to a clean state for the next exchange; false when unread bytes remain.
  bool resetForReuse();

 private:
  // Whether a read may wait. The socket blocks after open() only so that an awaited answer costs one read;
  // UpToReceiveTimeout is for that read alone, once armReceiveTimeout has succeeded.
  enum class Wait { No, UpToReceiveTimeout };

  // The only calls that move bytes through the socket; they choose the flags, so that no read or write can
  // block by leaving one out. Each returns what the system call returned, errno as it left it.
  ssize_t receive(char* into, std::size_t n, Wait wait);  // with the kernel's stamp when the socket has them
  ssize_t peek(char& byte);                               // never waits; the byte stays queued
  ssize_t send(const msghdr& message);                    // never waits; writeAll waits for room
  // Takes note of what a read took: its bytes go to the transport's count, its arrival (0: unknown) to
  // arrivedNs().
  ssize_t counted(ssize_t got, std::int64_t arrivedNs);

  // Waits until the socket is ready for `events` (poll's flags); false when the deadline passed first.
  bool waitReady(short events, Clock::time_point deadline);

  // Sets the receive time-out for a blocking read that must end before `deadline`; false when none can serve.
  bool armReceiveTimeout(Clock::time_point deadline);

  int fd_;
  Transport* transport_;
  bool blocking_ = false;
  std::chrono::microseconds receiveTimeout_{0};
  bool stamped_ = false;        // the kernel stamps arriving segments
  fiber::Registration loopRegistration_;  // which fiber loop's epoll watches the socket
  std::int64_t wokeNs_ = 0;     // a fiber's loop saw the socket ready then; the next read takes it
  std::int64_t arrivedNs_ = 0;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace bm::http
