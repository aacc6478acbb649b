// The load run and the development run end to end against fake targets, each in a child process since
// both print the result record and use the process-wide result.
#include <gtest/gtest.h>

#include <regex>

#include "data/model.h"
#include "data/random_source.h"
#include "failure/catalogue.h"
#include "http/transport.h"
#include "run/catalogue_fixture.h"
#include "run/dev_run.h"
#include "run/load_run.h"
#include "scenario/scripted_target.h"
#include "support/child_process.h"
#include "support/fake_target.h"

namespace bm {
namespace {

using namespace std::chrono_literals;

std::string recordLine(const std::string& out) {
  std::smatch m;
  // A dot does not match a newline in this grammar, so the match stays on one line and m[1] is the
  // record without its newline. With no record the result is empty, which the comparisons below
  // then report.
  return std::regex_search(out, m, std::regex(R"((\{"pass".*\})\n)")) ? m[1].str() : "";
}

size_t countOf(const std::string& out, const std::string& what) {
  size_t n = 0;
  // Moves on by one character, not by the length of what, so overlapping matches count too: "aa"
  // is found twice in "aaa".
  for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
  return n;
}

TEST(LoadRun, ElevenFailuresFailTheRunAfterTheLevelEnds) {
  test::CatalogueFolder data;
  auto outcome = testing::runInChild([&] {
    test::FakeTarget target;
    // Every path begins with "/", so this one rule answers whatever path the run asks for with
    // status 500.
    target.onPrefix("", "/", [](const test::FakeRequest&) { return test::FakeResponse{500, {}, "no"}; });
    randomSource().pinSeed(1);
    Model m;
    http::Transport transport;
    benchmark(RunTools{transport}, target.baseURL(), data.path(), m, LoadRunTimings{20s, 5s, 10ms});
  });
  // A run that the target fails still ends normally: the verdict is in the record, not in the exit
  // status.
  EXPECT_EQ(outcome.exitStatus, 0);
  const std::string record = recordLine(outcome.out);
  EXPECT_NE(record.find(R"({"pass":false,"failure_reason":"Penalty Limit 数を超えました","language":"","score":0,)"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find(R"("HTTP Status Error (500):/api/v1/homes":)"), std::string::npos) << record;
  // The level finishes, the next batch is made, and the loop ends without another banner.
  EXPECT_EQ(countOf(outcome.out, "BENCHMARK LEVEL: "), 1u);
  EXPECT_NE(outcome.out.find("---Benchmark Result---"), std::string::npos);
  EXPECT_TRUE(outcome.out.ends_with(": []\n")) << outcome.out.substr(outcome.out.size() - 200);
}

TEST(LoadRun, TheDeadlineEndsTheRunAndLateOutcomesAreDropped) {
  test::CatalogueFolder data;
  auto outcome = testing::runInChild([&] {
    test::FakeTarget target;
    // Every answer is slower than the whole run: nothing may be counted.
    target.onPrefix("", "/", [](const test::FakeRequest&) {
      return test::FakeResponse{200, {}, "", test::Misbehaviour::StallBeforeHeaders};
    });
    Model m;
    http::Transport transport;
    benchmark(RunTools{transport}, target.baseURL(), data.path(), m, LoadRunTimings{500ms, 2s, 2s});
  });
  EXPECT_EQ(outcome.exitStatus, 0);
  // The whole record is compared: requests cut off by the deadline are neither successes nor
  // failures, so the run passes with score 0.
  EXPECT_EQ(
      recordLine(outcome.out),
      R"({"pass":true,"failure_reason":"","language":"","score":0,"success_count":0,"failure_count":0,"errors_dict":{}})");
  EXPECT_EQ(countOf(outcome.out, "Level: 0, Num: "), 6u);  // the first pool, then the deadline
  // Dropped outcomes must not show in the log either.
  EXPECT_EQ(outcome.out.find("context deadline exceeded"), std::string::npos);
}

TEST(DevRun, RowsRunInTableOrderAndAnEmptyMakerIsSkipped) {
  test::CatalogueFolder data;
  auto outcome = testing::runInChild([&] {
    test::ScriptedTarget target;
    Model m;
    http::Transport transport;
    // Scenario 11 reserves a home, which gives scenario 14 a reservation to delete; no row here
    // reserves an activity, so scenario 23 finds none and is skipped.
    devBenchmark(RunTools{transport}, target.baseURL(), data.path(), m,
                 {ScenarioNum::ReserveHomeWithDate, ScenarioNum::DeleteHomeReservation,
                  ScenarioNum::DeleteActivityReservation});
  });
  EXPECT_EQ(outcome.exitStatus, 0);
  const size_t s11 = outcome.out.find("Start scenario11..."), s14 = outcome.out.find("Start scenario14..."),
               s23 = outcome.out.find("Start scenario23...");
  ASSERT_NE(s11, std::string::npos);
  EXPECT_LT(s11, s14);
  EXPECT_LT(s14, s23);
  EXPECT_NE(outcome.out.find("scenario23 skipped: no activity reservation was recorded"), std::string::npos);
  // A skipped row writes no "Complete!!" and is neither a success nor a failure, so three rows
  // give 2 here and a success_count of 2 below.
  EXPECT_EQ(countOf(outcome.out, "Complete!!"), 2u);
  EXPECT_EQ(
      recordLine(outcome.out),
      R"({"pass":true,"failure_reason":"","language":"","score":0,"success_count":2,"failure_count":0,"errors_dict":{}})");
}

TEST(DevRun, AFailedScenarioIsCountedAndTheNextRowRuns) {
  test::CatalogueFolder data;
  auto outcome = testing::runInChild([&] {
    test::ScriptedTarget target({.listingLacksItem = true});
    Model m;
    http::Transport transport;
    devBenchmark(RunTools{transport}, target.baseURL(), data.path(), m,
                 {ScenarioNum::ReserveHomeWithLocationAndDate, ScenarioNum::SearchHomes,
                  ScenarioNum::SearchActivities});
  });
  // The expected text is built from kMissingItemQualifier instead of being written out, so a
  // change of wording in the failure catalogue does not break this test.
  const std::string missing = validationFailure(kMissingItemQualifier).text;
  EXPECT_NE(outcome.out.find(": " + missing + "\n"), std::string::npos);
  EXPECT_NE(outcome.out.find("Start scenario41..."), std::string::npos);
  EXPECT_EQ(outcome.out.find("Start scenario42..."), std::string::npos);  // that row writes no start line
  // All three rows write "Complete!!", the failed one included. The record below has 0 successes
  // and 1 failure, so the two search rows add to neither count.
  EXPECT_EQ(countOf(outcome.out, "Complete!!"), 3u);
  EXPECT_NE(recordLine(outcome.out).find(R"("success_count":0,"failure_count":1,)"), std::string::npos);
}

}  // namespace
}  // namespace bm
