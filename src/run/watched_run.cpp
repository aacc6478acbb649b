/*
 * Runs the selected mode with a saturation watch and an optional report around it: the scenario
 * table supplies the report's names, the switches its mode word, and RunTools carries both objects
 * to the mode as plain pointers.
 */
#include "run/watched_run.h"

#include <chrono>
#include <memory>
#include <vector>

#include "run/modes.h"
#include "run/report_session.h"
#include "run/run_tools.h"
#include "run/saturation_watch.h"
#include "scenario/registry.h"

namespace bm {

int runWatched(const Env& env, const Extras& extras, const Switches& s, http::Transport& transport,
               const LoadRunTimings& timings) {
  // Declared before the report, which is given its address: locals are destroyed in reverse order,
  // so the watch outlives the report.
  SaturationWatch watch(std::chrono::steady_clock::now());
  std::vector<report::ScenarioName> names;
  for (const ScenarioEntry& row : scenarioTable()) names.push_back({numberOf(row.num), row.switchName});
  // The compatibility check counts as its own mode only when no scenario is selected with it; both
  // together give "development".
  const char* mode = !s.anyDevelopment()                                  ? "load"
                     : s.devCompatibilityCheck && s.devScenarios.empty() ? "compatibility"
                                                                        : "development";
  std::unique_ptr<ReportSession> report = ReportSession::open(
      extras.reportFolder, {baseURLOf(env), mode, env.BenchId, extras.baseline}, names, extras.exhibits, &watch);
  RunTools tools{transport, report.get(), &watch};
  return runMode(env, s, tools, timings);
}

}  // namespace bm
