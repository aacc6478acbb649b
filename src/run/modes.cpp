#include "run/modes.h"

#include "control/initialize.h"
#include "data/model.h"
#include "log/logs.h"
#include "run/compatibility_check.h"
#include "run/dev_run.h"
#include "run/load_run.h"
#include "score/benchmark_result.h"

namespace bm {

int runMode(const Env& env, const Switches& s, const LoadRunTimings& timings) {
  const std::string baseURL = baseURLOf(env);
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
