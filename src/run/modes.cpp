/*
 * Runs one whole benchmark in one of two orders. The normal run resets the target unless told to
 * skip that, checks compatibility and then applies the load; when anyDevelopment() is true, only
 * the chosen preparations run, followed by the development scenarios.
 */
#include "run/modes.h"

#include "control/initialize.h"
#include "data/model.h"
#include "log/logs.h"
#include "run/compatibility_check.h"
#include "run/dev_run.h"
#include "run/load_run.h"
#include "score/benchmark_result.h"

namespace bm {
namespace {

// The reset is recorded outside any scenario, like the uploads.
std::string initialize(const RunTools& tools, const std::string& baseURL) {
  report::VisitRecord visit(tools.recorder(), -1, report::VisitRecord::kNoScenario);
  return initializeAPIServer(tools.transport, visit, baseURL);
}

}  // namespace

int runMode(const Env& env, const Switches& s, const RunTools& tools, const LoadRunTimings& timings) {
  const std::string baseURL = baseURLOf(env);
  consoleLog("baseURL: " + baseURL);
  Model model;
  if (!s.anyDevelopment()) {
    consoleLog("Start Connection: " + baseURL);
    benchmarkResult().setLanguage(s.skipInit ? std::string("skip") : initialize(tools, baseURL));
    compatibilityCheck(tools, baseURL);
    benchmark(tools, baseURL, env.DataPath, model, timings);
    return 0;
  }
  // The reset's return value is dropped here: only the normal run stores it in the result as the
  // language.
  if (s.devInit) (void)initialize(tools, baseURL);
  if (s.devCompatibilityCheck) compatibilityCheck(tools, baseURL);
  devBenchmark(tools, baseURL, env.DataPath, model, s.devScenarios);
  return 0;
}

}  // namespace bm
