#pragma once
// A cancellable context with a deadline, shared by the tasks of a load run.
#include <atomic>
#include <chrono>

namespace bm {

class RunContext {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RunContext(Clock::duration timeout) : deadline_(Clock::now() + timeout) {}

  Clock::time_point deadline() const { return deadline_; }
  void cancel() { cancelled_.store(true); }
  // A check that does not wait.
  bool ended() const { return cancelled_.load() || Clock::now() >= deadline_; }

 private:
  Clock::time_point deadline_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace bm
