#include "http/body.h"

#include <utility>

namespace bm::http {
namespace {

std::atomic<std::size_t> charged{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> budget{kBodyBudgetBytes};

struct ChargedBody {
  std::string text;
  BodyCharge charge;
};

}  // namespace

BodyCharge& BodyCharge::operator=(BodyCharge&& other) noexcept {
  if (this != &other) {
    if (bytes_) charged.fetch_sub(bytes_, std::memory_order_relaxed);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

BodyCharge::~BodyCharge() {
  if (bytes_) charged.fetch_sub(bytes_, std::memory_order_relaxed);
}

bool BodyCharge::cover(std::size_t bytes) {
  if (bytes <= bytes_) {
    charged.fetch_sub(bytes_ - bytes, std::memory_order_relaxed);
    bytes_ = bytes;
    return true;
  }
  const std::size_t more = bytes - bytes_;
  const std::size_t limit = budget.load(std::memory_order_relaxed);
  std::size_t now = charged.load(std::memory_order_relaxed);
  do {
    if (more > limit || now > limit - more) return false;
  } while (!charged.compare_exchange_weak(now, now + more, std::memory_order_relaxed));
  bytes_ = bytes;
  std::size_t high = peak.load(std::memory_order_relaxed);
  while (now + more > high && !peak.compare_exchange_weak(high, now + more, std::memory_order_relaxed)) {
  }
  return true;
}

std::size_t bodyBytesCharged() { return charged.load(std::memory_order_relaxed); }
std::size_t bodyBytesPeak() { return peak.load(std::memory_order_relaxed); }
std::size_t bodyBudget() { return budget.load(std::memory_order_relaxed); }
void setBodyBudget(std::size_t bytes) {
  budget.store(bytes, std::memory_order_relaxed);
  peak.store(charged.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::string overBudgetText() {
  return "response bodies in flight exceed the budget of " + std::to_string(bodyBudget()) + " bytes";
}

Body makeBody(std::string text, BodyCharge charge) {
  // The charge follows the final size; a body already in memory is kept even when the budget is spent.
  (void)charge.cover(text.size());
  auto holder = std::make_shared<ChargedBody>(ChargedBody{std::move(text), std::move(charge)});
  return Body(holder, &holder->text);
}

Body emptyBody() {
  static const Body empty = std::make_shared<const std::string>();
  return empty;
}

}  // namespace bm::http
