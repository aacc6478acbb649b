#include "compare/whole_target.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "compare/measures.h"
#include "report/html/document.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using namespace report::doc;

double answersPerSecond(const json::object& report) {
  double answers = 0;
  for (const json::object* op : objectsIn(&report, "operations")) answers += numberIn(op, "count");
  const double seconds = loadSeconds(report);
  return seconds > 0 ? answers / seconds : kNoValue;
}

// The typical p50 of BASE's operations at equal load: the scale of the common change's margin.
double typicalP50(const LevelTable& base) {
  std::vector<double> p50s;
  for (const auto& [_, levels] : base.operations)
    for (const auto& [__, at] : levels)
      if (at.answers.total >= kMinLevelAnswers) p50s.push_back(at.answers.quantile(0.5));
  return median(std::move(p50s));
}

constexpr int kMany = std::numeric_limits<int>::max();

// Runs a side for an interval of half-width z·spread·√(2/n) to shrink to `aim`; kMany beyond kMostRuns.
int runsFor(double spread, double aim, int fewest) {
  if (spread == 0) return fewest + 1;  // runs alike: the rank test's fewest settle it
  if (!std::isfinite(spread) || !(aim > 0)) return kMany;
  const double runs = 2 * std::pow(kZ95 * spread / aim, 2);
  return runs > kMostRuns ? kMany : std::max(int(std::ceil(runs)), fewest + 1);
}

// The runs a side that would settle a measure, given the spread and change seen so far: its interval must
// shrink past the change (to call it) or to within the margin less the change (to rule it out). With one run
// a side the two runs' difference stands for the spread between runs, and is either a change (then few runs
// call it) or noise (then ruling out a change takes more): both are said. Never fewer than the rank test needs.
std::pair<int, int> runsToSettle(const TargetMeasure& m, std::size_t fewest, int needed) {
  const int least = std::max(needed, int(fewest) + 1);
  if (m.base.size() >= 2 || m.next.size() >= 2) {
    const double size = std::fabs(m.shift.estimate);
    const int n = std::max(least, runsFor(pooledStddev(m.base, m.next), std::max(m.margin - size, size), 0));
    return {n, n};
  }
  const double difference = std::fabs(m.next[0] - m.base[0]), spread = difference / std::sqrt(2.0);
  return {std::max(least, runsFor(spread, difference, 0)), std::max(least, runsFor(spread, m.margin, 0))};
}

std::string runsText(int n, int needed) {
  return n == kMany ? "many more" : n == needed ? std::to_string(n) : "about " + std::to_string(n);
}

void judge(TargetMeasure& m, std::size_t baseRuns, std::size_t nextRuns) {
  m.baseValue = mean(m.base);
  m.nextValue = mean(m.next);
  if (m.base.empty() || m.next.empty()) {
    m.verdict = Verdict::CantTell;
    m.settle = "not in every side's reports";
    return;
  }
  m.shift = rankShift(m.base, m.next, kTargetError);
  const int needed = runsForRankTest(kTargetError);
  if (std::isfinite(m.shift.lo) && (m.shift.lo > 0 || m.shift.hi < 0)) {
    m.verdict = m.shift.lo > 0 ? Verdict::Higher : Verdict::Lower;
  } else if (std::isfinite(m.shift.lo) && std::max(-m.shift.lo, m.shift.hi) <= m.margin) {
    m.verdict = Verdict::WithinNoise;
  } else {
    m.verdict = Verdict::CantTell;
    const std::size_t fewest = std::min(baseRuns, nextRuns);
    std::pair<int, int> runs;
    if (fewest < std::size_t(needed)) {
      runs = runsToSettle(m, fewest, needed);
    } else {
      // The rank test's own interval, narrowing about with the square root of the runs.
      const double width = (m.shift.hi - m.shift.lo) / 2, size = std::fabs(m.shift.estimate);
      const double aim = std::max(m.margin - size, size);
      const int n = runsFor(width * std::sqrt(double(fewest) / 2) / kZ95, aim, int(fewest));
      runs = {n, n};
    }
    m.runsToSettle = runs.second;
    m.settle = "needs " + runsText(runs.first, needed) + " runs a side";
    if (runs.second != runs.first)
      m.settle += " if the difference seen is a change, " + runsText(runs.second, needed) +
                  " if it is noise between runs";
  }
}

}  // namespace

WholeTarget wholeTarget(const Side& base, const Side& next, const LevelTable& baseLevels,
                        const LevelTable& nextLevels) {
  WholeTarget w;
  auto perRun = [](const Side& side, auto figure) {
    std::vector<double> out;
    for (const Run& r : side.runs)
      if (const double v = figure(r.doc); std::isfinite(v)) out.push_back(v);
    return out;
  };
  auto record = [](std::string_view key) {
    return [key](const json::object& r) { return numberIn(objectIn(&r, "result"), key, kNoValue); };
  };
  for (auto [key, name, figure] :
       {std::tuple{"score", "score", std::function<double(const json::object&)>(record("score"))},
        std::tuple{"visits_passed", "visits passed", std::function<double(const json::object&)>(record("success_count"))},
        std::tuple{"answers_per_s", "answers per second", std::function<double(const json::object&)>(answersPerSecond)}}) {
    TargetMeasure m;
    m.key = key;
    m.name = name;
    m.base = perRun(base, figure);
    m.next = perRun(next, figure);
    m.margin = kTargetMarginShare * std::fabs(mean(m.base));
    w.measures.push_back(std::move(m));
  }
  // Each run's common change against all runs of both sides together: one yardstick that every run weighs
  // on alike, so that runs of one build stay interchangeable for the rank test.
  if (baseLevels.runsWithLevels > 0 && nextLevels.runsWithLevels > 0) {
    TargetMeasure m;
    m.key = "common_change";
    m.name = "answer times at equal load";
    m.time = true;
    m.higherIsBetter = false;
    std::vector<const Run*> all;
    for (const auto* side : {&base, &next})
      for (const Run& r : side->runs) all.push_back(&r);
    const LevelTable yardstick = levelTable(all, "both");
    for (const auto* side : {&base, &next})
      for (const Run& r : side->runs) {
        const double c = commonChange(yardstick, levelTable({&r}, side->name));
        if (std::isfinite(c)) (side == &base ? m.base : m.next).push_back(c);
      }
    m.margin = std::max(kMarginMs, kTargetMarginShare * typicalP50(baseLevels));
    w.measures.push_back(std::move(m));
  }
  int worse = 0, better = 0, same = 0;
  for (TargetMeasure& m : w.measures) {
    judge(m, base.runs.size(), next.runs.size());
    const bool up = m.verdict == Verdict::Higher, down = m.verdict == Verdict::Lower;
    if (up || down) (up == m.higherIsBetter ? better : worse)++;
    same += m.verdict == Verdict::WithinNoise;
  }
  if (worse && !better) {
    w.verdict = Verdict::Higher;
  } else if (better && !worse) {
    w.verdict = Verdict::Lower;
  } else if (same == int(w.measures.size()) && same > 0) {
    w.verdict = Verdict::WithinNoise;
  } else {
    w.verdict = Verdict::CantTell;
    if (worse && better) {
      w.settle = "its measures disagree";
    } else {
      // The measure that needs the most runs settles the whole target last.
      const TargetMeasure* last = nullptr;
      for (const TargetMeasure& m : w.measures)
        if (m.verdict == Verdict::CantTell && !m.settle.empty() && (!last || m.runsToSettle > last->runsToSettle))
          last = &m;
      if (last) w.settle = last->settle;
    }
  }
  return w;
}

}  // namespace bm::compare
