#pragma once
// The main routine: builds the base URL and runs the normal run or the development run.
#include "control/settings.h"
#include "control/switches.h"
#include "run/load_run.h"
#include "run/run_tools.h"

namespace bm {

// Returns the exit status of a run that ends normally. The run's model lives as long as this call.
int runMode(const Env& env, const Switches& switches, const RunTools& tools, const LoadRunTimings& timings = {});

}  // namespace bm
