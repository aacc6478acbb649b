// report.html and compare.html stand on one shell: the same head and rules, a chart group in one colour.
#include "report/html/page_shell.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "compare/compare_html.h"
#include "report/html/html_report.h"

namespace bm::report {
namespace {

namespace json = boost::json;

// The stroke of the line whose data-series is `series`; empty when there is none.
std::string strokeOf(const std::string& page, const std::string& series) {
  const std::string at = "data-series=\"" + series + "\" stroke=\"";
  const size_t a = page.find(at);
  if (a == std::string::npos) return {};
  const size_t from = a + at.size();
  return page.substr(from, page.find('"', from) - from);
}

std::string headOf(const std::string& page) { return page.substr(0, page.find("<title>")); }

TEST(PageShell, ReportAndCompareShareTheHeadTheRulesAndTheGroupColours) {
  // A group the recorder does not name comes first on the report and last on the comparison, so that a colour
  // chosen by position rather than by name would differ.
  json::array seconds, base, next;
  for (int t = 0; t < 2; ++t) {
    seconds.push_back({{"t", t},
                       {"answers", 10},
                       {"groups",
                        {{"zz-custom", {{"count", 1}, {"p50", 3}, {"p99", 9}}},
                         {"calendar", {{"count", 1}, {"p50", 2}, {"p99", 5}}}}}});
    base.push_back({{"t", t}, {"answers", 10}, {"pool_size", 1}, {"p99", {{"calendar", 5}, {"zz-custom", 9}}}});
  }
  next = base;
  const std::string report = renderHtmlReport(json::object{{"timeline", seconds}});
  const std::string compare =
      compare::renderCompareHtml(json::object{{"timeline", {{"base", base}, {"new", next}}}});

  EXPECT_EQ(headOf(report), headOf(compare));
  EXPECT_NE(headOf(report).find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
  for (const std::string* page : {&report, &compare})
    EXPECT_NE(page->find("<style>" + std::string(sharedStyle())), std::string::npos);

  for (const std::string group : {"calendar", "zz-custom"}) {
    SCOPED_TRACE(group);
    const std::string color = strokeOf(report, group + " p99");
    EXPECT_EQ(color, groupColor(group));
    EXPECT_EQ(strokeOf(compare, group + " BASE"), color);
    EXPECT_EQ(strokeOf(compare, group + " NEW"), color);
  }
  EXPECT_NE(groupColor("calendar"), groupColor("zz-custom"));
}

}  // namespace
}  // namespace bm::report
