#pragma once
// The one outcome record of the run: counts, score, the fatal end and the JSON result record.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace bm {

// What one scenario run reports to the result.
struct Outcome {
  bool Pass = false;
  bool IsBot = false;
  Failure Err;
};

// The record itself: counts, score and their rules. Not thread-safe: the run's record is held by
// SharedResult below.
class BenchmarkResult {
 public:
  bool Pass = true;
  std::string FailureReason;
  std::string Language;
  int64_t Score = 0;
  int64_t SuccessCount = 0;
  int64_t FailureCount = 0;
  std::map<std::string, int64_t> ErrorsDict;  // ordered by key bytes

  void setBenchmarkResult(const Outcome& scenarioResult);
  void judgePassed();
  void summarizeScore();
  // The compact JSON result record.
  std::string toJson() const;
};

// The run's record behind the one lock that tasks share; every access takes it inside.
class SharedResult {
 public:
  // Something to do in the same critical section as the count (the run report counts the visit there, so
  // that the two always agree).
  using Alongside = std::function<void()>;

  // Counts one outcome; with `penaltyTest`, also applies the penalty limit in the same critical section.
  void record(const Outcome& outcome, bool penaltyTest, const Alongside& alongside = {});
  bool passing() const;
  void setLanguage(std::string language);
  void summarizeScore();
  // The compact JSON result record. `alongside` gets it under the same hold (the report reads its tallies
  // there).
  std::string toJson(const std::function<void(const std::string& record)>& alongside = {}) const;

  // A fatal end calls this with the lock held, the text counted and the record made, just before printing
  // it; the run report installs it while it is open, and clears it with nullptr.
  using FatalWatcher =
      std::function<void(std::string_view givenErrorLog, const std::string& record, std::string_view cause)>;
  void watchFatalEnd(FatalWatcher watcher);
  // Records `givenErrorLog`, prints the record and ends the process with status 1, holding the lock to the end.
  // `cause`: what lay under the text (the transport's own words, say), for the report only: the record and
  // the console carry the text alone.
  [[noreturn]] void raiseFatalError(std::string_view givenErrorLog, std::string_view cause = {});

  // A copy of the record, for tests.
  BenchmarkResult snapshot() const;

 private:
  mutable std::mutex mu_;
  BenchmarkResult result_;
  FatalWatcher fatalWatcher_;
};

// Process-wide: a fatal failure in any layer (a catalogue file, an upload, an agent) must end the process with
// this one record, and those layers have no run to ask for it.
SharedResult& benchmarkResult();

// The process's record's fatal end.
[[noreturn]] inline void raiseFatalError(std::string_view givenErrorLog, std::string_view cause = {}) {
  benchmarkResult().raiseFatalError(givenErrorLog, cause);
}

inline constexpr std::string_view kPenaltyReason = "Penalty Limit 数を超えました";
inline constexpr std::string_view kFatalReason = "致命的なエラーが発生しました";

}  // namespace bm
