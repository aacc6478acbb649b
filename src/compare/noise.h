#pragma once
// When a difference is a change. Three sources of noise, each where it is known:
// - within a run: the 95 % interval of a percentile from its histogram (quantile_interval.h);
// - between runs, with repeats: the standard deviation of the figure between a side's runs;
// - between runs, with one run: the spread of the figure between the run's own windows at steady load.
// The rule: NEW - BASE is a change when it exceeds kManyFigures * sqrt(ci_B^2 + ci_N^2 + (2 s_B)^2 + (2 s_N)^2)
// (noiseRule states it from the constants).
#include <boost/json/object.hpp>
#include <map>
#include <string>
#include <string_view>

#include "compare/histogram.h"
#include "compare/verdict.h"

namespace bm::compare {

// Windows of the steady part: seconds of one load level, the first second of each level (it straddles the
// boundary) and the run's last (cut short) left out, cut into windows of kWindowSeconds.
inline constexpr int kWindowSeconds = 5;
inline constexpr int kMinSecondsPerWindow = 3;  // with a value for the series
inline constexpr int kMinDegrees = 3;           // windows beyond one per level, over all levels
// No two runs on a machine that others share repeat to better than this; and what a run without a usable
// steady part is assumed to vary by.
inline constexpr double kMinSpread = 0.02;
inline constexpr double kAssumedSpread = 0.10;
// A side's run-to-run spread counts twice in the noise: about 95 % of runs lie within two of them.
inline constexpr double kRunFactor = 2;
// A comparison judges a few hundred whole-run figures at once: each is called a change only beyond its noise
// times this, the normal quantile of 1 in 2,000 two-sided over that of 1 in 20.
inline constexpr double kManyFigures = kZ2000 / kZ95;

// How much one run's figures move at steady load, relative to the figure (0.05: 5 %): the standard deviation
// of the log of each window's figure around its level's mean, pooled over the levels. NaN where the timeline
// does not show it. The timeline holds p50 and p99 per chart group, not per operation: an operation takes
// its group's spread.
struct SteadySpread {
  std::map<std::string, double, std::less<>> p50, p99;  // by chart group
  double latencyP50 = kNoValue, latencyP99 = kNoValue;  // the median over the groups
  double rate = kNoValue;                               // answers per second
  int windows = 0;                                      // of answers, over all levels
};
SteadySpread steadySpread(const boost::json::object& report);

// Which spread a figure takes from a single run.
enum class SpreadOf { P50, P99, Wide, Rate };  // Wide: the larger of p50's and p99's (p90, the mean)
enum class SpreadSource { Repeats, Steady, Assumed };
struct RelativeSpread {
  double value = kAssumedSpread;
  SpreadSource source = SpreadSource::Assumed;
};
// The group's own figure, else the median over groups, else kAssumedSpread; never below kMinSpread.
RelativeSpread relativeSpread(const SteadySpread& s, std::string_view group, SpreadOf of);

// One side's figure and what is known of its noise.
struct Measure {
  double value = kNoValue;  // NaN: the side does not have it
  double lo = kNoValue, hi = kNoValue;  // the 95 % interval within the run(s), when there is one
  double run = 0;                       // s: how much one run of this side varies (absolute)
  SpreadSource source = SpreadSource::Assumed;
  int runs = 0;  // runs that had the figure

  bool present() const;
  double within() const;  // half the interval's width; 0 without one, infinite when open
};

struct Judged {
  double change = kNoValue, relative = kNoValue;  // NEW - BASE, and that over BASE
  double noise = kNoValue;                        // infinite when an interval is open
  Verdict verdict = Verdict::None;
};
Judged judge(const Measure& base, const Measure& next);

// The rule as the page states it.
std::string_view noiseRule();

}  // namespace bm::compare
