#pragma once
// What the run report is made of: every exchange (by operation, level and second of the run) and every
// counted visit (by scenario and level), plus the levels, uploads and failure texts. The run that writes a
// report owns one recorder; each visit records through its own handle (VisitRecord), whose exchanges come
// back here as they end. The hot path writes fixed arrays of atomics and never allocates or locks.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "data/work_item.h"
#include "trace/visit.h"
#include "util/result.h"

namespace bm::report {

struct ScenarioName {
  int num;
  std::string_view name;  // lives as long as the process (the scenario table)
};

class Recorder;

// Rows of the scenario table; the last one: exchanges and visits outside any scenario.
inline constexpr std::size_t kScenarioSlots = 16;

// Rows of the tables per load level. The pool stops growing at level 8 and levels go on at its cap as long as
// the run lasts (thousands against a fast target), so the first kOwnLevelRows levels keep a row each and the
// later ones, all at the cap, share rows in windows: kWindowsPerWidth windows of 2 levels, then as many of 4,
// 8, 16, ... A comparison at equal load gains little past a few dozen matched levels, while every row costs the
// report some 40 KB of answer times. Windows depend on the level number alone, so that two runs' windows match.
// 1,000 levels make 80 rows, 10,000 make 106; the last row holds whatever lies past the schedule.
inline constexpr std::size_t kOwnLevelRows = 32;
inline constexpr std::size_t kWindowsPerWidth = 8;
inline constexpr std::size_t kLevelRows = 160;
std::size_t levelRowOf(int level);
// The first level of a row's window.
int firstLevelOfRow(std::size_t row);

// A visit as the report records it. Made without a recorder it records nothing.
class VisitRecord final : public trace::Visit {
 public:
  // Visits outside any scenario: the reset, uploads.
  static constexpr int kNoScenario = -1;
  // The compatibility check: kept like a visit, so that the exchanges behind its fatal text become its
  // exhibit.
  static constexpr int kCompatibilityCheck = -2;

  VisitRecord() = default;
  // `level` -1: outside the load run. `item` names the visit's work and outlives the record.
  VisitRecord(Recorder* recorder, int level, int scenarioNum, const Data* item = nullptr);
  ~VisitRecord();

 private:
  friend class Recorder;
  Recorder* recorder_ = nullptr;
  int level_ = -1;
  std::size_t levelRow_ = 0;  // of level_, when it is one
  int scenarioNum_ = kNoScenario;
  std::size_t scenarioSlot_ = kScenarioSlots - 1;
  std::int64_t startNs_ = 0;
  std::int64_t endNs_ = 0;
  trace::Operation lastOperation_ = trace::Operation::Unnamed;
  trace::Operation lastFailedOperation_ = trace::Operation::Unnamed;
  const Data* item_ = nullptr;
};

class Recorder final : public trace::Sink {
 public:
  static constexpr std::size_t kScenarioSlots = report::kScenarioSlots;
  static constexpr std::size_t kSeconds = 240;  // seconds of the run with a timeline point
  static constexpr std::size_t kLevelRows = report::kLevelRows;

  struct State;
  // Starts recording now (time 0 of the run). `exhibits`: failing visits are kept whole.
  Recorder(std::span<const ScenarioName> scenarios, bool exhibits);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The load run's levels and the events drawn on the charts.
  void levelBegun(int level, int poolSize);
  void event(std::string_view kind, std::string_view label);
  void catalogueRows(std::size_t homesAdded, std::size_t activities);

  // The scenario has returned. `counted`: the failure the result record will count (none when it passed or
  // its outcome is dropped); it may become an exhibit.
  void visitEnded(VisitRecord& visit, const Failure& counted);
  // The compatibility check failed with `fatal`, the text the record counts; the check's exhibit.
  void checkFailed(VisitRecord& check, const Fail& fatal);
  // A visit as the result record counts it; called under the result's lock so the two always agree.
  void visitCounted(VisitRecord& visit, bool pass, bool bot, const Failure& failure);

  void exchangeEnded(trace::Visit& visit, const trace::ExchangeNote& note,
                     std::optional<FailureKind> failure) override;

  // Seconds since the start; the timeline's clock.
  double secondsSinceStart() const;
  std::int64_t startNs() const;

  // How much of the document to write. A page drawn while the run goes needs only what the page shows, and is
  // drawn every few seconds: the histograms behind the summary figures are left out, the operations' answer
  // times per level come merged by pool size and group as `by_pool_and_group` (`pool_size`, `group` or "all",
  // `count`, `p50`, `p99`: what the load curve draws), and a timeline second is read once it is over.
  enum class Detail { Whole, Page };

  // The operations, scenarios, levels, timeline, events, failures and exhibits of the report. `fatalText`,
  // when not empty, is the fatal text the record counts once.
  void fill(boost::json::object& report, std::string_view fatalText, Detail detail = Detail::Whole) const;

  State& state() const { return *s_; }

 private:
  friend class VisitRecord;
  trace::Trail* takeTrail();
  void giveTrail(trace::Trail* trail);

  void fillOperations(boost::json::object& report, Detail detail) const;
  boost::json::array byLevel(std::size_t operation) const;
  boost::json::array byPoolAndGroup() const;
  void fillScenarios(boost::json::object& report, Detail detail) const;
  void fillLevels(boost::json::object& report, double now, Detail detail) const;
  void fillTimeline(boost::json::object& report, double now, Detail detail) const;
  void fillEvents(boost::json::object& report) const;
  void fillFailures(boost::json::object& report, std::string_view fatalText, double now) const;

  std::unique_ptr<State> s_;
};

// The word a report gives a failure kind.
std::string_view reportKindName(FailureKind kind);

}  // namespace bm::report
