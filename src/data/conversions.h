#pragma once
// The two text-to-number conversions of the catalogue columns.
#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace bm {

// Optional sign, then decimal digits only; must fit 64 bits. The failure quotes the text.
Result<int64_t> parseInteger(std::string_view text);
// Decimal notation with optional sign, fraction and exponent, to the nearest double; beyond the double
// range fails (a value too small to represent becomes zero). The failure quotes the text.
Result<double> parseFloat64(std::string_view text);

// The same, ending the run with the "cast" failure when the text does not convert.
int64_t string2integer(std::string_view text);
double string2float64(std::string_view text);

}  // namespace bm
