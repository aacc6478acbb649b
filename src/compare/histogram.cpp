#include "compare/histogram.h"

#include <algorithm>
#include <cmath>

#include "report/html/document.h"

namespace bm::compare {

namespace json = boost::json;
using report::doc::asNumber;
using report::doc::numberIn;
using report::doc::objectIn;
using report::doc::textIn;

std::optional<Scheme> Scheme::of(const json::object& report) {
  const json::object* s = objectIn(&report, "histogram_scheme");
  if (!s || textIn(s, "kind") != "log-linear" || textIn(s, "unit") != "ns" || textIn(s, "value") != "midpoint")
    return std::nullopt;
  Scheme out;
  out.subBits = static_cast<int>(numberIn(s, "sub_bucket_bits", -1));
  out.minExp = static_cast<int>(numberIn(s, "min_exponent", -1));
  out.maxExp = static_cast<int>(numberIn(s, "max_exponent", -1));
  const double buckets = numberIn(s, "buckets", -1);
  // Bounds that keep every edge an exact double and every loop short.
  if (out.subBits < 0 || out.subBits > 12 || out.minExp < out.subBits || out.maxExp <= out.minExp || out.maxExp > 62)
    return std::nullopt;
  out.buckets = std::size_t(out.maxExp - out.minExp) * (std::size_t(1) << out.subBits) + 2;
  if (buckets != double(out.buckets)) return std::nullopt;
  return out;
}

Bin Scheme::bin(std::size_t index) const {
  constexpr double kMsPerNs = 1e-6;
  Bin b;
  if (index == 0) {
    b.hi = std::ldexp(1.0, minExp) * kMsPerNs;
    b.mid = std::ldexp(1.0, minExp - 1) * kMsPerNs;
    return b;
  }
  if (index >= buckets - 1) {
    b.lo = b.mid = std::ldexp(1.0, maxExp) * kMsPerNs;
    b.hi = std::numeric_limits<double>::infinity();
    return b;
  }
  const std::size_t i = index - 1;
  const int e = minExp + int(i >> subBits);
  const double width = std::ldexp(1.0, e - subBits);
  const double sub = double(i & ((std::size_t(1) << subBits) - 1));
  const double lower = (std::ldexp(1.0, subBits) + sub) * width;
  b.lo = lower * kMsPerNs;
  b.hi = (lower + width) * kMsPerNs;
  b.mid = (lower + width / 2) * kMsPerNs;
  return b;
}

const Bin& Histogram::atRank(std::uint64_t rank) const {
  std::uint64_t seen = 0;
  for (const Bin& b : bins) {
    seen += b.count;
    if (seen >= rank) return b;
  }
  return bins.back();
}

double Histogram::quantile(double q) const {
  if (total == 0) return kNoValue;
  const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * double(total) - 1e-9)));
  const double v = atRank(rank).mid;
  return std::isfinite(maxMs) ? std::min(v, maxMs) : v;
}

double Histogram::mean() const {
  if (total == 0) return kNoValue;
  double sum = 0;
  for (const Bin& b : bins) sum += b.mid * double(b.count);
  return sum / double(total);
}

double Histogram::stddev() const {
  if (total < 2) return kNoValue;
  const double m = mean();
  double sum = 0;
  for (const Bin& b : bins) sum += (b.mid - m) * (b.mid - m) * double(b.count);
  return std::sqrt(sum / double(total - 1));
}

std::optional<Histogram> histogramOf(const json::object* quantiles, const Scheme& scheme) {
  const json::value* v = quantiles ? quantiles->if_contains("histogram") : nullptr;
  const json::array* list = v ? v->if_array() : nullptr;
  if (!list) return std::nullopt;
  Histogram h;
  double last = -1;
  for (const json::value& item : *list) {
    const json::array* pair = item.if_array();
    if (!pair || pair->size() != 2) return std::nullopt;
    const double index = asNumber((*pair)[0], -1), count = asNumber((*pair)[1], -1);
    if (index <= last || index >= double(scheme.buckets) || index != std::floor(index) || !(count >= 1) ||
        count != std::floor(count) || count > 1e15)
      return std::nullopt;
    last = index;
    Bin b = scheme.bin(static_cast<std::size_t>(index));
    b.count = static_cast<std::uint64_t>(count);
    h.total += b.count;
    h.bins.push_back(b);
  }
  if (double(h.total) != numberIn(quantiles, "count", -1)) return std::nullopt;
  if (h.total > 0) h.maxMs = numberIn(quantiles, "max", kNoValue);
  return h;
}

double median(std::vector<double> v) {
  if (v.empty()) return kNoValue;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Histogram merged(const std::vector<const Histogram*>& parts) {
  Histogram out;
  for (const Histogram* h : parts) {
    out.bins.insert(out.bins.end(), h->bins.begin(), h->bins.end());
    out.total += h->total;
    if (std::isfinite(h->maxMs)) out.maxMs = std::isfinite(out.maxMs) ? std::max(out.maxMs, h->maxMs) : h->maxMs;
  }
  std::sort(out.bins.begin(), out.bins.end(), [](const Bin& a, const Bin& b) { return a.mid < b.mid; });
  std::vector<Bin> joined;
  for (const Bin& b : out.bins) {
    if (!joined.empty() && joined.back().mid == b.mid && joined.back().lo == b.lo)
      joined.back().count += b.count;
    else
      joined.push_back(b);
  }
  out.bins = std::move(joined);
  return out;
}

}  // namespace bm::compare
