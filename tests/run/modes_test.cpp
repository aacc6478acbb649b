// The choice of run mode and the compatibility check, each in a child process: they print the result record
// and may end the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include "failure/catalogue.h"
#include "http/transport.h"
#include "run/catalogue_fixture.h"
#include "run/compatibility_check.h"
#include "run/modes.h"
#include "scenario/scripted_target.h"
#include "support/child_process.h"

namespace bm {
namespace {

using namespace std::chrono_literals;

// Runs the main routine against a scripted target; the child appends the requests the target saw.
testing::ChildOutcome runModeWith(Switches switches, test::Faults faults = {}) {
  // Made in the parent, outside the child's lambda: the folder is there before the child starts,
  // and is removed only after runInChild has returned the outcome.
  test::CatalogueFolder data;
  return testing::runInChild([&] {
    test::ScriptedTarget target(faults);
    // Keeps what follows the last colon, since the first one belongs to the scheme: a URL ending
    // in ":8080" gives "8080".
    const std::string port = target.baseURL().substr(target.baseURL().rfind(':') + 1);
    http::Transport transport;
    runMode(Env{"t", "127.0.0.1", port, data.path()}, switches, RunTools{transport}, LoadRunTimings{1s, 2s, 10ms});
    std::string seen = "REQUESTS\n";
    for (const auto& r : target.requests()) seen += r.method + " " + r.path + "\n";
    (void)!::write(1, seen.data(), seen.size());
  });
}

// rfind takes the last marker, the one written after runMode returned. If the child ended before
// that, substr gets npos and throws std::out_of_range, so a test that a request is absent cannot
// pass on output that was cut short.
std::string requestsPart(const std::string& out) { return out.substr(out.rfind("REQUESTS\n")); }

TEST(RunModes, SkipInitWithADevelopmentSwitchRunsTheDevelopmentRunWithoutReset) {
  auto outcome = runModeWith(Switches{.devScenarios = {ScenarioNum::ReserveHomeWithDate}, .skipInit = true});
  EXPECT_EQ(outcome.exitStatus, 0);
  // The normal run prints this text, as the test of skipInit alone expects, so its absence shows
  // that the development run was chosen.
  EXPECT_EQ(outcome.out.find("Start Connection"), std::string::npos);
  EXPECT_EQ(requestsPart(outcome.out).find("/api/v1/initialize"), std::string::npos);
  EXPECT_NE(outcome.out.find("Start scenario11..."), std::string::npos);
  EXPECT_NE(outcome.out.find(R"({"pass":true,"failure_reason":"","language":"",)"), std::string::npos);
}

TEST(RunModes, InitAloneResetsThenRunsNoScenario) {
  auto outcome = runModeWith(Switches{.devInit = true});
  EXPECT_NE(requestsPart(outcome.out).find("POST /api/v1/initialize"), std::string::npos);
  EXPECT_NE(outcome.out.find("Complete!\n"), std::string::npos);
  EXPECT_EQ(outcome.out.find("Start scenario"), std::string::npos);
  // The language of a development run's reset is not kept.
  EXPECT_NE(outcome.out.find(R"("language":"","score":0,"success_count":0,"failure_count":0,)"), std::string::npos);
}

TEST(RunModes, InitCheckAndScenarioRunInThatOrder) {
  auto outcome = runModeWith(Switches{.devInit = true,
                                      .devCompatibilityCheck = true,
                                      .devScenarios = {ScenarioNum::ReserveActivityWithDate}});
  const std::string& out = outcome.out;
  const size_t init = out.find("Start Initializing..."), check = out.find("Start checking compatibitility..."),
               done = out.find("Compatibiliry Check Complete!!"), scenario = out.find("Start scenario21...");
  // npos is the largest size_t, so a missing init, check or done text fails the comparison below
  // that has it on the left; scenario stands only on the right and needs its own test.
  ASSERT_NE(scenario, std::string::npos) << out;
  EXPECT_LT(init, check);
  EXPECT_LT(check, done);
  EXPECT_LT(done, scenario);
  EXPECT_NE(out.find(R"("success_count":1,"failure_count":0,)"), std::string::npos) << out;
}

TEST(RunModes, SkipInitAloneIsTheNormalRunWithLanguageSkip) {
  auto outcome = runModeWith(Switches{.skipInit = true});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_NE(outcome.out.find("Start Connection: http://127.0.0.1:"), std::string::npos);
  EXPECT_EQ(requestsPart(outcome.out).find("/api/v1/initialize"), std::string::npos);
  EXPECT_NE(outcome.out.find("BENCHMARK LEVEL: 0"), std::string::npos);
  EXPECT_NE(outcome.out.find(R"("language":"skip","score":0,)"), std::string::npos);
}

TEST(CompatibilityCheck, APassingCheckWritesOneLinePerTitleAndOk) {
  auto outcome = testing::runInChild([] {
    test::ScriptedTarget target;
    http::Transport transport;
    compatibilityCheck(RunTools{transport}, target.baseURL());
  });
  EXPECT_EQ(outcome.exitStatus, 0);
  size_t lines = 0;
  for (size_t at = outcome.out.find("compatibility_check.cpp:"); at != std::string::npos;
       at = outcome.out.find("compatibility_check.cpp:", at + 1))
    ++lines;
  // The count is exact, 1 + 28 + 1 = 30, so a title added to the check or dropped from it means
  // changing this sum.
  EXPECT_EQ(lines, 1u + 14u * 2u + 1u) << outcome.out;
}

TEST(CompatibilityCheck, AnEmptyFirstSearchIsFatalWithTheResponseText) {
  auto outcome = testing::runInChild([] {
    test::ScriptedTarget target({.searchLacksItem = true});
    http::Transport transport;
    compatibilityCheck(RunTools{transport}, target.baseURL());
  });
  // A fatal failure ends the process with status 1, and the record is still printed before that.
  EXPECT_EQ(outcome.exitStatus, 1);
  const std::string response(errorLog(FailureKind::Response));
  EXPECT_NE(outcome.out.find("/homes : with date\n"), std::string::npos);
  EXPECT_NE(outcome.out.find(": " + response + "\n"), std::string::npos);
  EXPECT_NE(outcome.out.find("{\"pass\":false,\"failure_reason\":\"致命的なエラーが発生しました\""), std::string::npos);
  // The pattern runs from the opening brace of errors_dict to the end of the line, so this must be
  // the only error, counted once.
  EXPECT_NE(outcome.out.find("\"errors_dict\":{\"Compatibility Check Error; " + response + "\":1}}\n"),
            std::string::npos);
  // The check stops at the failed search with a date, so this title is never reached.
  EXPECT_EQ(outcome.out.find("/homes : with style"), std::string::npos);
}

}  // namespace
}  // namespace bm
