/*
 * Counts scenario outcomes, turns the counts into a score and writes both as one JSON record.
 * BenchmarkResult holds the plain rules, and SharedResult wraps each of them in its mutex for the
 * tasks that share the record. Outcomes come in through record, summarizeScore then works out the
 * score from the counts so far, and toJson prints what stands at that moment. raiseFatalError cuts
 * this path short and ends the process with a failed record.
 */
#include "score/benchmark_result.h"

#include <cstdlib>

#include "config/constants.h"
#include "log/logs.h"
#include "util/json_escape.h"

namespace bm {

SharedResult& benchmarkResult() {
  static SharedResult result;
  return result;
}

void BenchmarkResult::setBenchmarkResult(const Outcome& scenarioResult) {
  // A bot outcome also has Pass set, so this test must come first, or the visit would count as a
  // success.
  if (scenarioResult.IsBot) return;
  if (scenarioResult.Pass) {
    ++SuccessCount;
    return;
  }
  ++FailureCount;
  // A failure without a text is counted under the empty key, so each counted failure has an entry.
  ++ErrorsDict[scenarioResult.Err.value_or("")];
}

void BenchmarkResult::judgePassed() {
  // Exactly penaltyLimit failures still pass; the next one fails the run, and nothing here sets
  // Pass back.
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
  // A language without a weight scores 0, so the language has to be set before this. The product
  // is cut to a whole number before the penalties come off: a base of 105 at weight 1.5 gives 157,
  // not 157.5.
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

void SharedResult::record(const Outcome& outcome, bool penaltyTest, const Alongside& alongside) {
  std::lock_guard lock(mu_);
  // Runs under mu_, which is not recursive: a callback that calls back into this object would lock
  // it twice.
  if (alongside) alongside();
  result_.setBenchmarkResult(outcome);
  if (penaltyTest) result_.judgePassed();
}

bool SharedResult::passing() const {
  std::lock_guard lock(mu_);
  return result_.Pass;
}

void SharedResult::setLanguage(std::string language) {
  std::lock_guard lock(mu_);
  result_.Language = std::move(language);
}

void SharedResult::summarizeScore() {
  std::lock_guard lock(mu_);
  result_.summarizeScore();
}

std::string SharedResult::toJson(const std::function<void(const std::string& record)>& alongside) const {
  std::lock_guard lock(mu_);
  std::string record = result_.toJson();
  if (alongside) alongside(record);
  return record;
}

void SharedResult::watchFatalEnd(FatalWatcher watcher) {
  std::lock_guard lock(mu_);
  fatalWatcher_ = std::move(watcher);
}

BenchmarkResult SharedResult::snapshot() const {
  std::lock_guard lock(mu_);
  return result_;
}

void SharedResult::raiseFatalError(std::string_view givenErrorLog, std::string_view cause) {
  mu_.lock();  // held through exit: a second fatal failure waits here and never prints
  BenchmarkResult& r = result_;
  r.Pass = false;
  r.Score = 0;
  r.FailureReason = kFatalReason;
  r.ErrorsDict[std::string(givenErrorLog)] = 1;
  const std::string record = r.toJson();
  if (fatalWatcher_) fatalWatcher_(givenErrorLog, record, cause);
  resultLog(record);
  // No destructors or atexit handlers run, so whatever the watcher wants kept must be written out
  // before it returns.
  std::_Exit(1);
}

}  // namespace bm
