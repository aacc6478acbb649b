// The tables of compare.html: operations, scenarios, levels and the failure texts.
#include <cmath>
#include <string>

#include "compare/comparison.h"
#include "compare/compare_page.h"
#include "report/html/document.h"
#include "report/html/html_text.h"

namespace bm::compare::page {
namespace {

using namespace report::doc;
using report::cell;
using report::formatCount;
using report::formatMs;

constexpr std::size_t kMaxTexts = 100;  // per list of failure texts
// Longest part of one failure text put on the page; the text is cut here and the rest is given as
// a number of bytes.
constexpr std::size_t kMaxTextBytes = 1000;

// The row of a thing compared, with its verdict's class where it has one, so that rows within noise grey out.
std::string rowStart(std::string_view id, std::string_view name, std::string_view cls) {
  // The id is left out when empty. HTML ids must be unique, and an operation has a row in two
  // tables, so only the first table passes one; it is the target of the "#op-" links. The name
  // goes through text(), whereas id and cls are inserted as they are, so callers must pass strings
  // that need no escaping.
  std::string out = "<tr";
  if (!id.empty()) out += " id=\"" + std::string(id) + "\"";
  return out + " class=\"" + std::string(cls) + "\" data-name=\"" + text(name) + "\">";
}

// BASE, NEW, change (ms), noise, and the relative change of one time figure.
void timeCells(std::string& out, std::string_view key, const json::object* f) {
  // Writes five cells whose data-col names are the key plus a suffix, such as "p50_base" and
  // "p50_noise". The header of a table that calls this must have five columns in the same order;
  // the one headed plain "p50" or "answer p50" after the noise is the relative change.
  cell(out, std::string(key) + "_base", ms(f, "base"));
  cell(out, std::string(key) + "_new", ms(f, "new"));
  // Built by hand because this cell carries the class of the figure's verdict, which colours the
  // change as better or worse. A figure without "change" shows a dash, as when one side lacks the
  // thing compared.
  out += "<td class=\"num " + std::string(changeClass(f, Good::Lower)) + "\" data-col=\"" + std::string(key) +
         "_change\">" + text(hasNumber(f, "change") ? signedMs(numberIn(f, "change")) : "\u2013") + "</td>";
  cell(out, std::string(key) + "_noise", noiseMs(f));
  relativeCell(out, std::string(key) + "_relative", f, Good::Lower, " ms");
}

void nameCell(std::string& out, std::string_view name) {
  out += "<td class=\"name\" data-col=\"name\"><code>" + text(name) + "</code></td>";
}

}  // namespace

// Draws two tables from one list in document order: first the times, then rates, failures and
// bytes. The rows of the first table carry the ids that the links in the answers section point to,
// so this list must be the same one, in the same order, that ranked() indexes.
void operationTables(std::string& out, const json::object& c) {
  auto ops = objectsIn(&c, "operations");
  out += "<section id=\"operations\"><h2>Operations: answer times</h2><p class=\"note\">Times in ms to the last byte "
         "of the answer over the whole run, mixing its load levels; the change is NEW \u2212 BASE, beside its noise "
         "(hover a cell for its figures). An operation's verdict is the answer above: against the rest of the "
         "target, or with reports that hold no answer times per load level, its whole-run p50 against its noise. "
         "Slower in red, faster in green, within noise in grey.</p><div class=\"scroll\">"
         "<table id=\"operations-times\"><thead><tr><th>operation</th>"
         "<th>verdict</th><th>p50 BASE</th><th>p50 NEW</th><th>change</th><th>noise</th><th>p50</th><th>p90</th>"
         "<th>p99</th><th>mean</th><th>first byte p50</th></tr></thead><tbody>";
  // Counts by index rather than by element since the position becomes the id: the first operation
  // is "op-0".
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const json::object* op = ops[i];
    const json::object* p50 = objectIn(op, "p50");
    // Taken from the operation's own verdict, not from that of its p50 figure. The row and the
    // verdict cell share it, so an operation within noise is grey as a whole even if a single
    // percentile in it moved.
    const std::string_view cls = changeClass(op, Good::Lower);
    out += rowStart("op-" + std::to_string(i), textIn(op, "name"), cls);
    nameCell(out, textIn(op, "name"));
    out += "<td class=\"verdict " + std::string(cls) + "\" data-col=\"verdict\">" + text(textIn(op, "verdict")) +
           "</td>";
    timeCells(out, "p50", p50);
    // These have relative cells alone, with the full figures in the cell titles, which keeps the
    // table narrow. The order must follow the last four headers.
    for (std::string_view key : {"p90", "p99", "mean", "first_byte_p50"})
      relativeCell(out, key, objectIn(op, key), Good::Lower, " ms");
    out += "</tr>";
  }
  out += "</tbody></table></div>";

