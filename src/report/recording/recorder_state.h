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
#include "trace/clock.h"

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
  LatencyHistogram duration;  // visits
  LatencyHistogram exchange;  // time to last byte of the level's exchanges
};

struct SecondSlot {
  Counter answers{0}, exchangeFailures{0}, visits{0}, failures{0};
};

struct LevelMark {
  int level;
  int poolSize;
  double startS;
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
  std::int64_t startNs = trace::nowNs();
  bool exhibitsOn = false;
  std::array<OperationSlot, trace::kOperations> operations;
  std::array<ScenarioSlot, kScenarioSlots> scenarios;
  std::size_t scenarioCount = 0;  // rows named; the rest unused but the last
  std::array<LevelSlot, kLevels> levels;
  std::array<SecondSlot, kSeconds> seconds;
  NarrowCounts* perSecondGroup = nullptr;  // kSeconds × kGroups, time to last byte
  // kLevelRows × kOperations, time to last byte: what a comparison at equal load needs. Calloc'ed, so only
  // the pages of levels and operations that had answers cost memory.
  WideCounts* perLevelOperation = nullptr;

  mutable std::mutex mu;  // what follows: rare, or on the failure path only
  std::vector<LevelMark> levelMarks;
  std::vector<Event> events;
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
  }

  std::size_t secondOf(std::int64_t ns) const {
    return static_cast<std::size_t>(std::max<std::int64_t>(0, ns - startNs) / 1'000'000'000);
  }
  std::size_t scenarioSlotOf(int num) const {
    for (std::size_t i = 0; i < scenarioCount; ++i)
      if (scenarios[i].num == num) return i;
    return kScenarioSlots - 1;
  }
  LevelSlot& levelSlot(int level) { return levels[std::min<std::size_t>(std::size_t(level), kLevels - 1)]; }

  // For a table of `rows` rows per level, the marks that own a row, in the order run: each level its own, but
  // the levels past the last row share it, under the last of them. Calls f(mark, row, index of the mark).
  template <class F>
  void forEachLevelRow(std::size_t rows, F f) const {
    for (std::size_t i = 0; i < levelMarks.size(); ++i) {
      const LevelMark& m = levelMarks[i];
      if (i + 1 == levelMarks.size() || std::size_t(m.level) + 1 < rows)
        f(m, std::min<std::size_t>(std::size_t(std::max(0, m.level)), rows - 1), i);
    }
  }
};

}  // namespace bm::report
