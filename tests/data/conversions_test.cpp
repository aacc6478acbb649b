/*
 * Pins down which texts the integer and float parsers accept, the values they return and the exact
 * words of their failures. The tables compare ok() first and read value() only for accepted texts,
 * as a refused text has no value to compare. The cast failures of the catalogue loader contain
 * these same failure texts.
 */
#include "data/conversions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bm {
namespace {

// One optional sign and decimal digits are accepted, leading zeros included; blanks, separators
// and decimals are not. Both ends of the 64-bit range are tried with the last value that fits and
// the first that does not.
TEST(Conversions, Integer) {
  const struct {
    const char* text;
    bool ok;
    int64_t want;
  } cases[] = {
      {"3", true, 3},
      {"+3", true, 3},
      {"-3", true, -3},
      {"007", true, 7},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {" 3", false, 0},
      {"3 ", false, 0},
      {"3.0", false, 0},
      {"1,000", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+-3", false, 0},
      {"MaxPeopleNum", false, 0},
  };
  for (const auto& c : cases) {
    auto got = parseInteger(c.text);
    ASSERT_EQ(got.ok(), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(got.value(), c.want) << c.text;
    }
  }
}

TEST(Conversions, IntegerFailureQuotesTheField) {
  EXPECT_EQ(parseInteger(" 3").failure(), "string2integer: parsing \" 3\": invalid syntax");
  // Twenty digits are well formed but exceed 64 bits, so the range is named and not the syntax.
  EXPECT_EQ(parseInteger("99999999999999999999").failure(),
            "string2integer: parsing \"99999999999999999999\": value out of range");
  // The quote and the line feed inside the field are escaped, which keeps the message on one line.
  EXPECT_EQ(parseInteger("a\"b\n").failure(), "string2integer: parsing \"a\\\"b\\x0a\": invalid syntax");
}

// A dot needs a digit on at least one side, and an exponent needs digits before and after the e.
// inf, nan and hexadecimal, which strtod would take, are refused. 1000e306 equals 1e309 and so
// lies above the largest double, about 1.8e308, although its exponent alone looks small enough.
TEST(Conversions, Float) {
  const struct {
    const char* text;
    bool ok;
    double want;
  } cases[] = {
      {"4", true, 4.0},
      {"4.5", true, 4.5},
      {"+4.5", true, 4.5},
      {"-0.25", true, -0.25},
      {"4.", true, 4.0},
      {".5", true, 0.5},
      {"1e3", true, 1000.0},
      {"1.5E-2", true, 0.015},
      {"2e+2", true, 200.0},
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"1e-400", true, 0.0},  // too small to represent: zero, not a failure
      {"1e400", false, 0},
      {"-1e400", false, 0},
      {"1000e306", false, 0},
      {"", false, 0},
      {".", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {" 4", false, 0},
      {"4 ", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x10", false, 0},
      {"1,5", false, 0},
  };
  for (const auto& c : cases) {
    auto got = parseFloat64(c.text);
    ASSERT_EQ(got.ok(), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      // This comparison tolerates a difference of 4 units in the last place, so the last bits are
      // not pinned.
      EXPECT_DOUBLE_EQ(got.value(), c.want) << c.text;
    }
  }
  EXPECT_EQ(parseFloat64("1e400").failure(), "string2float64: parsing \"1e400\": value out of range");
  EXPECT_EQ(parseFloat64("x").failure(), "string2float64: parsing \"x\": invalid syntax");
}

}  // namespace
}  // namespace bm
