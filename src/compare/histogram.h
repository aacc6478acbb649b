#pragma once
// Answer-time histograms in log-linear buckets, as a report document's scheme lays them out (report_shapes.h
// reads them from a document).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compare/statistics.h"

namespace bm::compare {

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

// The answers of several runs together: equal buckets add up.
Histogram merged(const std::vector<const Histogram*>& parts);

}  // namespace bm::compare
