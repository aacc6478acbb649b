#include "score/benchmark_result.h"

#include <cstdlib>

#include "config/constants.h"
#include "log/logs.h"
#include "util/json_escape.h"

namespace bm {

namespace {
OutcomeObserver outcomeObserver = nullptr;
FatalObserver fatalObserver = nullptr;
}  // namespace

void observeOutcomes(OutcomeObserver observer) { outcomeObserver = observer; }
void observeFatalEnd(FatalObserver observer) { fatalObserver = observer; }

BenchmarkResult& benchmarkResult() {
  static BenchmarkResult* result = new BenchmarkResult;  // never destroyed: late tasks may still report
  return *result;
}

void BenchmarkResult::setBenchmarkResult(const Outcome& scenarioResult) {
  if (outcomeObserver) outcomeObserver(scenarioResult);
  if (scenarioResult.IsBot) return;
  if (scenarioResult.Pass) {
    ++SuccessCount;
    return;
  }
  ++FailureCount;
  ++ErrorsDict[scenarioResult.Err.value_or("")];
}

void BenchmarkResult::judgePassed() {
  if (FailureCount > penaltyLimit) {
    Pass = false;
    Score = 0;
    FailureReason = kPenaltyReason;
  }
}

void BenchmarkResult::summarizeScore() {
  if (!Pass) return;
  const int64_t base = SuccessCount * basicScore;
  auto weight = scoreWeight().find(Language);
  const double weighted = double(base) * (weight == scoreWeight().end() ? 0.0 : weight->second);
  Score = int64_t(weighted) - FailureCount * scorePenalty;
  if (Score < 0) Score = 0;
}

std::string BenchmarkResult::toJson() const {
  std::string out = "{\"pass\":";
  out += Pass ? "true" : "false";
  out += ",\"failure_reason\":";
  appendJsonString(out, FailureReason);
  out += ",\"language\":";
  appendJsonString(out, Language);
  out += ",\"score\":" + std::to_string(Score);
  out += ",\"success_count\":" + std::to_string(SuccessCount);
  out += ",\"failure_count\":" + std::to_string(FailureCount);
  out += ",\"errors_dict\":{";
  bool first = true;
  for (const auto& [text, count] : ErrorsDict) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, text);
    out += ':' + std::to_string(count);
  }
  out += "}}";
  return out;
}

void recordOutcome(const Outcome& outcome) {
  auto& r = benchmarkResult();
  std::lock_guard lock(r.mu);
  r.setBenchmarkResult(outcome);
  r.judgePassed();
}

bool runPassing() {
  auto& r = benchmarkResult();
  std::lock_guard lock(r.mu);
  return r.Pass;
}

void outputLog() {
  auto& r = benchmarkResult();
  std::string json;
  {
    std::lock_guard lock(r.mu);
    json = r.toJson();
  }
  resultLog(json);
}

void raiseFatalError(std::string_view givenErrorLog) {
  auto& r = benchmarkResult();
  r.mu.lock();  // held through exit: a second fatal failure waits here and never prints
  r.Pass = false;
  r.Score = 0;
  r.FailureReason = kFatalReason;
  r.ErrorsDict[std::string(givenErrorLog)] = 1;
  const std::string record = r.toJson();
  if (fatalObserver) fatalObserver(givenErrorLog, record);
  resultLog(record);
  std::_Exit(1);
}

}  // namespace bm
