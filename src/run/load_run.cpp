#include "run/load_run.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "data/model.h"
#include "data/upload.h"
#include "data/bookkeeping.h"
#include "failure/catalogue.h"
#include "http/agent.h"
#include "log/logs.h"
#include "report/recording/recorder.h"
#include "run/task_worker.h"
#include "scenario/level_items.h"
#include "scenario/registry.h"
#include "score/benchmark_result.h"

namespace bm {
namespace {

// What the tasks share with the level loop. The worker pool's threads are joined before it goes.
struct LoadRunState {
  const RunTools& tools;
  std::string baseURL;
  std::chrono::milliseconds perRequest;
  Model& model;
  std::atomic<int> currentLevel{0};
  // Replaced only between levels, while no task runs.
  std::vector<Data> dataList;
};

// `visit` is made here once the work item is known, and outlives the call: a fault that escapes still counts
// the visit where it happened.
void runTask(LoadRunState& st, const RunContext& ctx, int i, std::optional<report::VisitRecord>& visit) {
  if (!benchmarkResult().passing()) return;
  const bool inList = i >= 0 && size_t(i) < st.dataList.size();
  if (!inList) throw std::out_of_range("index " + std::to_string(i) + " out of range [0:" +
                                       std::to_string(st.dataList.size()) + "]");
  const Data& item = st.dataList[size_t(i)];
  consoleLog("Level: " + std::to_string(st.currentLevel.load()) + ", Num: " + std::to_string(i) +
             ", ScenarioNum: " + std::to_string(numberOf(item.ScenarioNum)));

  auto created = http::HttpAgent::create(st.tools.transport, st.baseURL);
  if (!created) raiseFatalError(created.failure());
  http::HttpAgent& benchmarkAgent = *created.value();
  benchmarkAgent.setTimeLimit(st.perRequest);

  const ScenarioEntry* entry = findScenario(item.ScenarioNum);
  if (!entry) throw std::invalid_argument("no scenario " + std::to_string(numberOf(item.ScenarioNum)));
  report::Recorder* recorder = st.tools.recorder();
  visit.emplace(recorder, st.currentLevel.load(), numberOf(item.ScenarioNum), &item);
  benchmarkAgent.setVisit(&*visit);
  const ScenarioResult outcome = entry->scenario(benchmarkAgent, item);
  const bool late = ctx.ended();
  if (recorder) recorder->visitEnded(*visit, late ? Failure{} : Failure(outcome.Err));

  if (late) return;  // too late: the outcome is dropped
  if (outcome.Err) consoleLog(*outcome.Err);
  manageKey(st.model, entry->keyUse, item, outcome.Err);
  benchmarkResult().record(outcome, true, [&] {
    if (recorder) recorder->visitCounted(*visit, outcome.Pass, outcome.IsBot, outcome.Err);
  });
}

// A fault that escapes a task is counted once as a failure, without the penalty test.
void guardedTask(LoadRunState& st, const RunContext& ctx, int i) {
  std::optional<report::VisitRecord> visit;
  std::string fault;
  // Anything a scenario or its bookkeeping throws (std::bad_alloc, a library's own exceptions, the checks
  // above) ends only this visit.
  try {
    runTask(st, ctx, i, visit);
    return;
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown fault";
  }
  consoleLog(std::string(kPanicFailure) + ": " + fault);
  const Outcome panic{false, false, panicFailure()};
  report::Recorder* recorder = st.tools.recorder();
  if (!visit) visit.emplace();
  benchmarkResult().record(panic, false, [&] {
    if (recorder) recorder->visitCounted(*visit, panic.Pass, panic.IsBot, panic.Err);
  });
}

}  // namespace

void benchmark(const RunTools& tools, const std::string& baseURL, const std::string& dataPath, Model& m,
               LoadRunTimings timings) {
  prepareModel(m, dataPath);
  tools.catalogueRows(m.catalogue.initHomeList.size(), m.catalogue.initActivityList.size());

  auto ctx = std::make_shared<RunContext>(timings.total);
  LoadRunState st{tools, baseURL, timings.perRequest, m, {0}, {}};
  st.dataList = makeData(m, 0);

  TaskWorker worker([&st](const std::shared_ptr<RunContext>& c, int i) { guardedTask(st, *c, i); }, 0);
  worker.setPoolSize(increaseOfParallelWorker[0]);
  if (tools.report) tools.report->startLive(timings.total, timings.finalWait);

  for (;;) {
    const int level = st.currentLevel.load();
    consoleLog("BENCHMARK LEVEL: " + std::to_string(level));
    worker.setCallCount(int(st.dataList.size()));
    if (size_t(level) < increaseOfParallelWorker.size())
      worker.setPoolSize(worker.poolSize() + increaseOfParallelWorker[size_t(level)]);
    tools.levelBegun(level, worker.poolSize());
    worker.process(ctx);
    const int next = ++st.currentLevel;
    if (ctx->ended()) break;
    if (size_t(next) < homeCSVNameList.size() && !homeCSVNameList[size_t(next)].empty()) {
      consoleLog("POSTING ADDTIONAL HOME FILE...");  // the misspelling is the required text
      const std::string path = dataPath + std::string(homeCSVNameList[size_t(next)]);
      tools.event("upload", homeCSVNameList[size_t(next)].substr(1));
      {
        report::VisitRecord upload(tools.recorder(), -1, report::VisitRecord::kNoScenario);
        postAdditionalHomeData(tools.transport, upload, baseURL, path);
      }
      addAdditionalHomes(m, path);
      tools.catalogueRows(m.catalogue.additionalHomeList.size(), 0);
      consoleLog("DATA ADDED!!");
    }
    st.dataList = makeData(m, next < 5 ? next : 4);
    if (!benchmarkResult().passing()) break;
  }

  tools.waitForScore(timings.finalWait);
  benchmarkResult().summarizeScore();
  const std::string record = tools.report ? tools.report->finish() : benchmarkResult().toJson();
  consoleLog("---Benchmark Result---");
  resultLog(record);
  consoleLog("[]");  // the debug records; nothing fills them
  ctx->cancel();
  // Late visits still under way end now: no new exchange starts, and a read waiting for an answer returns.
  tools.transport.shutDown();
  worker.close();
}

}  // namespace bm
