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

// A share of the budget, returned when the charge ends. Not thread-safe itself; the budget is.
class BodyCharge {
 public:
  BodyCharge() = default;
  BodyCharge(BodyCharge&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}
  BodyCharge& operator=(BodyCharge&& other) noexcept;
  ~BodyCharge();

  // Grows or shrinks the charge to `bytes`; false, with the charge unchanged, when the budget cannot cover it.
  [[nodiscard]] bool cover(std::size_t bytes);
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

// What every body charge holds together now, and the most it ever held.
std::size_t bodyBytesCharged();
std::size_t bodyBytesPeak();
// The budget in force (kBodyBudgetBytes unless a test changed it); setting it restarts the peak.
std::size_t bodyBudget();
void setBodyBudget(std::size_t bytes);

// The read failure past the budget.
std::string overBudgetText();

// A finished body, shared without copying by the response, the agent's cache and the caller; its memory stays
// charged for as long as any of them holds it.
using Body = std::shared_ptr<const std::string>;
Body makeBody(std::string text, BodyCharge charge);
// One shared empty body.
Body emptyBody();

}  // namespace bm::http
