#pragma once
// The recorder's tallies, shared by the hot path (recorder.cpp) and the report's sections
// (recorder_sections.cpp).
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "report/recording/exhibits.h"
#include "report/recording/log_histogram.h"
#include "report/recording/recorder.h"
#include "util/clock.h"

namespace bm::report {

using Counter = std::atomic<std::uint64_t>;
inline constexpr auto kRelaxed = std::memory_order_relaxed;

struct OperationSlot {
  Counter count{0}, bytesRaw{0}, bytesDecoded{0}, cacheHits{0}, revalidated{0};
  std::array<Counter, kFailureKinds> failures{};
  std::array<Counter, Recorder::kScenarioSlots> byScenario{};
  std::array<Counter, 6> statusClasses{};  // no answer, 1xx .. 5xx (and anything past 599)
  LatencyHistogram firstByte, lastByte;
};

struct ScenarioSlot {
  int num = 0;
  std::string_view name = "none";
  Counter visits{0}, failures{0}, botVisits{0};
  LatencyHistogram duration;
};

struct LevelSlot {
  Counter visits{0}, failures{0};
  Counter bytesRaw{0};        // answer bodies as received
  LatencyHistogram duration;  // visits
  LatencyHistogram exchange;  // time to last byte of the level's exchanges
};

struct SecondSlot {
  Counter answers{0}, exchangeFailures{0}, visits{0}, failures{0}, bytesRaw{0};
};

// A row of the tables per level: its first level, the last one begun in it (the same unless it is a window),
// the first one's pool size and start.
struct LevelMark {
  int level;
  int poolSize;
  double startS;
  int lastLevel = level;
  // From the end of the last visit before each of its levels to the level's start: the pool stood idle
  // while the run made the next batch and posted uploads.
  double idleBeforeS = 0;
};

// The level under way at the end of a second of the timeline, if one had begun by then.
struct SecondLevel {
  int level = -1;
  int poolSize = 0;
};

struct Event {
  double t;
  std::string kind, label;
};

struct FailureText {
  FailureKind kind;
  std::uint64_t count = 0;
  double firstS = 0, lastS = 0;
  std::map<std::pair<int, int>, std::uint64_t> where;  // (operation or -1, scenario slot) → count
};

struct Recorder::State {
  std::int64_t startNs = nowNs();
  bool exhibitsOn = false;
  std::array<OperationSlot, trace::kOperations> operations;
  std::array<ScenarioSlot, kScenarioSlots> scenarios;
  std::size_t scenarioCount = 0;  // rows named; the rest unused but the last
  // Allocated when their row is first used: a run uses a few of the kLevelRows.
  std::array<std::atomic<LevelSlot*>, kLevelRows> levels{};
  std::array<SecondSlot, kSeconds> seconds;
  std::atomic<std::int64_t> lastLevelVisitEndNs{0};  // the latest end of a load-level visit
  NarrowCounts* perSecondGroup = nullptr;  // kSeconds × kGroups, time to last byte
  // kLevelRows × kOperations, time to last byte: what a comparison at equal load needs. Calloc'ed, so only
  // the pages of levels and operations that had answers cost memory.
  WideCounts* perLevelOperation = nullptr;

  mutable std::mutex mu;  // what follows: rare, or on the failure path only
  std::vector<LevelMark> levelMarks;  // one per row used, in the order run
  std::array<SecondLevel, kSeconds> secondLevels;  // where a level began; the seconds between carry it on
  std::vector<Event> events;  // the levels' own are made from levelMarks when written
  std::map<std::string, FailureText, std::less<>> failures;
  std::size_t homes = 0, activities = 0;
  // The timeline's first seconds' answer times by group, as a page read them once each second was over.
  mutable std::vector<std::array<Spread, trace::kGroups>> settledSeconds;

  Exhibits exhibits;  // its own lock

  std::mutex trailsMu;  // the trails of visits that ended, for the next visits
  std::vector<std::unique_ptr<trace::Trail>> trails;

  ~State() {
    std::free(perSecondGroup);
    std::free(perLevelOperation);
    for (auto& slot : levels) delete slot.load(std::memory_order_relaxed);
  }

  std::size_t secondOf(std::int64_t ns) const {
    return static_cast<std::size_t>(std::max<std::int64_t>(0, ns - startNs) / 1'000'000'000);
  }
  std::size_t scenarioSlotOf(int num) const {
    for (std::size_t i = 0; i < scenarioCount; ++i)
      if (scenarios[i].num == num) return i;
    return kScenarioSlots - 1;
  }
  // The row's tallies; the first visit of a level that no one began makes them, lock-free.
  LevelSlot& levelSlot(std::size_t row) {
    std::atomic<LevelSlot*>& at = levels[row];
    LevelSlot* slot = at.load(std::memory_order_acquire);
    if (slot) return *slot;
    auto made = std::make_unique<LevelSlot>();
    if (at.compare_exchange_strong(slot, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *slot;
  }
  const LevelSlot* levelSlotIfAny(std::size_t row) const { return levels[row].load(std::memory_order_acquire); }

  // The run's flow begins `level` at `t` s; a level of the last mark's row joins its window. Takes mu.
  void beginLevel(int level, int poolSize, double t);

  // The marks that own a row, in the order run. Calls f(mark, row, index of the mark).
  template <class F>
  void forEachLevelRow(F f) const {
    for (std::size_t i = 0; i < levelMarks.size(); ++i) f(levelMarks[i], levelRowOf(levelMarks[i].level), i);
  }
};

}  // namespace bm::report
