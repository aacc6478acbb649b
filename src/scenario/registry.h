#pragma once
// Scenario number → scenario operation.
#include <map>

#include "data/work_item.h"
#include "http/agent.h"
#include "scenario/scenario_result.h"

namespace bm {

using ScenarioFunction = ScenarioResult (*)(http::HttpAgent& givenAgent, Data data);

const std::map<int, ScenarioFunction>& scenarioFunctions();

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
