#pragma once
// The capacity curve: answer time and answers per second against the pool size, one point per load level,
// and the level where throughput stopped growing while answer times rose (the knee).
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

namespace bm::report {

struct CurvePoint {
  int level = 0;  // the first level at this pool size
  double pool_size = 0;
  double answers_per_s = 0;
  double p50 = 0, p99 = 0;                          // every operation, ms
  std::map<std::string, std::pair<double, double>> groups;  // group → (p50, p99) in ms
  // The work per answer: body bytes received per answer, in KB (1,000 bytes); NaN when the document has no
  // byte counts (older reports). It grows through a run as the users' reservation lists do.
  double kb_per_answer = std::numeric_limits<double>::quiet_NaN();
};

// One point per pool size, from the load levels at that size that had answers and lasted a second or more, by
// ascending pool size. Answer times come from the levels' and the operations' per-level histograms merged, or
// from a live page's by_pool_and_group.
std::vector<CurvePoint> loadCurve(const boost::json::object& report);

struct Knee {
  std::size_t from = 0;  // the point where throughput stopped growing; the points after it only waited longer
  double answers_per_s = 0;  // mean over the plateau
  std::string group;         // the group whose p99 rose the most
  double p99_from = 0, p99_to = 0;
};

// The knee's rule, for the charts, their sentence and the page's note alike. Throughput stops growing at point k
// when no later point answers kThroughputGain times as many per second as k does; that is a knee when the p99 of
// all answers at the last point is kAnswerTimeRise times k's or more. Rates within kThroughputGain of their mean
// are "near" it, and the work per answer is named beside them once it grew kWorkGrowth times.
inline constexpr double kThroughputGain = 1.10;
inline constexpr double kAnswerTimeRise = 1.25;
inline constexpr double kWorkGrowth = 1.25;
std::optional<Knee> findKnee(const std::vector<CurvePoint>& curve);

// The rule in words, for the note under the charts.
std::string kneeRule();

// The sentence under the chart: the knee, or why there is none, with how the answers per second and the work
// per answer went from there to the last point.
std::string kneeSentence(const std::vector<CurvePoint>& curve);

}  // namespace bm::report
