#pragma once
// A target for timing the client: it answers every keep-alive GET a fixed delay after it read the request, on
// a thread of its own on 127.0.0.1, and keeps its own time for each answer (request read → answer written) on
// the clock the client's exchanges use. Requests name themselves as /a/VISITOR/SEQ, so that each answer can be
// matched with the exchange that asked for it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace bm::bench {

struct TargetAnswer {
  std::uint32_t visitor = 0, seq = 0;  // from the path; kUnnamed when it named none
  std::int64_t readNs = 0;             // the request's last byte was read
  std::int64_t writtenNs = 0;          // the answer's last byte was handed to the kernel
};

inline constexpr std::uint32_t kUnnamed = 0xffffffffu;

class DelayTarget {
 public:
  // Listens on a free port and starts answering. The thread ends by itself `lifetime` after the start if
  // nobody stops it first.
  static Result<std::unique_ptr<DelayTarget>> start(std::chrono::nanoseconds delay, std::chrono::seconds lifetime);
  ~DelayTarget();  // stops
  DelayTarget(const DelayTarget&) = delete;
  DelayTarget& operator=(const DelayTarget&) = delete;

  int port() const;
  // How the thread is scheduled: what keeps it from being starved by the client it answers.
  const std::string& scheduling() const;
  // Stops the thread. Then: its answers, in the order their requests were read, and the CPU seconds it spent.
  void stop();
  const std::vector<TargetAnswer>& answers() const;
  double cpuSeconds() const;

  struct State;

 private:
  explicit DelayTarget(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace bm::bench
