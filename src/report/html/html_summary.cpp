// The top of report.html: what was run, the verdict with the failures beside it, the headline figures and
// "look here first". A run with failures leads with them, whatever its pass flag says.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/html/document.h"
#include "report/html/html_sections.h"
#include "report/html/html_text.h"

namespace bm::report {
namespace {

using namespace doc;

constexpr std::size_t kLookHere = 3;
constexpr std::size_t kLeadTextBytes = 300;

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

std::string failuresText(double n) { return formatCount(n) + (n == 1 ? " failure" : " failures"); }

// The record's count; without a record, what the failure texts add up to.
double failureCount(const Report& d) {
  if (hasNumber(d.result, "failure_count")) return std::max(numberIn(d.result, "failure_count"), 0.0);
  double sum = 0;
  for (const json::object* f : objectsIn(d.root, "failures")) sum += std::max(numberIn(f, "count"), 0.0);
  return sum;
}

// The failure text that ended the run, first in its list; null when the run ended otherwise.
const json::object* fatalRow(const Report& d) {
  auto rows = objectsIn(d.root, "failures");
  return !rows.empty() && textIn(rows[0], "kind") == "fatal" ? rows[0] : nullptr;
}

// The fatal text with what lay under it, or else the most frequent failure text, linked to its first exhibit
// (or its row when it has none), above the operations: in a run that failed, that is what to read first.
void failureLead(std::string& out, const Report& d, double total) {
  auto rows = objectsIn(d.root, "failures");
  const json::object* fatal = fatalRow(d);
  std::string text, link, linked;
  double n = 0;
  if (!rows.empty()) {
    std::size_t top = 0;
    for (std::size_t i = 1; i < rows.size() && !fatal; ++i)
      if (numberIn(rows[i], "count") > numberIn(rows[top], "count")) top = i;
    text = std::string(textIn(rows[top], "text"));
    n = numberIn(rows[top], "count");
    const std::string row = "f" + std::to_string(top);
    if (top >= kMaxFailureTexts)
      link = "#failures", linked = "the failures";
    else if (hasExhibits(rows[top]))
      link = "#exhibit-" + row + "-e0", linked = "its first exhibit";
    else
      link = "#failure-" + row, linked = "its row (no exhibit was kept)";
  } else if (const json::object* dict = objectIn(d.result, "errors_dict")) {
    for (const auto& [t, count] : *dict)
      if (asNumber(count, 0) > n) text = std::string(t), n = asNumber(count, 0);
    link = "#failures", linked = "the failures";
  }
  if (text.empty() && n <= 0) return;
  out += "<div class=\"lead\" id=\"first-failure\"><h3>Look here first: ";
  if (fatal) {
    out += "the failure that ended the run";
  } else {
    out += "the most frequent failure";
    if (n > 0) out += " (" + formatCount(n) + " of " + failuresText(std::max(total, n)) + ")";
  }
  out += "</h3><p class=\"lead-text\" data-figure=\"first_failure\">" + html(utf8Prefix(text, kLeadTextBytes)) +
         (text.size() > kLeadTextBytes ? "\u2026" : "") + "</p>";
  if (std::string_view cause = textIn(fatal, "cause"); !cause.empty())
    out += "<p class=\"lead-cause\">Cause: <code data-figure=\"fatal_cause\">" +
           html(utf8Prefix(cause, kLeadTextBytes)) + (cause.size() > kLeadTextBytes ? "\u2026" : "") + "</code></p>";
  out += "<p class=\"lead-link\"><a" + attr("href", link) + ">" + html(linked) + "</a></p></div>";
}

}  // namespace

bool namedBenchId(std::string_view id) { return !id.empty() && id != "**benchid**"; }

std::string runName(const Report& d) {
  if (std::string_view id = textIn(d.settings, "bench_id"); namedBenchId(id)) return std::string(id);
  std::string_view target = textIn(d.settings, "target");
  if (target.starts_with("http://")) target.remove_prefix(7);
  return std::string(target);
}

void header(std::string& out, const Report& d, const LiveStatus* live) {
  const json::object* s = d.settings;
  out += "<header><h1>Benchmark report";
  if (namedBenchId(textIn(s, "bench_id"))) out += " \u2014 " + html(textIn(s, "bench_id"));
  out += "</h1><p class=\"meta\">";
  std::vector<std::string> parts;
  if (!textIn(s, "target").empty()) parts.push_back("target <code>" + html(textIn(s, "target")) + "</code>");
  if (!textIn(s, "mode").empty()) parts.push_back(html(textIn(s, "mode")) + " run");
  if (!textIn(s, "started_at").empty()) parts.push_back("started " + html(textIn(s, "started_at")));
  // While the run goes its length is not known yet; the banner says how far it is.
  if (hasNumber(s, "duration_s") && !live) parts.push_back("lasted " + formatSeconds(numberIn(s, "duration_s")));
  if (hasNumber(s, "cores")) parts.push_back(formatCount(numberIn(s, "cores")) + " cores for the benchmarker");
  if (const json::object* c = objectIn(s, "catalogue")) {
    std::string cat;
    for (const auto& [name, n] : *c) cat += (cat.empty() ? "" : ", ") + formatCount(asNumber(n, 0)) + " " + html(name);
    if (!cat.empty()) parts.push_back("catalogue: " + cat);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " \u00b7 " : "") + parts[i];
  out += "</p></header>";
}

void summary(std::string& out, const Report& d, const LiveStatus* live) {
  const json::object* r = d.result;
  const json::value* pass = r ? r->if_contains("pass") : nullptr;
  const double failures = failureCount(d);
  out += "<section id=\"summary\"><div class=\"verdict-line\">";
  if (live && !(pass && pass->is_bool())) {
    // No record yet: it is made when the run ends.
    out += "<div id=\"verdict\" class=\"verdict running\">RUNNING</div>";
  } else if (pass && pass->is_bool()) {
    // The record's flag as it stands; a pass with failures is drawn in a colour that does not say all clear.
    bool ok = pass->get_bool();
    std::string cls = !ok ? "fail" : failures > 0 ? "pass failures" : "pass";
    out += "<div id=\"verdict\" class=\"verdict " + cls + "\" data-pass=\"" + (ok ? "true" : "false") + "\">" +
           (ok ? "PASS" : "FAIL") + "</div>";
  } else {
    out += "<div id=\"verdict\" class=\"verdict none\">NO RESULT RECORD</div>";
  }
  if (failures > 0)
    out += "<p class=\"verdict-failures\" data-figure=\"verdict_failures\">with " + failuresText(failures) + "</p>";
  out += "</div>";
  // A record that was printed but is no JSON object is kept as text.
  if (!(pass && pass->is_bool()))
    if (std::string_view printed = textIn(d.root, "result_text"); !printed.empty())
      out += "<p class=\"reason\" data-figure=\"result_text\">" + html(utf8Prefix(printed, kMaxTextBytes)) + "</p>";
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

  std::string lead;
  // A fatal end leads with its text even where the record counts no failure.
  if (failures > 0 || fatalRow(d)) failureLead(lead, d, failures);
  auto by_share = lookHere(d, "by_share_of_time", shareOf);
  auto by_p99 = lookHere(d, "by_p99", p99Of);
  if (!lead.empty() || !by_share.empty() || !by_p99.empty()) {
    out += "<div class=\"look\" id=\"look-here-first\">" + lead + "<div><h3>" +
           (lead.empty() ? "Look here first: largest" : "Largest") + " share of answer time</h3><ol>";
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

}  // namespace bm::report
