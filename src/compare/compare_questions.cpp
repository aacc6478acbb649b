// The two questions of compare.html: each operation against the rest of the target, then the whole target.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "compare/compare_page.h"
#include "report/html/document.h"
#include "report/html/html_text.h"
#include "report/html/page_shell.h"
#include "report/html/svg_chart.h"

namespace bm::compare::page {
namespace {

using namespace report::doc;
using report::formatCount;
using report::formatMs;

// "+5.9 ms" with a real minus sign.
std::string signedChange(double ms) { return signedMs(ms) + " ms"; }

// Called changes first (largest first), then the rest in compare.json's order.
std::vector<std::pair<std::size_t, const json::object*>> ranked(const json::object& c) {
  // Pairs each operation with its position in the document before sorting. The position outlives
  // the new order, so "#op-3" still names the row that operationTables gives the id "op-3" from
  // the unsorted list, and curvesSection builds its chart ids from the same number. Taking the
  // index after the sort would send links to the wrong operation.
  std::vector<std::pair<std::size_t, const json::object*>> out;
  const auto ops = objectsIn(&c, "operations");
  for (std::size_t i = 0; i < ops.size(); ++i) out.push_back({i, ops[i]});
  // Maps the verdict text to a sort key: slower 0, faster 1, can't tell 2, within noise 3, and 4
  // for a text it doesn't know or an empty one. The strings must match those in compare.json
  // exactly; a renamed verdict would drop to the end.
  auto rank = [](const json::object* op) {
    const std::string_view v = textIn(op, "verdict");
    return v == "slower" ? 0 : v == "faster" ? 1 : v == "can't tell" ? 2 : v == "within noise" ? 3 : 4;
  };
  // The order has to be strict and the sort stable. Ranks 2 and above compare as equal, which
  // keeps them in document order. Within ranks 0 and 1 the larger absolute estimate wins: slower
  // by 9 comes before slower by 4, and faster by 12 still follows both because rank is compared
  // first.
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    if (rank(a.second) != rank(b.second)) return rank(a.second) < rank(b.second);
    if (rank(a.second) > 1) return false;
    return std::fabs(numberIn(objectIn(a.second, "against_rest"), "estimate")) >
           std::fabs(numberIn(objectIn(b.second, "against_rest"), "estimate"));
  });
  return out;
}

}  // namespace

