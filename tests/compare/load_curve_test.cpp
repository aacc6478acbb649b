// compare.html overlays both runs' load curves, each side's knee named: a comparison built for the purpose
// where BASE stops keeping up at 16 parallel visits and NEW keeps up throughout.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <algorithm>
#include <string>

#include "compare/compare_html.h"

namespace bm::report {
namespace {

namespace json = boost::json;

// The figure of a polyline's points attribute for `series`; 0 when there is none.
int pointsOf(const std::string& page, const std::string& series) {
  const size_t a = page.find("data-series=\"" + series + "\"");
  if (a == std::string::npos) return 0;
  const size_t from = page.find("points=\"", a) + 8;
  const std::string pts = page.substr(from, page.find('"', from) - from);
  return int(std::count(pts.begin(), pts.end(), ','));
}

TEST(CompareLoadCurve, BothSidesOverlaidWithEachKneeNamed) {
  // Four ten-second levels per side, the last two at the pool's cap (one point); BASE's answers per second stop
  // growing at 16 while its p99 more than triples.
  const double pools[] = {8, 16, 24, 24};
  const double baseRate[] = {500, 900, 920, 920}, newRate[] = {500, 1000, 1500, 1500};
  const double baseP99[] = {20, 30, 90, 110}, newP99[] = {20, 21, 22, 22};
  const double kb[] = {20, 30, 40, 40};  // per answer, on both sides
  json::array levels, base, next;
  for (int i = 0; i < 4; ++i) {
    levels.push_back({{"level", i},
                      {"pool_size", {{"base", pools[i]}, {"new", pools[i]}}},
                      {"answer_p50", {{"base", baseP99[i] / 2}, {"new", newP99[i] / 2}}},
                      {"answer_p99", {{"base", baseP99[i]}, {"new", newP99[i]}}}});
    for (int s = 0; s < 10; ++s) {
      base.push_back({{"t", 10 * i + s}, {"answers", baseRate[i]}, {"pool_size", pools[i]},
                      {"bytes_raw", baseRate[i] * kb[i] * 1000}});
      next.push_back({{"t", 10 * i + s}, {"answers", newRate[i]}, {"pool_size", pools[i]},
                      {"bytes_raw", newRate[i] * kb[i] * 1000}});
    }
  }
  const json::object comparison{{"levels", levels}, {"timeline", {{"base", base}, {"new", next}}}};
  const std::string page = compare::renderCompareHtml(comparison);

  EXPECT_NE(page.find("id=\"chart-load-rate\""), std::string::npos);
  EXPECT_NE(page.find("id=\"chart-load-p99\""), std::string::npos);
  EXPECT_NE(page.find("id=\"chart-load-work\""), std::string::npos);
  for (const char* series : {"BASE answers per second", "NEW answers per second", "BASE p99", "NEW p99",
                             "BASE KB per answer", "NEW KB per answer"})
    EXPECT_EQ(pointsOf(page, series), 3) << series;
  EXPECT_NE(page.find("<b>BASE</b>: From 16 parallel visits on, answers per second stay near 910 while the p99 of "
                      "all operations rises from 30 to 100 ms. Each answer carried more bytes meanwhile (30 to 40 KB "
                      "on average)."),
            std::string::npos);
  EXPECT_NE(page.find("<b>NEW</b>: The target kept up: answers per second grew with the load up to 24 parallel "
                      "visits (1,500 per second), so no knee. Each answer carried more bytes meanwhile (20 to 40 KB "
                      "on average)."),
            std::string::npos);
  EXPECT_NE(page.find(">BASE knee<"), std::string::npos);
  EXPECT_EQ(page.find(">NEW knee<"), std::string::npos);
}

}  // namespace
}  // namespace bm::report
