#pragma once
// The scenario table: one row per scenario with everything that the load run, the development run, the
// switches and the bookkeeping know about it. A new scenario is a new enumerator, a row here and its own file.
#include <span>
#include <string_view>

#include "config/scenario_num.h"
#include "data/bookkeeping.h"
#include "data/work_item.h"
#include "data/work_items.h"
#include "http/agent.h"
#include "scenario/scenario_result.h"

namespace bm {

using ScenarioFunction = ScenarioResult (*)(http::HttpAgent& givenAgent, Data data);

struct ScenarioEntry {
  ScenarioNum num;
  std::string_view switchName;  // the development switch, without its dash
  std::string_view switchHelp;  // its text in the usage listing
  std::string_view startLine;   // the development run's line before the scenario; empty: none
  ScenarioFunction scenario;
  Generator makeItems;
  KeyUse keyUse;  // what the bookkeeping does with the outcome
};

// The rows in generator order, which is also the order of the development run and of the switches.
std::span<const ScenarioEntry> scenarioTable();
// nullptr for a number that has no row.
const ScenarioEntry* findScenario(ScenarioNum num);

ScenarioResult scenario11ReserveHomeWithDate(http::HttpAgent& givenAgent, Data data);
ScenarioResult scenario12ReserveHomeWithLocationAndDate(http::HttpAgent& givenAgent, Data data);
ScenarioResult scenario13ReserveHomeWithStyle(http::HttpAgent& givenAgent, Data data);
ScenarioResult scenario14DeleteHomeReservation(http::HttpAgent& givenAgent, Data data);
ScenarioResult scenario21ReserveActivityWithDate(http::HttpAgent& givenAgent, Data data);
ScenarioResult scenario22ReserveActivityWithLocationAndDate(http::HttpAgent& givenAgent, Data data);
ScenarioResult scenario23DeleteActivityReservation(http::HttpAgent& givenAgent, Data data);
ScenarioResult scenario41SearchHomes(http::HttpAgent& givenAgent, Data data);
ScenarioResult scenario42SearchActivities(http::HttpAgent& givenAgent, Data data);

}  // namespace bm
