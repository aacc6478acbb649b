/*
 * Records the exchanges of a thread's current visit in a reused list of steps. visitBegun opens
 * the trail, stepBegun hands out the next step, stepEnded completes it, and visitEnded closes the
 * trail but leaves its data readable.
 */
#include "util/visit_trail.h"

#include "util/exchange_probe.h"

namespace bm::trail {
namespace detail {

std::atomic<bool> enabled{false};

Trail& trail() {
  thread_local Trail t;
  return t;
}

}  // namespace detail

void enable(bool on) { detail::enabled.store(on, std::memory_order_relaxed); }

void visitBegun() {
  Trail& t = detail::trail();
  t.used = 0;
  t.check.set = false;
  t.check.step = -1;
  t.open = on();
}

void visitEnded() {
  Trail& t = detail::trail();
  t.open = false;
}

const Trail& current() { return detail::trail(); }

Step* stepBegun() {
  if (!recording()) return nullptr;
  Trail& t = detail::trail();
  // Grows only past the longest visit so far. Growth may move the steps, so a pointer from an
  // earlier stepBegun must not be used afterwards.
  if (t.used == t.steps.size()) t.steps.emplace_back();
  Step& s = t.steps[t.used++];
  s.method.clear();
  s.url.clear();
  s.requestHeaders.clear();
  s.cookie.clear();
  s.requestBody.clear();
  s.status = 0;
  s.cacheHit = s.revalidated = s.ended = false;
  s.startNs = probe::detail::nowNs();
  s.firstByteNs = s.lastByteNs = 0;
  s.responseHeaders.clear();
  s.responseHead.clear();
  s.responseBytes = 0;
  s.failure.clear();
  return &s;
}

Step* currentStep() {
  Trail& t = detail::trail();
  return t.used ? &t.steps[t.used - 1] : nullptr;
}

void stepEnded(std::string_view failure) {
  if (!recording()) return;
  Step* s = currentStep();
  if (!s || s->ended) return;
  s->ended = true;
  s->failure.assign(failure);
  const probe::ExchangeNote& n = probe::detail::note();
  // The times are copied only while the probe's note is open, so this has to run before the note
  // is ended.
  if (probe::recording() && n.open) {
    s->startNs = n.startNs;
    s->firstByteNs = n.firstByteNs;
    s->lastByteNs = n.lastByteNs;
    s->cacheHit = n.cacheHit;
    s->revalidated = n.revalidated;
  }
}

void checkFailed(std::string what, std::string expected, std::string found) {
  if (!recording()) return;
  Trail& t = detail::trail();
  t.check.set = true;
  // Index of the latest step: 1 after two steps, -1 when the visit has none.
  t.check.step = t.used ? int(t.used) - 1 : -1;
  t.check.what = std::move(what);
  t.check.expected = std::move(expected);
  t.check.found = std::move(found);
}

}  // namespace bm::trail
