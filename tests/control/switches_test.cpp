#include "control/switches.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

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
    if (c.exitStatus >= 0) continue;
    EXPECT_EQ(got.switches.devInit, c.devInit) << label;
    EXPECT_EQ(got.switches.devS14, c.s14) << label;
    EXPECT_EQ(got.switches.skipInit, c.skipInit) << label;
    EXPECT_EQ(got.switches.anyDevelopment(), c.anyDev) << label;
  }
}

TEST(Switches, EveryDevelopmentSwitchAloneSelectsTheDevelopmentRun) {
  for (const auto& spec : switchTable()) {
    ParseOutcome got = parseSwitches({"-" + std::string(spec.name)});
    EXPECT_EQ(got.switches.anyDevelopment(), spec.name != "skipInit") << spec.name;
  }
}

TEST(Switches, UsageListsEverySwitchInOrderAndComplaintsComeFirst) {
  const std::string usage = usageText("benchmarker");
  size_t at = 0;
  for (const auto& spec : switchTable()) {
    size_t found = usage.find("-" + std::string(spec.name) + "\n", at);
    ASSERT_NE(found, std::string::npos) << spec.name;
    EXPECT_NE(usage.find(std::string(spec.help), found), std::string::npos) << spec.name;
    at = found;
  }
  ParseOutcome bad = parseSwitches({"-x"});
  EXPECT_EQ(bad.errorText, "flag provided but not defined: -x\n" + usage);
  EXPECT_EQ(parseSwitches({"-h"}).errorText, usage);
}

}  // namespace
}  // namespace bm
