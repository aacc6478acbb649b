#pragma once
// A side's figures over its runs, each with what is known of its noise (noise.h).
#include <boost/json/object.hpp>
#include <functional>
#include <string_view>
#include <vector>

#include "compare/load.h"
#include "compare/noise.h"

namespace bm::compare {

// Picks a quantiles object out of a run's document; nullptr when the run has none.
using QuantilesIn = std::function<const boost::json::object*(const boost::json::object& report)>;
// A number out of a run's document; NaN when the run does not have it.
using NumberIn = std::function<double(const boost::json::object& report)>;

enum class Stat { P50, P90, P99, Mean };
std::string_view statKey(Stat s);  // "p50", ...

class SideFigures {
 public:
  explicit SideFigures(const Side& side);

  const Side& side() const { return side_; }
  const SteadySpread& spread(std::size_t run) const { return spreads_[run]; }

  // An answer time: over repeats the merged histograms' percentile (the mean of the runs' figures without
  // histograms), its interval within the runs, and the spread between the runs.
  Measure latency(const QuantilesIn& in, Stat stat, std::string_view group) const;
  // A count: the mean over the runs, never steadier than Poisson's √count. Runs that lack it count 0 when
  // `zeroWhenAbsent`.
  Measure count(const NumberIn& in, bool zeroWhenAbsent = true) const;
  // A figure that varies with the run's pace (a score, exchanges per second), without the Poisson floor.
  Measure paced(const NumberIn& in) const;
  // A ratio of sums over the runs (bytes per exchange).
  Measure ratio(const NumberIn& numerator, const NumberIn& denominator) const;

 private:
  // A count, pace or ratio over the runs that have it: `value` with the spread of answers per second.
  Measure overRuns(const std::vector<double>& perRun, std::size_t onlyRun, double value) const;
  // s from the repeats' values, or from the one run's steady spread.
  void spreadOf(Measure& m, const std::vector<double>& perRun, std::size_t onlyRun, std::string_view group,
                SpreadOf of) const;

  const Side& side_;
  std::vector<SteadySpread> spreads_;
};

// Seconds of the load run: from the first level's start to the last's end (the whole run without levels).
double loadSeconds(const boost::json::object& report);

}  // namespace bm::compare
