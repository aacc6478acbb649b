// The charts of compare.html: both sides over the run, BASE dashed and NEW solid, level boundaries marked.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "compare/compare_page.h"
#include "report/html/document.h"
#include "report/html/page_shell.h"
#include "report/html/svg_chart.h"

namespace bm::compare::page {
namespace {

using namespace report::doc;
using report::Chart;
using report::ChartSeries;


// Level boundaries of both sides: NEW's as in the report, BASE's fainter with their labels a row lower.
void levelMarkers(Chart& c, const json::object* events) {
  for (std::string_view side : {"new", "base"})
    for (const json::object* e : objectsIn(events, side)) {
      if (textIn(e, "kind") != "level" || !hasNumber(e, "t_s")) continue;
      report::ChartMarker m;
      m.t = numberIn(e, "t_s");
      m.label = (side == "base" ? "BASE " : "") + std::string(textIn(e, "label"));
      (side == "base" ? c.other_markers : c.markers).push_back(std::move(m));
    }
}

}  // namespace

void chartsSection(std::string& out, const json::object& c) {
  const json::object* timeline = objectIn(&c, "timeline");
  auto base = objectsIn(timeline, "base"), next = objectsIn(timeline, "new");
  out += "<section id=\"charts\"><h2>Over the run</h2>";
  if (base.empty() && next.empty()) {
    out += "<p class=\"note\">Neither side recorded a second of load.</p></section>";
    return;
  }
  out += "<p class=\"note\">BASE dashed, NEW solid; with repeats, the mean of a side's runs each second. Level "
         "boundaries: NEW's dashed, BASE's dotted and labelled lower (of a side's first run).</p>";
  double tMax = 0;
  for (const auto* side : {&base, &next})
    for (const json::object* s : *side) tMax = std::max(tMax, numberIn(s, "t") + 1);
  const json::object* events = objectIn(&c, "events");

  Chart answers = report::chartFrame("answers", "Answers per second", "", tMax);
  Chart pool = report::chartFrame("pool", "Parallel visits (pool size)", "", tMax);
  for (auto [side, seconds] : {std::pair{"BASE", &base}, std::pair{"NEW", &next}}) {
    const bool dashed = std::string_view(side) == "BASE";
    ChartSeries a = report::chartLine(std::string(side) + " answers", dashed ? kBaseColor : kNewColor, dashed);
    ChartSeries p = report::chartLine(std::string(side) + " pool size", dashed ? kBaseColor : kNewColor, dashed);
    p.step = true;
    for (const json::object* s : *seconds) {
      a.points.push_back({numberIn(s, "t"), numberIn(s, "answers")});
      p.points.push_back({numberIn(s, "t"), numberIn(s, "pool_size")});
    }
    answers.series.push_back(std::move(a));
    pool.series.push_back(std::move(p));
  }
  levelMarkers(answers, events);
  out += report::renderChart(answers);

  Chart latency = report::chartFrame("latency", "p99 per operation group, BASE dashed and NEW solid", "ms, log scale", tMax);
  latency.log_y = true;
  std::vector<std::string> groups;
  for (const auto* side : {&base, &next})
    for (const json::object* s : *side)
      if (const json::object* g = objectIn(s, "p99"))
        for (const auto& item : *g)
          if (std::find(groups.begin(), groups.end(), item.key()) == groups.end()) groups.emplace_back(item.key());
  std::sort(groups.begin(), groups.end());
  for (std::size_t i = 0; i < groups.size(); ++i)
    for (auto [side, seconds] : {std::pair{"BASE", &base}, std::pair{"NEW", &next}}) {
      const bool dashed = std::string_view(side) == "BASE";
      ChartSeries s = report::chartLine(groups[i] + " " + side, report::groupColor(groups[i]), dashed);
      for (const json::object* sec : *seconds)
        if (const json::object* g = objectIn(sec, "p99"); g && g->contains(groups[i]))
          s.points.push_back({numberIn(sec, "t"), numberIn(g, groups[i], std::nan(""))});
      if (!s.points.empty()) latency.series.push_back(std::move(s));
    }
  levelMarkers(latency, events);
  if (report::hasData(latency)) out += report::renderChart(latency);

  levelMarkers(pool, events);
  if (report::hasData(pool)) out += report::renderChart(pool);
  out += "</section>";
}

}  // namespace bm::compare::page
