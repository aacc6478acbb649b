/*
 * Accounts for body memory in one shared atomic total. A BodyCharge grows or shrinks its share
 * through cover, and makeBody binds that share to the text, so releasing the last Body gives the
 * bytes back. The counters publish no other data, so relaxed ordering is enough.
 */
#include "http/body.h"

#include <utility>

namespace bm::http {
namespace {

struct ChargedBody {
  std::string text;
  BodyCharge charge;
};

}  // namespace

void BodyBudget::setLimit(std::size_t bytes) {
  limit_.store(bytes, std::memory_order_relaxed);
  peak_.store(charged(), std::memory_order_relaxed);
}

std::string BodyBudget::overBudgetText() const {
  return "response bodies in flight exceed the budget of " + std::to_string(limit()) + " bytes";
}

BodyCharge& BodyCharge::operator=(BodyCharge&& other) noexcept {
  // Self-assignment would give the bytes back while still holding them, and they would be
  // subtracted again later.
  if (this != &other) {
    if (bytes_) budget_->charged_.fetch_sub(bytes_, std::memory_order_relaxed);
    budget_ = other.budget_;
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

BodyCharge::~BodyCharge() {
  if (bytes_) budget_->charged_.fetch_sub(bytes_, std::memory_order_relaxed);
}

bool BodyCharge::cover(std::size_t bytes) {
  auto& charged = budget_->charged_;
  if (bytes <= bytes_) {
    charged.fetch_sub(bytes_ - bytes, std::memory_order_relaxed);
    bytes_ = bytes;
    return true;
  }
  const std::size_t more = bytes - bytes_;
  const std::size_t limit = budget_->limit();
  std::size_t now = charged.load(std::memory_order_relaxed);
  do {
    // Written as a subtraction so that the sum cannot overflow: with limit 100 and 70 charged, 30
    // more fits and 40 fails as 70 > 60. A failed exchange reloads now and tests again.
    if (more > limit || now > limit - more) return false;
  } while (!charged.compare_exchange_weak(now, now + more, std::memory_order_relaxed));
  bytes_ = bytes;
  auto& peak = budget_->peak_;
  std::size_t high = peak.load(std::memory_order_relaxed);
  while (now + more > high && !peak.compare_exchange_weak(high, now + more, std::memory_order_relaxed)) {
  }
  return true;
}

Body makeBody(std::string text, BodyCharge charge) {
  // The charge follows the final size; a body already in memory is kept even when the budget is spent.
  (void)charge.cover(text.size());
  auto holder = std::make_shared<ChargedBody>(ChargedBody{std::move(text), std::move(charge)});
  // Points at the text but owns the whole holder, so text and charge end together.
  return Body(holder, &holder->text);
}

Body emptyBody() {
  // Process-wide: one immutable empty string that every empty answer shares.
  static const Body empty = std::make_shared<const std::string>();
  return empty;
}

}  // namespace bm::http
