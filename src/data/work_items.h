#pragma once
// The generators of work items: each takes keys out of the key lists (home reservations also register
// their nights at once, so no two items compete for a night) and holds modelLock for its whole run.
#include <span>
#include <vector>

#include "config/scenario_num.h"
#include "data/model.h"
#include "data/work_item.h"

namespace bm {

// Appends the items of one scenario to `out`; the caller holds modelLock. Which scenario uses which
// generator is the scenario table's business (scenario/registry.h).
using Generator = void (*)(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum);

namespace generators {
// Up to dataNum items; fewer when the candidates run out.
void reserveHome(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum);
// At most as many items as there are reserved keys; the keys used leave the list.
void deleteHomeReservation(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum);
// dataNum items, or one per activity key when there are fewer keys; the keys stay in the list.
void reserveActivity(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum);
// As deleteHomeReservation, on the activity reservations.
void deleteActivityReservation(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum);
// Bot browsing: always dataNum items, no key.
void searchHomes(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum);
void searchActivities(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum);
}  // namespace generators

struct GeneratorCall {
  Generator generate;
  ScenarioNum scenarioNum;
  int dataNum;
};

// Runs the calls in order under one hold of modelLock, each generator seeing the lists as the ones before it
// left them, then shuffles all items together.
std::vector<Data> makeDataInOrder(Model& m, std::span<const GeneratorCall> calls);
// One generator under modelLock; the items stay in the order made.
std::vector<Data> makeDataWith(Model& m, Generator generate, ScenarioNum scenarioNum, int dataNum);

std::vector<Data> makeDataScenarioReserveHome(Model& m, ScenarioNum scenarioNum, int dataNum);
std::vector<Data> makeDataScenarioDeleteHomeReservation(Model& m, ScenarioNum scenarioNum, int dataNum);
std::vector<Data> makeDataScenarioReserveActivity(Model& m, ScenarioNum scenarioNum, int dataNum);
std::vector<Data> makeDataScenarioDeleteActivityReservation(Model& m, ScenarioNum scenarioNum, int dataNum);
std::vector<Data> makeDataScenario41(Model& m, int dataNum);
std::vector<Data> makeDataScenario42(Model& m, int dataNum);

// Reseeds the process-wide generator from the clock, then permutes the list.
std::vector<Data> shuffleDataList(std::vector<Data> givenDataList);

}  // namespace bm
