#include "run/modes.h"

#include "control/initialize.h"
#include "data/model.h"
#include "log/logs.h"
#include "run/compatibility_check.h"
#include "run/dev_run.h"
#include "run/load_run.h"
#include "report/report_session.h"
#include "report/saturation_watch.h"
#include "scenario/registry.h"
#include "score/benchmark_result.h"

namespace bm {
namespace {

// The saturation watch always; the recorder only when BENCH_REPORT asks for a report.
void startWatching(const std::string& baseURL, const Switches& s) {
  report::SaturationWatch::start(std::chrono::steady_clock::now());
  std::vector<report::ScenarioName> names;
  for (const ScenarioEntry& row : scenarioTable()) names.push_back({numberOf(row.num), row.switchName});
  const char* mode = !s.anyDevelopment() ? "load" : s.devScenarios.empty() ? "compatibility" : "development";
  if (!report::openReport({baseURL, mode}, names)) return;
  observeOutcomes([](const Outcome& o) { report::visitCounted(o.Pass, o.IsBot, o.Err); });
  observeFatalEnd(&report::finishFatalReport);
}

}  // namespace

int runMode(const Env& env, const Switches& s, const LoadRunTimings& timings) {
  const std::string baseURL = baseURLOf(env);
  startWatching(baseURL, s);
  consoleLog("baseURL: " + baseURL);
  if (!s.anyDevelopment()) {
    consoleLog("Start Connection: " + baseURL);
    const std::string language = s.skipInit ? std::string("skip") : initializeAPIServer(baseURL);
    {
      auto& r = benchmarkResult();
      std::lock_guard lock(r.mu);
      r.Language = language;
    }
    compatibilityCheck(baseURL);
    benchmark(baseURL, env.DataPath, model(), timings);
    return 0;
  }
  if (s.devInit) (void)initializeAPIServer(baseURL);
  if (s.devCompatibilityCheck) compatibilityCheck(baseURL);
  devBenchmark(baseURL, env.DataPath, model(), s.devScenarios);
  return 0;
}

}  // namespace bm
