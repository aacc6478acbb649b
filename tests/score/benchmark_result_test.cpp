/*
 * Checks how a BenchmarkResult counts outcomes, scores them, decides pass or fail and prints
 * itself as JSON. The score tests build outcomes with success() and failure() and feed them
 * through fill(). The tests of a fatal end run in a forked child, because raiseFatalError() ends
 * the process, and they judge it by its exit status and captured output.
 */
#include "score/benchmark_result.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/child_process.h"

namespace bm {
namespace {

Outcome success() { return {true, false, std::nullopt}; }
Outcome failure(std::string text) { return {false, false, Fail{FailureKind::Validation, std::move(text)}}; }

// Judges after each failure, so Pass already reflects the failure count when fill() returns. Score
// is left alone until the caller runs summarizeScore().
void fill(BenchmarkResult& r, const char* language, int successes, int failures) {
  r.Language = language;
  for (int i = 0; i < successes; ++i) r.setBenchmarkResult(success());
  for (int i = 0; i < failures; ++i) {
    r.setBenchmarkResult(failure("e"));
    r.judgePassed();
  }
}

// With go, 500 successes are worth 1500, and the expected 1000 shows ten failures costing 500. One
// failure against 10 successes would go below zero, so the score stops at 0 while the run still
// passes. Two python successes give 6, not 7, because the fraction is dropped. A language that is
// not recognised, including "Go" with a capital, scores 0 without failing the run.
TEST(Score, WeightedTruncatedAndPenalised) {
  const struct {
    const char* language;
    int successes, failures;
    int64_t score;
    bool pass;
  } cases[] = {
      {"go", 1000, 0, 3000, true},   {"java", 1000, 0, 3900, true},  {"python", 1000, 0, 3449, true},
      {"python", 2, 0, 6, true},     {"go", 500, 10, 1000, true},    {"go", 500, 11, 0, false},
      {"go", 10, 1, 0, true},        {"skip", 1000, 0, 0, true},     {"Go", 1000, 0, 0, true},
      {"", 1000, 0, 0, true},
  };
  for (const auto& c : cases) {
    BenchmarkResult r;
    fill(r, c.language, c.successes, c.failures);
    r.summarizeScore();
    EXPECT_EQ(r.Score, c.score) << c.language << " " << c.successes << "/" << c.failures;
    EXPECT_EQ(r.Pass, c.pass) << c.language << " " << c.successes << "/" << c.failures;
  }
}

// Ten failures are still tolerated; the eleventh flips Pass and sets the reason.
TEST(Score, EleventhFailureFailsTheRun) {
  BenchmarkResult r;
  fill(r, "go", 0, 10);
  EXPECT_TRUE(r.Pass);
  r.setBenchmarkResult(failure("e"));
  r.judgePassed();
  EXPECT_FALSE(r.Pass);
  EXPECT_EQ(r.FailureReason, kPenaltyReason);
}

TEST(Score, BotOutcomesAreNotCounted) {
  BenchmarkResult r;
  r.setBenchmarkResult({true, true, std::nullopt});
  r.setBenchmarkResult({false, true, Fail{FailureKind::Bot, "x"}});
  EXPECT_EQ(r.SuccessCount, 0);
  EXPECT_EQ(r.FailureCount, 0);
  EXPECT_TRUE(r.ErrorsDict.empty());
}

TEST(ResultRecord, KeysInOrderAndErrorsSortedByBytes) {
  BenchmarkResult fresh;
  EXPECT_EQ(fresh.toJson(),
            R"({"pass":true,"failure_reason":"","language":"","score":0,"success_count":0,"failure_count":0,"errors_dict":{}})");

  // Neither judgePassed() nor summarizeScore() runs here, so four failures still print pass true
  // and score 0.
  BenchmarkResult r;
  r.Language = "python";
  r.setBenchmarkResult(failure("b<x>"));
  r.setBenchmarkResult(failure("a & 50%"));
  r.setBenchmarkResult(failure("b<x>"));
  r.setBenchmarkResult(failure("b<y>"));
  EXPECT_EQ(r.toJson(),
            R"({"pass":true,"failure_reason":"","language":"python","score":0,"success_count":0,"failure_count":4,)"
            R"("errors_dict":{"a \u0026 50%":1,"b\u003cx\u003e":2,"b\u003cy\u003e":1}})");
}

TEST(FatalEnd, PrintsOneRecordWithTheTextCountedOnce) {
  auto outcome = testing::runInChild([] {
    auto& r = benchmarkResult();
    r.setLanguage("go");
    // Three failures are recorded with the same text that the fatal error then carries; the record
    // must show failure_count 3 but "boom" only once.
    for (int i = 0; i < 3; ++i) r.record(failure("boom"), false);
    raiseFatalError("boom");
  });
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.out,
            "{\"pass\":false,\"failure_reason\":\"致命的なエラーが発生しました\",\"language\":\"go\",\"score\":0,"
            "\"success_count\":0,\"failure_count\":3,\"errors_dict\":{\"boom\":1}}\n");
}

TEST(FatalEnd, TwoThreadsFailingTogetherPrintOneRecord) {
  // Which thread wins varies, so the race is repeated and only the number of lines is checked, not
  // the text.
  for (int round = 0; round < 5; ++round) {
    auto outcome = testing::runInChild([] {
      std::thread a([] { raiseFatalError("first"); });
      std::thread b([] { raiseFatalError("second"); });
      a.join();
      b.join();
    });
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1) << outcome.out;
  }
}

}  // namespace
}  // namespace bm
