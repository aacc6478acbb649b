#pragma once
// The timed, level-driven load run.
#include <chrono>
#include <string>

#include "config/constants.h"
#include "run/run_tools.h"

namespace bm {

struct Model;

struct LoadRunTimings {
  std::chrono::milliseconds total = benchmarkTimeout;
  std::chrono::milliseconds perRequest = benchmarkAPITimeout;
  std::chrono::milliseconds finalWait = waitTime;
};

// Prepares the model, drives the target level by level until the deadline or a failed run, waits, scores
// and prints the result record. Then it shuts the transport down, which wakes any visit still waiting for an
// answer, and returns once every visit has ended: the load run is the transport's last user. Tests shorten
// the timings; the program always uses the defaults.
void benchmark(const RunTools& tools, const std::string& baseURL, const std::string& dataPath, Model& m,
               LoadRunTimings timings = {});

}  // namespace bm
