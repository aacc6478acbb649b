#pragma once
// The generators of work items: each takes keys out of the key lists (home reservations also register
// their nights at once, so no two items compete for a night) and holds modelLock for its whole run.
#include <map>
#include <vector>

#include "data/model.h"
#include "data/work_item.h"

namespace bm {

// The level's items: generators in the order 11, 12, 13, 14, 21, 22, 23, 41, 42 with the quotas of
// numOfTasksByLevel()[currentLevel] (levels past the table use its last row), then shuffled.
std::vector<Data> makeData(Model& m, int currentLevel);
// The same with a quota row of one's own (a missing scenario has quota 0).
std::vector<Data> makeDataByQuota(Model& m, const std::map<int, int>& quota);

// Up to dataNum items; fewer when the candidates run out.
std::vector<Data> makeDataScenarioReserveHome(Model& m, int scenarioNum, int dataNum);
// At most as many items as there are reserved keys; the keys used leave the list.
std::vector<Data> makeDataScenarioDeleteHomeReservation(Model& m, int scenarioNum, int dataNum);
// dataNum items, or one per activity key when there are fewer keys; the keys stay in the list.
std::vector<Data> makeDataScenarioReserveActivity(Model& m, int scenarioNum, int dataNum);
std::vector<Data> makeDataScenarioDeleteActivityReservation(Model& m, int scenarioNum, int dataNum);
// Bot browsing: always dataNum items, no key.
std::vector<Data> makeDataScenario41(Model& m, int dataNum);
std::vector<Data> makeDataScenario42(Model& m, int dataNum);

// Reseeds the process-wide generator from the clock, then permutes the list.
std::vector<Data> shuffleDataList(std::vector<Data> givenDataList);

}  // namespace bm
