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

namespace bm::report {
namespace {

using namespace doc;

// Caps that keep a run with thousands of failures readable; each cut says how much it left out.
constexpr std::size_t kMaxFailureTexts = 100;
constexpr std::size_t kMaxWhere = 5;
constexpr std::size_t kMaxTextBytes = 1000;
constexpr std::size_t kLookHere = 3;

constexpr std::string_view kStyle = R"css(
body{font:14px/1.45 system-ui,sans-serif;margin:0 auto;max-width:1280px;padding:16px 24px;color:#1d2330;background:#fff}
h1{font-size:22px;margin:0 0 4px}
h2{font-size:18px;margin:28px 0 8px;border-bottom:1px solid #dde;padding-bottom:4px}
h3{font-size:15px;margin:12px 0 4px}
code{font-family:ui-monospace,monospace;font-size:13px}
.meta,.note{color:#556;margin:4px 0}
.verdict{display:inline-block;font-weight:700;font-size:20px;padding:4px 14px;border-radius:6px;color:#fff}
.verdict.pass{background:#2e7d32}.verdict.fail{background:#c62828}.verdict.none{background:#667}
.reason{white-space:pre-wrap;overflow-wrap:anywhere;margin:8px 0;font-weight:600;color:#b71c1c}
.cards{display:flex;flex-wrap:wrap;gap:12px;margin:12px 0}
.card{border:1px solid #dde;border-radius:6px;padding:6px 14px;min-width:110px}
.card b{display:block;font-size:20px}
.card span{color:#556;font-size:12px}
.look{display:flex;flex-wrap:wrap;gap:8px 40px;background:#f3f6fb;border-radius:6px;padding:6px 16px}
.look ol{margin:2px 0 8px;padding-left:22px}
.warn{background:#fff4e5;border-left:4px solid #ef6c00;padding:8px 12px;margin:12px 0}
.scroll{overflow-x:auto}
table{border-collapse:collapse;font-size:12.5px;margin:6px 0}
th,td{padding:3px 6px;border-bottom:1px solid #e6e8ef;text-align:left;vertical-align:top}
th{background:#f3f5f9;font-weight:600;white-space:nowrap}
td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
tr.total td{font-weight:600;border-top:2px solid #ccd}
td.text{white-space:pre-wrap;overflow-wrap:anywhere;min-width:240px;max-width:600px}
td.text{font-family:ui-monospace,monospace;font-size:12px}
td.name,td.kinds{white-space:nowrap}
.more{color:#556;font-style:italic}
ul.where{margin:0;padding-left:16px;font-size:12px}
figure.chart{margin:10px 0 18px}
figcaption{font-weight:600}
.unit{font-weight:400;color:#556}
svg{width:100%;height:auto;display:block}
svg .grid{stroke:#e6e8ef}
svg .tick{stroke:#99a}
svg .ylab{font-size:11px;fill:#556;text-anchor:end}
svg .xlab{font-size:11px;fill:#556;text-anchor:middle}
svg .frame{fill:none;stroke:#99a}
svg polyline{fill:none;stroke-width:1.6}
svg .marker.level{stroke:#8890a0;stroke-dasharray:3 3}
svg .marker.upload{stroke:#7b1fa2;stroke-dasharray:1 3;stroke-width:2}
svg .mlab{font-size:10px;fill:#556}
svg .mlab.upload{fill:#7b1fa2}
svg .fail{fill:#c62828}
svg .band{fill:#ffcc80;opacity:.6}
.legend{display:flex;flex-wrap:wrap;gap:2px 14px;font-size:12px;color:#334}
.legend i{display:inline-block;width:18px;height:0;margin-right:5px;vertical-align:middle}
.legend i.fail{width:0;border:5px solid transparent;border-top:0;border-bottom:8px solid #c62828}
.legend i.band{height:10px;background:#ffcc80}
footer{margin-top:28px;color:#889;font-size:12px}
)css";

// p50, p90, p99, max, mean of a quantiles object; dashes when it counted nothing.
void quantileCells(std::string& out, const json::object* q, std::initializer_list<std::string_view> which) {
  bool none = numberIn(q, "count") <= 0;
  for (std::string_view k : which) cell(out, k, none ? "\u2013" : formatMs(numberIn(q, k)));
}

std::string kindsText(const json::object* failures) {
  std::string out;
  if (!failures) return out;
  for (const auto& [kind, n] : *failures) {
    if (asNumber(n, 0) <= 0) continue;
    if (!out.empty()) out += ", ";
    out += std::string(kind) + " " + formatCount(asNumber(n, 0));
  }
  return out;
}

double failuresOf(const json::object* op) {
  double sum = 0;
  if (const json::object* f = objectIn(op, "failures"))
    for (const auto& item : *f) sum += std::max(asNumber(item.value(), 0), 0.0);
  return sum;
}

void header(std::string& out, const Report& d) {
  const json::object* s = d.settings;
  out += "<header><h1>Benchmark report";
  if (!textIn(s, "bench_id").empty()) out += " \u2014 " + html(textIn(s, "bench_id"));
  out += "</h1><p class=\"meta\">";
  std::vector<std::string> parts;
  if (!textIn(s, "target").empty()) parts.push_back("target <code>" + html(textIn(s, "target")) + "</code>");
  if (!textIn(s, "mode").empty()) parts.push_back(html(textIn(s, "mode")) + " run");
  if (!textIn(s, "started_at").empty()) parts.push_back("started " + html(textIn(s, "started_at")));
  if (hasNumber(s, "duration_s")) parts.push_back("lasted " + formatSeconds(numberIn(s, "duration_s")));
  if (hasNumber(s, "cores")) parts.push_back(formatCount(numberIn(s, "cores")) + " cores for the benchmarker");
  if (const json::object* c = objectIn(s, "catalogue")) {
    std::string cat;
    for (const auto& [name, n] : *c) cat += (cat.empty() ? "" : ", ") + formatCount(asNumber(n, 0)) + " " + html(name);
    if (!cat.empty()) parts.push_back("catalogue: " + cat);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " \u00b7 " : "") + parts[i];
  out += "</p></header>";
}

void card(std::string& out, std::string_view figure, const std::string& value, std::string_view label) {
  out += "<div class=\"card\"><b" + attr("data-figure", figure) + ">" + html(value) + "</b><span>" + html(label) +
         "</span></div>";
}

const json::object* operationNamed(const Report& d, std::string_view name) {
  for (const json::object* op : d.operations)
    if (textIn(op, "name") == name) return op;
  return nullptr;
}

std::size_t operationIndex(const Report& d, const json::object* op) {
  return static_cast<std::size_t>(std::find(d.operations.begin(), d.operations.end(), op) - d.operations.begin());
}

// The document's own choice when it has one, else the top operations by `key`.
std::vector<const json::object*> lookHere(const Report& d, std::string_view listed,
                                          double (*key)(const json::object*)) {
  std::vector<const json::object*> out;
  if (const json::array* names = arrayIn(objectIn(d.root, "look_here_first"), listed)) {
    for (const json::value& v : *names)
      if (const json::string* s = v.if_string())
        if (const json::object* op = operationNamed(d, *s); op && out.size() < kLookHere) out.push_back(op);
    return out;
  }
  for (const json::object* op : d.operations)
    if (numberIn(op, "count") > 0) out.push_back(op);
  std::stable_sort(out.begin(), out.end(), [&](auto* a, auto* b) { return key(a) > key(b); });
  if (out.size() > kLookHere) out.resize(kLookHere);
  return out;
}

double shareOf(const json::object* op) { return numberIn(op, "share_of_time"); }
double p99Of(const json::object* op) { return numberIn(objectIn(op, "last_byte"), "p99"); }

void summary(std::string& out, const Report& d) {
  const json::object* r = d.result;
  const json::value* pass = r ? r->if_contains("pass") : nullptr;
  out += "<section id=\"summary\">";
  if (pass && pass->is_bool()) {
    bool ok = pass->get_bool();
    out += std::string("<div id=\"verdict\" class=\"verdict ") + (ok ? "pass" : "fail") + "\" data-pass=\"" +
           (ok ? "true" : "false") + "\">" + (ok ? "PASS" : "FAIL") + "</div>";
  } else {
    out += "<div id=\"verdict\" class=\"verdict none\">NO RESULT RECORD</div>";
    // A record that was printed but is no JSON object is kept as text.
    if (std::string_view printed = textIn(d.root, "result_text"); !printed.empty())
      out += "<p class=\"reason\" data-figure=\"result_text\">" + html(utf8Prefix(printed, kMaxTextBytes)) + "</p>";
  }
  if (!textIn(r, "failure_reason").empty())
    out += "<p class=\"reason\" data-figure=\"failure_reason\">" +
           html(utf8Prefix(textIn(r, "failure_reason"), kMaxTextBytes)) + "</p>";
  out += "<div class=\"cards\">";
  if (hasNumber(r, "score")) card(out, "score", formatCount(numberIn(r, "score")), "score");
  if (hasNumber(r, "success_count"))
    card(out, "success_count", formatCount(numberIn(r, "success_count")), "visits passed");
  if (hasNumber(r, "failure_count")) card(out, "failure_count", formatCount(numberIn(r, "failure_count")), "failures");
  if (!textIn(r, "language").empty()) card(out, "language", std::string(textIn(r, "language")), "language");
  out += "</div>";

  const json::object* sat = objectIn(d.root, "saturation");
  if (auto intervals = objectsIn(sat, "intervals"); !intervals.empty()) {
    double seconds = 0;
    for (const json::object* i : intervals) seconds += std::max(numberIn(i, "end_s") - numberIn(i, "start_s"), 0.0);
    out += "<p class=\"warn\" id=\"saturation-warning\">The benchmarker itself was the bottleneck for " +
           formatSeconds(seconds) + " (" + formatCount(static_cast<double>(intervals.size())) +
           (intervals.size() == 1 ? " interval" : " intervals") +
           ", see <a href=\"#saturation\">saturation</a>): the score may understate the target.</p>";
  }

  auto by_share = lookHere(d, "by_share_of_time", shareOf);
  auto by_p99 = lookHere(d, "by_p99", p99Of);
  if (!by_share.empty() || !by_p99.empty()) {
    out += "<div class=\"look\" id=\"look-here-first\"><div><h3>Look here first: largest share of answer time</h3><ol>";
    for (const json::object* op : by_share)
      out += "<li><a href=\"#op-" + std::to_string(operationIndex(d, op)) + "\">" + html(textIn(op, "name")) +
             "</a> \u2014 " + formatShare(shareOf(op)) + "</li>";
    out += "</ol></div><div><h3>Worst p99</h3><ol>";
    for (const json::object* op : by_p99)
      out += "<li><a href=\"#op-" + std::to_string(operationIndex(d, op)) + "\">" + html(textIn(op, "name")) +
             "</a> \u2014 " + formatMs(p99Of(op)) + " ms</li>";
    out += "</ol></div></div>";
  }
  out += "</section>";
}

void operations(std::string& out, const Report& d) {
  out += "<section><h2>Operations</h2>";
  if (d.operations.empty()) {
    out += "<p class=\"note\">No exchange with the target was timed.</p></section>";
    return;
  }
  out +=
      "<p class=\"note\">Times in ms to the last byte of the answer unless marked \u201cfirst byte\u201d; share: of "
      "the target's total answer time.</p><div class=\"scroll\"><table id=\"operations\">";
  headRow(out, {"operation", "exchanges", "share of time", "failures", "by kind", "p50", "p90", "p99", "max", "mean",
                "first byte p50", "received", "decoded", "cache hit / reval."});
  out += "<tbody>";
  double count = 0, failures = 0, raw = 0, decoded = 0;
  for (std::size_t i = 0; i < d.operations.size(); ++i) {
    const json::object* op = d.operations[i];
    const json::object* cache = objectIn(op, "cache");
    out += "<tr id=\"op-" + std::to_string(i) + "\"" + attr("data-name", textIn(op, "name")) + ">";
    out += "<td class=\"name\" data-col=\"name\"><code>" + html(textIn(op, "name")) + "</code></td>";
    cell(out, "count", formatCount(numberIn(op, "count")));
    double share = std::clamp(shareOf(op), 0.0, 1.0);
    std::string pct = std::to_string(std::lround(share * 100));
    out += "<td class=\"num\" data-col=\"share\" style=\"background:linear-gradient(to right,#dbe6f6 " + pct + "%," +
           "transparent " + pct + "%)\">" + formatShare(shareOf(op)) + "</td>";
    cell(out, "failures", formatCount(failuresOf(op)));
    out += "<td class=\"kinds\" data-col=\"kinds\">" + html(kindsText(objectIn(op, "failures"))) + "</td>";
    quantileCells(out, objectIn(op, "last_byte"), {"p50", "p90", "p99", "max", "mean"});
    const json::object* first = objectIn(op, "first_byte");
    bool none = numberIn(first, "count") <= 0;
    cell(out, "first_p50", none ? "\u2013" : formatMs(numberIn(first, "p50")));
    cell(out, "bytes_raw", formatBytes(numberIn(op, "bytes_raw")));
    cell(out, "bytes_decoded", formatBytes(numberIn(op, "bytes_decoded")));
    cell(out, "cache", formatCount(numberIn(cache, "hit")) + " / " + formatCount(numberIn(cache, "revalidated")));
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
  // Bot visits are counted apart from the visits that score; a column only when there were some.
  bool bots = std::any_of(rows.begin(), rows.end(), [](auto* s) { return numberIn(s, "bot_visits") > 0; });
  out += "<p class=\"note\">Visit durations in ms.</p><div class=\"scroll\"><table id=\"scenarios\">";
  std::vector<std::string_view> titles{"#",   "scenario", "visits", "failures", "failed",
                                       "p50", "p90",      "p99",    "max",      "mean"};
  if (bots) titles.insert(titles.begin() + 3, "bot visits");
  headRow(out, titles);
  out += "<tbody>";
  for (const json::object* s : rows) {
    double visits = numberIn(s, "visits"), failures = numberIn(s, "failures");
    out += "<tr" + attr("data-name", textIn(s, "name")) + ">";
    cell(out, "num", formatCount(numberIn(s, "num")));
    cell(out, "name", std::string(textIn(s, "name")), false);
    cell(out, "visits", formatCount(visits));
    if (bots) cell(out, "bot_visits", formatCount(numberIn(s, "bot_visits")));
    cell(out, "failures", formatCount(failures));
    cell(out, "failed", visits > 0 ? formatShare(failures / visits) : "\u2013");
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
  out += "<p class=\"note\">Visit durations and answer times in ms.</p><div class=\"scroll\"><table id=\"levels\">";
  std::vector<std::string_view> titles{"level",    "from",      "to",        "parallel visits", "visits",
                                       "failures", "visit p50", "visit p90", "visit p99",       "visit max"};
  if (answers) titles.insert(titles.end(), {"answer p50", "answer p99", "answer max"});
  headRow(out, titles);
  out += "<tbody>";
  for (const json::object* l : rows) {
    out += "<tr" + attr("data-name", formatCount(numberIn(l, "level"))) + ">";
    cell(out, "level", formatCount(numberIn(l, "level")));
    cell(out, "start", formatSeconds(numberIn(l, "start_s")));
    cell(out, "end", formatSeconds(numberIn(l, "end_s")));
    cell(out, "pool_size", formatCount(numberIn(l, "pool_size")));
    cell(out, "visits", formatCount(numberIn(l, "visits")));
    cell(out, "failures", formatCount(numberIn(l, "failures")));
    quantileCells(out, objectIn(l, "duration"), {"p50", "p90", "p99", "max"});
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
    out += "<div class=\"scroll\"><table id=\"failures\">";
    headRow(out, {"failure", "count"});
    out += "<tbody>";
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
  const std::vector<std::string_view> titles{"failure", "kind", "count",
                                             "first",   "last", "where (operation \u00b7 scenario)"};
  headRow(out, titles);
  out += "<tbody>";
  std::size_t shown = std::min(rows.size(), kMaxFailureTexts);
  for (std::size_t i = 0; i < shown; ++i) {
    const json::object* f = rows[i];
    std::string_view text = textIn(f, "text");
    out += "<tr data-name=\"f" + std::to_string(i) + "\"><td class=\"text\" data-col=\"text\">" +
           html(utf8Prefix(text, kMaxTextBytes));
    if (text.size() > kMaxTextBytes)
      out += "<span class=\"more\">\u2026 (" + formatCount(static_cast<double>(text.size() - kMaxTextBytes)) +
             " more bytes)</span>";
    out += "</td>";
    cell(out, "kind", std::string(textIn(f, "kind")), false);
    cell(out, "count", formatCount(numberIn(f, "count")));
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
    exhibitsRow(out, f, "f" + std::to_string(i), titles.size());
  }
  out += "</tbody></table></div>";
  if (rows.size() > shown) {
    double rest = 0;
    for (std::size_t i = shown; i < rows.size(); ++i) rest += numberIn(rows[i], "count");
    more(out, rows.size() - shown, "failure texts (" + formatCount(rest) + " failures)");
    if (std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(shown), rows.end(), hasExhibits))
      out += "<p class=\"note\">The exhibits of the texts not listed are in report.json.</p>";
  }
  out += "</section>";
}

}  // namespace

std::string renderHtmlReport(const boost::json::object& report) {
  const doc::Report d(report);
  std::string out;
  out.reserve(64 * 1024);
  // The policy forbids scripts and every fetch: even a text that escaped escaping could not run or call out.
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Benchmark report";
  if (!textIn(d.settings, "bench_id").empty()) out += " \u2014 " + html(textIn(d.settings, "bench_id"));
  out += "</title><style>";
  out += kStyle;
  out += exhibitsStyle();
  out += "</style></head><body>";
  header(out, d);
  summary(out, d);
  operations(out, d);
  scenarios(out, d);
  levels(out, d);
  chartsSection(out, d);
  failureTexts(out, d);
  saturationSection(out, d);
  out += "<footer>Drawn from report.json (schema " + formatCount(numberIn(&report, "schema")) +
         ") by the benchmarker; opens without network.</footer></body></html>\n";
  return out;
}

}  // namespace bm::report
