#pragma once
// One handle per visit (a load-run task, a development scenario, the compatibility check, the reset, an
// upload): the HTTP layer and the API call fill it in, exchange by exchange, and whoever made it with a sink
// gets each exchange as it ends. A handle made without a sink records nothing: every call below is then one
// test of a member and a return.
//
// An exchange begins when the agent sends (exchangeBegun) and ends with exchangeEnded, called once by the
// one who judges the answer (the API call, the reset, the upload): it closes the exchange's step first, so
// that the step carries the exchange's times, then hands the note to the sink.
#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/clock.h"
#include "trace/routes.h"
#include "util/result.h"

namespace bm::trace {

struct ExchangeNote {
  static constexpr std::size_t kPathRoom = 120;
  Operation operation = Operation::Unnamed;
  char method[8] = {};
  char path[kPathRoom] = {};  // request target without its query, cut at kPathRoom - 1 bytes
  bool cacheHit = false;      // answered from the agent's cache without an exchange
  bool revalidated = false;   // a 304 answered from the cache
  int status = 0;             // 0: no answer
  std::int64_t startNs = 0;   // steady clock
  std::int64_t firstByteNs = 0;
  std::int64_t lastByteNs = 0;
  std::uint64_t bytesRaw = 0;      // body bytes as received
  std::uint64_t bytesDecoded = 0;  // body bytes after content decoding
  std::optional<FailureKind> cause;  // the transport-level kind of a failure later wrapped by the caller
};

// What an exhibit shows of a body; the head keeps a byte more, so that the cut can tell whether it splits a
// character.
inline constexpr std::size_t kShownBodyBytes = 4096;
inline constexpr std::size_t kBodyHeadBytes = kShownBodyBytes + 1;

// One exchange as a failing visit's exhibit shows it.
struct Step {
  std::string method;
  std::string url;
  std::string requestHeaders;   // "Name: value\n" lines, only the ones worth replaying
  std::string cookie;           // the Cookie header the HTTP layer added
  std::string requestBody;
  int status = 0;               // 0: no answer
  bool cacheHit = false;
  bool revalidated = false;
  bool ended = false;
  std::int64_t startNs = 0;     // steady clock
  std::int64_t firstByteNs = 0; // 0: none came
  std::int64_t lastByteNs = 0;  // 0: the answer did not end
  std::string responseHeaders;  // "Name: value\n" lines
  // The first kBodyHeadBytes of the decoded body, copied: holding whole bodies until the visit ends kept
  // every answer of every visit under way alive.
  std::string responseHead;
  std::uint64_t responseBytes = 0;  // the whole body's size; 0 when none was read
  std::string failure;          // this call's own failure text, empty on success
};

// The check that failed on an answer, in words.
struct Check {
  bool set = false;
  int step = -1;
  std::string what, expected, found;
};

// The steps of one visit. Steps and their texts are reused from visit to visit (a trail goes back to its
// sink's pool when the visit ends), so a passing visit allocates nothing once the trails have warmed up.
struct Trail {
  std::vector<Step> steps;  // the first `used` belong to the visit
  std::size_t used = 0;
  Check check;

  void clear() {
    used = 0;
    check.set = false;
    check.step = -1;
  }
};

class Visit;

// Where the exchanges of a recorded visit go as they end.
class Sink {
 public:
  // `failure`: the outcome's kind, nullopt for success.
  virtual void exchangeEnded(Visit& visit, const ExchangeNote& note, std::optional<FailureKind> failure) = 0;

 protected:
  ~Sink() = default;
};

class Visit {
 public:
  Visit() = default;
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

  bool recording() const { return sink_ != nullptr; }
  // True when the visit keeps its steps for an exhibit.
  bool keepsSteps() const { return trail_ != nullptr; }

  // The agent sends: a new exchange, named by the caller's operation.
  void exchangeBegun(Operation operation, std::string_view method, std::string_view target);
  // `arrivedNs`: when the bytes were seen to arrive, if that was before they were read; 0: now.
  void firstByte(std::int64_t arrivedNs = 0) {
    if (sink_ && note_.firstByteNs == 0) note_.firstByteNs = arrivedNs ? arrivedNs : nowNs();
  }
  void lastByte(std::uint64_t rawBytes, std::int64_t arrivedNs = 0);
  void answered(int status) {
    if (sink_) note_.status = status;
  }
  // A fresh entry (no exchange at all) or a 304 (no body follows): the answer is complete now.
  void cacheAnswered(bool revalidated);
  void decoded(std::uint64_t bytes) {
    if (sink_) note_.bytesDecoded = bytes;
  }
  // The kind of a failure below the caller, before the caller wraps it in its own text.
  void failedWith(FailureKind cause) {
    if (sink_) note_.cause = cause;
  }
  // Ends the exchange under way with the caller's outcome: its step first, then its note. With no exchange
  // open (the request could not be built) only the step ends.
  void exchangeEnded(const Failure& outcome);
  // Ends the exchange under way by what it showed (its status, or no answer at all), for a caller that does
  // not judge the answer itself (the reset).
  void exchangeSettled();

  // The exhibit's view of the exchange under way; null when the visit keeps no steps. A call begins its step
  // before it builds the request, so that a request that cannot be built still shows.
  Step* stepBegun();
  Step* currentStep();
  // The Cookie header the HTTP layer added to the exchange under way.
  void cookieSent(std::string_view cookies);
  static void bodyRead(Step& step, std::string_view body) {
    step.responseHead.assign(body.substr(0, kBodyHeadBytes));
    step.responseBytes = body.size();
  }
  // The check that failed on the last step's answer: what was checked, what was expected, what was found.
  void checkFailed(std::string what, std::string expected, std::string found);

  const Trail* trail() const { return trail_; }

 protected:
  // A recorded visit (none when `sink` is null): only a sink's own visit type makes one, so the sink knows
  // what it gets back.
  Visit(Sink* sink, Trail* trail) : sink_(sink), trail_(sink ? trail : nullptr) {}
  Trail* releaseTrail() { return std::exchange(trail_, nullptr); }
  Sink* sink() const { return sink_; }

 private:
  void flush(std::optional<FailureKind> failure);

  Sink* sink_ = nullptr;
  Trail* trail_ = nullptr;
  bool open_ = false;
  ExchangeNote note_;
};

// Calls f(name, value) for each "Name: value\n" line of a step's headers, the value without leading blanks.
template <class F>
void forEachHeader(std::string_view lines, F f) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
      f(line.substr(0, colon), value);
    }
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
}

}  // namespace bm::trace
