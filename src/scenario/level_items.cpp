#include "scenario/level_items.h"

#include <algorithm>

#include "config/constants.h"
#include "data/work_items.h"
#include "scenario/registry.h"

namespace bm {

std::vector<Data> makeDataByQuota(Model& m, const std::map<ScenarioNum, int>& quota) {
  std::vector<GeneratorCall> calls;
  for (const ScenarioEntry& e : scenarioTable()) {
    const auto q = quota.find(e.num);
    // Every generator runs, quota 0 included: the home one still takes back set-aside candidates.
    calls.push_back(GeneratorCall{e.makeItems, e.num, q == quota.end() ? 0 : q->second});
  }
  return makeDataInOrder(m, calls);
}

std::vector<Data> makeData(Model& m, int currentLevel) {
  const auto& table = numOfTasksByLevel();
  const int row = std::clamp(currentLevel, 0, int(table.size()) - 1);
  return makeDataByQuota(m, table[size_t(row)]);
}

}  // namespace bm
