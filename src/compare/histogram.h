#pragma once
// Answer-time histograms as a report document writes them: the bucket scheme stated once at the top, then per
// quantiles object a sparse list of [bucket index, count]. The scheme is read from the document itself, so
// that a document says how to read it.
#include <boost/json/object.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace bm::compare {

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The middle value (the mean of the two middle ones for an even count); NaN when there is none.
double median(std::vector<double> values);

// One bucket, in ms; the last bucket's upper edge is infinite.
struct Bin {
  double lo = 0, hi = 0, mid = 0;
  std::uint64_t count = 0;
};

// "histogram_scheme": log-linear buckets, 2^sub_bucket_bits per power of two from 2^min_exponent ns; bucket 0 holds
// everything below, the last everything from 2^max_exponent ns on; a bucket stands for its midpoint.
struct Scheme {
  int subBits = 0, minExp = 0, maxExp = 0;
  std::size_t buckets = 0;

  // Absent when the document states no scheme or one this reader does not know.
  static std::optional<Scheme> of(const boost::json::object& report);
  Bin bin(std::size_t index) const;  // count 0
};

struct Histogram {
  std::vector<Bin> bins;  // ascending, non-empty ones only
  std::uint64_t total = 0;
  double maxMs = kNoValue;  // the exact maximum when the document gives it

  // The bucket holding the rank'th smallest answer (1-based); rank must be within 1..total.
  const Bin& atRank(std::uint64_t rank) const;
  // Nearest rank, the bucket's midpoint, never past the maximum: the recorder's own definition.
  double quantile(double q) const;
  double mean() const;    // from the midpoints
  double stddev() const;  // from the midpoints
};

// The histogram of a quantiles object; absent when it has none, or one that breaks the scheme (an index out
// of range or out of order, counts that do not add up to "count").
std::optional<Histogram> histogramOf(const boost::json::object* quantiles, const Scheme& scheme);

// The answers of several runs together: equal buckets add up.
Histogram merged(const std::vector<const Histogram*>& parts);

}  // namespace bm::compare
