#pragma once
// The twelve boolean command-line switches and their parser.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/scenario_num.h"

namespace bm {

struct Switches {
  bool devInit = false;
  bool devCompatibilityCheck = false;
  ScenarioSet devScenarios{};  // one development switch per scenario
  bool skipInit = false;

  // Any of the eleven development switches.
  bool anyDevelopment() const;
};

// One switch: either a plain flag or the development run of one scenario.
struct SwitchDef {
  std::string_view name;
  std::string_view help;
  bool Switches::*flag = nullptr;
  std::optional<ScenarioNum> scenario;
};

// Registration order, which is also the order of the usage listing.
const std::vector<SwitchDef>& switchTable();

struct ParseOutcome {
  Switches switches;
  int exitStatus = -1;     // -1: carry on; 0: help was asked; 2: bad switch
  std::string errorText;   // what goes to standard error when exitStatus >= 0
};

// Parses the arguments after the program name.
ParseOutcome parseSwitches(const std::vector<std::string>& args, std::string_view program = "benchmarker");
std::string usageText(std::string_view program);

}  // namespace bm
