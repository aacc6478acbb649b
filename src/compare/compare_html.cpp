/*
 * Renders the comparison's JSON object as one HTML page. renderCompareHtml appends section after
 * section to a single string; the sections here read figures and verdicts from the JSON and word
 * them, while the headline's colour and the pass texts are worked out on the spot. The small
 * formatters in namespace page share one convention: an en dash stands for a value that is absent.
 * Links to an operation rest on its position in the operations list, so that order ties the
 * sections together.
 */
#include "compare/compare_html.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "compare/compare_page.h"
#include "compare/noise.h"
#include "report/html/document.h"
#include "report/html/html_text.h"
#include "report/html/page_shell.h"

namespace bm::compare {
namespace page {

using namespace report::doc;
using report::formatCount;
using report::formatMs;

// Replaces control characters first and escapes the whole afterwards. Bytes from 0x80 up pass
// unchanged, so UTF-8 sequences stay whole; newline and tab are kept, a carriage return is
// replaced.
std::string text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) {
      // U+2400 + c, U+2421 for DEL: a control character stays visible and inert.
      const unsigned code = u == 0x7f ? 0x2421 : 0x2400 + u;
      // The code as three UTF-8 bytes: ESC, 0x1B, becomes U+241B and so E2 90 9B; DEL becomes
      // U+2421, E2 90 A1.
      out += char(0xe0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3f));
      out += char(0x80 | (code & 0x3f));
    } else {
      out += c;
    }
  }
  return report::html(out);
}

std::string_view changeClass(const json::object* f, Good good) { return verdictClass(textIn(f, "verdict"), good); }

namespace {

// Zero gets no sign; a negative value gets the typographic minus U+2212.
std::string sign(double v) { return v > 0 ? "+" : v < 0 ? "\u2212" : ""; }

}  // namespace

// The formatter sees only the magnitude, so a second minus cannot appear beside the one from sign.
// A NaN or infinite value shows as an en dash.
std::string signedMs(double v) { return std::isfinite(v) ? sign(v) + formatMs(std::fabs(v)) : "\u2013"; }
std::string signedCount(double v) { return std::isfinite(v) ? sign(v) + formatCount(std::fabs(v)) : "\u2013"; }

// Three outcomes: a dash when either side has no value, "open" when both have one but the figure
// holds no noise number, and otherwise the noise after a plus-minus sign.
std::string noiseMs(const json::object* f) {
  if (!f || !hasNumber(f, "base") || !hasNumber(f, "new")) return "\u2013";
  return hasNumber(f, "noise") ? "\u00b1" + formatMs(numberIn(f, "noise")) : "open";
}

// A missing value shows as a dash, so it cannot be mistaken for a measured 0.
std::string ms(const json::object* f, std::string_view side) {
  return hasNumber(f, side) ? formatMs(numberIn(f, side)) : "\u2013";
}
std::string count(const json::object* f, std::string_view side) {
  return hasNumber(f, side) ? formatCount(numberIn(f, side)) : "\u2013";
}

namespace {

std::string figureTitle(const json::object* f, std::string_view unit) {
  if (!f) return "";
  // The unit follows the number directly, so a caller that wants a space between them passes it as
  // part of unit.
  auto value = [&](std::string_view side) {
    return hasNumber(f, side) ? formatMs(numberIn(f, side)) + std::string(unit) : std::string("\u2013");
  };
  std::string t = "BASE " + value("base") + " \u2192 NEW " + value("new");
  // Change and noise are added only where the figure has them, which gives texts of the form "BASE
  // 12 → NEW 15, change +3, noise ±2: slower".
  if (hasNumber(f, "change")) t += ", change " + signedMs(numberIn(f, "change")) + std::string(unit);
  if (hasNumber(f, "base") && hasNumber(f, "new"))
    t += hasNumber(f, "noise") ? ", noise \u00b1" + formatMs(numberIn(f, "noise")) + std::string(unit)
                               : ", noise open (too few answers for a 95 % interval)";
  return textIn(f, "verdict").empty() ? t : t + ": " + std::string(textIn(f, "verdict"));
}

}  // namespace

void relativeCell(std::string& out, std::string_view col, const json::object* f, Good good, std::string_view unit) {
  // The relative change is preferred, then the word "new" or "gone" from the verdict, then a dash.
  // The absolute values of both sides go into the cell's title.
  std::string shown = "\u2013";
  if (hasNumber(f, "relative"))
    shown = signedPercent(numberIn(f, "relative"));
  else if (textIn(f, "verdict") == "new" || textIn(f, "verdict") == "gone")
    shown = std::string(textIn(f, "verdict"));
  out += "<td class=\"num " + std::string(changeClass(f, good)) + "\" data-col=\"" + std::string(col) + "\" title=\"" +
         text(figureTitle(f, unit)) + "\">" + text(shown) + "</td>";
}

}  // namespace page