  out += "<h3>Operations: volume, failures and bytes</h3><p class=\"note\">Exchanges per second of the load run "
         "(BASE's level start to its last level's end), failures of all kinds per run, bytes received per exchange."
         "</p><div class=\"scroll\"><table id=\"operations-volume\"><thead><tr><th>operation</th>"
         "<th>exchanges/s BASE</th><th>NEW</th><th>change</th><th>failures BASE</th><th>NEW</th><th>by kind</th>"
         "<th>bytes/exchange BASE</th><th>NEW</th><th>change</th></tr></thead><tbody>";
  for (const json::object* op : ops) {
    const json::object* rate = objectIn(op, "exchanges_per_s");
    const json::object* bytes = objectIn(op, "bytes_per_exchange");
    out += rowStart("", textIn(op, "name"), "");
    nameCell(out, textIn(op, "name"));
    // Formats one side of a figure as a number without a unit; the unit "/s" is passed to
    // relativeCell below. A side without the figure shows a dash rather than 0.
    auto fixed = [](const json::object* f, std::string_view side) {
      return hasNumber(f, side) ? formatMs(numberIn(f, side)) : std::string("\u2013");
    };
    cell(out, "rate_base", fixed(rate, "base"));
    cell(out, "rate_new", fixed(rate, "new"));
    // More exchanges per second is the better direction, the opposite of the time columns.
    relativeCell(out, "rate_relative", rate, Good::Higher, "/s");
    // The document holds failures by kind, so the totals are summed here. With one kind at 2 in
    // BASE and 5 in NEW and another at 1 and 0, the cells show 3 and 5.
    double fb = 0, fn = 0;
    std::string kinds;
    if (const json::object* failures = objectIn(op, "failures"))
      for (const auto& [kind, v] : *failures) {
        // if_object() returns null for a member that isn't an object, so a malformed kind is
        // handed on as a null figure instead of throwing.
        const json::object* f = v.if_object();
        fb += numberIn(f, "base");
        fn += numberIn(f, "new");
        const std::string_view only = textIn(f, "verdict");  // "new" or "gone" when a side lacks it
        kinds += (kinds.empty() ? "" : ", ") + text(kind) + " " + text(page::count(f, "base")) + " \u2192 " +
                 text(page::count(f, "new")) + (only.empty() ? "" : " (" + text(only) + ")");
      }
    cell(out, "failures_base", formatCount(fb));
    cell(out, "failures_new", formatCount(fn));
    cell(out, "failure_kinds", kinds);
    cell(out, "bytes_base", hasNumber(bytes, "base") ? report::formatBytes(numberIn(bytes, "base")) : "\u2013");
    cell(out, "bytes_new", hasNumber(bytes, "new") ? report::formatBytes(numberIn(bytes, "new")) : "\u2013");
    // The size of an answer has no good direction, hence Good::Neither.
    relativeCell(out, "bytes_relative", bytes, Good::Neither, " B");
    out += "</tr>";
  }
  out += "</tbody></table></div></section>";
}

