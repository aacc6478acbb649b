// Percentiles of the log-linear histogram against exact ones, and the operation table's routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "report/recording/log_histogram.h"
#include "report/recording/operations.h"

namespace bm::report {
namespace {

// Nearest rank, as the histogram defines it.
double exactPercentile(std::vector<std::int64_t> sorted, double q) {
  // With four values the median has rank 2 and p90 has rank 4, from 3.6 rounded up. The lower
  // bound of 1 keeps rank - 1 from wrapping around when q is 0. The values must be sorted and not
  // empty.
  const auto rank = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(q * double(sorted.size()))));
  return double(sorted[rank - 1]);
}

TEST(LatencyHistogram, PercentilesAreWithinOnePercentOfExactOnes) {
  // A fixed seed gives the same values on each run. The cases share the generator, so adding a
  // case that draws from it changes the values of those after it.
  std::mt19937_64 rng(7);
  auto uniform = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  const struct {
    const char* name;
    std::function<std::vector<std::int64_t>()> make;
  } cases[] = {
      {"uniform 10 µs .. 60 s",
       [&] {
         std::vector<std::int64_t> v;
         for (int i = 0; i < 20000; ++i) v.push_back(uniform(10'000, 60'000'000'000));
         return v;
       }},
      {"long-tailed (log-normal around 2 ms)",
       [&] {
         // The first parameter is the logarithm of the median, here 2e6 ns. The wide spread yields
         // a few very large values, which are clamped to the range under test.
         std::lognormal_distribution<double> d(std::log(2e6), 1.5);
         std::vector<std::int64_t> v;
         for (int i = 0; i < 20000; ++i) v.push_back(std::clamp<std::int64_t>(std::int64_t(d(rng)), 10'000, 60'000'000'000));
         return v;
       }},
      {"all equal", [] { return std::vector<std::int64_t>(5000, 3'217'000); }},
      {"one outlier",
       [&] {
         // With 1000 values, p99 falls near rank 990, inside the group around 1 ms. The 45 s
         // outlier may move the maximum and the mean but none of the percentiles.
         std::vector<std::int64_t> v;
         for (int i = 0; i < 999; ++i) v.push_back(uniform(900'000, 1'100'000));
         v.push_back(45'000'000'000);
         return v;
       }},
      {"a single value", [] { return std::vector<std::int64_t>{12'345}; }},
      {"the range's ends", [] { return std::vector<std::int64_t>{10'000, 10'000, 60'000'000'000, 60'000'000'000}; }},
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> values = c.make();
    LatencyHistogram h;
    for (std::int64_t v : values) h.record(v);
    std::sort(values.begin(), values.end());
    const Quantiles q = h.quantiles();
    EXPECT_EQ(q.count, values.size()) << c.name;
    // The maximum must be the recorded value itself, not the midpoint of its bucket.
    EXPECT_DOUBLE_EQ(q.maxMs, double(values.back()) / 1e6) << c.name;
    double sum = 0;
    for (std::int64_t v : values) sum += double(v);
    // So tight a tolerance can be met only by a mean taken from the recorded values; one built
    // from bucket midpoints would be too coarse.
    EXPECT_NEAR(q.meanMs, sum / double(values.size()) / 1e6, q.meanMs * 1e-9) << c.name;
    const struct {
      double q, got;
    } points[] = {{0.50, q.p50Ms}, {0.90, q.p90Ms}, {0.99, q.p99Ms}};
    for (const auto& p : points) {
      const double exact = exactPercentile(values, p.q) / 1e6;
      // Each power of two is split into 64 buckets, so a midpoint is off by at most 1/128 of the
      // value, about 0.8 percent, which fits under this limit.
      EXPECT_LE(std::abs(p.got - exact), exact * 0.01) << c.name << " p" << p.q * 100 << ": " << p.got << " ms, exact "
                                                       << exact << " ms";
    }
  }
}

TEST(LatencyHistogram, EveryValueOfTheRangeLiesWithinItsBucketsHalfWidth) {
  std::int64_t previous = 0;
  // Steps of 0.07 percent are much finer than a bucket, which spans at least 0.7 percent of its
  // values, so no bucket between the two ends is skipped.
  for (double v = 10'000; v <= 60e9; v *= 1.0007) {
    const auto ns = std::int64_t(v);
    const std::size_t index = buckets::indexOf(ns);
    EXPECT_GE(index, buckets::indexOf(previous)) << ns;  // monotonic
    // The extra nanosecond leaves room for rounding.
    EXPECT_LE(std::abs(buckets::midpointOf(index) - double(ns)), double(ns) / 128 + 1) << ns;
    previous = ns;
  }
  // The two ends take whatever lies outside the range: 0 goes to the first bucket, and 2^40, past
  // the top power of 2^36, to the last.
  EXPECT_EQ(buckets::indexOf(0), 0u);
  EXPECT_EQ(buckets::indexOf(std::int64_t(1) << 40), buckets::kCount - 1);
}

TEST(LatencyHistogram, AnEmptyOneGivesZeros) {
  const Quantiles q = LatencyHistogram().quantiles();
  EXPECT_EQ(q.count, 0u);
  EXPECT_EQ(q.p99Ms, 0);
  EXPECT_EQ(q.maxMs, 0);
  // The braces set the counts to zero; without them the array would hold whatever was in memory.
  NarrowCounts narrow{};
  EXPECT_EQ(spreadOf(narrow).count, 0u);
}

TEST(LatencyHistogram, TheSchemeIsStatedAsTheBucketsAreLaidOut) {
  // The 1666 buckets are 26 powers of two, from 2^10 up to 2^36, with 64 each, which makes 1664,
  // plus one below the range and one above it.
  EXPECT_EQ(boost::json::serialize(histogramScheme()),
            R"({"kind":"log-linear","unit":"ns","sub_bucket_bits":6,"min_exponent":10,"max_exponent":36,)"
            R"("buckets":1666,"value":"midpoint"})");
}

// 2^20 lies ten powers above 2^10, so its bucket is 1 + 10 * 64 = 641. 3,217,000 lies in the power
// that starts at 2^21, where buckets are 32,768 wide; it is 34 whole buckets in, so its index is 1
// + 11 * 64 + 34 = 739. The 70,000 answers are more than 16 bits can count.
TEST(LatencyHistogram, SparseBucketsHoldTheNonEmptyOnesInOrder) {
  const struct {
    const char* name;
    std::vector<std::int64_t> values;
    const char* want;
  } cases[] = {
      {"empty", {}, "[]"},
      // Bucket 1 starts at 2^10 ns, each power of two has 64, the last takes 2^36 ns and more.
      {"first, middle and last buckets",
       {std::int64_t(1) << 40, 0, 1023, 1024, std::int64_t(1) << 20, (std::int64_t(1) << 36) - 1,
        std::int64_t(1) << 36},
       "[[0,2],[1,1],[641,1],[1664,1],[1665,2]]"},
      {"one bucket, many answers", std::vector<std::int64_t>(70'000, 3'217'000), "[[739,70000]]"},
  };
  for (const auto& c : cases) {
    LatencyHistogram h;
    for (std::int64_t v : c.values) h.record(v);
    EXPECT_EQ(boost::json::serialize(sparseBuckets(h)), c.want) << c.name;
  }
}

// What a reader of the document does: percentiles from the sparse buckets and the stated scheme alone.
TEST(LatencyHistogram, SparseBucketsAndTheSchemeGiveTheSamePercentiles) {
  std::mt19937_64 rng(11);
  std::lognormal_distribution<double> d(std::log(4e6), 1.2);
  LatencyHistogram h;
  for (int i = 0; i < 5000; ++i) h.record(std::int64_t(d(rng)));
  const boost::json::object scheme = histogramScheme();
  // Taken from the document and not from the code's constants, so the test knows only what a
  // reader would.
  const std::int64_t sub = scheme.at("sub_bucket_bits").as_int64(), minExp = scheme.at("min_exponent").as_int64();
  auto midpoint = [&](std::int64_t index) {  // buckets 1 .. last-1; the test's values fall only there
    // For bucket 739, 738 >> 6 is 11, so the power is 21 and the width 2^15. The low six bits of
    // 738 are 34, and (64 + 34 + 0.5) * 32,768 gives 3,227,648 ns.
    const std::int64_t e = minExp + ((index - 1) >> sub);
    const double width = std::ldexp(1.0, int(e - sub));
    return (double((std::int64_t(1) << sub) + ((index - 1) & ((std::int64_t(1) << sub) - 1))) + 0.5) * width;
  };
  const boost::json::array sparse = sparseBuckets(h);
  const Quantiles q = h.quantiles();
  std::uint64_t total = 0;
  std::int64_t previous = -1;
  for (const auto& bucket : sparse) {
    const std::int64_t index = bucket.as_array().at(0).as_int64(), count = bucket.as_array().at(1).as_int64();
    EXPECT_GT(index, previous);
    EXPECT_GT(count, 0);
    // The first and last buckets have no midpoint by this formula, so a value there ends the test
    // instead of giving a wrong percentile.
    ASSERT_GT(index, 0);
    ASSERT_LT(index, scheme.at("buckets").as_int64() - 1);
    previous = index;
    total += std::uint64_t(count);
  }
  EXPECT_EQ(total, q.count);
  for (const auto& [p, got] : {std::pair{0.50, q.p50Ms}, std::pair{0.99, q.p99Ms}}) {
    const auto rank = std::uint64_t(std::ceil(p * double(total)));
    std::uint64_t seen = 0;
    double value = 0;
    for (const auto& bucket : sparse) {
      // Counts are added up in bucket order; the first bucket where the sum reaches the rank holds
      // the percentile. This relies on the rising indices checked above.
      seen += std::uint64_t(bucket.as_array().at(1).as_int64());
      if (seen >= rank) {
        value = midpoint(bucket.as_array().at(0).as_int64());
        break;
      }
    }
    // A midpoint can lie above every recorded value: if all were 3,217,000 ns, bucket 739 would
    // give 3,227,648. The maximum caps it, and a reader of the document has to do the same.
    EXPECT_NEAR(std::min(value / 1e6, q.maxMs), got, 1e-9) << "p" << p * 100;
  }
}

// Exchanges whose caller named no operation are matched by their path.
TEST(OperationTable, UnnamedRequestsGoToTheirRouteOrToOther) {
  // An id must be a non-empty segment, a trailing slash or a further segment breaks the match, and
  // the method counts as much as the path: DELETE on an activity has a route while GET on it goes
  // to other.
  const struct {
    const char* method;
    const char* path;
    const char* want;
  } cases[] = {
      {"GET", "/api/v1/homes", "GET /api/v1/homes"},
      {"POST", "/api/v1/homes", "POST /api/v1/homes"},
      {"GET", "/api/v1/home/42/calendar", "GET /api/v1/home/{id}/calendar"},
      {"GET", "/api/v1/home//calendar", "other"},
      {"GET", "/api/v1/home/42/calendar/", "other"},
      {"GET", "/api/v1/home/42", "GET /api/v1/home/{id}"},
      {"DELETE", "/api/v1/reservation_activity/7", "DELETE /api/v1/reservation_activity/{id}"},
      {"GET", "/api/v1/reservation_activity/7", "other"},
      {"POST", "/api/v1/reservation_home", "POST /api/v1/reservation_home"},
      {"GET", "/api/v1/user/3/reservation_home", "GET /api/v1/user/{id}/reservation_home"},
      {"POST", "/api/v1/initialize", "POST /api/v1/initialize"},
      {"GET", "/api/v1/home/42/image/1", "other"},  // a photo is named by its caller
      {"GET", "/api/v1/homes/extra", "other"},
      {"GET", "", "other"},
      {"PUT", "/api/v1/homes", "other"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trace::routeOf(operationOfPath(c.method, c.path)).name, c.want) << c.method << " " << c.path;
}

// The path an endpoint sends is the one its route names: written once, read back the same.
TEST(OperationTable, EveryEndpointsPathMatchesItsOwnRoute) {
  // The loop stops before Photo, whose requests are not matched by path.
  for (std::size_t i = 0; i < std::size_t(trace::Operation::Photo); ++i) {
    const auto op = trace::Operation(i);
    const std::string path = trace::pathOf(op, "42");
    // A brace left in the path would mean the id was not filled in.
    EXPECT_EQ(path.find('{'), std::string::npos) << path;
    EXPECT_EQ(operationOfPath(trace::routeOf(op).method, path), op) << path;
  }
}

}  // namespace
}  // namespace bm::report
