/*
 * Decides whether the difference between two sides' figures is more than chance explains.
 * relativeSpread picks how much a single run varies as a fraction, while judge takes Measures
 * whose run is already absolute and adds interval half-widths and run spreads as independent
 * variances. noiseRule words the same formula from the same constants, so the arithmetic in judge
 * and that text have to change together.
 */
#include "compare/noise.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace bm::compare {

RelativeSpread relativeSpread(const SteadySpread& s, std::string_view group, SpreadOf of) {
  auto in = [&](const std::map<std::string, double, std::less<>>& by) {
    auto it = by.find(group);
    return it == by.end() ? kNoValue : it->second;
  };
  double v = kNoValue;
  switch (of) {
    case SpreadOf::P50: v = std::isfinite(in(s.p50)) ? in(s.p50) : s.latencyP50; break;
    case SpreadOf::P99: v = std::isfinite(in(s.p99)) ? in(s.p99) : s.latencyP99; break;
    case SpreadOf::Wide: {
      const double a = std::isfinite(in(s.p50)) ? in(s.p50) : s.latencyP50;
      const double b = std::isfinite(in(s.p99)) ? in(s.p99) : s.latencyP99;
      // std::max with a NaN depends on argument order, so the larger is taken only when both are
      // finite. With neither finite, v stays NaN and the assumed spread is returned below.
      v = std::isfinite(a) && std::isfinite(b) ? std::max(a, b) : std::isfinite(a) ? a : b;
      break;
    }
    case SpreadOf::Rate: v = s.rate; break;
  }
  // The default RelativeSpread already carries kAssumedSpread and SpreadSource::Assumed.
  if (!std::isfinite(v)) return {};
  return {std::max(v, kMinSpread), SpreadSource::Steady};
}

bool Measure::present() const { return std::isfinite(value); }

double Measure::within() const {
  if (!std::isfinite(lo) && !std::isfinite(hi)) return 0;
  // Infinity is passed on deliberately: it makes the noise infinite, which judge turns into
  // CantTell.
  if (std::isinf(hi)) return std::numeric_limits<double>::infinity();
  return (hi - lo) / 2;
}

Judged judge(const Measure& base, const Measure& next) {
  Judged j;
  if (!base.present() && !next.present()) return j;
  if (!base.present()) {
    j.verdict = Verdict::New;
    return j;
  }
  if (!next.present()) {
    j.verdict = Verdict::Gone;
    return j;
  }
  j.change = next.value - base.value;
  // With a base of 0 the relative change stays NaN, but the absolute change is still judged.
  if (base.value != 0) j.relative = j.change / base.value;
  const double wb = base.within(), wn = next.within();
  const double rb = kRunFactor * base.run, rn = kRunFactor * next.run;
  // Example: base 100, next 110, no intervals, run 2 on both sides. rb and rn are 4, the root is
  // 5.66 and the noise about 10.04, so a change of 10 is WithinNoise while 11 would be Higher.
  j.noise = kManyFigures * std::sqrt(wb * wb + wn * wn + rb * rb + rn * rn);
  // Too few answers leave the noise open: then nothing is ruled out either.
  j.verdict = std::isinf(j.noise)                ? Verdict::CantTell
              : std::fabs(j.change) > j.noise ? (j.change > 0 ? Verdict::Higher : Verdict::Lower)
                                               : Verdict::WithinNoise;
  return j;
}

std::string_view noiseRule() {
  char many[16], run[16];
  std::snprintf(many, sizeof many, "%.2f", kManyFigures);
  std::snprintf(run, sizeof run, "%g", kRunFactor);
  // Built once and kept static, because the returned view points into this string.
  static const std::string rule =
      "A whole-run figure is called a change only when |NEW \u2212 BASE| exceeds its noise, " + std::string(many) +
      " \u00d7 \u221a(ci_B\u00b2 + ci_N\u00b2 + (" + run + "\u00b7s_B)\u00b2 + (" + run + "\u00b7s_N)\u00b2) (" +
      many + ": the few hundred figures of a comparison are each judged at 1 in 2,000), and can't be told when an "
      "interval is open, where ci is half the width of a side's 95 % "
      "interval within its runs (from the order statistics of its histogram) and s is how much one run of that side "
      "varies: the standard deviation between its repeats, or, with one run, the spread of the figure between the "
      "run's " + std::to_string(kWindowSeconds) + "-second windows at steady load (never under " +
      std::to_string(static_cast<int>(kMinSpread * 100 + 0.5)) + " %).";
  return rule;
}

}  // namespace bm::compare
