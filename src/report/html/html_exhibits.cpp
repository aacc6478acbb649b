// The exhibits of report.html: the failing visits kept for a failure text, drawn closed under its row so that a
// page with a hundred texts stays a list of one-line summaries until someone opens one.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/html/document.h"
#include "report/html/html_sections.h"
#include "report/html/html_text.h"

namespace bm::report {
namespace {

using namespace doc;

// Bounds against a document that holds more than a run keeps, so that the page stays drawable.
constexpr std::size_t kMaxExhibits = 10;
// Bounds the exchanges drawn for one exhibit; the counts in its texts still use the full list.
constexpr std::size_t kMaxExchanges = 200;
// Applies to each header list by itself, so request and response headers of an exchange may each
// reach it.
constexpr std::size_t kMaxHeaders = 60;
constexpr std::size_t kMaxItemFields = 30;
// Counted in bytes of the document's text, before escaping makes it longer.
constexpr std::size_t kMaxShownBytes = 16 * 1024;
constexpr std::size_t kSummaryUrlBytes = 100;
// Stands for an absent value. It holds no character that needs escaping, so it can go into the
// page with or without html().
constexpr std::string_view kNone = "\u2013";

// The selectors repeat the class names that the functions below write into the markup, so a class
// has to be renamed in both places.
constexpr std::string_view kStyle = R"css(
tr.exhibits>td{padding:2px 6px 10px 22px;background:#fafbfd}
details.exhibit{border:1px solid #dde;border-left:4px solid #c62828;border-radius:4px;margin:4px 0;background:#fff}
details.exhibit>summary{cursor:pointer;padding:3px 8px;font-size:12.5px;overflow-wrap:anywhere}
details.exhibit[open]>summary{background:#f3f5f9;border-bottom:1px solid #dde}
.exhibit-body{padding:6px 12px 10px}
dl.kv{display:grid;grid-template-columns:fit-content(35%) minmax(0,1fr);gap:1px 12px;margin:4px 0;font-size:12.5px}
dl.kv dt{color:#556;overflow-wrap:anywhere}
dl.kv dd{margin:0;white-space:pre-wrap;overflow-wrap:anywhere}
.check{border:1px solid #f3c4c0;border-left:4px solid #c62828;border-radius:4px;background:#fff6f5;padding:6px 10px;margin:8px 0}
.check .what{margin:0 0 4px;font-weight:600;white-space:pre-wrap;overflow-wrap:anywhere}
.vs{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,280px),1fr));gap:8px}
.exhibit h4{font-size:12px;font-weight:600;color:#556;margin:8px 0 2px}
.exhibit pre{white-space:pre-wrap;overflow-wrap:anywhere;margin:0;padding:4px 6px;max-height:26em;overflow-y:auto;
 background:#f6f7f9;border:1px solid #e6e8ef;border-radius:3px;font:12px/1.4 ui-monospace,monospace}
.exhibit pre.found{background:#fff;border-color:#e8a8a2}
.exhibit pre.curl{background:#f0f5ff}
ol.exchanges{margin:6px 0;padding-left:30px}
details.exchange{margin:2px 0}
details.exchange>summary{cursor:pointer;font-size:12.5px;overflow-wrap:anywhere}
details.exchange.failing{border-left:3px solid #c62828;background:#fff6f5;padding-left:6px}
details.exchange.failing>summary{color:#b71c1c;font-weight:600}
.exchange-body{padding:2px 0 8px 14px}
.mark{display:inline-block;background:#c62828;color:#fff;border-radius:3px;padding:0 5px;margin-right:4px;font-size:11.5px}
.call-failure{color:#b71c1c;font-weight:600;margin:4px 0;white-space:pre-wrap;overflow-wrap:anywhere}
.unit{font-weight:400}
)css";

// A text of the document, cut on a character when it is longer than any a run keeps.
void appendText(std::string& out, std::string_view text) {
  // The cut comes before the escaping, so it cannot split an entity. A text of exactly
  // kMaxShownBytes is shown whole and gets no ellipsis.
  appendHtml(out, utf8Prefix(text, kMaxShownBytes));
  if (text.size() > kMaxShownBytes) out += "\u2026";
}

// The same bounded and escaped text as appendText, as a string for use inside a longer expression.
// The result is markup and must not be escaped again.
std::string textOf(std::string_view text) {
  std::string out;
  appendText(out, text);
  return out;
}

// The parser drops a newline right after <pre>: one is written there so that a text's own first newline stays.
void pre(std::string& out, std::string_view cls, std::string_view field, std::string_view text) {
  out += "<pre" + attr("class", cls) + attr("data-field", field) + ">\n";
  appendText(out, text);
  out += "</pre>";
}

// A URL as a summary line shows it: the whole of it is in the exchange.
std::string shortUrl(std::string_view url) {
  // Cut first and escaped after, as in appendText, but at 100 bytes so that the summary stays
  // short.
  std::string out = html(utf8Prefix(url, kSummaryUrlBytes));
  if (url.size() > kSummaryUrlBytes) out += "\u2026";
  return out;
}

// An item member as read: texts as they are, whole numbers without separators (ids, nights).
std::string scalarText(const json::value& v) {
  // The result is markup: strings are escaped by textOf, and the other kinds yield no character
  // that needs it.
  if (const json::string* s = v.if_string()) return textOf(*s);
  if (const auto* i = v.if_int64()) return std::to_string(*i);
  if (const auto* u = v.if_uint64()) return std::to_string(*u);
  if (const auto* b = v.if_bool()) return *b ? "true" : "false";
  if (const double* d = v.if_double()) {
    // Tested before the formatting, which would otherwise print a word such as nan or inf.
    if (!std::isfinite(*d)) return std::string(kNone);
    char buf[32];
    // %g keeps six significant digits and drops trailing zeros: 2.50 gives 2.5, and 1234567.0
    // gives 1.23457e+06.
    int n = std::snprintf(buf, sizeof buf, "%g", *d);
    // snprintf returns the length the full text would have, which can exceed the buffer, so the
    // length is held to the 31 characters that fit beside the final zero. A negative result means
    // an error and gives an empty text.
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1) : std::string();
  }
  // Null, arrays and objects give an empty text, which makes exhibit() leave the field out.
  return {};
}

// Takes the words for the absent case from the caller, since a missing time means something
// different for each field: no first byte came, or the answer did not end.
std::string msText(const json::object* o, std::string_view key, std::string_view absent) {
  return hasNumber(o, key) ? formatMs(numberIn(o, key)) + " ms" : std::string(absent);
}

// Only a boolean true counts; a number 1 or the text "true" reads as false. Unlike the lookups of
// document.h this one needs a non-null object.
bool flag(const json::object* o, const std::string& key) {
  const json::value* v = o->if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

std::string bytesText(double n) { return formatCount(n) + (n == 1 ? " byte" : " bytes"); }

// The index of the exchange the check failed on; -1 when it names none (or none that exists).
long failingStep(const json::object* check, std::size_t exchanges) {
  // The default -1 covers a null check as well as a missing step, and the range test below turns
  // both away.
  double step = numberIn(check, "step", -1);
  // Only a whole number from 0 to exchanges - 1 passes: with 3 exchanges 2 is taken, while 3 and
  // 1.5 give -1. The test has to come before the cast, because converting a double that long
  // cannot hold is undefined.
  if (!std::isfinite(step) || step < 0 || step >= static_cast<double>(exchanges) || step != std::floor(step)) return -1;
  return static_cast<long>(step);
}

// Names are escaped here; values come as markup already escaped.
void keyValues(std::string& out, std::string_view field, const std::vector<std::pair<std::string, std::string>>& kv) {
  // A value is written as it is, so a caller must have passed any text of the document through
  // html() or textOf() first.
  out += "<dl class=\"kv\"" + attr("data-field", field) + ">";
  for (const auto& [k, v] : kv) out += "<dt>" + html(k) + "</dt><dd>" + v + "</dd>";
  out += "</dl>";
}

void headers(std::string& out, const json::object* ex, std::string_view key, std::string_view title) {
  auto list = objectsIn(ex, key);
  if (list.empty()) return;
  out += "<h4>" + html(title) + "</h4><dl class=\"kv headers\"" + attr("data-field", key) + ">";
  // With 75 headers 60 are drawn and more() below is given 15. The condition there matters: sizes
  // are unsigned, and a short list minus the bound would wrap to a huge number.
  for (std::size_t i = 0; i < list.size() && i < kMaxHeaders; ++i)
    out += "<dt>" + textOf(textIn(list[i], "name")) + "</dt><dd>" + textOf(textIn(list[i], "value")) + "</dd>";
  out += "</dl>";
  more(out, list.size() > kMaxHeaders ? list.size() - kMaxHeaders : 0, "headers");
}

// "first 4 KB of 48,213 bytes" over a body that was cut, the size of a whole one.
std::string sizeNote(std::size_t shown, double whole, bool cut) {
  // Uncut, the whole size is enough and shown is not used.
  if (!cut) return bytesText(whole);
  // From 1024 bytes on the kept part is rounded to whole KB: 1600 bytes read as 2 KB, while 700
  // stay "700 bytes".
  std::string first = shown >= 1024 ? formatCount(std::round(static_cast<double>(shown) / 1024)) + " KB"
                                    : bytesText(static_cast<double>(shown));
  return "first " + first + " of " + bytesText(whole);
}

// Builds all its keys from one prefix: "request" reads request_body, request_body_bytes,
// request_body_binary and request_body_cut. A binary body, and one whose text was not kept, get a
// heading with the size but no text.
void body(std::string& out, const json::object* ex, std::string_view which, std::string_view title) {
  const std::string key = std::string(which) + "_body";
  const json::value* v = ex->if_contains(key);
  const json::string* text = v ? v->if_string() : nullptr;
  // Reads as 0 when absent. The note below therefore takes the larger of this and the kept text's
  // size, so that the total is not smaller than what is shown. A kept text of 4096 bytes with
  // 48213 here counts as cut even without the flag.
  double whole = numberIn(ex, key + "_bytes");
  bool binary = flag(ex, key + "_binary"), cut = flag(ex, key + "_cut");
  if (!text && !binary && whole <= 0) return;  // a request without a body, an answer that had none
  out += "<h4>" + html(title) + " <span class=\"unit\"" + attr("data-field", key + "_size") + ">";
  if (binary)
    out += "binary, " + bytesText(whole);
  else if (!text)
    out += "not kept, " + bytesText(whole);
  else
    out +=
        html(sizeNote(text->size(), std::max(whole, static_cast<double>(text->size())), cut || whole > text->size()));
  out += "</span></h4>";
  // The binary flag wins over a text: even if the document holds both, the text is not drawn.
  if (text && !binary) pre(out, "body", key, *text);
}

// A failing exchange starts open and the others closed, so that opening an exhibit shows the
// failure at once. step is the exchange the check names, or -1, which matches no index.
void exchange(std::string& out, const json::object* ex, std::size_t index, bool failing, long step) {
  std::string_view failure = textIn(ex, "failure");
  double status = numberIn(ex, "status", 0);
  // Both branches also close the quote of the class attribute, and the failing one adds the open
  // attribute after it.
  out += std::string("<li><details class=\"exchange") + (failing ? " failing\" open" : "\"") +
         attr("data-step", std::to_string(index)) + "><summary>";
  // Two reasons can make an exchange failing: the check names it, or the call has a failure text
  // of its own. When both hold, the mark for the check is the one shown.
  if (failing)
    out += std::string("<span class=\"mark\">") +
           (static_cast<long>(index) == step ? "\u2717 failing step" : "\u2717 failed call") + "</span>";
  out += "<code>" + textOf(textIn(ex, "method")) + " " + textOf(textIn(ex, "url")) + "</code> \u2192 <b" +
         attr("data-field", "status") + ">" + (status > 0 ? formatCount(status) : std::string("no answer")) + "</b>";
  // No note appears when the document says nothing about the cache. The two known words get fixed
  // texts, and any other word is shown escaped.
  if (std::string_view cache = textIn(ex, "cache"); !cache.empty())
    out += " \u00b7 <span data-field=\"cache\">" +
           (cache == "hit"           ? std::string("from the cache")
            : cache == "revalidated" ? "revalidated (304)"
                                     : html(cache)) +
           "</span>";
  // Closes the summary and opens the body, so what must be visible while the exchange is closed
  // has to be written before this line.
  out += " \u00b7 " + msText(ex, "last_byte_ms", "did not end") + "</summary><div class=\"exchange-body\">";
  if (!failure.empty()) out += "<p class=\"call-failure\" data-field=\"failure\">" + textOf(failure) + "</p>";
  keyValues(out, "times",
            {{"started", "+" + msText(ex, "start_ms", std::string(kNone)) + " into the visit"},
             {"first byte", msText(ex, "first_byte_ms", "none came")},
             {"last byte", msText(ex, "last_byte_ms", "the answer did not end")}});
  headers(out, ex, "request_headers", "request headers");
  body(out, ex, "request", "request body");
  // The command is taken ready-made from the document and stands between the request and its
  // response.
  if (std::string_view curl = textIn(ex, "curl"); !curl.empty()) {
    out += "<h4>curl</h4>";
    pre(out, "curl", "curl", curl);
  }
  headers(out, ex, "response_headers", "response headers");
  body(out, ex, "response", "response body");
  out += "</div></details></li>";
}

void check(std::string& out, const json::object* c, long step, std::size_t exchanges) {
  // A null check gives three empty texts, so an exhibit without a check draws no box.
  std::string_view what = textIn(c, "what"), expected = textIn(c, "expected"), found = textIn(c, "found");
  if (what.empty() && expected.empty() && found.empty()) return;
  // The attribute holds the index counted from 0, or -1, while the visible text counts from 1:
  // index 2 of 5 exchanges reads "step 3 of 5".
  out += "<div class=\"check\"" + attr("data-step", std::to_string(step)) + "><p class=\"what\">Check failed";
  if (step >= 0) out += " on step " + std::to_string(step + 1) + " of " + std::to_string(exchanges);
  out += ": <span data-field=\"what\">" + textOf(what) + "</span></p><div class=\"vs\"><div><h4>expected</h4>";
  // Both sides are drawn even if one is empty, so that an empty found text can be seen next to
  // what was expected.
  pre(out, "expected", "expected", expected);
  out += "</div><div><h4>found</h4>";
  pre(out, "found", "found", found);
  out += "</div></div></div>";
}

// Draws one failing visit: a summary line that tells enough while closed, then the visit's
// figures, its work item, the failed check and the exchanges. The name must be unique in the page
// because the id is built from it; number is what the reader sees.
void exhibit(std::string& out, const json::object* e, const std::string& name, std::size_t number) {
  const json::object* c = objectIn(e, "check");
  auto list = objectsIn(e, "exchanges");
  long step = failingStep(c, list.size());
  // The lambda decides for both the summary and the list below, so that the two agree on which
  // exchanges failed.
  auto failing = [&](std::size_t i) { return static_cast<long>(i) == step || !textIn(list[i], "failure").empty(); };
  // Ends as list.size() when no exchange failed, and the summary then names no step. It can come
  // before the check's step: a failed call at index 1 and a check on index 3 give "failed at step
  // 2", and both exchanges are open.
  std::size_t first_failing = 0;
  while (first_failing < list.size() && !failing(first_failing)) ++first_failing;
  std::string_view scenario = textIn(e, "scenario");
  // A missing level and a null one differ: missing gives the dash, while null says that the visit
  // ran outside the load run.
  const json::value* lv = e->if_contains("level");
  std::string level = !lv             ? std::string(kNone)
                      : lv->is_null() ? std::string("none (outside the load run)")
                                      : formatCount(asNumber(*lv, std::nan("")));
  std::string at = hasNumber(e, "t_s") ? formatSeconds(numberIn(e, "t_s")) : std::string(kNone);
  std::string took = msText(e, "duration_ms", std::string(kNone));

  out += "<details class=\"exhibit\"" + attr("id", "exhibit-" + name) + attr("data-name", name) + "><summary>Exhibit " +
         std::to_string(number) + " \u00b7 <code>" + html(scenario.empty() ? kNone : scenario) +
         "</code> \u00b7 level " + level + " \u00b7 at " + at + " \u00b7 took " + took + " \u00b7 " +
         std::to_string(list.size()) + (list.size() == 1 ? " exchange" : " exchanges");
  if (first_failing < list.size())
    out += " \u00b7 failed at step " + std::to_string(first_failing + 1) + ": <code>" +
           textOf(textIn(list[first_failing], "method")) + " " + shortUrl(textIn(list[first_failing], "url")) +
           "</code>";
  out += "</summary><div class=\"exhibit-body\">";
  keyValues(out, "visit",
            {{"scenario", html(scenario.empty() ? kNone : scenario)},
             {"level", level},
             {"time in the run", at},
             {"duration", took}});
  // An item that is absent, of another type or empty gets no heading.
  if (const json::object* item = objectIn(e, "item"); item && !item->empty()) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [k, v] : *item) {
      std::string shown = scalarText(v);
      std::string label(k);
      // Member names become labels by turning underscores into spaces: room_type reads "room
      // type". keyValues escapes them later.
      std::replace(label.begin(), label.end(), '_', ' ');
      // The bound counts fields that are shown, so members without a text do not use up a place.
      if (!shown.empty() && fields.size() < kMaxItemFields) fields.emplace_back(label, shown);
    }
    out += "<h4>work item</h4>";
    keyValues(out, "item", fields);
  }
  check(out, c, step, list.size());
  out += "<h4>exchanges, in order</h4><ol class=\"exchanges\">";
  // The index passed on is the position in the full list, the same one that step refers to.
  for (std::size_t i = 0; i < list.size() && i < kMaxExchanges; ++i) exchange(out, list[i], i, failing(i), step);
  out += "</ol>";
  more(out, list.size() > kMaxExchanges ? list.size() - kMaxExchanges : 0, "exchanges");
  out += "</div></details>";
}

}  // namespace

// The view covers a constant that lives as long as the program, so callers may keep it.
std::string_view exhibitsStyle() { return kStyle; }

// The same test that exhibitsRow makes before writing, so a true answer here means that it will
// add a row. A null failure gives false.
bool hasExhibits(const json::object* failure) { return !objectsIn(failure, "exhibits").empty(); }

// Adds one table row whose single cell spans the table, so columns must be that table's column
// count. row has to differ between the failures of a page, since the ids are built from it.
void exhibitsRow(std::string& out, const json::object* failure, std::string_view row, std::size_t columns) {
  auto list = objectsIn(failure, "exhibits");
  if (list.empty()) return;
  out += "<tr class=\"exhibits\"" + attr("data-exhibits-of", row) + "><td colspan=\"" + std::to_string(columns) + "\">";
  // Names count from 0 and visible numbers from 1: for row f3 the first exhibit has the id
  // exhibit-f3-e0 and reads "Exhibit 1".
  for (std::size_t i = 0; i < list.size() && i < kMaxExhibits; ++i)
    exhibit(out, list[i], std::string(row) + "-e" + std::to_string(i), i + 1);
  more(out, list.size() > kMaxExhibits ? list.size() - kMaxExhibits : 0, "exhibits");
  out += "</td></tr>";
}

void exhibitsNote(std::string& out, const doc::Report& d) {
  // At the root this member is an object of totals, not the list of the same name inside a
  // failure. Without it no note is written.
  const json::object* e = objectIn(d.root, "exhibits");
  if (!e) return;
  double kept = numberIn(e, "kept"), texts = numberIn(e, "texts");
  out += "<p class=\"note\" id=\"exhibits-summary\">Under each failure text, up to " +
         formatCount(numberIn(e, "per_text", 3)) +
         " of its failing visits are kept as exhibits, closed until opened: " + formatCount(kept) +
         (kept == 1 ? " exhibit" : " exhibits") + " for " + formatCount(texts) + (texts == 1 ? " text" : " texts") +
         " (" + formatBytes(numberIn(e, "bytes")) + ").</p>";
  // Warns about texts that got no exhibits, and stays silent when the count is 0 or missing. 200
  // is the limit shown if the document gives none.
  if (double n = numberIn(e, "texts_without"); n > 0)
    out += "<p class=\"warn\" data-exhibits=\"texts_without\">" + formatCount(n) +
           (n == 1 ? " failure text" : " failure texts") + " past the first " +
           formatCount(numberIn(e, "limit_texts", 200)) + (n == 1 ? " has" : " have") + " no exhibits.</p>";
  // Counts exhibits and not texts, so this warning can appear with or without the one above.
  if (double n = numberIn(e, "left_out"); n > 0)
    out += "<p class=\"warn\" data-exhibits=\"left_out\">" + formatCount(n) + (n == 1 ? " exhibit" : " exhibits") +
           " left out to keep memory under the bound.</p>";
}

}  // namespace bm::report
