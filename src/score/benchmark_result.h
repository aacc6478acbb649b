#pragma once
// The one outcome record of the run: counts, score, the fatal end and the JSON result record.
#include <cstdint>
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

class BenchmarkResult {
 public:
  bool Pass = true;
  std::string FailureReason;
  std::string Language;
  int64_t Score = 0;
  int64_t SuccessCount = 0;
  int64_t FailureCount = 0;
  std::map<std::string, int64_t> ErrorsDict;  // ordered by key bytes

  // Every access from tasks goes through this lock.
  std::mutex mu;

  // These assume `mu` is held by the caller when tasks may run.
  void setBenchmarkResult(const Outcome& scenarioResult);
  void judgePassed();
  void summarizeScore();
  // The compact JSON result record.
  std::string toJson() const;
};

// The process-wide result.
BenchmarkResult& benchmarkResult();

// Records one outcome and applies the penalty limit in one critical section.
void recordOutcome(const Outcome& outcome);
// Reads Pass under the lock.
bool runPassing();
// Writes the record to the result log.
void outputLog();
// Records `givenErrorLog`, prints the record and ends the process with status 1, holding the lock to the end.
[[noreturn]] void raiseFatalError(std::string_view givenErrorLog);

// Watchers for the run report, installed before any task runs: each outcome as it is counted (under the
// lock), and a fatal end just before its record is printed (the lock held).
using OutcomeObserver = void (*)(const Outcome& outcome);
using FatalObserver = void (*)(std::string_view givenErrorLog, const std::string& record);
void observeOutcomes(OutcomeObserver observer);
void observeFatalEnd(FatalObserver observer);

inline constexpr std::string_view kPenaltyReason = "Penalty Limit 数を超えました";
inline constexpr std::string_view kFatalReason = "致命的なエラーが発生しました";

}  // namespace bm
