#include "control/switches.h"

namespace bm {

bool Switches::anyDevelopment() const {
  return devInit || devCompatibilityCheck || devS11 || devS12 || devS13 || devS14 || devS21 || devS22 || devS23 ||
         devS41 || devS42;
}

const std::vector<SwitchSpec>& switchTable() {
  static const std::vector<SwitchSpec> table{
      {"i", &Switches::devInit, "開発時に使用：initializeを呼び出す"},
      {"c", &Switches::devCompatibilityCheck, "開発時に使用：互換性チェックを実行"},
      {"s11", &Switches::devS11, "開発時に使用：scenario11を実行"},
      {"s12", &Switches::devS12, "開発時に使用：scenario12を実行"},
      {"s13", &Switches::devS13, "開発時に使用：scenario13を実行"},
      {"s14", &Switches::devS14, "開発時に使用：scenario14を実行"},
      {"s21", &Switches::devS21, "開発時に使用：scenario21を実行"},
      {"s22", &Switches::devS22, "開発時に使用：scenario22を実行"},
      {"s23", &Switches::devS23, "開発時に使用：scenario23を実行"},
      {"s41", &Switches::devS41, "開発時に使用：scenario41を実行"},
      {"s42", &Switches::devS42, "開発時に使用：scenario42を実行"},
      {"skipInit", &Switches::skipInit, "当日に使用：最終審査時など、initializeを飛ばしたい場合に実行"},
  };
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
    if (auto eq = s.find('='); eq != std::string_view::npos) {
      name = s.substr(0, eq);
      value = s.substr(eq + 1);
      hasValue = true;
    }
    const SwitchSpec* spec = nullptr;
    for (const auto& candidate : switchTable())
      if (candidate.name == name) spec = &candidate;
    if (!spec) {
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
    outcome.switches.*(spec->flag) = on;
  }
  return outcome;
}

}  // namespace bm
