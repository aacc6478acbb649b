// The load curve of report.html: answer time and answers per second against the pool size, level by level,
// with the knee marked and named in one sentence.
#include <algorithm>
#include <string>
#include <utility>

#include "report/html/html_sections.h"
#include "report/html/html_text.h"
#include "report/html/load_curve.h"
#include "report/html/page_shell.h"
#include "report/html/svg_chart.h"

namespace bm::report {

void loadCurveSection(std::string& out, const doc::Report& d) {
  const std::vector<CurvePoint> curve = loadCurve(*d.root);
  if (curve.empty()) return;  // a development run, or a run that ended before its first level's answers
  out += "<section id=\"load-curve\"><h2>Load curve</h2><p class=\"note\">One point per number of parallel visits "
         "(the load levels run with it): the answer times and the answers per second they got, and the bytes each "
         "answer carried, which grow through the run as every reservation lengthens its user's reservation list."
         "</p>";
  const double x_max = curve.back().pool_size;
  Chart time = chartFrame("curve-time", "Answer time against parallel visits, p50 dashed and p99 solid",
                          "ms, log scale", x_max);
  time.log_y = true;
  std::vector<std::string> groups;
  for (const CurvePoint& p : curve)
    for (const auto& [g, q] : p.groups)
      if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
  for (const std::string& g : groups) {
    ChartSeries p99 = chartLine(g + " p99", groupColor(g));
    ChartSeries p50 = chartLine(g + " p50", groupColor(g), true);
    for (const CurvePoint& p : curve)
      if (auto it = p.groups.find(g); it != p.groups.end()) {
        p50.points.push_back({p.pool_size, it->second.first});
        p99.points.push_back({p.pool_size, it->second.second});
      }
    time.series.push_back(std::move(p99));
    time.series.push_back(std::move(p50));
  }
  Chart rate = chartFrame("curve-rate", "Answers per second against parallel visits", "", x_max);
  ChartSeries answered = chartLine("answers per second", "#4e79a7");
  for (const CurvePoint& p : curve) answered.points.push_back({p.pool_size, p.answers_per_s});
  rate.series.push_back(std::move(answered));
  // The work behind each answer grows through the run, whatever the parallelism: drawn beside the rate, so that
  // a fall in answers per second can be told from a target that slows with more parallel visits.
  Chart work = chartFrame("curve-work", "Work per answer against parallel visits: body bytes received per answer",
                          "KB", x_max);
  ChartSeries perAnswer = chartLine("KB per answer", "#9c755f");
  for (const CurvePoint& p : curve) perAnswer.points.push_back({p.pool_size, p.kb_per_answer});
  work.series.push_back(std::move(perAnswer));
  if (auto knee = findKnee(curve)) {
    const double at = curve[knee->from].pool_size;
    for (Chart* c : {&time, &rate, &work}) c->markers.push_back({at, "knee: " + formatCount(at)});
  }
  for (Chart* c : {&time, &rate, &work}) c->values = true;
  if (hasData(time)) out += renderChart(time);
  out += renderChart(rate);
  if (hasData(work)) out += renderChart(work);
  out += "<p id=\"knee\" class=\"note\">" + html(kneeSentence(curve)) + " " + html(kneeRule()) +
         "</p></section>";
}

}  // namespace bm::report
