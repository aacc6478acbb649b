#include "run/watched_run.h"

#include <chrono>
#include <vector>

#include "run/report_session.h"
#include "run/saturation_watch.h"
#include "run/modes.h"
#include "scenario/registry.h"
#include "score/benchmark_result.h"

namespace bm {

int runWatched(const Env& env, const Switches& s, const LoadRunTimings& timings) {
  report::SaturationWatch::start(std::chrono::steady_clock::now());
  std::vector<report::ScenarioName> names;
  for (const ScenarioEntry& row : scenarioTable()) names.push_back({numberOf(row.num), row.switchName});
  const char* mode = !s.anyDevelopment()                                  ? "load"
                     : s.devCompatibilityCheck && s.devScenarios.empty() ? "compatibility"
                                                                        : "development";
  if (report::openReport({baseURLOf(env), mode}, names)) {
    observeOutcomes([](const Outcome& o) { report::visitCounted(o.Pass, o.IsBot, o.Err); });
    observeFatalEnd(&report::finishFatalReport);
  }
  return runMode(env, s, timings);
}

}  // namespace bm
