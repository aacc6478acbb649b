// The run-to-run spread that one run shows of itself, and the rule that calls a difference a change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compare/noise.h"
#include "compare/report_builder.h"

namespace bm::compare {
namespace {

using testing::ReportBuilder;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A level's seconds: its first (dropped), then windows whose seconds all show the window's own p50.
void levelOf(ReportBuilder& b, int level, double pool, const std::vector<double>& windowP50, double answers = 100) {
  b.second(answers, pool, level, {{"calendar", windowP50.front() * 5}});  // straddles the boundary: not counted
  for (double p50 : windowP50)
    for (int s = 0; s < kWindowSeconds; ++s) b.second(answers, pool, level, {{"calendar", p50}});
}

TEST(SteadySpread, IsTheSpreadBetweenWindowsWithinALevelNotBetweenLevels) {
  // Within each level the windows sit at e^-0.1 and e^+0.1 of a centre; the levels themselves are far apart,
  // as when the pool grows.
  const double lo = std::exp(-0.1), hi = std::exp(0.1);
  ReportBuilder b;
  b.second(50, 0, 0, {{"calendar", 3}});  // before the load run
  levelOf(b, 0, 3, {10 * lo, 10 * hi, 10 * lo, 10 * hi});
  levelOf(b, 1, 6, {40 * lo, 40 * hi, 40 * lo});
  for (int s = 0; s < kWindowSeconds - 1; ++s) b.second(100, 6, 1, {{"calendar", 40 * hi}});
  b.second(100, 6, 1, {{"calendar", 500}});  // the run's last second: cut short, it would end a window
  const SteadySpread s = steadySpread(b.build());
  // Level 0: residuals of ±0.1 around its mean. Level 1: -0.1, 0.1, -0.1 around their mean -0.1/3.
  const double squares = 4 * 0.01 + 2 * std::pow(0.2 / 3, 2) + std::pow(0.4 / 3, 2);
  const double expected = std::expm1(std::sqrt(squares / 5));
  ASSERT_TRUE(s.p50.count("calendar"));
  EXPECT_NEAR(s.p50.at("calendar"), expected, 1e-9);
  EXPECT_NEAR(s.latencyP50, expected, 1e-9);
  EXPECT_NEAR(s.rate, 0, 1e-9) << "steady answers per second";
  EXPECT_EQ(s.windows, 7);
}

TEST(SteadySpread, ARunTooShortToShowItLeavesTheAssumedSpread) {
  ReportBuilder b;
  levelOf(b, 0, 3, {10, 11});  // one degree of freedom
  b.second(100, 3, 0, {{"calendar", 10}});
  const SteadySpread s = steadySpread(b.build());
  EXPECT_TRUE(std::isnan(s.latencyP50));
  const RelativeSpread r = relativeSpread(s, "calendar", SpreadOf::P50);
  EXPECT_EQ(r.source, SpreadSource::Assumed);
  EXPECT_DOUBLE_EQ(r.value, kAssumedSpread);
}

TEST(RelativeSpread, AGroupWithoutItsOwnTakesTheOthersAndNoneIsBelowTheFloor) {
  SteadySpread s;
  s.p50 = {{"search", 0.05}, {"home", 0.001}};
  s.p99 = {{"search", 0.20}};
  s.latencyP50 = 0.03;
  s.latencyP99 = 0.20;
  EXPECT_DOUBLE_EQ(relativeSpread(s, "search", SpreadOf::P50).value, 0.05);
  EXPECT_DOUBLE_EQ(relativeSpread(s, "photo", SpreadOf::P50).value, 0.03) << "the median over the groups";
  EXPECT_DOUBLE_EQ(relativeSpread(s, "home", SpreadOf::P50).value, kMinSpread);
  EXPECT_DOUBLE_EQ(relativeSpread(s, "search", SpreadOf::Wide).value, 0.20);
  EXPECT_EQ(relativeSpread(s, "search", SpreadOf::Rate).source, SpreadSource::Assumed);
}

Measure measure(double value, double lo, double hi, double run) {
  Measure m;
  m.value = value;
  m.lo = lo;
  m.hi = hi;
  m.run = run;
  m.runs = 1;
  return m;
}

TEST(Judge, ADifferenceIsAChangeOnlyBeyondTheCombinedNoise) {
  const Measure absent;
  const struct {
    const char* what;
    Measure base, next;
    Verdict verdict;
    double noise;
  } cases[] = {
      // kManyFigures · √(1² + 1² + (2·1)² + (2·1)²) = 5.61
      {"just inside", measure(10, 9, 11, 1), measure(15.6, 14.6, 16.6, 1), Verdict::WithinNoise, kManyFigures * std::sqrt(10.0)},
      {"just beyond", measure(10, 9, 11, 1), measure(15.7, 14.7, 16.7, 1), Verdict::Higher, kManyFigures * std::sqrt(10.0)},
      {"lower beyond", measure(10, 9, 11, 1), measure(4.3, 3.3, 5.3, 1), Verdict::Lower, kManyFigures * std::sqrt(10.0)},
      {"no interval: the spreads alone", measure(100, kNoValue, kNoValue, 3), measure(116, kNoValue, kNoValue, 3),
       Verdict::Higher, kManyFigures * std::sqrt(72.0)},
      // Too few answers to bound a side: neither a change nor ruled out.
      {"an open interval", measure(10, 9, kInf, 0.1), measure(100, 90, 110, 0.1), Verdict::CantTell, kInf},
      {"only in NEW", absent, measure(10, 9, 11, 1), Verdict::New, kNoValue},
      {"only in BASE", measure(10, 9, 11, 1), absent, Verdict::Gone, kNoValue},
      {"in neither", absent, absent, Verdict::None, kNoValue},
  };
  for (const auto& c : cases) {
    const Judged j = judge(c.base, c.next);
    EXPECT_EQ(j.verdict, c.verdict) << c.what;
    if (std::isnan(c.noise))
      EXPECT_TRUE(std::isnan(j.noise)) << c.what;
    else if (std::isinf(c.noise))
      EXPECT_TRUE(std::isinf(j.noise)) << c.what;
    else
      EXPECT_NEAR(j.noise, c.noise, 1e-3) << c.what;
  }
}

}  // namespace
}  // namespace bm::compare
