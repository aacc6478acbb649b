#pragma once
// The main routine under the saturation watch, with the run report when the settings ask for one.
#include "control/settings.h"
#include "control/switches.h"
#include "http/transport.h"
#include "run/load_run.h"

namespace bm {

// The watch and the report live exactly as long as this call; their threads end with it.
int runWatched(const Env& env, const Extras& extras, const Switches& switches, http::Transport& transport,
               const LoadRunTimings& timings = {});

}  // namespace bm
