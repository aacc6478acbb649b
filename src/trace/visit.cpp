/*
 * Keeps one note for the exchange under way and, if a trail is attached, one step per call.
 * exchangeBegun resets the note, the calls made while the answer arrives fill it in, and
 * exchangeEnded or exchangeSettled closes it through flush, which hands it to the sink. open_
 * marks a note that is still owed to the sink, so each exchange is handed over once.
 */
#include "trace/visit.h"

#include <algorithm>

namespace bm::trace {
namespace {

void copyCut(char* to, std::size_t room, std::string_view from) {
  // Longer text is cut to leave a byte for the terminator. The room must be at least 1, since 0 -
  // 1 would wrap.
  const std::size_t n = std::min(from.size(), room - 1);
  std::copy_n(from.data(), n, to);
  to[n] = '\0';
}

}  // namespace

void Visit::exchangeBegun(Operation operation, std::string_view method, std::string_view target) {
  if (!sink_) return;
  // A caller that never ended its exchange: it ends by what it showed, so that no exchange goes uncounted.
  exchangeSettled();
  ExchangeNote& n = note_;
  n.operation = operation;
  copyCut(n.method, sizeof n.method, method);
  // Only an exchange that its caller did not name is matched by its path later.
  if (operation == Operation::Unnamed) {
    const std::size_t query = target.find('?');
    copyCut(n.path, sizeof n.path, query == std::string_view::npos ? target : target.substr(0, query));
  } else {
    n.path[0] = '\0';
  }
  n.cacheHit = n.revalidated = false;
  n.status = 0;
  n.firstByteNs = n.lastByteNs = 0;
  n.bytesRaw = n.bytesDecoded = 0;
  n.cause.reset();
  open_ = true;
  n.startNs = nowNs();
}

void Visit::lastByte(std::uint64_t rawBytes, std::int64_t arrivedNs) {
  if (!sink_) return;
  note_.lastByteNs = arrivedNs ? arrivedNs : nowNs();
  note_.bytesRaw = rawBytes;
}

void Visit::cacheAnswered(bool revalidated) {
  if (!sink_) return;
  (revalidated ? note_.revalidated : note_.cacheHit) = true;
  note_.lastByteNs = nowNs();
  // A fresh cache entry had no first byte, so both times coincide; one already noted for a 304 is
  // kept.
  if (note_.firstByteNs == 0) note_.firstByteNs = note_.lastByteNs;
}

void Visit::exchangeEnded(const Failure& outcome) {
  if (!sink_) return;
  // The first outcome of a step stands. Times are copied only while an exchange is open, because
  // otherwise the note still describes the previous one.
  if (Step* s = currentStep(); s && !s->ended) {
    s->ended = true;
    s->failure.assign(outcome ? std::string_view(*outcome) : std::string_view());
    if (open_) {
      s->startNs = note_.startNs;
      s->firstByteNs = note_.firstByteNs;
      s->lastByteNs = note_.lastByteNs;
      s->cacheHit = note_.cacheHit;
      s->revalidated = note_.revalidated;
    }
  }
  if (!open_) return;  // nothing was sent: the request failed to build
  std::optional<FailureKind> failure;
  // The noted cause wins over the outcome's kind, which may only reflect the caller's wrapping.
  if (outcome) failure = note_.cause ? *note_.cause : outcome.kind();
  flush(failure);
}

void Visit::exchangeSettled() {
  if (!sink_ || !open_) return;
  const ExchangeNote& n = note_;
  // No status and no cause counts as Transport; 302 succeeds and 404 gives Status. Steps are left
  // alone, since the current one may already belong to the next call when exchangeBegun gets here.
  if (n.cause || n.status == 0) {
    flush(n.cause.value_or(FailureKind::Transport));
  } else {
    flush(n.status >= 200 && n.status < 400 ? std::nullopt : std::optional(FailureKind::Status));
  }
}

void Visit::flush(std::optional<FailureKind> failure) {
  open_ = false;
  if (note_.lastByteNs == 0) note_.lastByteNs = nowNs();
  sink_->exchangeEnded(*this, note_, failure);
}

Step* Visit::stepBegun() {
  if (!trail_) return nullptr;
  Trail& t = *trail_;
  // Growing the vector can move the steps, so a pointer from an earlier stepBegun must not be used
  // after this. A reused step still holds its old contents, so a new field in Step needs a reset
  // below too.
  if (t.used == t.steps.size()) t.steps.emplace_back();
  Step& s = t.steps[t.used++];
  s.method.clear();
  s.url.clear();
  s.requestHeaders.clear();
  s.cookie.clear();
  s.requestBody.clear();
  s.status = 0;
  s.cacheHit = s.revalidated = s.ended = false;
  s.startNs = nowNs();
  s.firstByteNs = s.lastByteNs = 0;
  s.responseHeaders.clear();
  s.responseHead.clear();
  s.responseBytes = 0;
  s.failure.clear();
  return &s;
}

Step* Visit::currentStep() { return trail_ && trail_->used ? &trail_->steps[trail_->used - 1] : nullptr; }

void Visit::cookieSent(std::string_view cookies) {
  if (Step* s = currentStep()) s->cookie.assign(cookies);
}

void Visit::checkFailed(std::string what, std::string expected, std::string found) {
  if (!trail_) return;
  Check& c = trail_->check;
  c.set = true;
  // An index into steps, or -1 when none has begun: with three steps used it is 2. A later failed
  // check replaces an earlier one.
  c.step = trail_->used ? int(trail_->used) - 1 : -1;
  c.what = std::move(what);
  c.expected = std::move(expected);
  c.found = std::move(found);
}

}  // namespace bm::trace
