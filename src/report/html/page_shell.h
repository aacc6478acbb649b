#pragma once
// What report.html and compare.html draw alike, held once so that the two pages cannot drift apart: the head
// with its content policy and the rules both pages use, each chart group's colour, and a chart's frame.
#include <initializer_list>
#include <string>
#include <string_view>

#include "report/html/svg_chart.h"

namespace bm::report {

// Page, headings, notes, cards, look-here-first box, tables, figures and charts, legend, footer.
std::string_view sharedStyle();

// The document up to and including <body>: the policy, `title` escaped, and one <style> holding the shared
// rules followed by the page's own, in the order given (a page's rule wins over a shared one it repeats).
// `refresh_s` > 0: the browser reloads the page that often (a page still being rewritten; no script needed).
void pageHead(std::string& out, std::string_view title, std::initializer_list<std::string_view> own_styles,
              int refresh_s = 0);

// The colour of an operation group in every chart of either page. A group the recorder does not name gets a
// spare colour chosen by its name alone, so that it too matches across the pages.
std::string groupColor(std::string_view group);

// A chart over `t_max` seconds with nothing in it yet, and a line for it.
Chart chartFrame(std::string id, std::string title, std::string unit, double t_max);
ChartSeries chartLine(std::string name, std::string color, bool dashed = false);

}  // namespace bm::report
