#pragma once
// The twelve boolean command-line switches and their parser.
#include <string>
#include <string_view>
#include <vector>

namespace bm {

struct Switches {
  bool devInit = false;
  bool devCompatibilityCheck = false;
  bool devS11 = false, devS12 = false, devS13 = false, devS14 = false;
  bool devS21 = false, devS22 = false, devS23 = false;
  bool devS41 = false, devS42 = false;
  bool skipInit = false;

  // Any of the eleven development switches.
  bool anyDevelopment() const;
};

struct SwitchSpec {
  std::string_view name;
  bool Switches::*flag;
  std::string_view help;
};

// Registration order, which is also the order of the usage listing.
const std::vector<SwitchSpec>& switchTable();

struct ParseOutcome {
  Switches switches;
  int exitStatus = -1;     // -1: carry on; 0: help was asked; 2: bad switch
  std::string errorText;   // what goes to standard error when exitStatus >= 0
};

// Parses the arguments after the program name.
ParseOutcome parseSwitches(const std::vector<std::string>& args, std::string_view program = "benchmarker");
std::string usageText(std::string_view program);

}  // namespace bm
