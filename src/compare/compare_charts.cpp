// The charts of compare.html: both sides over the run, BASE dashed and NEW solid, level boundaries marked.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "compare/compare_page.h"
#include "report/html/document.h"
#include "report/html/html_text.h"
#include "report/html/load_curve.h"
#include "report/html/page_shell.h"
#include "report/html/svg_chart.h"

namespace bm::compare::page {
namespace {

using namespace report::doc;
using report::Chart;
using report::ChartSeries;


// Level boundaries of both sides: NEW's as in the report, BASE's fainter with their labels a row lower.
void levelMarkers(Chart& c, const json::object* events) {
  // Only events of kind "level" with a numeric time become markers. BASE's go to other_markers
  // with "BASE " before the label, so the two sides stay apart when their levels start at the same
  // second.
  for (std::string_view side : {"new", "base"})
    for (const json::object* e : objectsIn(events, side)) {
      if (textIn(e, "kind") != "level" || !hasNumber(e, "t_s")) continue;
      report::ChartMarker m;
      m.t = numberIn(e, "t_s");
      m.label = (side == "base" ? "BASE " : "") + std::string(textIn(e, "label"));
      (side == "base" ? c.other_markers : c.markers).push_back(std::move(m));
    }
}

// A side's load curve from the comparison: one point per pool size, with the p50 and p99 of all answers (the
// mean of the levels' own, when levels go on at the pool's cap) and the mean answers per second of the seconds
// spent at that pool size.
std::vector<report::CurvePoint> sideCurve(const json::object& c, std::string_view side) {
  std::vector<report::CurvePoint> out;
  auto seconds = objectsIn(objectIn(&c, "timeline"), side);
  for (const json::object* row : objectsIn(&c, "levels")) {
    const json::object* pool = objectIn(row, "pool_size");
    const json::object* p99 = objectIn(row, "answer_p99");
    // A level without a pool size or p99 on this side gives no point, so the two curves may differ
    // in length.
    if (!hasNumber(pool, side) || !hasNumber(p99, side)) continue;
    report::CurvePoint p;
    p.level = int(numberIn(row, "level"));
    p.pool_size = numberIn(pool, side);
    p.p99 = numberIn(p99, side);
    p.p50 = numberIn(objectIn(row, "answer_p50"), side);
    // The rate comes from the timeline, matched by pool size and not by level number: every second
    // within 0.5 of the level's pool size counts. Seconds with 90, 100 and 110 answers give sum
    // 300 and n 3, so 100 answers per second.
    double sum = 0, bytes = 0;
    int n = 0;
    bool bytesKnown = true;
    for (const json::object* s : seconds)
      if (std::fabs(numberIn(s, "pool_size") - p.pool_size) < 0.5) {
        sum += numberIn(s, "answers"), ++n;
        bytes += numberIn(s, "bytes_raw");
        // One matching second without bytes turns the figure off for the point: its answers are in
        // sum but its bytes are not known, so the quotient would be off.
        bytesKnown = bytesKnown && hasNumber(s, "bytes_raw");
      }
    // Keeps the division below from running on zero seconds.
    if (n == 0) continue;
    p.answers_per_s = sum / n;
    // Bytes over answers, then to KB: 600,000 bytes over 300 answers give 2 KB. With no answers
    // the field keeps its default.
    if (bytesKnown && sum > 0) p.kb_per_answer = bytes / sum / 1000;
    out.push_back(std::move(p));
  }
  // The merge below only joins neighbours, so equal pool sizes must stand together. Being stable,
  // the sort leaves levels of one size in the order of their rows.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pool_size < b.pool_size; });
  std::vector<report::CurvePoint> merged;
  // Each pass takes the stretch from i to j of one pool size and jumps past it. p50 and p99 are
  // averaged, so two levels with p99 of 20 and 30 become one point at 25.
  for (std::size_t i = 0; i < out.size();) {
    std::size_t j = i;
    double p50 = 0, p99 = 0;
    for (; j < out.size() && out[j].pool_size == out[i].pool_size; ++j) p50 += out[j].p50, p99 += out[j].p99;
    // Level, rate and KB come from the first of the stretch; the last two are the same throughout
    // it, since equal pool sizes matched the same seconds.
    report::CurvePoint p = out[i];
    p.p50 = p50 / double(j - i);
    p.p99 = p99 / double(j - i);
    merged.push_back(std::move(p));
    i = j;
  }
  return merged;
}

// Both sides' load curves overlaid, each side's knee marked and named.
void loadCurves(std::string& out, const json::object& c) {
  const auto base = sideCurve(c, "base"), next = sideCurve(c, "new");
  if (base.empty() && next.empty()) return;
  double xMax = 0;
  // The curves are sorted by pool size, so the last point holds a side's largest; the three charts
  // share the wider range.
  for (const auto* curve : {&base, &next})
    if (!curve->empty()) xMax = std::max(xMax, curve->back().pool_size);
  Chart rate = report::chartFrame("load-rate", "Answers per second against parallel visits, BASE dashed and NEW solid",
                                  "", xMax);
  Chart time = report::chartFrame("load-p99", "p99 of all answers against parallel visits, BASE dashed and NEW solid",
                                  "ms, log scale", xMax);
  time.log_y = true;
  Chart work = report::chartFrame("load-work", "Body bytes received per answer against parallel visits, BASE dashed "
                                  "and NEW solid", "KB", xMax);
  std::string sentences;
  // An empty side passes through here too: its lines have no points, but its entry in the knee
  // list is still written.
  for (auto [side, curve] : {std::pair{"BASE", &base}, std::pair{"NEW", &next}}) {
    const bool dashed = std::string_view(side) == "BASE";
    const char* color = dashed ? kBaseColor : kNewColor;
    ChartSeries a = report::chartLine(std::string(side) + " answers per second", color, dashed);
    ChartSeries q = report::chartLine(std::string(side) + " p99", color, dashed);
    ChartSeries w = report::chartLine(std::string(side) + " KB per answer", color, dashed);
    for (const report::CurvePoint& p : *curve) {
      a.points.push_back({p.pool_size, p.answers_per_s});
      q.points.push_back({p.pool_size, p.p99});
      w.points.push_back({p.pool_size, p.kb_per_answer});
    }
    rate.series.push_back(std::move(a));
    time.series.push_back(std::move(q));
    work.series.push_back(std::move(w));
    // The knee holds an index into the curve, so it must be looked up in the same merged curve
    // that findKnee was given. The marker is copied into all three charts.
    if (auto knee = report::findKnee(*curve)) {
      // BASE's label a row lower, as with the level boundaries.
      report::ChartMarker m{(*curve)[knee->from].pool_size, std::string(side) + " knee"};
      for (Chart* chart : {&rate, &time, &work}) (dashed ? chart->other_markers : chart->markers).push_back(m);
    }
    sentences += "<li data-side=\"" + std::string(dashed ? "base" : "new") + "\"><b>" + side + "</b>: " +
                 report::html(report::kneeSentence(*curve)) + "</li>";
  }
  out += "<h3>Load curve</h3><p class=\"note\">One point per level: its parallel visits against the p99 of all "
         "answers and the answers per second while it ran. " + report::html(report::kneeRule()) + "</p>";
  for (Chart* chart : {&rate, &time, &work}) chart->values = true;
  out += report::renderChart(rate);
  if (report::hasData(time)) out += report::renderChart(time);
  // The work per answer, which grows through a run whatever the parallelism; reports before it have no bytes.
  if (report::hasData(work)) out += report::renderChart(work);
  out += "<ul id=\"knee\" class=\"note\">" + sentences + "</ul>";
}

}  // namespace

void chartsSection(std::string& out, const json::object& c) {
  const json::object* timeline = objectIn(&c, "timeline");
  auto base = objectsIn(timeline, "base"), next = objectsIn(timeline, "new");
  out += "<section id=\"charts\"><h2>Over the run</h2>";
  // With no seconds there is nothing to scale a chart by; this exit closes the section itself, as
  // the last line does for the full path.
  if (base.empty() && next.empty()) {
    out += "<p class=\"note\">Neither side recorded a second of load.</p></section>";
    return;
  }
  out += "<p class=\"note\">BASE dashed, NEW solid; with repeats, the mean of a side's runs each second. Level "
         "boundaries: NEW's dashed, BASE's dotted and labelled lower (of a side's first run).</p>";
  // A second t covers t to t + 1, so a last second of 59 makes the axis end at 60.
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
  // The groups are gathered from both sides and all their seconds, so one seen on a single side
  // still gets its line.
  std::vector<std::string> groups;
  for (const auto* side : {&base, &next})
    for (const json::object* s : *side)
      if (const json::object* g = objectIn(s, "p99"))
        for (const auto& item : *g)
          if (std::find(groups.begin(), groups.end(), item.key()) == groups.end()) groups.emplace_back(item.key());
  // Sorted, so the order of the lines does not depend on which group turned up first.
  std::sort(groups.begin(), groups.end());
  for (std::size_t i = 0; i < groups.size(); ++i)
    for (auto [side, seconds] : {std::pair{"BASE", &base}, std::pair{"NEW", &next}}) {
      const bool dashed = std::string_view(side) == "BASE";
      ChartSeries s = report::chartLine(groups[i] + " " + side, report::groupColor(groups[i]), dashed);
      // A second in which the group has no p99 adds no point, so it is not drawn as zero; a value
      // that is not a number becomes NaN.
      for (const json::object* sec : *seconds)
        if (const json::object* g = objectIn(sec, "p99"); g && g->contains(groups[i]))
          s.points.push_back({numberIn(sec, "t"), numberIn(g, groups[i], std::nan(""))});
      // A group missing from one side adds no empty line there.
      if (!s.points.empty()) latency.series.push_back(std::move(s));
    }
  levelMarkers(latency, events);
  if (report::hasData(latency)) out += report::renderChart(latency);

  levelMarkers(pool, events);
  if (report::hasData(pool)) out += report::renderChart(pool);
  loadCurves(out, c);
  out += "</section>";
}

}  // namespace bm::compare::page
