/*
 * Renders the whole report page into one string by appending section after section to a shared
 * output buffer. The entry point wraps the JSON document in a Report view, then calls the section
 * writers in page order; they share that buffer and the read-only view, and keep no state between
 * calls. The four table sections built here each append a complete section, with a short note in
 * place of the table when there is nothing to list. Row ids come from positions in the document's
 * lists, and the summary's links are built from those same positions, so neither side may reorder
 * or filter rows alone.
 */
#include "report/html/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "report/html/document.h"
#include "report/html/html_sections.h"
#include "report/html/html_text.h"
#include "report/html/page_shell.h"

namespace bm::report {
namespace {

using namespace doc;

// Places listed under one failure text. The rest are only counted: with 7 places the cell lists
// five and ends with "and 2 more places".
constexpr std::size_t kMaxWhere = 5;

// Report.html's own rules; the rest come with the page shell. A failure text's width leaves room for the
// table's five other columns.
constexpr std::string_view kStyle = R"css(
.verdict{display:inline-block;font-weight:700;font-size:20px;padding:4px 14px;border-radius:6px;color:#fff}
.verdict.pass{background:#2e7d32}.verdict.fail{background:#c62828}.verdict.none{background:#667}
.verdict.running{background:#1565c0}
.verdict.pass.failures{background:#b45309}
.verdict-line{display:flex;flex-wrap:wrap;align-items:center;gap:4px 14px}
.verdict-failures{margin:0;font-weight:700;font-size:20px;color:#b71c1c}
.reason{white-space:pre-wrap;overflow-wrap:anywhere;margin:8px 0;font-weight:600;color:#b71c1c}
.look .lead{flex-basis:100%;min-width:0}
.lead-text{margin:2px 0;color:#b71c1c;white-space:pre-wrap;overflow-wrap:anywhere;font:12.5px/1.4 ui-monospace,monospace}
.lead-link{margin:2px 0 6px}
.lead-cause,.cause{margin:2px 0;overflow-wrap:anywhere}
.warn{background:#fff4e5;border-left:4px solid #ef6c00;padding:8px 12px;margin:12px 0}
td.num.wrap{white-space:normal}
td.text{max-width:600px}
tr.total td{font-weight:600;border-top:2px solid #ccd}
td.kinds div{max-width:210px}
td.kinds span{white-space:nowrap}
ul.where{margin:0;padding-left:16px;font-size:12px}
svg .marker.level{stroke:#8890a0;stroke-dasharray:3 3}
svg .marker.upload{stroke:#7b1fa2;stroke-dasharray:1 3;stroke-width:2}
svg .mlab{font-size:10px;fill:#556}
svg .mlab.upload{fill:#7b1fa2}
svg .fail{fill:#c62828}
svg .band{fill:#ffcc80;opacity:.6}
.legend i.fail{width:0;border:5px solid transparent;border-top:0;border-bottom:8px solid #c62828}
.legend i.band{height:10px;background:#ffcc80}
)css";

// p50, p90, p99, max, mean of a quantiles object; dashes when it counted nothing.
void quantileCells(std::string& out, const json::object* q, std::initializer_list<std::string_view> which) {
  // A count of zero turns every requested cell into a dash, since a printed 0 would read as a
  // measured time. Each name in the list is both the cell's name and the key looked up, so the
  // caller's order must match its header titles.
  bool none = numberIn(q, "count") <= 0;
  for (std::string_view k : which) cell(out, k, none ? "\u2013" : formatMs(numberIn(q, k)));
}

// "time-out 3, status 1": a line may break between kinds, never within one, and a long list wraps rather than
// widening the table past the page.
std::string kindsMarkup(const json::object* failures) {
  std::string out;
  if (!failures) return out;
  // The comma depends on what has been written, not on the position, so a skipped kind leaves no
  // stray separator: time-out 3, status 0, fatal 1 gives "time-out 3, fatal 1". It stays outside
  // the unbreakable spans, which is where a line can wrap.
  for (const auto& [kind, n] : *failures) {
    if (asNumber(n, 0) <= 0) continue;
    if (!out.empty()) out += ", ";
    out += "<span>" + html(kind) + " " + formatCount(asNumber(n, 0)) + "</span>";
  }
  return out;
}

// A route may break after a slash when the table would not fit the page otherwise.
std::string routeMarkup(std::string_view name) {
  std::string out;
  // Each turn takes the text up to and including the next slash, or the rest when there is none,
  // so the position always advances. Pieces are escaped one by one because the break hint between
  // them is markup and must stay unescaped. "GET /api/users/7" splits into "GET /", "api/",
  // "users/" and "7", with hints after the second and third; a slash that ends the name gets none.
  for (std::size_t at = 0; at < name.size();) {
    std::size_t slash = name.find('/', at);
    std::size_t end = slash == std::string_view::npos ? name.size() : slash + 1;
    out += html(name.substr(at, end - at));
    // Not after the path's first slash: "GET /" alone on a line says nothing.
    if (slash != std::string_view::npos && slash > 0 && name[slash - 1] != ' ' && end < name.size()) out += "<wbr>";
    at = end;
  }
  return out;
}

// The document's figure as it stands, not clamped; the bar drawn from it limits its own width.
double shareOf(const json::object* op) { return numberIn(op, "share_of_time"); }

// Adds up the failures by kind, with a negative count taken as 0. The kinds list leaves out such
// entries too, so the total and the list beside it agree: time-out 3 and status -1 give 3.
double failuresOf(const json::object* op) {
  double sum = 0;
  if (const json::object* f = objectIn(op, "failures"))
    for (const auto& item : *f) sum += std::max(asNumber(item.value(), 0), 0.0);
  return sum;
}

// Rows keep the order of d.operations, and the ids op-0, op-1 and so on are positions in it. The
// summary links to these ids through the same vector, so sorting or skipping rows here would send
// its links to the wrong operation.
void operations(std::string& out, const Report& d) {
  out += "<section><h2>Operations</h2>";
  if (d.operations.empty()) {
    out += "<p class=\"note\">No exchange with the target was timed.</p></section>";
    return;
  }
  out +=
      "<p class=\"note\">Times in ms to the last byte of the answer unless marked \u201cfirst byte\u201d; share: of "
      "the target's total answer time.</p><div class=\"scroll\"><table id=\"operations\">";
  // Fourteen titles. The cells of each row and the spans of the total row must add up to the same
  // number, in this order.
  headRow(out, {"operation", "exchanges", "share of time", "failures", "by kind", "p50", "p90", "p99", "max", "mean",
                "first byte p50", "received", "decoded", "cache hit / reval."});
  out += "<tbody>";
  // Totals are summed from the document's numbers rather than the formatted cells, so rounding for
  // display does not build up in them.
  double count = 0, failures = 0, raw = 0, decoded = 0;
  for (std::size_t i = 0; i < d.operations.size(); ++i) {
    const json::object* op = d.operations[i];
    const json::object* cache = objectIn(op, "cache");
    out += "<tr id=\"op-" + std::to_string(i) + "\"" + attr("data-name", textIn(op, "name")) + ">";
    out += "<td class=\"name\" data-col=\"name\"><code>" + routeMarkup(textIn(op, "name")) + "</code></td>";
    cell(out, "count", formatCount(numberIn(op, "count")));
    // Clamped for the bar alone, as a gradient stop needs 0 to 100 percent. A share of 0.374
    // becomes 37, used for both stops so that the colour ends in a sharp edge; a share of 1.2
    // fills the cell while the text still shows the unclamped value.
    double share = std::clamp(shareOf(op), 0.0, 1.0);
    std::string pct = std::to_string(std::lround(share * 100));
    out += "<td class=\"num\" data-col=\"share\" style=\"background:linear-gradient(to right,#dbe6f6 " + pct + "%," +
           "transparent " + pct + "%)\">" + formatShare(shareOf(op)) + "</td>";
    cell(out, "failures", formatCount(failuresOf(op)));
    out += "<td class=\"kinds\" data-col=\"kinds\"><div>" + kindsMarkup(objectIn(op, "failures")) + "</div></td>";
    quantileCells(out, objectIn(op, "last_byte"), {"p50", "p90", "p99", "max", "mean"});
    const json::object* first = objectIn(op, "first_byte");
    // First-byte times have a count of their own, so this cell can be a dash while the last-byte
    // cells hold figures.
    bool none = numberIn(first, "count") <= 0;
    cell(out, "first_p50", none ? "\u2013" : formatMs(numberIn(first, "p50")));
    cell(out, "bytes_raw", formatBytes(numberIn(op, "bytes_raw")));
    cell(out, "bytes_decoded", formatBytes(numberIn(op, "bytes_decoded")));
    out += "<td class=\"num wrap\" data-col=\"cache\">" + formatCount(numberIn(cache, "hit")) + " / " +
           formatCount(numberIn(cache, "revalidated")) + "</td>";
    out += "</tr>";
    count += numberIn(op, "count");
    failures += failuresOf(op);
    raw += numberIn(op, "bytes_raw");
    decoded += numberIn(op, "bytes_decoded");
  }
  out += "<tr class=\"total\" data-name=\"all\"><td data-col=\"name\">all operations</td>";
  cell(out, "count", formatCount(count));
  out += "<td></td>";
  cell(out, "failures", formatCount(failures));
  // Covers the kinds, the five last-byte figures and the first-byte median. Quantiles of separate
  // operations cannot be added or averaged into one for all of them, so they are left blank.
  out += "<td colspan=\"7\"></td>";
  cell(out, "bytes_raw", formatBytes(raw));
  cell(out, "bytes_decoded", formatBytes(decoded));
  out += "<td></td></tr></tbody></table></div></section>";
}

void scenarios(std::string& out, const Report& d) {
  auto rows = objectsIn(d.root, "scenarios");
  out += "<section><h2>Scenarios</h2>";
  if (rows.empty()) {
    out += "<p class=\"note\">No visit was made.</p></section>";
    return;
  }
  // A bot visit that passed is counted only as a bot visit (the record does not score it); one that failed is
  // counted among the visits and failures. A column only when there were some.
  bool bots = std::any_of(rows.begin(), rows.end(), [](auto* s) { return numberIn(s, "bot_visits") > 0; });
  out += "<p class=\"note\">Visit durations in ms.";
  if (bots)
    out +=
        " A bot visit that passed is counted only under passed bot visits, which the record does not score; one "
        "that failed is counted under visits and failures. Failed: failures over all the scenario's visits, bot "
        "visits included; so are the durations.";
  out += "</p><div class=\"scroll\"><table id=\"scenarios\">";
  std::vector<std::string_view> titles{"#",   "scenario", "visits", "failures", "failed",
                                       "p50", "p90",      "p99",    "max",      "mean"};
  if (bots) {
    // The insertion must come before the renaming: it moves "failures" from index 3 to 4 and
    // "failed" from 4 to 5, and index 5 is then the title to replace.
    titles.insert(titles.begin() + 3, "passed bot visits");
    titles[5] = "failed, of all visits";
  }
  headRow(out, titles);
  out += "<tbody>";
  for (const json::object* s : rows) {
    double visits = numberIn(s, "visits"), failures = numberIn(s, "failures");
    // Passed bot visits are missing from the visits count, so they are added back to get what the
    // failures are a share of. With 40 visits, 10 passed bot visits and 5 failures the share is 5
    // of 50, not 5 of 40. A sum of zero gives a dash instead of a division by zero.
    double all = visits + std::max(numberIn(s, "bot_visits"), 0.0);
    out += "<tr" + attr("data-name", textIn(s, "name")) + ">";
    cell(out, "num", formatCount(numberIn(s, "num")));
    cell(out, "name", std::string(textIn(s, "name")), false);
    cell(out, "visits", formatCount(visits));
    // Written under the same condition as the inserted title, or every later cell would slip one
    // column.
    if (bots) cell(out, "bot_visits", formatCount(numberIn(s, "bot_visits")));
    cell(out, "failures", formatCount(failures));
    // Beside bot visits the share names what it is over, as the visits column alone does not give it.
    cell(out, "failed", !(all > 0) ? "\u2013" : formatShare(failures / all) + (bots ? " of " + formatCount(all) : ""));
    quantileCells(out, objectIn(s, "duration"), {"p50", "p90", "p99", "max", "mean"});
    out += "</tr>";
  }
  out += "</tbody></table></div></section>";
}

void levels(std::string& out, const Report& d) {
  auto rows = objectsIn(d.root, "levels");
  out += "<section><h2>Load levels</h2>";
  if (rows.empty()) {
    out += "<p class=\"note\">No load levels in this run" +
           std::string(textIn(d.settings, "mode") == "development" ? " (a development run)" : "") + ".</p></section>";
    return;
  }
  // How answer times grew with the load, beside the visit durations, when the document has them.
  bool answers = std::any_of(rows.begin(), rows.end(), [](auto* l) { return objectIn(l, "exchange") != nullptr; });
  // One row with a last level is enough to explain the windows in the note; rows without one still
  // show a single level.
  const bool windows = std::any_of(rows.begin(), rows.end(), [](auto* l) { return hasNumber(l, "last_level"); });
  out += std::string("<p class=\"note\">Visit durations and answer times in ms.") +
         (windows ? " Later levels, all at the pool's cap, share a row in windows of 2, 4, 8, \u2026 levels, "
                    "the same in every run."
                  : "") +
         "</p><div class=\"scroll\"><table id=\"levels\">";
  std::vector<std::string_view> titles{"level",    "from",      "to",        "parallel visits", "visits",
                                       "failures", "visit p50", "visit p90", "visit p99",       "visit max"};
  if (answers) titles.insert(titles.end(), {"answer p50", "answer p99", "answer max"});
  headRow(out, titles);
  out += "<tbody>";
  for (const json::object* l : rows) {
    // Named by the first level even when the row covers several: levels 5 to 8 carry the name 5,
    // while the visible cell shows the range.
    out += "<tr" + attr("data-name", formatCount(numberIn(l, "level"))) + ">";
    // Later levels share rows in windows; such a row names its last level too.
    cell(out, "level", formatCount(numberIn(l, "level")) +
                           (hasNumber(l, "last_level") && numberIn(l, "last_level") != numberIn(l, "level")
                                ? "\u2013" + formatCount(numberIn(l, "last_level"))
                                : ""));
    cell(out, "start", formatSeconds(numberIn(l, "start_s")));
    cell(out, "end", formatSeconds(numberIn(l, "end_s")));
    cell(out, "pool_size", formatCount(numberIn(l, "pool_size")));
    cell(out, "visits", formatCount(numberIn(l, "visits")));
    cell(out, "failures", formatCount(numberIn(l, "failures")));
    quantileCells(out, objectIn(l, "duration"), {"p50", "p90", "p99", "max"});
    // Decided for the table as a whole, not per row. A level without answer times still gets its
    // three cells, filled with dashes, so that it stays as wide as the header.
    if (answers) {
      const json::object* q = objectIn(l, "exchange");
      bool none = numberIn(q, "count") <= 0;
      for (std::string_view k : {"p50", "p99", "max"})
        cell(out, "answer_" + std::string(k), none ? "\u2013" : formatMs(numberIn(q, k)));
    }
    out += "</tr>";
  }
  out += "</tbody></table></div></section>";
}

// Draws the document's own failure list when it has entries, with causes, times, places and
// exhibits. Otherwise it falls back to the result record's texts and counts, and says there was no
// failure only when both are empty.
void failureTexts(std::string& out, const Report& d) {
  auto rows = objectsIn(d.root, "failures");
  out += "<section><h2>Failures</h2>";
  if (rows.empty()) {
    // A run that ended before its failures were recorded may still carry the result record's counts.
    const json::object* dict = objectIn(d.result, "errors_dict");
    if (!dict || dict->empty()) {
      out += "<p class=\"note\">No failure.</p></section>";
      return;
    }
    // Both forms of the table carry this id, as the summary links to it when it has no single row
    // to point at.
    out += "<div class=\"scroll\"><table id=\"failures\">";
    headRow(out, {"failure", "count"});
    out += "<tbody>";
    // Numbers the rows and, after the loop, tells how many were written: of 130 texts 100 are
    // shown and 30 are reported as left out.
    std::size_t shown = 0;
    for (const auto& [text, n] : *dict) {
      if (shown == kMaxFailureTexts) break;
      out += "<tr data-name=\"f" + std::to_string(shown++) + "\"><td class=\"text\" data-col=\"text\">" +
             html(utf8Prefix(text, kMaxTextBytes)) + (text.size() > kMaxTextBytes ? "\u2026" : "") + "</td>";
      cell(out, "count", formatCount(asNumber(n, 0)));
      out += "</tr>";
    }
    out += "</tbody></table></div>";
    more(out, dict->size() - shown, "failure texts");
    out += "</section>";
    return;
  }
  out += "<p class=\"note\">Most frequent first; times in seconds since the start.</p>";
  exhibitsNote(out, d);
  out += "<div class=\"scroll\"><table id=\"failures\">";
  // Kept in a variable because its size is also the number of columns an exhibits row has to span;
  // a title added here widens that row too.
  const std::vector<std::string_view> titles{"failure", "kind", "count",
                                             "first",   "last", "where (operation \u00b7 scenario)"};
  headRow(out, titles);
  out += "<tbody>";
  std::size_t shown = std::min(rows.size(), kMaxFailureTexts);
  for (std::size_t i = 0; i < shown; ++i) {
    const json::object* f = rows[i];
    std::string_view text = textIn(f, "text");
    // The id uses the index in the document's list, which the summary's link and the exhibits row
    // below use as well. The list is therefore drawn in the order it comes, without sorting.
    out += "<tr id=\"failure-f" + std::to_string(i) + "\" data-name=\"f" + std::to_string(i) +
           "\"><td class=\"text\" data-col=\"text\">" + html(utf8Prefix(text, kMaxTextBytes));
    // Says how much was cut, so that a shortened text is not taken for the full one: 1250 bytes
    // against the limit of 1000 gives 250 more.
    if (text.size() > kMaxTextBytes)
      out += "<span class=\"more\">\u2026 (" + formatCount(static_cast<double>(text.size() - kMaxTextBytes)) +
             " more bytes)</span>";
    if (std::string_view cause = textIn(f, "cause"); !cause.empty())
      out += "<div class=\"cause\">Cause: <code>" + html(utf8Prefix(cause, kMaxTextBytes)) + "</code></div>";
    out += "</td>";
    cell(out, "kind", std::string(textIn(f, "kind")), false);
    cell(out, "count", formatCount(numberIn(f, "count")));
    // Tests for presence, not for zero: a failure at 0 s is a real time, and only a missing one
    // becomes a dash.
    cell(out, "first", hasNumber(f, "first_s") ? formatSeconds(numberIn(f, "first_s")) : "\u2013");
    cell(out, "last", hasNumber(f, "last_s") ? formatSeconds(numberIn(f, "last_s")) : "\u2013");
    out += "<td data-col=\"where\"><ul class=\"where\">";
    auto where = objectsIn(f, "where");
    for (std::size_t k = 0; k < where.size() && k < kMaxWhere; ++k) {
      std::string_view op = textIn(where[k], "operation"), sc = textIn(where[k], "scenario");
      out += "<li><code>" + html(op.empty() ? "\u2013" : op) + "</code> \u00b7 " + html(sc.empty() ? "\u2013" : sc) +
             " \u00d7 " + formatCount(numberIn(where[k], "count")) + "</li>";
    }
    if (where.size() > kMaxWhere)
      out +=
          "<li class=\"more\">and " + formatCount(static_cast<double>(where.size() - kMaxWhere)) + " more places</li>";
    out += "</ul></td></tr>";
    // Comes after the failure's own row is closed, as the exhibits form a table row of their own.
    // The name passed is the one the row above carries, which ties the two together.
    exhibitsRow(out, f, "f" + std::to_string(i), titles.size());
  }
  out += "</tbody></table></div>";
  if (rows.size() > shown) {
    // The cut is reported both in texts and in the failures behind them, since many rare texts may
    // hide few failures or a great many.
    double rest = 0;
    for (std::size_t i = shown; i < rows.size(); ++i) rest += numberIn(rows[i], "count");
    more(out, rows.size() - shown, "failure texts (" + formatCount(rest) + " failures)");
    // Looks only at the rows past the cut, so the pointer to report.json appears just when
    // exhibits were really left off the page.
    if (std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(shown), rows.end(), hasExhibits))
      out += "<p class=\"note\">The exhibits of the texts not listed are in report.json.</p>";
  }
  out += "</section>";
}

}  // namespace

std::string renderHtmlReport(const boost::json::object& report, const LiveStatus* live) {
  const doc::Report d(report);
  std::string out;
  // Room for a typical page up front saves repeated regrowth while the sections append; it is no
  // upper limit.
  out.reserve(64 * 1024);
  std::string title = "Benchmark report";
  if (std::string name = runName(d); !name.empty()) title += " \u2014 " + name;
  if (live) title += " (running)";
  // Has to come first, as it opens the page and brings the styles the sections rely on. A final
  // page passes 0 as its refresh time, a live one the interval that its banner also states.
  pageHead(out, title, {kStyle, exhibitsStyle()}, live ? live->refresh_s : 0);
  header(out, d, live);
  if (live) liveBanner(out, d, *live);
  summary(out, d, live);
  operations(out, d);
  scenarios(out, d);
  levels(out, d);
  loadCurveSection(out, d);
  chartsSection(out, d, live);
  failureTexts(out, d);
  saturationSection(out, d);
  // Closes the body and the document, so a new section has to be added above this point.
  out += "<footer>Drawn from report.json (schema " + formatCount(numberIn(&report, "schema")) +
         ") by the benchmarker; opens without network.</footer></body></html>\n";
  return out;
}

}  // namespace bm::report
