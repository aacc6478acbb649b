/*
 * Keeps one exchange note per thread and hands it to the installed sink when the exchange ends.
 * begin resets and opens the note; end or settle closes it through flush, and neither delivers a
 * note that is already closed.
 */
#include "util/exchange_probe.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace bm::probe {
namespace detail {

std::atomic<ExchangeSink> sink{nullptr};

namespace {
thread_local ExchangeNote current;
thread_local bool photoNext = false;

// Cuts to room - 1 bytes and terminates: PROPFIND in the 8-byte method field becomes PROPFIN. room
// must be at least 1.
void copyCut(char* to, std::size_t room, std::string_view from) {
  const std::size_t n = std::min(from.size(), room - 1);
  std::copy_n(from.data(), n, to);
  to[n] = '\0';
}

void flush(std::optional<FailureKind> failure) {
  ExchangeNote& n = current;
  n.open = false;
  if (n.lastByteNs == 0) n.lastByteNs = nowNs();
  if (ExchangeSink s = sink.load(std::memory_order_relaxed)) s(n, failure);
}
}  // namespace

ExchangeNote& note() { return current; }

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void settle() {
  ExchangeNote& n = current;
  if (!n.open) return;
  if (n.cause || n.status == 0) {
    flush(n.cause.value_or(FailureKind::Transport));
  } else {
    flush(n.status >= 200 && n.status < 400 ? std::nullopt : std::optional(FailureKind::Status));
  }
}

void begin(std::string_view method, std::string_view target) {
  ExchangeNote& n = current;
  // The previous note, if still open, has to reach the sink before its fields are overwritten
  // below.
  settle();
  const std::size_t query = target.find('?');
  if (query != std::string_view::npos) target = target.substr(0, query);
  copyCut(n.method, sizeof n.method, method);
  copyCut(n.path, sizeof n.path, target);
  // Reading the mark also clears it, so it covers one exchange.
  n.photo = std::exchange(photoNext, false);
  n.cacheHit = n.revalidated = false;
  n.status = 0;
  n.firstByteNs = n.lastByteNs = 0;
  n.bytesRaw = n.bytesDecoded = 0;
  n.cause.reset();
  n.open = true;
  n.startNs = nowNs();
}

void end(const Failure& outcome) {
  ExchangeNote& n = current;
  if (!n.open) {
    photoNext = false;  // nothing was sent: the request failed to build
    return;
  }
  std::optional<FailureKind> failure;
  // A cause noted below the caller wins: Transport noted under a Response outcome is reported as
  // Transport.
  if (outcome) failure = n.cause ? *n.cause : outcome.kind();
  flush(failure);
}

}  // namespace detail

void installSink(ExchangeSink s) { detail::sink.store(s, std::memory_order_relaxed); }

void nextIsPhoto() {
  if (recording()) detail::photoNext = true;
}

}  // namespace bm::probe
