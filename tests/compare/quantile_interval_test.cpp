// Reading a document's histograms and the interval of a percentile within a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "compare/histogram.h"
#include "compare/report_shapes.h"
#include "compare/quantile_interval.h"
#include "compare/report_builder.h"
#include "report/recording/log_histogram.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using testing::histogramScheme;
using testing::quantiles;

// An unreadable scheme is reported as a failure, and the default one is returned so that the
// calling test goes on without touching an empty optional.
Scheme scheme() {
  auto s = schemeOf(json::object{{"histogram_scheme", histogramScheme()}});
  EXPECT_TRUE(s.has_value());
  return s.value_or(Scheme{});
}

// The samples take the same way as in a real report: written as a JSON object, then read back.
// What returns are buckets, not the samples themselves, so percentiles match the inputs only to
// within a bucket's width.
Histogram histogramOfSamples(const std::vector<double>& ms) {
  const json::object q = quantiles(ms);
  auto h = histogramOf(&q, scheme());
  EXPECT_TRUE(h.has_value());
  return h.value_or(Histogram{});
}

TEST(Scheme, ReadFromTheDocumentItPlacesValuesAsTheRecorderDoes) {
  const Scheme s = scheme();
  ASSERT_EQ(s.buckets, report::buckets::kCount);
  // Every edge case of the index function: below the first power, each power's first and last sub-bucket,
  // and past the last power.
  std::vector<std::int64_t> ns{0, 1, 1023, 1024, 1025, 2047, 2048, 4095, 999'999, 1'000'000, 12'345'678,
                               (std::int64_t(1) << 35) + 12345, (std::int64_t(1) << 36) - 1,
                               std::int64_t(1) << 36, std::int64_t(1) << 40};
  // The index comes from the recorder and the bin from the scheme in the document, so the two
  // sides check each other. Bins include their lower end and exclude the upper one. The recorder
  // counts nanoseconds and the bins are in milliseconds: 12,345,678 ns must fall into the bin
  // around 12.345678 ms.
  for (std::int64_t v : ns) {
    const std::size_t index = report::buckets::indexOf(v);
    const Bin b = s.bin(index);
    const double ms = double(v) / 1e6;
    EXPECT_LE(b.lo, ms) << v;
    EXPECT_LT(ms, b.hi) << v;
    EXPECT_DOUBLE_EQ(b.mid, report::buckets::midpointOf(index) / 1e6) << v;
  }
}

TEST(Scheme, AnUnknownSchemeLeavesTheDocumentWithoutHistograms) {
  const struct {
    const char* what;
    const char* key;
    json::value value;
  } cases[] = {{"another kind", "kind", "linear"},
               {"another unit", "unit", "us"},
               {"a bucket count that does not fit", "buckets", 1665},
               {"exponents the wrong way round", "max_exponent", 9},
               {"no midpoint values", "value", "lower"}};
  // Each case starts from a fresh valid scheme and replaces one key, so a rejection can only come
  // from that key.
  for (const auto& c : cases) {
    json::object scheme = histogramScheme();
    scheme[c.key] = c.value;
    EXPECT_FALSE(schemeOf(json::object{{"histogram_scheme", scheme}})) << c.what;
  }
  EXPECT_FALSE(schemeOf(json::object{})) << "no scheme";
}

// The counts are chosen so that a list breaks just the rule it is named for: the unordered list
// holds 1 + 1 = 2 answers and says 2, and the zero count adds up to 0 and says 0.
TEST(Histogram, AListThatBreaksTheSchemeIsNotRead) {
  const struct {
    const char* what;
    json::value histogram;
    int count;
  } cases[] = {{"indices out of order", json::array{json::array{900, 1}, json::array{800, 1}}, 2},
               {"an index past the last bucket", json::array{json::array{1666, 1}}, 1},
               {"counts that do not add up to count", json::array{json::array{800, 2}}, 3},
               {"a zero count", json::array{json::array{800, 0}}, 0},
               {"not pairs", json::array{json::array{800}}, 1}};
  for (const auto& c : cases) {
    json::object q{{"count", c.count}, {"histogram", c.histogram}};
    EXPECT_FALSE(histogramOf(&q, scheme())) << c.what;
  }
  json::object fine{{"count", 3}, {"max", 0.9}, {"histogram", json::array{json::array{800, 1}, json::array{900, 2}}}};
  auto h = histogramOf(&fine, scheme());
  ASSERT_TRUE(h);
  EXPECT_EQ(h->total, 3u);
  // Of three answers the median is the second, which lies in bucket 900 after the single one in
  // 800. A bucket's midpoint can exceed the largest answer seen, so the figure is capped at max.
  EXPECT_DOUBLE_EQ(h->quantile(0.5), std::min(scheme().bin(900).mid, 0.9));
}

TEST(Histogram, MergingRunsAddsEqualBuckets) {
  const Histogram a = histogramOfSamples({1, 1, 2}), b = histogramOfSamples({2, 3});
  // Sorted, the five samples are 1, 1, 2, 2, 3. The 2 occurs in both runs and must share one
  // bucket, which leaves three bins and a median of 2, give or take the bucket's width. The
  // maximum is the larger of the two runs' own.
  const Histogram m = merged({&a, &b});
  EXPECT_EQ(m.total, 5u);
  EXPECT_EQ(m.bins.size(), 3u);
  EXPECT_NEAR(m.quantile(0.5), 2, 0.02);
  EXPECT_DOUBLE_EQ(m.maxMs, 3);
}

