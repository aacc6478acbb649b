#pragma once
// What the comparison reads of report.json's shared shapes: the bucket scheme stated once at the top, and per
// quantiles object a sparse list of [bucket index, count]. The scheme is read from the document itself, so
// that a document says how to read it.
#include <boost/json/object.hpp>
#include <optional>

#include "compare/histogram.h"

namespace bm::compare {

// Absent when the document states no scheme or one this reader does not know.
std::optional<Scheme> schemeOf(const boost::json::object& report);

// The histogram of a quantiles object; absent when it has none, or one that breaks the scheme (an index out
// of range or out of order, counts that do not add up to "count").
std::optional<Histogram> histogramOf(const boost::json::object* quantiles, const Scheme& scheme);

}  // namespace bm::compare
