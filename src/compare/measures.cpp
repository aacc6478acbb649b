/*
 * Computes one side's value for a figure from its run documents and attaches the noise known for
 * it. Each public method picks the runs that have the figure, combines them into a value, and
 * hands the per-run values to a shared step that sets the spread. Two or more values give the
 * spread between repeats; a single one borrows the steady spread worked out for that run at
 * construction. Answer times also get an interval within the runs, from histograms when every run
 * used has one and from summary figures otherwise.
 */
#include "compare/measures.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "compare/quantile_interval.h"
#include "compare/report_shapes.h"
#include "report/html/document.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using namespace report::doc;

// Mean would fall through to 0.99, so callers must handle it before they ask.
double quantileOf(Stat s) { return s == Stat::P50 ? 0.5 : s == Stat::P90 ? 0.9 : 0.99; }

SpreadOf spreadFor(Stat s) { return s == Stat::P50 ? SpreadOf::P50 : s == Stat::P99 ? SpreadOf::P99 : SpreadOf::Wide; }

// Stands in for a merged histogram. The mean is weighted by count, while percentiles, which cannot
// be combined exactly, are plainly averaged: 100 answers with mean 10 and 300 with mean 20 give
// 17.5, but p50s of 10 and 20 give 15. Needs at least one object and a positive total count, which
// latency sees to.
Summary summaryOf(const std::vector<const json::object*>& qs) {
  Summary s;
  s.count = 0;
  s.mean = s.p50 = s.p90 = s.p99 = s.max = 0;
  for (const json::object* q : qs) {
    const double n = numberIn(q, "count");
    s.count += n;
    s.mean += numberIn(q, "mean") * n;
    s.max = std::max(s.max, numberIn(q, "max"));
    for (auto [key, into] : {std::pair{"p50", &s.p50}, std::pair{"p90", &s.p90}, std::pair{"p99", &s.p99}})
      *into += numberIn(q, key) / double(qs.size());
  }
  s.mean /= s.count;
  return s;
}

}  // namespace

// These names double as the keys under which latency looks up the figure in a document.
std::string_view statKey(Stat s) {
  switch (s) {
    case Stat::P50: return "p50";
    case Stat::P90: return "p90";
    case Stat::P99: return "p99";
    case Stat::Mean: return "mean";
  }
  return "";
}

// Keeps a reference, so the side must outlive this object. spreads_ runs parallel to side.runs,
// which lets a run's index find its spread.
SideFigures::SideFigures(const Side& side) : side_(side) {
  for (const Run& r : side.runs) spreads_.push_back(steadySpread(r.doc));
}

// Needs m.value set beforehand, since both the single run's relative spread and the floor scale
// with it. onlyRun matters only when perRun holds one value.
void SideFigures::spreadOf(Measure& m, const std::vector<double>& perRun, std::size_t onlyRun, std::string_view group,
                           SpreadOf of) const {
  if (perRun.size() >= 2) {
    m.run = stddev(perRun);
    m.source = SpreadSource::Repeats;
  } else {
    const RelativeSpread r = relativeSpread(spreads_[onlyRun], group, of);
    m.run = r.value * std::fabs(m.value);
    m.source = r.source;
  }
  // Repeats that happen to agree exactly would otherwise claim no noise at all.
  m.run = std::max(m.run, kMinSpread * std::fabs(m.value));
}

