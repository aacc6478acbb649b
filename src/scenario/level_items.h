#pragma once
// The work items of a load level: every scenario's generator in table order with the level's quota.
#include <map>
#include <vector>

#include "config/scenario_num.h"
#include "data/model.h"
#include "data/work_item.h"

namespace bm {

// The level's items: the generators with the quotas of numOfTasksByLevel()[currentLevel] (levels past the
// table use its last row), then shuffled.
std::vector<Data> makeData(Model& m, int currentLevel);
// The same with a quota row of one's own (a missing scenario has quota 0).
std::vector<Data> makeDataByQuota(Model& m, const std::map<ScenarioNum, int>& quota);

}  // namespace bm
