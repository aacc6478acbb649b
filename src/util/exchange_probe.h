#pragma once
// A per-thread note of the exchange under way, for the run report. The HTTP layer fills it in as the answer
// arrives; whoever knows the outcome (the API call, initialization, the upload) ends it, and the note goes to
// the sink the run installed. With no sink every call below is one relaxed load and a return.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/result.h"

namespace bm::probe {

struct ExchangeNote {
  static constexpr std::size_t kPathRoom = 120;
  char method[8] = {};
  char path[kPathRoom] = {};  // request target without its query, cut at kPathRoom - 1 bytes
  bool photo = false;         // fetched as a photo whatever its path
  bool cacheHit = false;      // answered from the agent's cache without an exchange
  bool revalidated = false;   // a 304 answered from the cache
  bool open = false;
  int status = 0;             // 0: no answer
  std::int64_t startNs = 0;   // steady clock
  std::int64_t firstByteNs = 0;
  std::int64_t lastByteNs = 0;
  std::uint64_t bytesRaw = 0;      // body bytes as received
  std::uint64_t bytesDecoded = 0;  // body bytes after content decoding
  std::optional<FailureKind> cause;  // the transport-level kind of a failure later wrapped by the caller
};

// Gets every ended note; `failure` is the outcome kind, nullopt for success. Runs on the recording thread.
using ExchangeSink = void (*)(const ExchangeNote& note, std::optional<FailureKind> failure);

namespace detail {
extern std::atomic<ExchangeSink> sink;
ExchangeNote& note();
std::int64_t nowNs();
void begin(std::string_view method, std::string_view target);
void end(const Failure& failure);
void settle();
}  // namespace detail

// nullptr switches recording off.
void installSink(ExchangeSink sink);
inline bool recording() { return detail::sink.load(std::memory_order_relaxed) != nullptr; }

// A note still open when the next exchange begins is ended by its status.
inline void exchangeBegun(std::string_view method, std::string_view target) {
  if (recording()) detail::begin(method, target);
}
// The next exchange on this thread fetches a photo.
void nextIsPhoto();
inline void firstByte() {
  if (recording() && detail::note().firstByteNs == 0) detail::note().firstByteNs = detail::nowNs();
}
inline void lastByte(std::uint64_t rawBytes) {
  if (!recording()) return;
  ExchangeNote& n = detail::note();
  n.lastByteNs = detail::nowNs();
  n.bytesRaw = rawBytes;
}
inline void answered(int status) {
  if (recording()) detail::note().status = status;
}
// A fresh entry (no exchange at all) or a 304 (no body follows): the answer is complete now.
inline void cacheAnswered(bool revalidated) {
  if (!recording()) return;
  ExchangeNote& n = detail::note();
  (revalidated ? n.revalidated : n.cacheHit) = true;
  n.lastByteNs = detail::nowNs();
  if (n.firstByteNs == 0) n.firstByteNs = n.lastByteNs;
}
inline void decoded(std::uint64_t bytes) {
  if (recording()) detail::note().bytesDecoded = bytes;
}
// The kind of a failure below the caller, before the caller wraps it in its own text.
inline void failedWith(FailureKind cause) {
  if (recording()) detail::note().cause = cause;
}
// Ends the open note, if any, by what the exchange itself showed: its status, or no answer at all. For
// callers that end without judging the answer (the reset; the end of a run).
inline void exchangeSettled() {
  if (recording()) detail::settle();
}
// Ends the open note, if any, with the caller's outcome.
inline void exchangeEnded(const Failure& failure) {
  if (recording()) detail::end(failure);
}

}  // namespace bm::probe
