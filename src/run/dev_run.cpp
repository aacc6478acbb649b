/*
 * Goes through the scenario table in order and runs each chosen row on one shared agent, with one
 * work item per row. A row's item is made just before its turn, not up front, so that a
 * cancellation can draw on a reservation made by an earlier row. Each outcome passes through the
 * recorder, the benchmark result and the key bookkeeping before the next row starts, and the final
 * record is logged at the end.
 */
#include "run/dev_run.h"

#include <exception>
#include <vector>

#include "config/constants.h"
#include "data/bookkeeping.h"
#include "data/model.h"
#include "data/work_items.h"
#include "failure/catalogue.h"
#include "http/agent.h"
#include "log/logs.h"
#include "report/recording/recorder.h"
#include "scenario/registry.h"
#include "score/benchmark_result.h"

namespace bm {
namespace {

// A cancellation draws on the reservations this run recorded; every other generator on the candidates.
std::string whyNoItem(KeyUse use) {
  switch (use) {
    case KeyUse::CancelHome: return "no home reservation was recorded earlier in this run";
    case KeyUse::CancelActivity: return "no activity reservation was recorded earlier in this run";
    default: return "no reservable key is left";
  }
}

// A fault inside a scenario is contained and counted as in the load run.
ScenarioResult runGuarded(ScenarioFunction scenario, http::HttpAgent& agent, const Data& item) {
  // Filled by either handler, so logging and building the failed result are written once, after
  // the try block.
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

void devBenchmark(const RunTools& tools, const std::string& baseURL, const std::string& dataPath, Model& m,
                  const ScenarioSet& which) {
  auto created = http::HttpAgent::create(tools.transport, baseURL);
  if (!created) raiseFatalError(created.failure());
  http::HttpAgent& benchmarkAgent = *created.value();
  benchmarkAgent.setTimeLimit(benchmarkAPITimeout);

  prepareModel(m, dataPath);
  tools.catalogueRows(m.catalogue.initHomeList.size(), m.catalogue.initActivityList.size());

  for (const ScenarioEntry& row : scenarioTable()) {
    if (!which.contains(row.num)) continue;
    // Asks for one item; an empty list means the generator had nothing to offer, and the row is
    // skipped without counting as a visit.
    const std::vector<Data> dataList = makeDataWith(m, row.makeItems, row.num, 1);
    if (!row.startLine.empty()) consoleLog(std::string(row.startLine));
    if (dataList.empty()) {
      consoleLog("scenario" + std::to_string(numberOf(row.num)) + " skipped: " + whyNoItem(row.keyUse));
      continue;
    }
    const Data& item = dataList.front();
    // The level is -1, as no load level exists here. The record points at item, which lives in
    // dataList until the iteration ends.
    report::VisitRecord visit(tools.recorder(), -1, numberOf(row.num), &item);
    benchmarkAgent.setVisit(&visit);
    const ScenarioResult result = runGuarded(row.scenario, benchmarkAgent, item);
    // The agent outlives this visit and serves the next row, so it must let go of the record
    // before the record is destroyed.
    benchmarkAgent.setVisit(nullptr);
    report::Recorder* recorder = tools.recorder();
    if (recorder) recorder->visitEnded(visit, result.Err);
    if (result.Err) consoleLog(*result.Err);
    // The false leaves out the penalty test that the load run asks for on ordinary outcomes.
    benchmarkResult().record(result, false, [&] {
      if (recorder) recorder->visitCounted(visit, result.Pass, result.IsBot, result.Err);
    });
    // Has to precede the next row, whose items are made from the model this call updates.
    manageKey(m, row.keyUse, item, result.Err);
    consoleLog("Complete!!");
  }

  // With a report, finishing it yields the record; otherwise the benchmark result is written out
  // directly.
  const std::string record = tools.report ? tools.report->finish() : benchmarkResult().toJson();
  consoleLog("---Benchmark Result---");
  resultLog(record);
}

}  // namespace bm
