#pragma once
// Log-linear latency histograms: 64 buckets per power of two from 1.024 µs to 68.7 s, so a bucket's midpoint
// is within 0.8 % of every value in it. Recording is one index computation and a relaxed atomic increment:
// no allocation, no lock, safe from any number of threads. Percentiles come from a walk when the run ends.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include <boost/json/fwd.hpp>

namespace bm::report {

struct Quantiles {
  std::uint64_t count = 0;
  double meanMs = 0, p50Ms = 0, p90Ms = 0, p99Ms = 0, maxMs = 0;
};

namespace buckets {
inline constexpr int kSubBits = 6;
inline constexpr int kMinExp = 10;  // 1.024 µs
inline constexpr int kMaxExp = 36;  // 68.7 s
inline constexpr std::size_t kCount = std::size_t(kMaxExp - kMinExp) * (1u << kSubBits) + 2;

// Bucket 0 holds everything below 2^kMinExp ns, the last everything from 2^kMaxExp ns on.
constexpr std::size_t indexOf(std::int64_t ns) {
  if (ns < (std::int64_t(1) << kMinExp)) return 0;
  const int e = 63 - std::countl_zero(static_cast<std::uint64_t>(ns));
  if (e >= kMaxExp) return kCount - 1;
  const auto sub = static_cast<std::size_t>((ns >> (e - kSubBits)) & ((1 << kSubBits) - 1));
  return 1 + std::size_t(e - kMinExp) * (1u << kSubBits) + sub;
}
// The value a bucket stands for, in ns: its midpoint.
constexpr double midpointOf(std::size_t index) {
  if (index == 0) return double(std::int64_t(1) << (kMinExp - 1));
  if (index >= kCount - 1) return double(std::int64_t(1) << kMaxExp);
  const std::size_t i = index - 1;
  const int e = kMinExp + int(i >> kSubBits);
  const double width = double(std::int64_t(1) << (e - kSubBits));
  const double lower = double((std::int64_t(1) << kSubBits) + std::int64_t(i & ((1 << kSubBits) - 1))) * width;
  return lower + width / 2;
}
}  // namespace buckets

// Counts only.
template <class Count>
class BucketCounts {
 public:
  void record(std::int64_t ns) { counts_[buckets::indexOf(ns)].fetch_add(1, std::memory_order_relaxed); }

  // Nearest-rank percentile `q` in (0, 1], in ns, from a copy of the counts; 0 when empty.
  static double percentile(const std::array<std::uint64_t, buckets::kCount>& counts, std::uint64_t total, double q) {
    if (total == 0) return 0;
    const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(q * double(total) + 0.999999));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < buckets::kCount; ++i) {
      seen += counts[i];
      if (seen >= rank) return buckets::midpointOf(i);
    }
    return buckets::midpointOf(buckets::kCount - 1);
  }
  // Copies the counts; returns the total.
  std::uint64_t copy(std::array<std::uint64_t, buckets::kCount>& out) const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < buckets::kCount; ++i) total += out[i] = counts_[i].load(std::memory_order_relaxed);
    return total;
  }

 private:
  std::array<std::atomic<Count>, buckets::kCount> counts_{};
};

// Counts plus the exact sum and maximum, for the tables.
class LatencyHistogram {
 public:
  void record(std::int64_t ns) {
    counts_.record(ns);
    sumNs_.fetch_add(static_cast<std::uint64_t>(ns), std::memory_order_relaxed);
    std::int64_t seen = maxNs_.load(std::memory_order_relaxed);
    while (ns > seen && !maxNs_.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
    }
  }
  Quantiles quantiles() const;
  double totalMs() const { return double(sumNs_.load(std::memory_order_relaxed)) / 1e6; }
  // A snapshot of the counts, each read once and relaxed; returns their total.
  std::uint64_t copyCounts(std::array<std::uint64_t, buckets::kCount>& out) const { return counts_.copy(out); }

 private:
  BucketCounts<std::uint32_t> counts_;
  std::atomic<std::uint64_t> sumNs_{0};
  std::atomic<std::int64_t> maxNs_{0};
};

// 16-bit counts in plain memory, for the many histograms of the timeline: zeroed memory is an empty one, so
// a calloc'ed array costs only the pages that get written. A bucket wraps past 65535 answers.
struct NarrowCounts {
  std::uint16_t counts[buckets::kCount];
  void record(std::int64_t ns) {
    std::atomic_ref<std::uint16_t>(counts[buckets::indexOf(ns)]).fetch_add(1, std::memory_order_relaxed);
  }
};

// 32-bit counts in plain memory, for the histograms per operation and load level: a level may last the whole
// run, and answers from the agent's cache all land in one bucket.
struct WideCounts {
  std::uint32_t counts[buckets::kCount];
  void record(std::int64_t ns) {
    std::atomic_ref<std::uint32_t>(counts[buckets::indexOf(ns)]).fetch_add(1, std::memory_order_relaxed);
  }
  // A snapshot, each count read once and relaxed; returns their total.
  std::uint64_t copy(std::array<std::uint64_t, buckets::kCount>& out) const;
};

// p50 and p99 in ms (a chart's point), 0 when empty.
struct Spread {
  std::uint64_t count = 0;
  double p50Ms = 0, p99Ms = 0;
};
Spread spreadOf(const NarrowCounts& counts);

// How a written histogram's bucket indexes map to values, stated once per document so that a reader can
// rebuild percentiles (and merge histograms) without this code.
boost::json::object histogramScheme();
// [[index, count], ...] of the non-empty buckets, by ascending index.
boost::json::array sparseBuckets(const LatencyHistogram& h);
boost::json::array sparseBuckets(const std::array<std::uint64_t, buckets::kCount>& counts);

}  // namespace bm::report
