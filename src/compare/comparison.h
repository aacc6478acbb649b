#pragma once
// compare.json: what changed from BASE to NEW, and whether each change is larger than the noise.
#include <boost/json/object.hpp>
#include <string>

#include "compare/load.h"
#include "util/result.h"

namespace bm::compare {

inline constexpr int kCompareSchema = 3;

// Fails when the two sides have no operation in common.
Result<boost::json::object> compareSides(const Side& base, const Side& next);

// "+12 %", "-0.4 %": signed, a decimal below 10 %.
std::string signedPercent(double fraction);

}  // namespace bm::compare
