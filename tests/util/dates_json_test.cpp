/*
 * Checks date arithmetic, the parsing of dates into seconds and the escaping of JSON strings,
 * mostly through tables of inputs and expected results.
 */
#include <gtest/gtest.h>

#include "util/dates.h"
#include "util/json_escape.h"

namespace bm {
namespace {

// February is tried in a leap year (2024) and a common one (2023), and a negative step goes back
// over a month end.
TEST(Dates, DayArithmeticCrossesMonthAndYearEnds) {
  const struct {
    const char* from;
    int k;
    const char* to;
  } cases[] = {{"2021-10-01", 3, "2021-10-04"}, {"2021-12-30", 3, "2022-01-02"}, {"2024-02-28", 1, "2024-02-29"},
               {"2023-02-28", 1, "2023-03-01"}, {"2021-03-01", -1, "2021-02-28"}};
  for (const auto& c : cases) EXPECT_EQ(addDays(c.from, c.k), c.to) << c.from << " + " << c.k;
}

TEST(Dates, TextsThatAreNoDatesGiveTheZeroInstant) {
  EXPECT_EQ(string2Time("2021-13-01"), string2Time("0001-01-01"));
  EXPECT_EQ(string2Time("garbage"), string2Time("0001-01-01"));
  // One day after the Unix epoch is 86400 seconds, which fixes both the unit and the origin.
  EXPECT_EQ(string2Time("1970-01-02"), 86400);
}

// Invalid UTF-8 becomes U+FFFD byte by byte, so the three bytes of a surrogate give three
// replacements, while valid text such as the Japanese passes unchanged.
TEST(JsonEscape, EscapingTable) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"<>&", R"("\u003c\u003e\u0026")"},
      {"50%/x", "\"50%/x\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"東京都", "\"東京都\""},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xe6\x9d", R"("\ufffd\ufffd")"},          // a cut-off sequence: one replacement per byte
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // a surrogate is not valid UTF-8
      {"\xc0\xaf", R"("\ufffd\ufffd")"},          // overlong
      {std::string("\0", 1), R"("\u0000")"},
  };
  for (const auto& c : cases) {
    std::string got;
    appendJsonString(got, c.in);
    EXPECT_EQ(got, c.out) << c.in;
  }
}

}  // namespace
}  // namespace bm