// The section appears even without scenarios, with a sentence in place of the table. That early
// return has to close the section itself.
void scenarioTable(std::string& out, const json::object& c) {
  auto rows = objectsIn(&c, "scenarios");
  out += "<section id=\"scenarios\"><h2>Scenarios</h2>";
  if (rows.empty()) {
    out += "<p class=\"note\">Neither side made a visit.</p></section>";
    return;
  }
  out += "<p class=\"note\">Visits and failures per run; visit durations in ms over the whole run, mixing its load "
         "levels: figures with their noise, no verdict.</p>"
         "<div class=\"scroll\"><table id=\"scenarios-table\"><thead><tr><th>scenario</th>"
         "<th>visits BASE</th><th>NEW</th><th>failures BASE</th><th>NEW</th><th>p50 BASE</th><th>p50 NEW</th>"
         "<th>change</th><th>noise</th><th>p50</th><th>p90</th><th>p99</th><th>mean</th></tr></thead><tbody>";
  for (const json::object* s : rows) {
    const json::object* p50 = objectIn(s, "p50");
    out += rowStart("", textIn(s, "name"), "");
    nameCell(out, textIn(s, "name"));
    // Visits are shown as bare counts without a class. Of the counts in this row only NEW's
    // failures get one, in the cell built by hand below, where fewer is better.
    cell(out, "visits_base", count(objectIn(s, "visits"), "base"));
    cell(out, "visits_new", count(objectIn(s, "visits"), "new"));
    cell(out, "failures_base", count(objectIn(s, "failures"), "base"));
    out += "<td class=\"num " + std::string(changeClass(objectIn(s, "failures"), Good::Lower)) +
           "\" data-col=\"failures_new\">" + text(count(objectIn(s, "failures"), "new")) + "</td>";
    timeCells(out, "p50", p50);
    for (std::string_view key : {"p90", "p99", "mean"}) relativeCell(out, key, objectIn(s, key), Good::Lower, " ms");
    out += "</tr>";
  }
  out += "</tbody></table></div></section>";
}

// One row per load level or window of levels, with all operations together. As in scenarioTable,
// the early return for an empty list closes the section it opened.
void levelTable(std::string& out, const json::object& c) {
  auto rows = objectsIn(&c, "levels");
  out += "<section id=\"levels\"><h2>Load levels</h2>";
  if (rows.empty()) {
    out += "<p class=\"note\">Neither side has load levels.</p></section>";
    return;
  }
  out += "<p class=\"note\">Answer times (to the last byte) and visit durations in ms, all operations together, and "
         "visits per run: figures with their noise, no verdict (whether an operation changed is answered above, "
         "per level against the rest of the target). A level that only one side reached is new or gone.</p>"
         "<div class=\"scroll\"><table id=\"levels-table\"><thead><tr><th>level</th><th>parallel visits</th>"
         "<th>visits BASE</th><th>NEW</th><th>answer p50 BASE</th><th>answer p50 NEW</th><th>change</th>"
         "<th>noise</th><th>answer p50</th><th>answer p99</th><th>visit p50</th><th>visit p99</th></tr></thead><tbody>";
  for (const json::object* l : rows) {
    const json::object* p50 = objectIn(l, "answer_p50");
    // Kept apart from the shown text: data-name stays the plain starting level, while the cell may
    // also say where a window ends.
    const std::string name = formatCount(numberIn(l, "level"));
    // A window of levels: where it ends, on both sides when they differ.
    std::string shown = name;
    // Present when the row stands for a window of levels. For level 3, both sides ending at 5
    // gives "3–5"; BASE ending at 5 and NEW at 7 gives "3–5 / –7"; NEW alone ending at 7 gives
    // "3–7".
    if (const json::object* last = objectIn(l, "last_level")) {
      const bool b = hasNumber(last, "base"), n = hasNumber(last, "new");
      if (b) shown += "\u2013" + formatCount(numberIn(last, "base"));
      // NEW's end is added if it differs from BASE's or if BASE has none. Testing !b first avoids
      // comparing with a number that isn't there.
      if (n && (!b || numberIn(last, "new") != numberIn(last, "base")))
        shown += (b ? " / \u2013" : "\u2013") + formatCount(numberIn(last, "new"));
    }
    out += rowStart("", name, "");
    out += "<td class=\"num\" data-col=\"level\">" + shown + "</td>";
    // Both sides share one cell, because a level can run with a different pool size on each side.
    // A level that BASE alone reached at 8 parallel visits reads "8 / –".
    const json::object* pool = objectIn(l, "pool_size");
    cell(out, "pool_size",
         (hasNumber(pool, "base") ? formatCount(numberIn(pool, "base")) : "\u2013") + " / " +
             (hasNumber(pool, "new") ? formatCount(numberIn(pool, "new")) : "\u2013"));
    cell(out, "visits_base", count(objectIn(l, "visits"), "base"));
    cell(out, "visits_new", count(objectIn(l, "visits"), "new"));
    timeCells(out, "answer_p50", p50);
    for (std::string_view key : {"answer_p99", "visit_p50", "visit_p99"})
      relativeCell(out, key, objectIn(l, key), Good::Lower, " ms");
    out += "</tr>";
  }
  out += "</tbody></table></div></section>";
}

