#pragma once
// The main routine: builds the base URL and runs the normal run or the development run.
#include "control/settings.h"
#include "control/switches.h"
#include "run/load_run.h"

namespace bm {

// Returns the exit status of a run that ends normally.
int runMode(const Env& env, const Switches& switches, const LoadRunTimings& timings = {});

}  // namespace bm
