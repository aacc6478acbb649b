// makeData for the largest level row on a full-size catalogue: 1,000 homes, 200 activities.
#include <benchmark/benchmark.h>

#include <memory>

#include "scenario/level_items.h"

namespace {

// Times one makeData call per iteration, on a model that fillModel builds anew with the timer
// paused. Model and resulting list are released with the timer paused again, so that neither setup
// nor teardown enters the figure. The list's size is kept from the last iteration and reported as
// a counter.
void fillModel(bm::Model& m) {
  std::vector<bm::Home> homes(1000);
  for (size_t i = 0; i < homes.size(); ++i) {
    homes[i].Name = "宿 " + std::to_string(i);
    homes[i].Location = i % 2 ? "東京都" : "神奈川県";
    homes[i].Style = "洋室";
    // Cycles through 1 to 6: home 7 gets 1 + 7 % 6 = 2.
    homes[i].MaxPeopleNum = 1 + int64_t(i % 6);
  }
  std::vector<bm::Activity> activities(200);
  for (size_t i = 0; i < activities.size(); ++i) {
    activities[i].Name = "体験 " + std::to_string(i);
    activities[i].Location = "東京都";
    activities[i].MaxPeopleNum = 1 + int64_t(i % 4);
  }
  // Both vectors are moved from here. The keys added below name 宿 0 to 宿 599, which are among the
  // 1,000 homes.
  bm::buildModel(m, std::move(homes), std::move(activities), "2024-01-10");
  // Enough held reservations for the level's 500 cancellations.
  for (size_t i = 0; i < 600; ++i)
    m.keys.homeScenarioReservedDataKeysList.push_back(bm::DataKey{"7", "2024-01-12", 2, "宿 " + std::to_string(i)});
}

void BM_MakeDataLargestLevel(benchmark::State& state) {
  size_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<bm::Model>();
    fillModel(*m);
    state.ResumeTiming();
    auto list = bm::makeData(*m, 2);
    items = list.size();
    benchmark::DoNotOptimize(list);
    state.PauseTiming();
    m.reset();  // freeing the model is not part of makeData
    list = {};
    state.ResumeTiming();
  }
  state.counters["items"] = double(items);
}
BENCHMARK(BM_MakeDataLargestLevel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
