#pragma once
// One whole-run figure as compare.json holds it: both sides, the change absolute and relative, and the noise
// with what it was made of. No verdict of its own: only the decided answers have one (answers.h); a figure
// that one side lacks says "new" or "gone".
#include <boost/json/object.hpp>
#include <string_view>

#include "compare/noise.h"

namespace bm::compare {

// Nothing (an empty object) when neither side has the figure.
boost::json::object figureJson(const Measure& base, const Measure& next);

// Rounded like the report's figures (3 decimals); null when not finite.
boost::json::value rounded(double v, int decimals = 3);

}  // namespace bm::compare
