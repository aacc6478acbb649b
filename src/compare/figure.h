#pragma once
// One compared figure as compare.json holds it: both sides, the change absolute and relative, the noise and
// the verdict, with what the noise was made of.
#include <boost/json/object.hpp>
#include <string_view>

#include "compare/noise.h"

namespace bm::compare {

// Time figures are "faster"/"slower"; the others "higher"/"lower". Both: "within noise", "new", "gone".
enum class Sense { Time, Amount };
std::string_view verdictWord(Verdict v, Sense sense);

// Nothing (an empty object) when neither side has the figure.
boost::json::object figureJson(const Measure& base, const Measure& next, Sense sense);

// Rounded like the report's figures (3 decimals); null when not finite.
boost::json::value rounded(double v, int decimals = 3);

}  // namespace bm::compare
