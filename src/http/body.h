#pragma once
// Received bodies and the one budget that bounds the memory all of them hold at once: bytes being read,
// bytes being decoded, and finished bodies held by responses, agents' caches and callers.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace bm::http {

// A body of a few dozen concurrent answers fits easily; fifty tasks told 60 MB each do not.
inline constexpr std::size_t kBodyBudgetBytes = std::size_t(1) << 30;

// What every charge against it holds together now, and the most it ever held. Thread-safe.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit = kBodyBudgetBytes) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  std::size_t charged() const { return charged_.load(std::memory_order_relaxed); }
  std::size_t peak() const { return peak_.load(std::memory_order_relaxed); }
  std::size_t limit() const { return limit_.load(std::memory_order_relaxed); }
  // Setting the limit restarts the peak.
  void setLimit(std::size_t bytes);
  // The read failure past the budget.
  std::string overBudgetText() const;

 private:
  friend class BodyCharge;
  std::atomic<std::size_t> charged_{0};
  std::atomic<std::size_t> peak_{0};
  std::atomic<std::size_t> limit_;
};

// A share of a budget, returned when the charge ends. Not thread-safe itself; the budget is.
class BodyCharge {
 public:
  explicit BodyCharge(BodyBudget& budget) : budget_(&budget) {}
  BodyCharge(BodyCharge&& other) noexcept
      : budget_(other.budget_), bytes_(std::exchange(other.bytes_, 0)) {}
  BodyCharge& operator=(BodyCharge&& other) noexcept;
  ~BodyCharge();

  // Grows or shrinks the charge to `bytes`; false, with the charge unchanged, when the budget cannot cover it.
  [[nodiscard]] bool cover(std::size_t bytes);
  std::size_t bytes() const { return bytes_; }
  const BodyBudget& budget() const { return *budget_; }

 private:
  BodyBudget* budget_;
  std::size_t bytes_ = 0;
};

// A finished body, shared without copying by the response, the agent's cache and the caller; its memory stays
// charged for as long as any of them holds it.
using Body = std::shared_ptr<const std::string>;
Body makeBody(std::string text, BodyCharge charge);
// One shared empty body.
Body emptyBody();

}  // namespace bm::http
