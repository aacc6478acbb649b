#pragma once
// The development run: chosen scenarios once each, in table order, on one agent.
#include <string>

#include "config/scenario_num.h"
#include "run/run_tools.h"

namespace bm {

struct Model;

void devBenchmark(const RunTools& tools, const std::string& baseURL, const std::string& dataPath, Model& m,
                  const ScenarioSet& which);

}  // namespace bm
