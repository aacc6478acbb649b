#pragma once
// What the run report is made of: every exchange (by operation, level and second of the run) and every
// counted visit (by scenario and level), plus the levels, uploads and failure texts. One recorder per
// process, made only when the report is on; the hot path writes fixed arrays of atomics and never allocates
// or locks. The visit and exchange context of a thread (level, scenario, last operation) is thread-local.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "data/work_item.h"
#include "util/exchange_probe.h"
#include "util/result.h"

namespace bm::report {

struct ScenarioName {
  int num;
  std::string_view name;  // lives as long as the process (the scenario table)
};

class Recorder {
 public:
  static constexpr std::size_t kScenarioSlots = 16;  // the last one: exchanges and visits outside any scenario
  static constexpr std::size_t kLevels = 16;         // the last one holds every later level too
  static constexpr std::size_t kSeconds = 240;       // seconds of the run with a timeline point

  struct State;
  // The process's recorder, made by start(); nullptr while the report is off.
  static Recorder* active();
  // Starts recording now (time 0 of the run) and routes the exchange notes here. Once per process.
  static Recorder& start(std::span<const ScenarioName> scenarios);

  // The load run's levels and the events drawn on the charts.
  void levelBegun(int level, int poolSize);
  void event(std::string_view kind, std::string_view label);
  void catalogueRows(std::size_t homesAdded, std::size_t activities);

  // Seconds since the start; the timeline's clock.
  double secondsSinceStart() const;
  std::int64_t startNs() const;

  // The operations, scenarios, levels, timeline, events and failures of the report; `extraFailure`, when
  // not empty, is a fatal text the record counts once.
  void fill(boost::json::object& report, std::string_view fatalText) const;

  ~Recorder();

  // The exchange sink, for the probe and for benchmarks.
  static void recordExchange(const probe::ExchangeNote& note, std::optional<FailureKind> failure);

  State& state() const { return *s_; }

 private:
  Recorder();
  std::unique_ptr<State> s_;
};

// The thread's visit: its level (-1: none), scenario number and work item (which outlives the visit); ended
// when the scenario returns, with the failure the result record will count (none when it passed or its
// outcome is dropped): the failure may become an exhibit.
void visitBegun(int level, int scenarioNum, const Data* item);
void visitEnded(const Failure& counted);
// The compatibility check, kept like a visit so that the exchanges behind its fatal text become its exhibit
// (scenario "compatibility"; `item` names its user and agent and outlives the check). checkFailed comes
// before the fatal end; checkEnded after a check that passed.
void checkBegun(const Data* item);
void checkFailed(const Fail& fatal);
void checkEnded();

// A visit as the result record counts it; called under the result's lock so the two always agree.
void visitCounted(bool pass, bool bot, const Failure& failure);

// The word a report gives a failure kind.
std::string_view reportKindName(FailureKind kind);

}  // namespace bm::report
