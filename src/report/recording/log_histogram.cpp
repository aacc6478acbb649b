/*
 * Turns live bucket counters into the plain numbers and JSON arrays that the report needs. Each
 * reader first copies the counts into a local array with relaxed loads and then works on that copy
 * alone, so a total and the percentiles ranked against it agree even while other threads go on
 * recording. Histograms in plain memory are read through atomic_ref, which is why constness is
 * cast away for a mere load.
 */
#include "report/recording/log_histogram.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace bm::report {

Quantiles LatencyHistogram::quantiles() const {
  std::array<std::uint64_t, buckets::kCount> copy;
  Quantiles q;
  q.count = copyCounts(copy);
  if (q.count == 0) return q;
  // The maximum and the sum are read after the counts and apart from them, so while recording goes
  // on they may differ from the count by the answers in flight.
  const double maxNs = double(maxNs_.load(std::memory_order_relaxed));
  // A midpoint may lie past the largest value seen; the maximum is exact.
  auto at = [&](double p) { return std::min(BucketCounts<std::uint32_t>::percentile(copy, q.count, p), maxNs) / 1e6; };
  q.p50Ms = at(0.50);
  q.p90Ms = at(0.90);
  q.p99Ms = at(0.99);
  q.maxMs = maxNs / 1e6;
  q.meanMs = totalMs() / double(q.count);
  return q;
}

Spread spreadOf(const NarrowCounts& counts) {
  std::array<std::uint64_t, buckets::kCount> copy;
  Spread s;
  for (std::size_t i = 0; i < buckets::kCount; ++i)
    s.count += copy[i] = std::atomic_ref<std::uint16_t>(const_cast<std::uint16_t&>(counts.counts[i])).load(std::memory_order_relaxed);
  // An empty histogram needs no case of its own: percentile returns 0 for a total of 0.
  s.p50Ms = BucketCounts<std::uint32_t>::percentile(copy, s.count, 0.50) / 1e6;
  s.p99Ms = BucketCounts<std::uint32_t>::percentile(copy, s.count, 0.99) / 1e6;
  return s;
}

boost::json::object histogramScheme() {
  return {{"kind", "log-linear"},
          {"unit", "ns"},
          {"sub_bucket_bits", buckets::kSubBits},
          {"min_exponent", buckets::kMinExp},
          {"max_exponent", buckets::kMaxExp},
          {"buckets", std::int64_t(buckets::kCount)},
          {"value", "midpoint"}};
}

std::uint64_t WideCounts::copy(std::array<std::uint64_t, buckets::kCount>& out) const {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < buckets::kCount; ++i)
    total += out[i] = std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(counts[i])).load(std::memory_order_relaxed);
  return total;
}

boost::json::array sparseBuckets(const LatencyHistogram& h) {
  std::array<std::uint64_t, buckets::kCount> copy;
  h.copyCounts(copy);
  return sparseBuckets(copy);
}

// Three answers of 1,500 ns and nothing else give [[30, 3]]: exponent 10, sub-bucket 93 - 64 = 29,
// plus 1 for the bucket below the range.
boost::json::array sparseBuckets(const std::array<std::uint64_t, buckets::kCount>& copy) {
  boost::json::array out;
  for (std::size_t i = 0; i < buckets::kCount; ++i)
    // Signed, so that a reader's as_int64() takes them as it takes every other count in the document.
    if (copy[i] != 0) out.push_back(boost::json::array{std::int64_t(i), std::int64_t(copy[i])});
  return out;
}

}  // namespace bm::report
