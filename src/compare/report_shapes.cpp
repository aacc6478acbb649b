/*
 * Reads the bucket scheme and the sparse bucket lists out of a report's JSON. schemeOf has to
 * succeed first, because histogramOf needs its Scheme to check indexes and turn them into bins.
 * Both reject the whole object on the first inconsistency instead of repairing it, so a returned
 * histogram has matching counts throughout.
 */
#include "compare/report_shapes.h"

#include <cmath>

#include "report/html/document.h"

namespace bm::compare {

namespace json = boost::json;
using report::doc::asNumber;
using report::doc::numberIn;
using report::doc::objectIn;
using report::doc::textIn;

std::optional<Scheme> schemeOf(const json::object& report) {
  const json::object* s = objectIn(&report, "histogram_scheme");
  if (!s || textIn(s, "kind") != "log-linear" || textIn(s, "unit") != "ns" || textIn(s, "value") != "midpoint")
    return std::nullopt;
  Scheme out;
  // A missing field becomes -1, which the checks below reject.
  out.subBits = static_cast<int>(numberIn(s, "sub_bucket_bits", -1));
  out.minExp = static_cast<int>(numberIn(s, "min_exponent", -1));
  out.maxExp = static_cast<int>(numberIn(s, "max_exponent", -1));
  const double buckets = numberIn(s, "buckets", -1);
  // Bounds that keep every edge an exact double and every loop short.
  if (out.subBits < 0 || out.subBits > 12 || out.minExp < out.subBits || out.maxExp <= out.minExp || out.maxExp > 62)
    return std::nullopt;
  // Example: subBits 2, minExp 3 and maxExp 5 give 2 * 4 + 2 = 10 buckets. The document must state
  // the same number, or its indexes could mean other buckets.
  out.buckets = std::size_t(out.maxExp - out.minExp) * (std::size_t(1) << out.subBits) + 2;
  if (buckets != double(out.buckets)) return std::nullopt;
  return out;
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
    // Indexes must rise strictly, which also rules out duplicates; last starts at -1 so that index
    // 0 passes. The negated count test catches NaN too, and counts up to 1e15 are exact in a
    // double.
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
  // An empty list with a count of 0 is a valid histogram, and its maxMs is left at the default.
  if (h.total > 0) h.maxMs = numberIn(quantiles, "max", kNoValue);
  return h;
}

}  // namespace bm::compare
