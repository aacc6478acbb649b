#pragma once
// The exchanges of the visit under way on this thread, kept so that a failing visit can be shown as it
// happened. Only the run report switches it on; then each exchange of a visit notes its request, answer and
// the head of its body here, and the visit's end either turns the trail into an exhibit or forgets it. Steps
// and their texts are reused from visit to visit, so a passing visit allocates nothing once the thread has
// warmed up, and a thread's trail stays a few KB per exchange whatever the target sends. With the trail off
// every call below is one relaxed load.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bm::trail {

// What an exhibit shows of a body; the head keeps a byte more, so that the cut can tell whether it splits a
// character.
inline constexpr std::size_t kShownBodyBytes = 4096;
inline constexpr std::size_t kBodyHeadBytes = kShownBodyBytes + 1;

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

struct Check {
  bool set = false;
  int step = -1;
  std::string what, expected, found;
};

struct Trail {
  std::vector<Step> steps;  // the first `used` belong to this visit
  std::size_t used = 0;
  Check check;
  bool open = false;        // a visit is under way
};

namespace detail {
extern std::atomic<bool> enabled;
Trail& trail();
}  // namespace detail

void enable(bool on);
inline bool on() { return detail::enabled.load(std::memory_order_relaxed); }
// True while a visit of this thread is kept.
inline bool recording() { return on() && detail::trail().open; }

void visitBegun();
// Drops the visit's bodies; the trail stays readable until the next visit begins.
void visitEnded();
const Trail& current();

// A new exchange of the visit; null outside a visit or with the trail off.
Step* stepBegun();
Step* currentStep();
// The Cookie header the HTTP layer added to the exchange under way.
inline void cookieSent(std::string_view cookies) {
  if (Step* s = recording() ? currentStep() : nullptr) s->cookie.assign(cookies);
}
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

inline void bodyRead(Step& step, std::string_view body) {
  step.responseHead.assign(body.substr(0, kBodyHeadBytes));
  step.responseBytes = body.size();
}
// Ends the step with its own outcome (empty: success) and the probe's times.
void stepEnded(std::string_view failure);

// The check that failed on the last step's answer, in words: what was checked, what was expected, what was
// found. Only the failure path calls it.
void checkFailed(std::string what, std::string expected, std::string found);

}  // namespace bm::trail
