#pragma once
// The development run: chosen scenarios once each, in table order, on one agent.
#include <string>

#include "config/scenario_num.h"

namespace bm {

struct Model;

void devBenchmark(const std::string& baseURL, const std::string& dataPath, Model& m, const ScenarioSet& which);

}  // namespace bm
