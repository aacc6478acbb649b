#include "run/dev_run.h"

#include <exception>
#include <functional>
#include <vector>

#include "config/constants.h"
#include "data/bookkeeping.h"
#include "data/model.h"
#include "data/work_items.h"
#include "failure/catalogue.h"
#include "http/agent.h"
#include "log/logs.h"
#include "scenario/registry.h"
#include "score/benchmark_result.h"

namespace bm {
namespace {

struct DevRow {
  bool DevScenarios::*flag;
  int scenarioNum;
  std::function<std::vector<Data>(Model&)> maker;
  ScenarioFunction scenario;
  const char* startLine;  // scenario 42 writes none
};

const std::vector<DevRow>& devRows() {
  static const std::vector<DevRow> rows{
      {&DevScenarios::s11, 11, [](Model& m) { return makeDataScenarioReserveHome(m, 11, 1); },
       scenario11ReserveHomeWithDate, "Start scenario11..." },
      {&DevScenarios::s12, 12, [](Model& m) { return makeDataScenarioReserveHome(m, 12, 1); },
       scenario12ReserveHomeWithLocationAndDate, "Start scenario12..." },
      {&DevScenarios::s13, 13, [](Model& m) { return makeDataScenarioReserveHome(m, 13, 1); },
       scenario13ReserveHomeWithStyle, "Start scenario13..." },
      {&DevScenarios::s14, 14, [](Model& m) { return makeDataScenarioDeleteHomeReservation(m, 14, 1); },
       scenario14DeleteHomeReservation, "Start scenario14..." },
      {&DevScenarios::s21, 21, [](Model& m) { return makeDataScenarioReserveActivity(m, 21, 1); },
       scenario21ReserveActivityWithDate, "Start scenario21..." },
      {&DevScenarios::s22, 22, [](Model& m) { return makeDataScenarioReserveActivity(m, 22, 1); },
       scenario22ReserveActivityWithLocationAndDate, "Start scenario22..." },
      {&DevScenarios::s23, 23, [](Model& m) { return makeDataScenarioDeleteActivityReservation(m, 23, 1); },
       scenario23DeleteActivityReservation, "Start scenario23..." },
      {&DevScenarios::s41, 41, [](Model& m) { return makeDataScenario41(m, 1); }, scenario41SearchHomes,
       "Start scenario41..." },
      {&DevScenarios::s42, 42, [](Model& m) { return makeDataScenario42(m, 1); }, scenario42SearchActivities,
       nullptr },
  };
  return rows;
}

std::string whyNoItem(int scenarioNum) {
  switch (scenarioNum) {
    case 14: return "no home reservation was recorded earlier in this run";
    case 23: return "no activity reservation was recorded earlier in this run";
    default: return "no reservable key is left";
  }
}

// A fault inside a scenario is contained and counted as in the load run.
ScenarioResult runGuarded(ScenarioFunction scenario, http::HttpAgent& agent, const Data& item) {
  std::string fault;
  try {
    return scenario(agent, item);
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown fault";
  }
  consoleLog(std::string(kPanicFailure) + ": " + fault);
  ScenarioResult result;
  result.setFalse(panicFailure());
  return result;
}

}  // namespace

void devBenchmark(const std::string& baseURL, const std::string& dataPath, Model& m, const DevScenarios& which) {
  auto created = http::HttpAgent::create(baseURL);
  if (!created) raiseFatalError(created.failure());
  http::HttpAgent& benchmarkAgent = *created.value();
  benchmarkAgent.setTimeLimit(benchmarkAPITimeout);

  prepareModel(m, dataPath);

  for (const DevRow& row : devRows()) {
    if (!(which.*row.flag)) continue;
    const std::vector<Data> dataList = row.maker(m);
    if (row.startLine) consoleLog(row.startLine);
    if (dataList.empty()) {
      consoleLog("scenario" + std::to_string(row.scenarioNum) + " skipped: " + whyNoItem(row.scenarioNum));
      continue;
    }
    const Data& item = dataList.front();
    const ScenarioResult result = runGuarded(row.scenario, benchmarkAgent, item);
    if (result.Err) consoleLog(*result.Err);
    {
      auto& r = benchmarkResult();
      std::lock_guard lock(r.mu);
      r.setBenchmarkResult(result);
    }
    manageKey(m, item, result.Err);
    consoleLog("Complete!!");
  }

  consoleLog("---Benchmark Result---");
  outputLog();
}

}  // namespace bm