namespace {

using namespace report::doc;
using page::text;

// Compare.html's own rules; the rest come with the page shell. A failure text may be wider than on the report,
// its table having fewer columns; NEW's level boundaries are darker than BASE's.
constexpr std::string_view kStyle = R"css(
.meta{overflow-wrap:anywhere}
#verdict{font-size:18px;font-weight:700;padding:10px 16px;border-radius:6px;margin:12px 0;overflow-wrap:anywhere}
#verdict.worse{background:#fdecea;border-left:6px solid #c62828}
#verdict.better{background:#e8f5e9;border-left:6px solid #2e7d32}
#verdict.noise{background:#f3f5f9;border-left:6px solid #8890a0;color:inherit}
.look>div{min-width:0;max-width:100%}
.look ol{overflow-wrap:anywhere}
.notes{background:#fff4e5;border-left:4px solid #ef6c00;padding:6px 12px;margin:12px 0}
.notes p{margin:4px 0}
.rule{background:#f3f6fb;border-radius:6px;padding:8px 14px;font-weight:600}
th.side{text-align:center;border-left:1px solid #dde}
td.name{max-width:330px;overflow-wrap:anywhere}
td.text{max-width:820px}
td.verdict{white-space:nowrap;font-weight:600}
.worse{color:#b71c1c;font-weight:600}
td.worse{background:#fdecea}
.better{color:#1b5e20}
td.better{background:#e8f5e9}
.changed{color:#4a148c}
.noise{color:#99a}
.new,.gone{color:#0d47a1;font-style:italic}
tr.noise td{color:#99a}
tr.noise td.name{color:#556}
svg .marker.level{stroke:#4e5668;stroke-dasharray:3 3}
svg .marker.other{stroke:#b0b6c3;stroke-dasharray:1 3}
svg .mlab{font-size:10px;fill:#4e5668}
svg .mlab.other{fill:#8890a0}
)css";

std::string sideLine(const json::object* side, std::string_view name) {
  auto runs = objectsIn(side, "runs");
  std::string out = "<p class=\"meta\" data-figure=\"" + std::string(name == "BASE" ? "base" : "new") + "_runs\"><b>" +
                    std::string(name) + "</b>: " + report::formatCount(double(runs.size())) +
                    (runs.size() == 1 ? " run" : " runs");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const json::object* r = runs[i];
    out += i ? "; " : " \u2014 ";
    out += "<code>" + text(textIn(r, "path")) + "</code>";
    std::vector<std::string> parts;
    if (!textIn(r, "bench_id").empty()) parts.push_back(text(textIn(r, "bench_id")));
    if (!textIn(r, "started_at").empty()) parts.push_back("started " + text(textIn(r, "started_at")));
    // The schema is added unconditionally, so the parentheses are never empty, even when the id
    // and start time are missing.
    parts.push_back("schema " + report::formatCount(numberIn(r, "schema")));
    out += " (";
    for (std::size_t k = 0; k < parts.size(); ++k) out += (k ? ", " : "") + parts[k];
    out += ")";
  }
  return out + "</p>";
}

std::string passText(const json::array* runs) {
  if (!runs || runs->empty()) return "\u2013";
  int yes = 0, no = 0;
  for (const json::value& v : *runs)
    if (v.is_bool()) v.get_bool() ? ++yes : ++no;
  if (yes + no == 0) return "no record";
  if (runs->size() == 1) return yes ? "PASS" : "FAIL";
  // The denominator is the number of runs, those without a record included: true, null, true reads
  // "2 of 3 passed".
  return report::formatCount(yes) + " of " + report::formatCount(double(runs->size())) + " passed";
}

void summary(std::string& out, const json::object& c) {
  const json::object* v = objectIn(&c, "verdict");
  const json::object* result = objectIn(&c, "result");
  const json::object* pass = objectIn(result, "pass");
  // Only an explicit false counts as failed; a missing list or an entry without a record does not.
  auto failed = [](const json::array* runs) {
    return runs && std::any_of(runs->begin(), runs->end(), [](const json::value& p) { return p == false; });
  };
  // The headline is painted as its worst answer reads.
  const bool worse = numberIn(v, "slower") > 0 || (!failed(arrayIn(pass, "base")) && failed(arrayIn(pass, "new")));
  const bool better = !worse && numberIn(v, "faster") > 0;
  // Only the colour is chosen here, by passing a verdict word through verdictClass as the cells
  // do; the headline's wording comes from the comparison.
  const std::string_view word = worse ? "slower" : better ? "faster" : "within noise";
  out += "<section id=\"summary\"><p id=\"verdict\" class=\"" + std::string(verdictClass(word, Good::Lower)) +
         "\" data-figure=\"verdict\">" + text(textIn(v, "text")) + "</p><div class=\"cards\">";
  out += "<div class=\"card\"><b data-figure=\"pass\">" + text(passText(arrayIn(pass, "base"))) + " \u2192 " +
         text(passText(arrayIn(pass, "new"))) + "</b><span>verdict of the run</span></div>";
  // Each card states which direction is good, since a rise in failures must read the opposite way
  // from a rise in score.
  const struct {
    const char* key;
    const char* label;
    page::Good good;
  } cards[] = {{"score", "score", page::Good::Higher},
               {"success_count", "visits passed", page::Good::Higher},
               {"failure_count", "failures", page::Good::Lower}};
  for (const auto& card : cards) {
    const json::object* f = objectIn(result, card.key);
    if (!f) continue;
    // The change is given as a percentage where the figure has one and as an absolute count
    // otherwise.
    out += "<div class=\"card\"><b data-figure=\"" + std::string(card.key) + "\">" + page::count(f, "base") +
           " \u2192 " + page::count(f, "new") + "</b><span>" + card.label + ": <span class=\"" +
           std::string(page::changeClass(f, card.good)) + "\" data-figure=\"" + card.key + "_change\">" +
           text(hasNumber(f, "relative") ? signedPercent(numberIn(f, "relative")) : page::signedCount(numberIn(f, "change"))) +
           " " + text(textIn(f, "verdict")) + "</span></span></div>";
  }
  out += "</div>";
  if (const json::array* notes = arrayIn(&c, "notes"); notes && !notes->empty()) {
    out += "<div class=\"notes\" id=\"notes\">";
    for (const json::value& n : *notes)
      if (const json::string* s = n.if_string()) out += "<p>" + text(*s) + "</p>";
    out += "</div>";
  }
  const json::object* look = objectIn(&c, "look_here_first");
  // Writes one of the two lists. An empty one gets its sentence instead, and that branch must
  // close the div itself.
  auto list = [&](std::string_view key, std::string_view title, std::string_view empty) {
    out += "<div><h3>" + std::string(title) + "</h3>";
    auto entries = objectsIn(look, key);
    if (entries.empty()) {
      out += "<p class=\"note\">" + std::string(empty) + "</p></div>";
      return;
    }
    out += "<ol id=\"look-" + std::string(key) + "\">";
    const auto ops = objectsIn(&c, "operations");
    // An entry is looked up by name among the operations, counted from 0: the third one there gets
    // the link #op-2.
    for (const json::object* e : entries) {
      // The row's anchor: the operation's position in compare.json.
      std::size_t index = 0;
      while (index < ops.size() && textIn(ops[index], "name") != textIn(e, "name")) ++index;
      // A figure missing from an entry is passed on as kNoValue and not as 0, which would read as
      // no change.
      out += "<li><a href=\"#op-" + std::to_string(index) + "\"><code>" + text(textIn(e, "name")) + "</code></a> " +
             page::signedMs(numberIn(e, "change", kNoValue)) + " ms against the rest (" +
             signedPercent(numberIn(e, "p50_relative", kNoValue)) + " of its p50), " +
             signedPercent(numberIn(e, "share_of_time", kNoValue)) + " of BASE's answer time</li>";
    }
    out += "</ol></div>";
  };
  out += "<div class=\"look\" id=\"look-here-first\">";
  list("regressions", "Look here first: largest real regressions", "No operation is slower against the rest of the target.");
  list("improvements", "Largest real improvements", "No operation is faster against the rest of the target.");
  out += "</div></section>";
}

void noiseSection(std::string& out, const json::object& c) {
  out += "<section id=\"noise\"><h2>Noise: when a difference is a change</h2><p class=\"rule\" id=\"noise-rule\">" +
         text(textIn(&c, "noise_rule")) + "</p>";
  // The window length is printed from the constant, so the explanation follows when it changes.
  out +=
      "<p class=\"note\">The noise of a whole-run figure: a change within it is not told apart from the runs' own "
      "variation. Operations are judged on their whole-run p50 by this rule only when a side's reports hold no "
      "answer times per load level. The figures and their intervals are in compare.json. The table shows how the "
      "noise of each operation's p50 was made (ms); a run's steady part: the seconds of each load level but its "
      "first, in " + std::to_string(kWindowSeconds) + "-second windows.</p>";
  for (std::string_view side : {"base", "new"}) {
    const json::object* s = objectIn(&c, side);
    out += "<p class=\"note\" data-figure=\"" + std::string(side) + "_noise_from\"><b>" +
           (side == "base" ? "BASE" : "NEW") + "</b>: run-to-run spread from " + text(textIn(s, "noise_from"));
    for (const json::object* r : objectsIn(s, "runs")) {
      const json::object* st = objectIn(r, "steady_spread");
      // noise_from belongs to the side, not the run, so this leaves at the first run: spreads per
      // run are listed only for a side whose noise comes from its steady part.
      if (textIn(s, "noise_from") != "steady part") break;
      // The assumed spread is rounded to a whole percent: 0.29 * 100 is just under 29 in binary
      // and would print as 28 without the added 0.5.
      out += "; answers per second vary by " +
             (hasNumber(st, "answers_per_s")
                  ? report::formatShare(numberIn(st, "answers_per_s"))
                  : "\u2013 (too few levels long enough for two " + std::to_string(kWindowSeconds) +
                        "-second windows: " + std::to_string(int(kAssumedSpread * 100 + 0.5)) + " % assumed)") +
             " between windows";
      // Collected separately, so that a run without group spreads adds no bare heading.
      std::string groups;
      if (const json::object* p50 = objectIn(st, "p50"))
        for (const auto& [g, v] : *p50)
          groups += (groups.empty() ? "" : ", ") + text(g) + " " + report::formatShare(asNumber(v, kNoValue));
      if (!groups.empty()) out += ", p50 by group: " + groups;
    }
    out += "</p>";
  }
  out += "<div class=\"scroll\"><table id=\"p50-noise\"><thead><tr><th>operation</th><th>BASE 95 % interval</th>"
         "<th>BASE s</th><th>NEW 95 % interval</th><th>NEW s</th><th>noise</th><th>|change|</th>"
         "</tr></thead><tbody>";
  // An interval is a pair, low then high; an array of another length, or none, shows as a dash. A
  // high end that is not a number means no upper bound, so [12, null] reads as 12 to "open".
  auto interval = [](const json::object* side) {
    const json::array* i = arrayIn(side, "interval");
    if (!i || i->size() != 2) return std::string("\u2013");
    const double hi = asNumber((*i)[1], kNoValue);
    return report::formatMs(asNumber((*i)[0], 0)) + " \u2013 " + (std::isfinite(hi) ? report::formatMs(hi) : "open");
  };
  auto spread = [](const json::object* side) {
    if (!side) return std::string("\u2013");
    return report::formatMs(numberIn(side, "spread")) + " (" + std::string(textIn(side, "spread_from")) + ")";
  };
  // Counts the operations in the same order as the summary's lists search them, so both link to
  // the same anchor for an operation.
  std::size_t i = 0;
  for (const json::object* op : objectsIn(&c, "operations")) {
    const json::object* f = objectIn(op, "p50");
    out += "<tr data-name=\"" + text(textIn(op, "name")) + "\"><td class=\"name\" data-col=\"name\"><a href=\"#op-" +
           std::to_string(i++) + "\"><code>" + text(textIn(op, "name")) + "</code></a></td>";
    report::cell(out, "base_interval", interval(objectIn(f, "base_noise")));
    report::cell(out, "base_spread", spread(objectIn(f, "base_noise")));
    report::cell(out, "new_interval", interval(objectIn(f, "new_noise")));
    report::cell(out, "new_spread", spread(objectIn(f, "new_noise")));
    report::cell(out, "noise", page::noiseMs(f));
    // Magnitude only, to be read against the noise column beside it.
    report::cell(out, "change", hasNumber(f, "change") ? report::formatMs(std::fabs(numberIn(f, "change"))) : "\u2013");
    out += "</tr>";
  }
  out += "</tbody></table></div></section>";
}

}  // namespace

std::string renderCompareHtml(const json::object& c) {
  std::string out;
  out.reserve(64 * 1024);
  // Opens the document; the footer closes body and html, so a new section has to be added between
  // the two. The order of the calls is the order on the page.
  report::pageHead(out, "Benchmark comparison", {kStyle, page::questionsStyle()});
  out += "<header><h1>Benchmark comparison: BASE \u2192 NEW</h1>";
  out += sideLine(objectIn(&c, "base"), "BASE");
  out += sideLine(objectIn(&c, "new"), "NEW");
  out += "</header>";
  summary(out, c);
  page::againstRestSection(out, c);
  page::wholeTargetSection(out, c);
  page::curvesSection(out, c);
  page::operationTables(out, c);
  page::scenarioTable(out, c);
  page::levelTable(out, c);
  page::chartsSection(out, c);
  page::failureSection(out, c);
  noiseSection(out, c);
  out += "<footer>Drawn from compare.json (schema " + report::formatCount(numberIn(&c, "schema")) +
         ") by bench-compare; opens without network.</footer></body></html>\n";
  return out;
}

}  // namespace bm::compare
