/*
 * Builds one table of switches and uses it for both parsing and the usage text, so a scenario
 * added to the scenario table gets its switch and its help line without a change here. The parser
 * walks the arguments from left to right, looks each name up in the table and writes the result
 * through the entry's member pointer or into the scenario set. It stops at the first argument that
 * is not a switch, or at the first error.
 */
#include "control/switches.h"

#include "scenario/registry.h"

namespace bm {

// skipInit is left out on purpose of the test: setting it alone does not make a development run.
bool Switches::anyDevelopment() const { return devInit || devCompatibilityCheck || !devScenarios.empty(); }

const std::vector<SwitchDef>& switchTable() {
  static const std::vector<SwitchDef> table = [] {
    std::vector<SwitchDef> t{
        {"i", "開発時に使用：initializeを呼び出す", &Switches::devInit, std::nullopt},
        {"c", "開発時に使用：互換性チェックを実行", &Switches::devCompatibilityCheck, std::nullopt},
    };
    // One switch per scenario, in table order, between c and skipInit.
    for (const ScenarioEntry& e : scenarioTable()) t.push_back({e.switchName, e.switchHelp, nullptr, e.num});
    t.push_back({"skipInit", "当日に使用：最終審査時など、initializeを飛ばしたい場合に実行", &Switches::skipInit,
                 std::nullopt});
    return t;
  }();
  return table;
}

std::string usageText(std::string_view program) {
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const auto& s : switchTable()) {
    out += "  -" + std::string(s.name) + "\n    \t" + std::string(s.help) + "\n";
  }
  return out;
}

ParseOutcome parseSwitches(const std::vector<std::string>& args, std::string_view program) {
  ParseOutcome outcome;
  auto complain = [&](const std::string& line) {
    outcome.exitStatus = 2;
    outcome.errorText = line + "\n" + usageText(program);
    return outcome;
  };
  for (const std::string& arg : args) {
    // A lone "-" is too short to be a switch and ends them too. Values need "=": in "-i false" the
    // switch is on and "false" ends the parsing.
    if (arg.size() < 2 || arg[0] != '-') break;  // the first non-switch ends the switches
    std::string_view s = arg;
    s.remove_prefix(1);
    if (s[0] == '-') {
      s.remove_prefix(1);
      if (s.empty()) break;  // a lone "--"
    }
    if (s.empty() || s[0] == '-' || s[0] == '=') return complain("bad flag syntax: " + arg);
    std::string_view name = s, value;
    bool hasValue = false;
    // Only the first "=" splits, and "-i=" counts as having an empty value, which is refused
    // below.
    if (auto eq = s.find('='); eq != std::string_view::npos) {
      name = s.substr(0, eq);
      value = s.substr(eq + 1);
      hasValue = true;
    }
    const SwitchDef* def = nullptr;
    for (const auto& candidate : switchTable())
      if (candidate.name == name) def = &candidate;
    if (!def) {
      // Help is tried only after the table, so a table entry named h or help would take
      // precedence.
      if (name == "h" || name == "help") {
        outcome.exitStatus = 0;
        outcome.errorText = usageText(program);
        return outcome;
      }
      return complain("flag provided but not defined: -" + std::string(name));
    }
    bool on = true;
    if (hasValue) {
      if (value == "true") on = true;
      else if (value == "false") on = false;
      else return complain("invalid boolean value \"" + std::string(value) + "\" for -" + std::string(name));
    }
    // An entry without a flag must carry a scenario, as it is dereferenced unchecked. The last
    // mention wins: a scenario switch followed by the same one with "=false" leaves the set
    // without it.
    if (def->flag)
      outcome.switches.*(def->flag) = on;
    else if (on)
      outcome.switches.devScenarios.insert(*def->scenario);
    else
      outcome.switches.devScenarios.erase(*def->scenario);
  }
  return outcome;
}

}  // namespace bm