// Lists the texts that failureTexts sorted into new, gone and changed, then gives the number left
// unchanged. The three headings appear even when their lists are empty.
void failureSection(std::string& out, const json::object& c) {
  const json::object* f = objectIn(&c, "failures");
  out += "<section id=\"failures\"><h2>Failure texts</h2>";
  // The keys must match the members failureTexts writes; they also form the table ids, such as
  // "failures-gone". The third string is the sentence for an empty list.
  const struct {
    const char* key;
    const char* title;
    const char* empty;
  } lists[] = {{"new", "New in NEW", "No failure text is new."},
               {"gone", "Gone in NEW", "No failure text is gone."},
               {"changed", "Counted differently beyond noise", "No failure text's count changed beyond noise."}};
  for (const auto& list : lists) {
    auto rows = objectsIn(f, list.key);
    out += "<h3>" + std::string(list.title) + "</h3>";
    if (rows.empty()) {
      out += "<p class=\"note\">" + std::string(list.empty) + "</p>";
      continue;
    }
    out += "<div class=\"scroll\"><table id=\"failures-" + std::string(list.key) +
           "\"><thead><tr><th>failure text</th><th>count BASE</th><th>count NEW</th></tr></thead><tbody>";
    // Caps the rows so that a run with thousands of distinct texts doesn't swell the page. Of 130
    // texts 100 are shown and 30 are reported by more() below. As shown is at most rows.size(),
    // that subtraction can't wrap around.
    const std::size_t shown = std::min(rows.size(), kMaxTexts);
    for (std::size_t i = 0; i < shown; ++i) {
      const std::string_view t = textIn(rows[i], "text");
      // data-name is the position in this list, not the text, which can be long. It restarts at f0
      // in each list, so it identifies a row only together with its table's id.
      out += "<tr data-name=\"f" + std::to_string(i) + "\"><td class=\"text\" data-col=\"text\">" +
             text(report::utf8Prefix(t, kMaxTextBytes));
      // Compares the full length, not that of the cut prefix: a text of 1250 bytes is followed by
      // "250 more bytes", one of exactly 1000 by nothing.
      if (t.size() > kMaxTextBytes)
        out += "<span class=\"more\">\u2026 (" + formatCount(double(t.size() - kMaxTextBytes)) + " more bytes)</span>";
      out += "</td>";
      cell(out, "base", hasNumber(rows[i], "base") ? formatCount(numberIn(rows[i], "base")) : "\u2013");
      cell(out, "new", hasNumber(rows[i], "new") ? formatCount(numberIn(rows[i], "new")) : "\u2013");
      out += "</tr>";
    }
    out += "</tbody></table></div>";
    report::more(out, rows.size() - shown, "failure texts (all are in compare.json)");
  }
  out += "<p class=\"note\" data-figure=\"failures_unchanged\">" + formatCount(numberIn(f, "unchanged")) +
         " failure texts on both sides, counted alike within noise (counts per run; a count varies at least by "
         "\u221acount).</p></section>";
}

}  // namespace bm::compare::page