std::string_view questionsStyle() {
  return R"css(
#answers .lead{margin:6px 0 10px;padding:0;list-style:none}
#answers .lead li{font-size:16px;font-weight:600;margin:2px 0;overflow-wrap:anywhere}
.question{font-weight:600;margin:4px 0}
.rule-text{color:#556;margin:4px 0 8px;font-size:12.5px}
.unsure{color:#8a5a00}
td.unsure{background:#fff4e5}
td.settle{max-width:360px;color:#556;overflow-wrap:anywhere}
.curves{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:4px 24px}
.curves figure.chart{margin:4px 0 10px}
.curves figcaption{font-size:12.5px;overflow-wrap:anywhere}
.curves svg .xlab,.curves svg .ylab{font-size:17px}
)css";
}

// Goes through ranked() twice: once for the lead list, which names the operations called slower or
// faster, and once for the table, which has a row per operation. Both passes use the same order
// and the same indexes, so the list and the top of the table agree.
void againstRestSection(std::string& out, const json::object& c) {
  const json::object* q = objectIn(&c, "questions");
  out += "<section id=\"answers\"><h2>Did an endpoint change, against the rest of the target?</h2>";
  out += "<ul class=\"lead\" id=\"lead\">";
  std::size_t called = 0;
  for (const auto& [index, op] : ranked(c)) {
    const std::string_view v = textIn(op, "verdict");
    // The table below still lists the operations skipped here, with their verdicts.
    if (v != "slower" && v != "faster") continue;
    // Either object can be null. The choice of wording further down depends on whether
    // against_rest exists, not on whether it holds an estimate.
    const json::object* a = objectIn(op, "against_rest");
    const json::object* p50 = objectIn(op, "p50");
    ++called;
    out += "<li class=\"" + std::string(verdictClass(v, Good::Lower)) + "\" data-name=\"" + text(textIn(op, "name")) +
           "\"><a href=\"#op-" + std::to_string(index) + "\"><code>" + text(textIn(op, "name")) + "</code></a>: ";
    // Reports without levels answer on the whole run's p50 instead, and say so.
    out += a ? text(signedChange(numberIn(a, "estimate"))) + " against the rest of the target (\u00b1 " +
                   text(formatMs(numberIn(a, "half_width"))) + ")"
             : "p50 " + text(signedChange(numberIn(p50, "change"))) + " over the whole run (noise " +
                   text(noiseMs(p50)) + ")";
    out += "</li>";
  }
  // Without this line an empty list would leave the reader guessing whether nothing changed or
  // nothing was compared.
  if (called == 0)
    out += "<li class=\"noise\">No operation changed against the rest of the target beyond its noise.</li>";
  out += "</ul><p class=\"rule-text\" id=\"operations-rule\">" + text(textIn(q, "operations")) + "</p>";
  out += "<div class=\"scroll\"><table id=\"against-rest\"><thead><tr><th>operation</th><th>verdict</th>"
         "<th>change against the rest (ms)</th><th>\u00b1</th><th>smallest it could show (ms)</th>"
         "<th>share of the others' change (\u03b2)</th><th>levels</th><th>answers BASE / NEW</th><th>p50 at those levels (ms)</th><th>what would settle it</th>"
         "</tr></thead><tbody>";
  for (const auto& [index, op] : ranked(c)) {
    // Null when the report gave no answer against the rest. The cells below then show a dash,
    // which keeps "no figure" apart from a real 0, and the row still has all ten columns of the
    // header.
    const json::object* a = objectIn(op, "against_rest");
    const std::string_view v = textIn(op, "verdict");
    out += "<tr data-name=\"" + text(textIn(op, "name")) + "\"><td class=\"name\" data-col=\"name\"><a href=\"#op-" +
           std::to_string(index) + "\"><code>" + text(textIn(op, "name")) + "</code></a></td>";
    out += "<td class=\"verdict " + std::string(verdictClass(v, Good::Lower)) + "\" data-col=\"verdict\">" + text(v) +
           "</td>";
    report::cell(out, "change", hasNumber(a, "estimate") ? signedMs(numberIn(a, "estimate")) : "\u2013");
    report::cell(out, "half_width", hasNumber(a, "half_width") ? formatMs(numberIn(a, "half_width")) : "\u2013");
    report::cell(out, "smallest", hasNumber(a, "smallest_detectable") ? formatMs(numberIn(a, "smallest_detectable"))
                                                                       : "\u2013");
    report::cell(out, "sensitivity", hasNumber(a, "sensitivity") ? formatMs(numberIn(a, "sensitivity")) : "\u2013");
    // Tests for the object alone, unlike the cells above, which test for their own number.
    report::cell(out, "levels", a ? formatCount(numberIn(a, "levels")) : "\u2013");
    // Nested inside against_rest, so it goes missing along with it. Both sides share one cell,
    // BASE before NEW, as the header says.
    const json::object* answers = objectIn(a, "answers");
    report::cell(out, "answers", answers ? formatCount(numberIn(answers, "base")) + " / " +
                                               formatCount(numberIn(answers, "new"))
                                         : "\u2013");
    report::cell(out, "base_p50", hasNumber(a, "base_p50") ? formatMs(numberIn(a, "base_p50")) : "\u2013");
    out += "<td class=\"settle\" data-col=\"settle\">" + text(textIn(a, "settle")) + "</td></tr>";
  }
  out += "</tbody></table></div></section>";
}

void wholeTargetSection(std::string& out, const json::object& c) {
  const json::object* w = objectIn(&c, "whole_target");
  const json::object* q = objectIn(&c, "questions");
  // Has to come before the first append: returning later would leave an open section element in
  // the page.
  if (!w) return;
  const std::string_view v = textIn(w, "verdict");
  out += "<section id=\"whole-target\"><h2>Did the target as a whole change?</h2><p class=\"question " +
         std::string(verdictClass(v, Good::Lower)) + "\" data-figure=\"whole_target\">Whole target: " + text(v);
  // The brackets are written along with the text, so a verdict with nothing to settle doesn't end
  // in "()".
  if (!textIn(w, "settle").empty()) out += " (" + text(textIn(w, "settle")) + ")";
  const json::object* runs = objectIn(w, "runs");
  out += "; " + formatCount(numberIn(runs, "base")) + " run(s) of BASE, " + formatCount(numberIn(runs, "new")) +
         " of NEW.</p><p class=\"rule-text\" id=\"whole-target-rule\">" + text(textIn(q, "whole_target")) + "</p>";
  out += "<div class=\"scroll\"><table id=\"target-measures\"><thead><tr><th>measure</th><th>BASE</th><th>NEW</th>"
         "<th>change</th><th>shift and its interval</th><th>verdict</th><th>what would settle it</th>"
         "</tr></thead><tbody>";
  for (const json::object* m : objectsIn(w, "measures")) {
    // One measure, common_change, is a time in ms where lower is better. The others are treated as
    // plain numbers where higher is better. This flag picks the format, the label, the change
    // column and the verdict's colour, so a new time measure would have to be added here.
    const bool time = textIn(m, "key") == "common_change";
    // Formats one member of the current measure, with sign and unit for the time measure and as a
    // count otherwise. It captures m and time by reference and is used only within this iteration.
    auto shown = [&](std::string_view key) {
      return hasNumber(m, key) ? (time ? signedMs(numberIn(m, key)) + " ms" : formatCount(numberIn(m, key)))
                               : std::string("\u2013");
    };
    out += "<tr data-name=\"" + text(textIn(m, "key")) + "\"><td data-col=\"name\">" + text(textIn(m, "name")) +
           (time ? " (common change against all runs)" : "") + "</td>";
    report::cell(out, "base", shown("base"));
    report::cell(out, "new", shown("new"));
    // A relative change is shown for the count measures alone. The common change is itself a
    // difference, so its cell gives "change" in ms; a count measure without "relative" gets a
    // dash.
    report::cell(out, "change", hasNumber(m, "relative") && !time ? signedPercent(numberIn(m, "relative"))
                                                                   : time ? shown("change") : "\u2013");
    // The text for a missing interval is the default, replaced only if the document holds an array
    // of exactly two bounds. Checking the size first is what makes the [0] and [1] accesses below
    // valid.
    std::string interval = "\u2013 (too few runs)";
    if (const json::array* i = arrayIn(m, "interval"); i && i->size() == 2) {
      // Puts a plus sign before positive counts, as signedMs does for times, so that direction can
      // be read from the bounds. A count shift of 5 between 2 and 8 reads "+5 [+2, +8]"; zero gets
      // no sign.
      auto f = [&](double x) { return time ? signedMs(x) : (x > 0 ? "+" : "") + formatCount(x); };
      interval = f(numberIn(m, "shift")) + " [" + f(asNumber((*i)[0], kNoValue)) + ", " +
                 f(asNumber((*i)[1], kNoValue)) + "]";
    }
    report::cell(out, "interval", interval);
    const std::string_view mv = textIn(m, "verdict");
    // Decides which direction counts as an improvement: a lower common change, but a higher value
    // of any other measure. The same verdict word can therefore get a different class in different
    // rows.
    const Good good = time ? Good::Lower : Good::Higher;
    out += "<td class=\"verdict " + std::string(verdictClass(mv, good)) + "\" data-col=\"verdict\">" + text(mv) +
           "</td><td class=\"settle\" data-col=\"settle\">" + text(textIn(m, "settle")) + "</td></tr>";
  }
  out += "</tbody></table></div></section>";
}

// Draws the charts into a local string first and writes the heading and note only if at least one
// chart came out, so a comparison without pool data has no empty section.
void curvesSection(std::string& out, const json::object& c) {
  std::string charts;
  for (const auto& [index, op] : ranked(c)) {
    const json::object* pools = objectIn(op, "by_pool");
    // Operations without figures per pool size get no chart. Their index is skipped too, so the
    // chart ids may have gaps but still match the "op-" numbers.
    if (!pools) continue;
    report::Chart chart = report::chartFrame("curve-" + std::to_string(index),
                                             std::string(textIn(op, "name")) + ": " + std::string(textIn(op, "verdict")),
                                             "p50 ms against pool size", 0);
    // BASE is added before NEW in each chart. The strings double as the member names looked up in
    // by_pool, so they must stay "base" and "new".
    for (auto [side, color] : {std::pair{"base", kBaseColor}, std::pair{"new", kNewColor}}) {
      // side is a const char*, so the string_view makes this compare characters; a bare == would
      // compare pointers.
      const bool base = side == std::string_view("base");
      report::ChartSeries s = report::chartLine(base ? "BASE" : "NEW", color, base);
      // Takes pairs of [pool size, p50]. An entry that is no array, or has another length, is left
      // out, while a pair with a non-number stays in with kNoValue in its place.
      if (const json::array* points = arrayIn(pools, side))
        for (const json::value& p : *points)
          if (const json::array* xy = p.if_array(); xy && xy->size() == 2)
            s.points.push_back({asNumber((*xy)[0], kNoValue), asNumber((*xy)[1], kNoValue)});
      // Widens the x axis to the last point of either side, so a side that reached pool size 64
      // isn't cut off by one that stopped at 32. Reading only the last point relies on the pairs
      // being in ascending order of pool size. It must happen before s is moved into the chart.
      chart.t_max = std::max(chart.t_max, s.points.empty() ? 0.0 : s.points.back().first);
      chart.series.push_back(std::move(s));
    }
    if (report::hasData(chart)) charts += report::renderChart(chart);
  }
  if (charts.empty()) return;
  out += "<section id=\"curves\"><h2>p50 against load, per operation</h2><p class=\"note\">Each operation's p50 at "
         "each pool size (parallel visits), levels of one pool size together; BASE dashed, NEW solid. A change "
         "to one endpoint shows as a gap on its chart that the others lack.</p><div class=\"curves\">" +
         charts + "</div></section>";
}

}  // namespace bm::compare::page
