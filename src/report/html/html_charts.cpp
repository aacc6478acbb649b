/*
 * Draws the two time-based sections of the report page: the charts of the load run, and the
 * saturation of the benchmarker itself. Both read seconds or samples from the document, collect
 * them as points of chart series, and append the rendered charts to the page text. Charts within a
 * section share one time axis, so that the same moment lies at the same place in each. Each series
 * is moved into its chart once its points are complete, and a chart must have its series, markers
 * and bands before it is rendered.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "report/html/html_sections.h"
#include "report/html/html_text.h"
#include "report/html/page_shell.h"
#include "report/html/svg_chart.h"

namespace bm::report {
namespace {

using namespace doc;

// Bounds the rows of the interval table; the bands on the CPU chart are not cut.
constexpr std::size_t kMaxIntervals = 50;

// An event without a finite time has no place on the axis and is skipped. The third member of a
// marker tells uploads from the other kinds.
void eventMarkers(Chart& c, const Report& d) {
  for (const json::object* e : objectsIn(d.root, "events")) {
    if (!hasNumber(e, "t_s")) continue;
    c.markers.push_back({numberIn(e, "t_s"), std::string(textIn(e, "label")), textIn(e, "kind") == "upload"});
  }
}

double timeAxis(const Report& d, const std::vector<const json::object*>& seconds) {
  double t_max = numberIn(d.settings, "duration_s");
  // A second covers t to t + 1, so the axis must reach its end: with a duration of 60 and a last
  // second at t = 60 it runs to 61.
  for (const json::object* s : seconds) t_max = std::max(t_max, numberIn(s, "t") + 1);
  return t_max;
}

}  // namespace

void chartsSection(std::string& out, const Report& d, const LiveStatus* live) {
  auto seconds = wholeSecondsOf(d, live);
  out += "<section id=\"charts\"><h2>Over the run</h2>";
  if (seconds.empty()) {
    out += "<p class=\"note\">No second of load was recorded.</p></section>";
    return;
  }
  double t_max = timeAxis(d, seconds);

  Chart answers = chartFrame("answers", "Answers per second", "", t_max);
  ChartSeries answered = chartLine("answers", "#4e79a7");
  for (const json::object* s : seconds) {
    double t = numberIn(s, "t");
    answered.points.push_back({t, numberIn(s, "answers")});
    // A mark is added just for seconds with failures; its text carries the time and the count,
    // with the singular for exactly 1.
    if (double f = numberIn(s, "failures"); f > 0)
      answers.marks.push_back({t, formatSeconds(t) + ": " + formatCount(f) + (f == 1 ? " failure" : " failures")});
  }
  answers.series.push_back(std::move(answered));
  eventMarkers(answers, d);
  out += renderChart(answers);

  Chart latency =
      chartFrame("latency", "Answer time per operation group, p50 dashed and p99 solid", "ms, log scale", t_max);
  latency.log_y = true;
  // Group names are gathered over all seconds, in order of first appearance, because a group may
  // be absent from the first ones. This order is also the order of the series.
  std::vector<std::string> groups;
  for (const json::object* s : seconds)
    if (const json::object* g = objectIn(s, "groups"))
      for (const auto& item : *g)
        if (std::find(groups.begin(), groups.end(), item.key()) == groups.end()) groups.emplace_back(item.key());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    std::string color = groupColor(groups[i]);
    ChartSeries p99 = chartLine(groups[i] + " p99", color);
    ChartSeries p50 = chartLine(groups[i] + " p50", color);
    p50.dashed = true;
    for (const json::object* s : seconds) {
      // The nested lookup gives null both for a second without groups and for one where this group
      // is absent; neither adds a point.
      const json::object* g = objectIn(objectIn(s, "groups"), groups[i]);
      if (!g) continue;
      // A missing percentile becomes NaN, not the default 0, which would read as an instant answer
      // and has no place on a log scale.
      p99.points.push_back({numberIn(s, "t"), numberIn(g, "p99", std::nan(""))});
      p50.points.push_back({numberIn(s, "t"), numberIn(g, "p50", std::nan(""))});
    }
    latency.series.push_back(std::move(p99));
    latency.series.push_back(std::move(p50));
  }
  eventMarkers(latency, d);
  if (hasData(latency)) out += renderChart(latency);

  Chart pool = chartFrame("pool", "Parallel visits (pool size), level boundaries, uploads and the end of the load marked",
                          "", t_max);
  ChartSeries size = chartLine("pool size", "#59a14f");
  size.step = true;
  // A second without a pool size is left out, since the default 0 would draw a drop that was not
  // measured.
  for (const json::object* s : seconds)
    if (hasNumber(s, "pool_size")) size.points.push_back({numberIn(s, "t"), numberIn(s, "pool_size")});
  pool.series.push_back(std::move(size));
  eventMarkers(pool, d);
  // Before the load run, and in a development run, nothing runs in parallel: no chart of zeros.
  bool parallel = std::any_of(pool.series[0].points.begin(), pool.series[0].points.end(),
                              [](const auto& point) { return point.second > 0; });
  if (parallel) out += renderChart(pool);
  out += "</section>";
}

void saturationSection(std::string& out, const Report& d) {
  const json::object* sat = objectIn(d.root, "saturation");
  // sat may still be null here: objectsIn then gives empty lists, so both can be read before the
  // check below.
  auto samples = objectsIn(sat, "samples");
  auto intervals = objectsIn(sat, "intervals");
  out += "<section id=\"saturation\"><h2>Saturation of the benchmarker</h2>";
  if (!sat) {
    out += "<p class=\"note\">Not measured in this run.</p></section>";
    return;
  }
  out +=
      "<p class=\"note\">Each second: the benchmarker's CPU use against the cores it may run on, the whole "
      "machine's busy share, and how late a short periodic tick woke up.</p>";
  // A missing figure reads as 0 and so takes the "never full" branch.
  double full = numberIn(sat, "machine_full_s");
  out += "<p data-figure=\"machine_full\">";
  if (full > 0)
    out += "The machine was full (busy \u2265 90%) for " + formatSeconds(full) + "; the benchmarker took " +
           formatShare(numberIn(sat, "tool_share_when_full")) +
           " of the machine's busy time then. A full machine alone does not mean the benchmarker was the bottleneck: "
           "the target may share it.";
  else
    out += "The machine was never full (busy \u2265 90%).";
  out += "</p>";
  if (!samples.empty()) {
    double t_max = numberIn(d.settings, "duration_s");
    // Samples are moments and not whole seconds, so the axis ends at the last t itself, without
    // the + 1 of timeAxis.
    for (const json::object* s : samples) t_max = std::max(t_max, numberIn(s, "t"));
    Chart cpu = chartFrame("cpu", "CPU busy", "%", t_max);
    cpu.y_max = 100;
    ChartSeries tool = chartLine("benchmarker CPU of its cores", "#e15759");
    ChartSeries machine = chartLine("machine busy", "#4e79a7");
    machine.dashed = true;
    Chart tick = chartFrame("tick", "Tick lateness", "ms", t_max);
    ChartSeries late = chartLine("tick lateness", "#f28e2b");
    for (const json::object* s : samples) {
      double t = numberIn(s, "t");
      // The document holds shares of 1 and the chart shows percent: 0.25 is drawn at 25. Each
      // figure is tested by itself, so a sample that lacks one still adds its others.
      if (hasNumber(s, "tool_cpu")) tool.points.push_back({t, 100 * numberIn(s, "tool_cpu")});
      if (hasNumber(s, "machine_busy")) machine.points.push_back({t, 100 * numberIn(s, "machine_busy")});
      if (hasNumber(s, "tick_late_ms")) late.points.push_back({t, numberIn(s, "tick_late_ms")});
    }
    cpu.series.push_back(std::move(tool));
    cpu.series.push_back(std::move(machine));
    tick.series.push_back(std::move(late));
    for (const json::object* i : intervals)
      cpu.bands.push_back({numberIn(i, "start_s"), numberIn(i, "end_s"),
                           "benchmarker saturated, level " + formatCount(numberIn(i, "level"))});
    eventMarkers(cpu, d);
    // The two charts are decided apart: samples with tick figures but no CPU figures still give
    // the tick chart.
    if (hasData(cpu)) out += renderChart(cpu);
    if (hasData(tick)) out += renderChart(tick);
  }
  if (intervals.empty()) {
    out += "<p data-figure=\"saturation_intervals\">The benchmarker was not the bottleneck at any time.</p>";
  } else {
    out += "<table id=\"saturation-intervals\">";
    headRow(out, {"from", "to", "level", "benchmarker CPU", "machine busy"});
    out += "<tbody>";
    // With 53 intervals the table shows 50 and more() is given 3. Since shown is at most the size,
    // the subtraction there cannot wrap.
    std::size_t shown = std::min(intervals.size(), kMaxIntervals);
    for (std::size_t k = 0; k < shown; ++k) {
      const json::object* i = intervals[k];
      // The row name comes from the position in the list, i0 for the first.
      out += "<tr data-name=\"i" + std::to_string(k) + "\">";
      cell(out, "start", formatSeconds(numberIn(i, "start_s")));
      cell(out, "end", formatSeconds(numberIn(i, "end_s")));
      cell(out, "level", formatCount(numberIn(i, "level")));
      cell(out, "tool_cpu", formatShare(numberIn(i, "tool_cpu")));
      cell(out, "machine_busy", formatShare(numberIn(i, "machine_busy")));
      out += "</tr>";
    }
    out += "</tbody></table>";
    more(out, intervals.size() - shown, "intervals");
  }
  out += "</section>";
}

}  // namespace bm::report
