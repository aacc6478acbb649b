#pragma once
// Rounding of the figures that reports show.
#include <cmath>

namespace bm {

// `v` to three decimals (milliseconds of seconds, microseconds of milliseconds), halves away from zero. NaN and
// infinities pass through; a negative value that rounds to zero keeps its sign (-0).
inline double roundTo3Decimals(double v) { return std::round(v * 1000) / 1000; }

}  // namespace bm
