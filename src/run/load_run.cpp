#include "run/load_run.h"

#include <atomic>
#include <exception>
#include <memory>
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
#include "run/report_session.h"
#include "run/task_worker.h"
#include "scenario/level_items.h"
#include "scenario/registry.h"
#include "score/benchmark_result.h"

namespace bm {
namespace {

// What the tasks share with the level loop. Held by a shared pointer so that tasks still running after the
// deadline never see it freed.
struct LoadRunState {
  std::string baseURL;
  std::chrono::milliseconds perRequest;
  Model* model;
  std::atomic<int> currentLevel{0};
  // Replaced only between levels, while no task runs.
  std::vector<Data> dataList;
};

void runTask(LoadRunState& st, const RunContext& ctx, int i) {
  if (!runPassing()) return;
  const bool inList = i >= 0 && size_t(i) < st.dataList.size();
  if (!inList) throw std::out_of_range("index " + std::to_string(i) + " out of range [0:" +
                                       std::to_string(st.dataList.size()) + "]");
  const Data& item = st.dataList[size_t(i)];
  consoleLog("Level: " + std::to_string(st.currentLevel.load()) + ", Num: " + std::to_string(i) +
             ", ScenarioNum: " + std::to_string(numberOf(item.ScenarioNum)));

  auto created = http::HttpAgent::create(st.baseURL);
  if (!created) raiseFatalError(created.failure());
  http::HttpAgent& benchmarkAgent = *created.value();
  benchmarkAgent.setTimeLimit(st.perRequest);

  const ScenarioEntry* entry = findScenario(item.ScenarioNum);
  if (!entry) throw std::invalid_argument("no scenario " + std::to_string(numberOf(item.ScenarioNum)));
  report::visitBegun(st.currentLevel.load(), numberOf(item.ScenarioNum), &item);
  const ScenarioResult outcome = entry->scenario(benchmarkAgent, item);
  const bool late = ctx.ended();
  report::visitEnded(late ? Failure{} : Failure(outcome.Err));

  if (late) return;  // too late: the outcome is dropped
  if (outcome.Err) consoleLog(*outcome.Err);
  manageKey(*st.model, entry->keyUse, item, outcome.Err);
  recordOutcome(outcome);
}

// A fault that escapes a task is counted once as a failure, without the penalty test.
void guardedTask(LoadRunState& st, const RunContext& ctx, int i) {
  std::string fault;
  try {
    runTask(st, ctx, i);
    return;
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown fault";
  }
  consoleLog(std::string(kPanicFailure) + ": " + fault);
  auto& r = benchmarkResult();
  std::lock_guard lock(r.mu);
  r.setBenchmarkResult(Outcome{false, false, panicFailure()});
}

}  // namespace

void benchmark(const std::string& baseURL, const std::string& dataPath, Model& m, LoadRunTimings timings) {
  prepareModel(m, dataPath);
  if (auto* r = report::Recorder::active())
    r->catalogueRows(m.catalogue.initHomeList.size(), m.catalogue.initActivityList.size());

  auto ctx = std::make_shared<RunContext>(timings.total);
  auto st = std::make_shared<LoadRunState>();
  st->baseURL = baseURL;
  st->perRequest = timings.perRequest;
  st->model = &m;
  st->dataList = makeData(m, 0);

  TaskWorker worker([st](const std::shared_ptr<RunContext>& c, int i) { guardedTask(*st, *c, i); }, 0);
  worker.setPoolSize(increaseOfParallelWorker[0]);

  for (;;) {
    const int level = st->currentLevel.load();
    consoleLog("BENCHMARK LEVEL: " + std::to_string(level));
    worker.setLoopCount(int(st->dataList.size()));
    if (size_t(level) < increaseOfParallelWorker.size())
      worker.setPoolSize(worker.poolSize() + increaseOfParallelWorker[size_t(level)]);
    report::levelBegun(level, worker.poolSize());
    worker.process(ctx);
    const int next = ++st->currentLevel;
    if (ctx->ended()) break;
    if (size_t(next) < homeCSVNameList.size() && !homeCSVNameList[size_t(next)].empty()) {
      consoleLog("POSTING ADDTIONAL HOME FILE...");  // the misspelling is the required text
      const std::string path = dataPath + std::string(homeCSVNameList[size_t(next)]);
      report::event("upload", homeCSVNameList[size_t(next)].substr(1));
      postAdditionalHomeData(baseURL, path);
      addAdditionalHomes(m, path);
      if (auto* r = report::Recorder::active()) r->catalogueRows(m.catalogue.additionalHomeList.size(), 0);
      consoleLog("DATA ADDED!!");
    }
    st->dataList = makeData(m, next < 5 ? next : 4);
    if (!runPassing()) break;
  }

  std::this_thread::sleep_for(timings.finalWait);
  {
    auto& r = benchmarkResult();
    std::lock_guard lock(r.mu);
    r.summarizeScore();
  }
  const std::optional<std::string> record = report::finishReport();
  consoleLog("---Benchmark Result---");
  record ? resultLog(*record) : outputLog();
  consoleLog("[]");  // the debug records; nothing fills them
  ctx->cancel();
}

}  // namespace bm