// Ranks count from 1, so 0 and n + 1 stand for an open side. The table fits 2.5 % left out per
// side: all of 5 answers lie above the median with a chance of 0.5^5 = 3.1 %, all of 6 with 1.6 %.
// For p99, all answers lie below it with a chance of 0.99^300 = 4.9 % but 0.99^400 = 1.8 %.
TEST(RankBounds, TooFewAnswersLeaveThePercentileOpen) {
  const struct {
    std::uint64_t n;
    double q;
    bool lowerOpen, upperOpen;
  } cases[] = {{1, 0.5, true, true},    {5, 0.5, true, true},      {6, 0.5, false, false},
               {40, 0.99, false, true}, {300, 0.99, false, true}, {400, 0.99, false, false},
               {10, 0.9, false, true},  {1'000'000, 0.99, false, false}};
  for (const auto& c : cases) {
    const RankBounds r = rankBounds(c.n, c.q);
    EXPECT_EQ(r.lower == 0, c.lowerOpen) << c.n << " answers, q " << c.q;
    EXPECT_EQ(r.upper == c.n + 1, c.upperOpen) << c.n << " answers, q " << c.q;
    EXPECT_LE(r.lower, r.upper);
  }
}

// One more answer moves a percentile's rank by less than one, so a larger jump between 20,000 and
// 20,001 would come from the change of method.
TEST(RankBounds, ExactAndApproximateRanksMeetWhereTheyHandOver) {
  for (double q : {0.5, 0.9, 0.99}) {
    const RankBounds exact = rankBounds(20000, q), approx = rankBounds(20001, q);
    EXPECT_NEAR(double(exact.lower), double(approx.lower), 2) << q;
    EXPECT_NEAR(double(exact.upper), double(approx.upper), 3) << q;
  }
}

// Drawn again and again from a known distribution, the interval holds the true percentile about 95 % of the
// time: not much less (the noise would be understated) and not nearly always (it would be needlessly wide).
TEST(QuantileInterval, CoversTheTruePercentileAboutNineteenTimesInTwenty) {
  // The fixed seed makes the counts below repeatable with a given standard library. All cases draw
  // from this one generator, so reordering them or changing a sample size gives the later ones
  // other samples.
  std::mt19937_64 rng(11);
  std::lognormal_distribution<double> answer(std::log(20.0), 0.6);
  const struct {
    double q;
    int n;
  } cases[] = {{0.5, 200}, {0.9, 500}, {0.99, 2000}};
  for (const auto& c : cases) {
    // A log-normal percentile is the median times exp(sigma · z), with z the matching percentile
    // of the standard normal distribution. That gives 20 ms for p50, about 43.15 ms for p90 and
    // about 80.76 ms for p99.
    const double truth = 20.0 * std::exp(0.6 * (c.q == 0.5 ? 0 : c.q == 0.9 ? 1.281552 : 2.326348));
    int covered = 0;
    const int trials = 400;
    for (int t = 0; t < trials; ++t) {
      std::vector<double> ms(std::size_t(c.n));
      for (double& v : ms) v = answer(rng);
      const Interval i = quantileInterval(histogramOfSamples(ms), c.q);
      covered += i.lo <= truth && truth <= i.hi;
    }
    // Of 400 trials 380 are expected to cover at 95 %, with a standard deviation of about 4.4. The
    // limits of 368 and 398 leave room for chance and for ranks being whole numbers, which makes
    // the exact coverage differ from 95 %.
    EXPECT_GE(covered, trials * 0.92) << "q " << c.q;
    EXPECT_LE(covered, trials * 0.995) << "q " << c.q;
  }
}

TEST(QuantileInterval, ApproximatedFromSummaryFiguresItHoldsTheFigureAndWidensWithFewerAnswers) {
  // The two summaries differ only in the number of answers, so a wider interval for `few` can come
  // from nothing else.
  Summary many{10000, 22, 20, 35, 60, 90}, few{30, 22, 20, 35, 60, 90};
  for (double q : {0.5, 0.9}) {
    const double figure = q == 0.5 ? 20 : 35;
    const Interval a = approximateQuantileInterval(many, q), b = approximateQuantileInterval(few, q);
    EXPECT_LE(a.lo, figure);
    EXPECT_GE(a.hi, figure);
    EXPECT_GT(b.hi - b.lo, a.hi - a.lo) << q;
  }
  // Thirty answers all lie below the true p99 with a chance of 0.99^30 = 74 %, so nothing bounds
  // it from above.
  EXPECT_TRUE(std::isinf(approximateQuantileInterval(few, 0.99).hi));
  const Interval mean = approximateMeanInterval(many);
  EXPECT_LT(mean.lo, 22);
  EXPECT_GT(mean.hi, 22);
}

}  // namespace
}  // namespace bm::compare
