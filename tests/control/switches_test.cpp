/*
 * Tests the command line parser and the usage text it prints. A table fixes the accepted spellings
 * and the exit statuses, and two further tests walk switchTable() itself, so a switch added there
 * is covered without a new case. The last test pins the whole usage text.
 */
#include "control/switches.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

// An exitStatus of -1 means the run goes on, 0 that help was asked for, and 2 that the arguments
// were refused.
TEST(Switches, ParsingTable) {
  const struct {
    std::vector<std::string> args;
    int exitStatus;
    bool devInit, s14, skipInit, anyDev;
  } cases[] = {
      {{}, -1, false, false, false, false},
      {{"-s14"}, -1, false, true, false, true},
      {{"--s14"}, -1, false, true, false, true},
      {{"-i", "-c", "-s21"}, -1, true, false, false, true},
      {{"-skipInit"}, -1, false, false, true, false},
      {{"-skipInit", "-s14"}, -1, false, true, true, true},
      {{"-s14=true"}, -1, false, true, false, true},
      {{"-s14=false"}, -1, false, false, false, false},
      {{"-s14", "-i=false"}, -1, false, true, false, true},
      {{"extra", "-s14"}, -1, false, false, false, false},  // parsing stops at the first non-switch
      {{"-i", "-", "-s14"}, -1, true, false, false, true},  // a lone dash is not a switch
      {{"-i", "--", "-s14"}, -1, true, false, false, true},
      {{"-h"}, 0, false, false, false, false},
      {{"-help"}, 0, false, false, false, false},
      {{"--help"}, 0, false, false, false, false},
      {{"-x"}, 2, false, false, false, false},
      {{"-s14=yes"}, 2, false, false, false, false},
      {{"---s14"}, 2, false, false, false, false},
      {{"-=true"}, 2, false, false, false, false},
      {{"-S14"}, 2, false, false, false, false},  // names are case-sensitive
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    ParseOutcome got = parseSwitches(c.args);
    EXPECT_EQ(got.exitStatus, c.exitStatus) << label;
    // Once the parser asks for an exit, the switch columns of the table mean nothing and are not
    // compared.
    if (c.exitStatus >= 0) continue;
    EXPECT_EQ(got.switches.devInit, c.devInit) << label;
    EXPECT_EQ(got.switches.devScenarios.contains(ScenarioNum::DeleteHomeReservation), c.s14) << label;
    EXPECT_EQ(got.switches.skipInit, c.skipInit) << label;
    EXPECT_EQ(got.switches.anyDevelopment(), c.anyDev) << label;
  }
}

TEST(Switches, EveryDevelopmentSwitchAloneSelectsTheDevelopmentRun) {
  for (const auto& def : switchTable()) {
    ParseOutcome got = parseSwitches({"-" + std::string(def.name)});
    // skipInit is the one switch that does not turn the run into a development run.
    EXPECT_EQ(got.switches.anyDevelopment(), def.name != "skipInit") << def.name;
    // A scenario switch selects its own scenario and no other.
    EXPECT_EQ(got.switches.devScenarios, def.scenario ? ScenarioSet{*def.scenario} : ScenarioSet{}) << def.name;
  }
  const ScenarioSet two{ScenarioNum::ReserveHomeWithDate, ScenarioNum::SearchActivities};
  // A later value wins: -s23=false takes scenario 23 out again, which leaves the scenarios of -s11
  // and -s42.
  EXPECT_EQ(parseSwitches({"-s11", "-s42", "-s23", "-s23=false"}).switches.devScenarios, two);
}

TEST(Switches, UsageListsEverySwitchInOrderAndComplaintsComeFirst) {
  const std::string usage = usageText("benchmarker");
  size_t at = 0;
  for (const auto& def : switchTable()) {
    // Searching on from the previous hit is what checks the order. The newline in the pattern
    // keeps a name from matching a longer one that starts with it.
    size_t found = usage.find("-" + std::string(def.name) + "\n", at);
    ASSERT_NE(found, std::string::npos) << def.name;
    EXPECT_NE(usage.find(std::string(def.help), found), std::string::npos) << def.name;
    at = found;
  }
  ParseOutcome bad = parseSwitches({"-x"});
  // A refused switch gives the complaint and then the usage, while -h gives the usage alone.
  EXPECT_EQ(bad.errorText, "flag provided but not defined: -x\n" + usage);
  EXPECT_EQ(parseSwitches({"-h"}).errorText, usage);
}

// The listing is standard error's text, byte for byte; the scenario switches come from the scenario table.
TEST(Switches, UsageTextIsExact) {
  // Spelled out by hand rather than built from switchTable(), so a changed name, help text or
  // order in the table fails here.
  EXPECT_EQ(usageText("./bm"),
            "Usage of ./bm:\n"
            "  -i\n    \t開発時に使用：initializeを呼び出す\n"
            "  -c\n    \t開発時に使用：互換性チェックを実行\n"
            "  -s11\n    \t開発時に使用：scenario11を実行\n"
            "  -s12\n    \t開発時に使用：scenario12を実行\n"
            "  -s13\n    \t開発時に使用：scenario13を実行\n"
            "  -s14\n    \t開発時に使用：scenario14を実行\n"
            "  -s21\n    \t開発時に使用：scenario21を実行\n"
            "  -s22\n    \t開発時に使用：scenario22を実行\n"
            "  -s23\n    \t開発時に使用：scenario23を実行\n"
            "  -s41\n    \t開発時に使用：scenario41を実行\n"
            "  -s42\n    \t開発時に使用：scenario42を実行\n"
            "  -skipInit\n    \t当日に使用：最終審査時など、initializeを飛ばしたい場合に実行\n");
}

}  // namespace
}  // namespace bm