Measure SideFigures::latency(const QuantilesIn& in, Stat stat, std::string_view group) const {
  std::vector<const json::object*> qs;
  std::vector<std::optional<Histogram>> hists;
  std::vector<double> perRun;
  std::size_t onlyRun = 0;
  for (std::size_t i = 0; i < side_.runs.size(); ++i) {
    const Run& r = side_.runs[i];
    const json::object* q = in(r.doc);
    // A run without answers or without this figure is left out, not counted as zero; this also
    // keeps the divisions by count below away from zero.
    if (!q || !(numberIn(q, "count") > 0) || !hasNumber(q, statKey(stat))) continue;
    qs.push_back(q);
    hists.push_back(r.scheme ? histogramOf(q, *r.scheme) : std::nullopt);
    perRun.push_back(numberIn(q, statKey(stat)));
    onlyRun = i;
  }
  Measure m;
  if (qs.empty()) return m;
  m.runs = int(qs.size());
  // One run without a histogram sends all of them to the summary path, as a partial merge would
  // leave out that run's answers.
  const bool histograms = std::all_of(hists.begin(), hists.end(), [](const auto& h) { return h.has_value(); });
  Interval within;
  if (histograms) {
    std::vector<const Histogram*> parts;
    for (const auto& h : hists) parts.push_back(&*h);
    const Histogram all = merged(parts);
    if (stat == Stat::Mean) {
      double sum = 0;
      for (const json::object* q : qs) sum += numberIn(q, "mean") * numberIn(q, "count");
      m.value = sum / double(all.total);
      within = meanInterval(all);
      // Centred on the exact mean rather than the midpoints' one.
      const double shift = m.value - all.mean();
      // With midpoints' mean 10.2, exact mean 10.0 and interval 9.8 to 10.6, the result is 9.6 to
      // 10.4. The lower end stops at 0 because a time cannot be negative.
      if (std::isfinite(within.hi)) within = {std::max(0.0, within.lo + shift), within.hi + shift};
    } else {
      // A single run keeps the figure its document states; only several runs need the percentile
      // of the merged buckets.
      m.value = qs.size() == 1 ? perRun[0] : all.quantile(quantileOf(stat));
      within = quantileInterval(all, quantileOf(stat));
    }
  } else {
    const Summary s = summaryOf(qs);
    m.value = stat == Stat::Mean ? s.mean : qs.size() == 1 ? perRun[0] : [&] {
      double sum = 0;
      for (double v : perRun) sum += v / double(perRun.size());
      return sum;
    }();
    within = stat == Stat::Mean ? approximateMeanInterval(s) : approximateQuantileInterval(s, quantileOf(stat));
  }
  // Rounding in the document may put a figure a hair outside its bucket.
  m.lo = std::min(within.lo, m.value);
  m.hi = std::max(within.hi, m.value);
  spreadOf(m, perRun, onlyRun, group, spreadFor(stat));
  return m;
}

Measure SideFigures::count(const NumberIn& in, bool zeroWhenAbsent) const {
  std::vector<double> perRun;
  std::size_t onlyRun = 0;
  bool any = false;
  for (std::size_t i = 0; i < side_.runs.size(); ++i) {
    double v = in(side_.runs[i].doc);
    // Noted before absent values turn into 0, so a figure that no run has stays absent instead of
    // becoming a zero.
    if (std::isfinite(v)) any = true, onlyRun = i;
    // Runs with 6, nothing and 3 average to 3 this way, and to 4.5 when absent runs are dropped.
    if (!std::isfinite(v) && zeroWhenAbsent) v = 0;
    if (std::isfinite(v)) perRun.push_back(v);
  }
  if (!any) return {};
  Measure m = overRuns(perRun, onlyRun, mean(perRun));
  // Comes after overRuns, which sets m.run: a mean count of 100 gets a spread of at least 10,
  // however closely the repeats agree.
  m.run = std::max(m.run, std::sqrt(std::fabs(m.value)));
  return m;
}

Measure SideFigures::paced(const NumberIn& in) const {
  std::vector<double> perRun;
  std::size_t onlyRun = 0;
  for (std::size_t i = 0; i < side_.runs.size(); ++i)
    if (double v = in(side_.runs[i].doc); std::isfinite(v)) perRun.push_back(v), onlyRun = i;
  return perRun.empty() ? Measure{} : overRuns(perRun, onlyRun, mean(perRun));
}

Measure SideFigures::ratio(const NumberIn& numerator, const NumberIn& denominator) const {
  std::vector<double> perRun;
  std::size_t onlyRun = 0;
  double num = 0, den = 0;
  for (std::size_t i = 0; i < side_.runs.size(); ++i) {
    const double a = numerator(side_.runs[i].doc), b = denominator(side_.runs[i].doc);
    // Numerator and denominator are dropped together, so both sums cover the same runs.
    if (!std::isfinite(a) || !(b > 0)) continue;
    num += a;
    den += b;
    perRun.push_back(a / b);
    onlyRun = i;
  }
  // Dividing the sums lets longer runs weigh more: 100/10 and 900/30 give 1000/40 = 25, where the
  // mean of the two ratios would be 20. The per-run ratios serve only the spread.
  return perRun.empty() ? Measure{} : overRuns(perRun, onlyRun, num / den);
}

// The value comes from the caller because a ratio's is not the mean of perRun. It is set before
// spreadOf, which scales by it.
Measure SideFigures::overRuns(const std::vector<double>& perRun, std::size_t onlyRun, double value) const {
  Measure m;
  m.runs = int(perRun.size());
  m.value = value;
  spreadOf(m, perRun, onlyRun, "", SpreadOf::Rate);
  return m;
}

double loadSeconds(const json::object& report) {
  auto levels = objectsIn(&report, "levels");
  if (!levels.empty()) {
    // Covers any gaps between levels too. A span that is zero, negative or NaN fails the test
    // below and falls back to the configured duration.
    const double span = numberIn(levels.back(), "end_s") - numberIn(levels.front(), "start_s");
    if (span > 0) return span;
  }
  const double whole = numberIn(objectIn(&report, "settings"), "duration_s");
  return whole > 0 ? whole : kNoValue;
}

}  // namespace bm::compare
