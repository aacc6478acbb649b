#pragma once
// The main routine under the saturation watch, with the run report when BENCH_REPORT asks for one.
#include "control/settings.h"
#include "control/switches.h"
#include "run/load_run.h"

namespace bm {

int runWatched(const Env& env, const Switches& switches, const LoadRunTimings& timings = {});

}  // namespace bm
