/*
 * Checks the small text helpers of the HTML report on literal inputs: escaping, cutting by bytes
 * without splitting a character, and writing figures for people. Each case is independent and
 * compares exact strings.
 */
#include "report/html/html_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bm::report {
namespace {

TEST(HtmlText, EscapesEveryCharacterThatCouldOpenMarkup) {
  // An entity already in the input is escaped again, so text must go through this once, not twice.
  EXPECT_EQ(html(R"(<a href="x" title='y'>&amp;</a>)"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(html("東京都 plain"), "東京都 plain");
}

TEST(HtmlText, PrefixNeverSplitsAUtf8Sequence) {
  const struct {
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"東京都", 3, "東"},  // whole characters fit
      {"東京都", 4, "東"},
      {"東京都", 5, "東"},
      {"東京都", 2, ""},              // a cut inside steps back
      {"a\xf0\x9f\x98\x80", 4, "a"},  // four-byte sequence
      {"ab\x80\x80\x80\x80\x80\x80", 6, "ab\x80"},  // not UTF-8: no more than a sequence's length back
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Prefix(c.text, c.max), c.want) << c.text << " / " << c.max;
}

// The unit and the number of decimals follow the rounded figure: 9.996 would round to 10.00 and so
// drops to one decimal, and 999,960 bytes become 1.00 MB, not 1,000.0 kB. Figures that aren't
// finite give a dash.
TEST(HtmlText, FiguresAsPeopleReadThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string got, want;
  } cases[] = {
      {formatCount(0), "0"},
      {formatCount(999), "999"},
      {formatCount(1000), "1,000"},
      {formatCount(1234567), "1,234,567"},
      {formatCount(-4200), "-4,200"},
      {formatCount(nan), "\u2013"},
      {formatMs(0.845), "0.84"},
      {formatMs(9.996), "10.0"},
      {formatMs(202.46), "202.5"},
      {formatMs(999.96), "1,000"},
      {formatMs(61234.4), "61,234"},
      {formatMs(inf), "\u2013"},
      {formatShare(0.4234), "42.3%"},
      {formatShare(1), "100.0%"},
      {formatSeconds(12.34), "12.3 s"},
      {formatBytes(812), "812 B"},
      {formatBytes(3'400'000), "3.40 MB"},
      {formatBytes(52'000'000), "52.0 MB"},
      {formatBytes(999'960), "1.00 MB"},
      {formatBytes(2.5e12), "2.50 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace bm::report
