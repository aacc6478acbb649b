/*
 * Renders whole report pages from JSON documents and checks the resulting HTML as plain text. Each
 * case starts from a fixture or an empty object, often altered in memory by one of the builders,
 * and hands it to render, which also checks the head and the end of the page. The cases then cut
 * the page down with between, row and cell and compare exact strings, so a change of attribute
 * order or spacing in the markup fails them just as a wrong figure does. The cases share no state
 * and may run in any order.
 */
#include "report/html/html_report.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace bm::report {
namespace {

namespace json = boost::json;

// BM_REPORT_FIXTURES must be a string literal set by the build. A file that can't be opened leaves
// the text empty, and the parser then throws, so a missing fixture fails the case instead of
// giving an empty document.
json::object fixture(const std::string& name) {
  std::ifstream in(std::string(BM_REPORT_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str()).as_object();
}

// The markup between `open` (searched from `from`) and the next `close`; empty when absent.
std::string between(const std::string& page, const std::string& open, const std::string& close, size_t from = 0) {
  size_t a = page.find(open, from);
  if (a == std::string::npos) return {};
  a += open.size();
  // The search for the end starts after the opening text, so an earlier closing tag doesn't count
  // and the first one after it wins. A nested element of the same kind therefore ends the result
  // early.
  size_t b = page.find(close, a);
  return b == std::string::npos ? std::string() : page.substr(a, b - a);
}

// The row keyed `name` of the table with `id`, and a cell of it by column.
std::string row(const std::string& page, const std::string& table, const std::string& name) {
  // Both keys are matched with the bracket that ends the tag: the table may carry no attribute but
  // its id, and data-name has to be the last attribute of the row. A missing table or row gives an
  // empty string, so a search that expects to find nothing in it would pass without testing
  // anything.
  std::string body = between(page, "<table id=\"" + table + "\">", "</table>");
  return between(body, "data-name=\"" + name + "\">", "</tr>");
}
// Takes the result of row, not the page, as column names repeat from row to row. Markup inside the
// cell stays in; plain removes it.
std::string cell(const std::string& row, const std::string& col) {
  return between(row, "data-col=\"" + col + "\">", "</td>");
}

// The text of some markup: tags left out.
std::string plain(const std::string& markup) {
  // Entities stay as they are, so escaped text still reads as escaped.
  std::string out;
  bool tag = false;
  for (char c : markup) {
    if (c == '<' || c == '>')
      tag = c == '<';
    else if (!tag)
      out += c;
  }
  return out;
}

size_t count(const std::string& page, const std::string& what) {
  size_t n = 0;
  // Steps on by one character, not by the length of the match, so overlapping matches would each
  // count.
  for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
  return n;
}

// Walks the bytes sequence by sequence. The high bits of the lead byte give the length: 0xE6, the
// first byte of 東, shifted right by four is 14, so three bytes. A continuation byte in the lead
// position matches no pattern and gives 0, which fails.
bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string fails here, before the loop below could read
    // past the end.
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Each text happens once per place, so the list stands for texts times places failures: 5000 texts
// in 20 places make 100,000. Everything but the list, the result record included, stays as in the
// fixture.
json::object manyFailures(size_t texts, size_t places) {
  json::object doc = fixture("full.json");
  json::array failures;
  for (size_t i = 0; i < texts; ++i) {
    // The index keeps the texts distinct. The padding is mostly three-byte characters, ten bytes a
    // round, so each text ends up between 3000 and 3009 bytes long and a careless cut by bytes
    // would likely fall inside a character.
    std::string text = "GET /api/v1/homes: 一致しません #" + std::to_string(i) + " ";
    while (text.size() < 3000) text += "東京都 ";
    json::array where;
    for (size_t k = 0; k < places; ++k)
      where.push_back({{"operation", "GET /api/v1/homes"}, {"scenario", "s" + std::to_string(k)}, {"count", 1}});
    failures.push_back(
        {{"text", text}, {"kind", "check"}, {"count", places}, {"first_s", 1.0}, {"last_s", 2.0}, {"where", where}});
  }
  doc["failures"] = failures;
  return doc;
}

// Plants the same script element in 12 places, among them an object key, as the kinds of failure
// of an operation are keys and not values. The fixture has to hold at least one operation,
// scenario and failure, since the first of each is overwritten.
json::object withInjection() {
  const char* evil = "<script>alert(1)</script>";
  json::object doc = fixture("development.json");
  doc["settings"].as_object()["target"] = evil;
  doc["result"].as_object()["failure_reason"] = evil;
  doc["operations"].as_array()[0].as_object()["name"] = evil;
  doc["operations"].as_array()[0].as_object()["failures"] = json::object{{evil, 1}};
  doc["scenarios"].as_array()[0].as_object()["name"] = evil;
  doc["events"] = json::array{json::object{{"t_s", 1}, {"kind", "upload"}, {"label", evil}}};
  json::object& f = doc["failures"].as_array()[0].as_object();
  f["text"] = evil;
  f["kind"] = evil;
  f["where"] = json::array{json::object{{"operation", evil}, {"scenario", evil}, {"count", 1}}};
  doc["look_here_first"] = json::object{{"by_share_of_time", json::array{evil}}, {"by_p99", json::array{evil}}};
  return doc;
}

// Members of the wrong type, not-a-number figures and lists of non-objects read as absent.
json::object malformed() {
  json::object doc = fixture("development.json");
  doc["result"] = 5;
  doc["settings"] = json::array{1, 2};
  doc["levels"] = "none";
  doc["scenarios"] = json::array{1, "x", nullptr};
  json::object& op = doc["operations"].as_array()[0].as_object();
  op["count"] = "many";
  // Standard JSON text can't express a figure that is not a number, or an infinite one, so these
  // are set in memory and could not come from a fixture file.
  op["last_byte"].as_object()["p99"] = std::nan("");
  doc["timeline"].as_array()[1].as_object()["groups"].as_object()["search"].as_object()["p99"] =
      std::numeric_limits<double>::infinity();
  return doc;
}

// An exhibit whose every text from the target tries to leave its element or attribute.
json::object exhibitWithInjection() {
  // Beyond the script element, this one closes a double-quoted attribute and its tag, opens an
  // image with an event handler and ends with both kinds of quote, so it tests attribute values as
  // well as element text.
  const std::string evil = "<script>alert(1)</script>\"><img src=x onerror=alert(2)>'\"";
  json::object doc = fixture("exhibits.json");
  // A copy, so the edits below reach the document only when it is put back at the end, as the sole
  // exhibit of the first failure.
  json::object ex = doc["failures"].as_array()[0].as_object()["exhibits"].as_array()[0].as_object();
  ex["scenario"] = evil;
  ex["item"] = json::object{{"home", evil}, {evil, evil}};
  ex["check"] = json::object{{"step", 0}, {"what", evil}, {"expected", evil}, {"found", evil}};
  // Eleven of the texts are here: method, URL, both bodies, the curl line, cache, failure, and a
  // name and value for one header each way. With the scenario, three in the item and three in the
  // check that makes the 18 the case counts, so a text added here changes its total.
  json::object x{{"method", evil},
                 {"url", evil},
                 {"request_headers", json::array{json::object{{"name", evil}, {"value", evil}}}},
                 {"request_body", evil},
                 {"request_body_bytes", evil.size()},
                 {"curl", evil},
                 {"status", 200},
                 {"cache", evil},
                 {"response_headers", json::array{json::object{{"name", evil}, {"value", evil}}}},
                 {"response_body", evil},
                 {"response_body_bytes", evil.size()},
                 {"failure", evil}};
  ex["exchanges"] = json::array{x};
  doc["failures"].as_array()[0].as_object()["exhibits"] = json::array{ex};
  return doc;
}

// Exhibit members of the wrong type or missing, steps that name no exchange.
json::object malformedExhibits() {
  json::object doc = fixture("exhibits.json");
  // Summary figures that are text, negative or a list; the page is expected to show them as 0
  // exhibits for 0 texts.
  doc["exhibits"] = json::object{{"kept", "many"}, {"texts_without", -3}, {"left_out", json::array{}}};
  json::array& failures = doc["failures"].as_array();
  // Seven entries, of which five are objects and should each become an exhibit; the number and the
  // null should be passed over. The steps 1e300 and -7 lie outside their lists of exchanges. The
  // step 0.5 is there because cutting it to a whole number would give 0 and wrongly mark the
  // single exchange of that exhibit as failing.
  failures[0].as_object()["exhibits"] = json::array{
      1,
      nullptr,
      json::object{},
      json::object{{"check", 5}, {"exchanges", "none"}, {"level", "high"}, {"item", json::array{1}}, {"t_s", "x"}},
      json::object{
          {"check", json::object{{"step", 1e300}, {"what", 5}, {"expected", nullptr}}},
          {"item", json::object{{"nights", std::nan("")}, {"people", json::object{}}, {"user", nullptr}}},
          {"exchanges", json::array{5,
                                    json::object{{"status", "200"},
                                                 {"request_headers", json::array{1, json::object{{"name", 5}}}},
                                                 {"response_body", 7},
                                                 {"response_body_cut", "yes"},
                                                 {"response_body_bytes", -1},
                                                 {"first_byte_ms", std::numeric_limits<double>::infinity()}},
                                    json::object{{"response_body_binary", true}}}}},
      json::object{{"check", json::object{{"step", -7}, {"what", "w"}}}, {"exchanges", json::array{json::object{}}}},
      json::object{{"check", json::object{{"step", 0.5}, {"what", "w"}}}, {"exchanges", json::array{json::object{}}}},
  };
  failures[1].as_object()["exhibits"] = "none";
  // An object that looks like one exhibit, where a list of them belongs. Neither this nor the
  // string above may produce a row of exhibits.
  failures[2].as_object()["exhibits"] = json::object{{"t_s", 1}};
  return doc;
}

// The opening tags of the elements of `cls` (with `<details class="` before it).
std::vector<std::string> detailsTags(const std::string& page, const std::string& cls) {
  // The class is matched as a prefix, as its closing quote is not added: "exchange" also finds the
  // failing exchanges, while a caller who wants one exact class passes the quote along with the
  // name.
  std::vector<std::string> out;
  const std::string open = "<details class=\"" + cls;
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1))
    out.push_back(page.substr(at, page.find('>', at) - at + 1));
  return out;
}

// Figures no run makes, which must still draw in bounded time.
json::object extremeFigures() {
  json::object doc = fixture("development.json");
  // Two kinds of extreme: the largest double is still finite and passes a check for finite
  // figures, but arithmetic on it can overflow, while infinity is caught by such a check.
  const double huge = std::numeric_limits<double>::max(), inf = std::numeric_limits<double>::infinity();
  doc["settings"].as_object()["duration_s"] = inf;
  json::array& seconds = doc["timeline"].as_array();
  // Each figure strains another part of a chart: the height of the answers axis, the length of the
  // time axis, a latency very close to zero, and an event before the start of the run.
  seconds[0].as_object()["answers"] = huge;
  seconds[1].as_object()["t"] = 1e300;
  seconds[2].as_object()["groups"].as_object()["home"].as_object()["p50"] = 1e-300;
  doc["events"] = json::array{json::object{{"t_s", -5}, {"kind", "level"}, {"label", "level 1"}}};
  return doc;
}

// The page of `doc`, whole: its head and its end (every case checks these).
std::string render(const json::object& doc) {
  std::string page = renderHtmlReport(doc);
  // Searching backwards from position 0 can match only at position 0, so this means "starts with".
  // These are expectations, not assertions, so a page with a bad head is still returned and the
  // case goes on to report its own failures.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">", 0), 0u);
  EXPECT_NE(page.find("</body></html>"), std::string::npos);
  return page;
}

TEST(HtmlReport, FullRun) {
  const std::string p = render(fixture("full.json"));
  // The record passed the run, but it had failures: not the all-clear green, and the failures first.
  EXPECT_NE(p.find("class=\"verdict pass failures\" data-pass=\"true\">PASS<"), std::string::npos);
  EXPECT_NE(p.find("data-figure=\"verdict_failures\">with 19 failures<"), std::string::npos);
  // The lead names f1, so it is picked by count, 12 of 19, and not by taking the first text of the
  // list.
  std::string lead = between(p, "id=\"first-failure\">", "</div>");
  EXPECT_NE(lead.find("the most frequent failure (12 of 19 failures)"), std::string::npos) << lead;
  EXPECT_NE(lead.find("予約した宿が一覧にありません (東京都) &lt;img"), std::string::npos) << lead;
  EXPECT_NE(lead.find("<a href=\"#failure-f1\">its row (no exhibit was kept)</a>"), std::string::npos) << lead;
  // The target of the link checked just above; the id and the link have to change together.
  EXPECT_NE(p.find("<tr id=\"failure-f1\" data-name=\"f1\">"), std::string::npos);
  EXPECT_NE(p.find("data-figure=\"score\">12,345<"), std::string::npos);
  EXPECT_NE(p.find("data-figure=\"failure_count\">19<"), std::string::npos);
  std::string homes = row(p, "operations", "GET /api/v1/homes");
  EXPECT_EQ(cell(homes, "count"), "5,210");
  EXPECT_EQ(cell(homes, "failures"), "4");
  // Compared with its markup, unlike in the fatal run, because the span around each kind is what
  // is being tested.
  EXPECT_EQ(cell(homes, "kinds"),
            "<div><span>time-out 3</span>, <span>status 1</span></div>");  // kinds stay whole
  // Break hints follow the slashes so that a long path can wrap in its column. They are part of
  // the cell, so a plain search for the whole path would not match here.
  EXPECT_EQ(cell(row(p, "operations", "GET /api/v1/home/{id}/calendar"), "name"),
            "<code>GET /api/<wbr>v1/<wbr>home/<wbr>{id}/<wbr>calendar</code>");
  EXPECT_EQ(cell(homes, "p99"), "202.4");  // last byte, not first byte (162.5)
  EXPECT_EQ(cell(homes, "first_p50"), "30.5");
  EXPECT_EQ(cell(homes, "bytes_raw"), "3.40 MB");
  // An en dash stands for "no figure", which keeps an operation without answers apart from one
  // that answered in 0 ms.
  EXPECT_EQ(cell(row(p, "operations", "other"), "p50"), "\u2013");  // counted nothing
  EXPECT_EQ(cell(row(p, "operations", "all"), "count"), "23,214");
  std::string s41 = row(p, "scenarios", "s41");
  EXPECT_EQ(cell(s41, "visits"), "80");
  EXPECT_EQ(cell(s41, "failures"), "12");
  // 12 / (80 + 240) = 3.75%, shown as 3.8%. Over the 80 visits alone it would read 15.0%.
  EXPECT_EQ(cell(s41, "failed"), "3.8% of 320");  // 12 over 80 visits and 240 bot visits
  EXPECT_EQ(cell(s41, "bot_visits"), "240");
  EXPECT_EQ(cell(row(p, "levels", "5"), "pool_size"), "53");
  EXPECT_EQ(cell(row(p, "levels", "5"), "p99"), "1,061");         // visits
  EXPECT_EQ(cell(row(p, "levels", "5"), "answer_p99"), "122.2");  // answers
  EXPECT_EQ(cell(row(p, "failures", "f1"), "count"), "12");
  EXPECT_NE(row(p, "failures", "f1").find("予約した宿が一覧にありません (東京都)"), std::string::npos);
  EXPECT_EQ(cell(row(p, "saturation-intervals", "i0"), "tool_cpu"), "95.1%");
  EXPECT_NE(p.find("id=\"saturation-warning\""), std::string::npos);
  EXPECT_NE(p.find("for 31.0 s; the benchmarker took 28.0%"), std::string::npos);
  // Look here first, linked to the operation's row.
  std::string look = between(p, "id=\"look-here-first\">", "</ol>");
  // The list's opening tag is part of the text searched for, which pins this operation to the
  // first place.
  EXPECT_NE(look.find("<ol><li><a href=\"#op-1\">GET /api/v1/homes</a> \u2014 56.2%</li>"), std::string::npos)
      << look;
  // Looks for a line within each chart's own drawing, so a chart that has only its axes fails,
  // even if another one has lines.
  for (const char* chart : {"answers", "latency", "pool", "cpu", "tick"})
    EXPECT_NE(between(p, "id=\"chart-" + std::string(chart) + "\"", "</svg>").find("<polyline"),
              std::string::npos)
        << chart;
  std::string answers = between(p, "id=\"chart-answers\"", "</svg>");
  EXPECT_EQ(count(answers, "class=\"fail\""), 6u);  // one mark per second with failures
  EXPECT_EQ(count(answers, "class=\"marker upload\""), 3u);
  EXPECT_EQ(count(answers, "class=\"marker level\""), 5u);
  EXPECT_EQ(count(between(p, "id=\"chart-cpu\"", "</svg>"), "class=\"band\""), 1u);
  EXPECT_NE(p.find("<title>Benchmark report \u2014 team&lt;b&gt;42&lt;/b&gt;</title>"), std::string::npos);
}

TEST(HtmlReport, FatalRun) {
  const std::string p = render(fixture("fatal.json"));
  EXPECT_NE(p.find("data-pass=\"false\">FAIL<"), std::string::npos);
  EXPECT_NE(p.find("初期化に失敗しました: POST /api/v1/initialize: HTTP Status Error (500)"), std::string::npos);
  EXPECT_EQ(plain(cell(row(p, "operations", "POST /api/v1/initialize"), "kinds")), "status 1");
  // Searches the whole page for the name of the figure, so neither the text nor an empty element
  // may be there.
  EXPECT_EQ(p.find("verdict_failures"), std::string::npos);  // the record counts none
  // It leads with the fatal text and what lay under it, escaped.
  const std::string lead = between(p, "id=\"first-failure\"", "</div>");
  EXPECT_NE(lead.find("the failure that ended the run"), std::string::npos) << lead;
  EXPECT_NE(lead.find("data-figure=\"first_failure\">初期化に失敗しました"), std::string::npos) << lead;
  EXPECT_NE(lead.find("connect: Connection refused &lt;b&gt;bold&lt;/b&gt;</code>"), std::string::npos) << lead;
  EXPECT_NE(p.find("No visit was made."), std::string::npos);
  EXPECT_NE(p.find("No second of load was recorded."), std::string::npos);
  EXPECT_EQ(cell(row(p, "failures", "f0"), "kind"), "fatal");
  EXPECT_NE(p.find("Not measured in this run."), std::string::npos);
  // Without recorded seconds no chart may be drawn at all, not even an empty frame.
  EXPECT_EQ(p.find("<svg"), std::string::npos);
}

TEST(HtmlReport, DevelopmentRun) {
  const std::string p = render(fixture("development.json"));
  EXPECT_NE(p.find("No load levels in this run (a development run)."), std::string::npos);
  EXPECT_EQ(p.find("<table id=\"levels\">"), std::string::npos);
  // A chart or table with nothing to show is left out, so these look for the absence of its id and
  // not for an empty body.
  EXPECT_EQ(p.find("id=\"chart-pool\""), std::string::npos);  // nothing ran in parallel
  EXPECT_EQ(p.find("bot visits"), std::string::npos);
  // admin was answered in one second only: a dot, as a one-point line draws nothing.
  EXPECT_NE(between(p, "id=\"chart-latency\"", "</svg>").find("<circle data-series=\"admin p99\""),
            std::string::npos);
  EXPECT_EQ(cell(row(p, "scenarios", "s11"), "p50"), "809.5");
  // The number of visits is given after the percentage only where bot visits make it differ from
  // the visits column.
  EXPECT_EQ(cell(row(p, "scenarios", "s11"), "failed"), "50.0%");  // no bot visits: of the visits column
  EXPECT_NE(p.find("class=\"verdict fail\" data-pass=\"false\">FAIL<"), std::string::npos);
  EXPECT_NE(p.find("data-figure=\"verdict_failures\">with 1 failure<"), std::string::npos);
  // The document names no operations to look at first: the worst ones by p99 are found here (not the first
  // one listed).
  EXPECT_NE(between(p, "<h3>Worst p99</h3>", "</ol>").find("<ol><li><a href=\"#op-1\">GET /api/v1/homes"),
            std::string::npos);
  EXPECT_NE(p.find("The machine was never full"), std::string::npos);
  EXPECT_NE(p.find("not the bottleneck at any time"), std::string::npos);
  EXPECT_EQ(p.find("saturation-warning"), std::string::npos);
}

TEST(HtmlReport, ThousandsOfFailuresAreCapped) {
  // Of 5000 texts 100 are listed, which leaves 4,900, and at 20 failures each these make 98,000.
  // Of the 20 places of a text 5 are listed, which leaves 15.
  const std::string p = render(manyFailures(5000, 20));
  std::string table = between(p, "<table id=\"failures\">", "</table>");
  EXPECT_EQ(count(table, "<tr id=\"failure-f"), 100u);
  EXPECT_NE(p.find("data-more=\"4900\">and 4,900 more failure texts (98,000 failures)"), std::string::npos);
  EXPECT_EQ(count(table, "and 15 more places"), 100u);
  EXPECT_NE(table.find("more bytes)"), std::string::npos);
  // The texts are cut by length and full of three-byte characters, so a cut in the middle of one
  // would show up here.
  EXPECT_TRUE(validUtf8(p));
  // Uncut, the 100 listed texts would come to 300,000 bytes before any escaping or markup, and all
  // 5000 to 15 million. The bound holds only while both the number of rows and the length of each
  // text are capped.
  EXPECT_LT(p.size(), 400'000u);
}

TEST(HtmlReport, TextsHoldingMarkupAreEscaped) {
  const std::string p = render(withInjection());
  // Works because the page has no script element of its own; adding one to the report would fail
  // this search. The count below is needed too, as a page that dropped the texts would also pass
  // this one.
  EXPECT_EQ(p.find("<script"), std::string::npos);
  EXPECT_GE(count(p, "&lt;script&gt;alert(1)&lt;/script&gt;"), 8u);
}

TEST(HtmlReport, MembersOfTheWrongTypeReadAsAbsent) {
  const std::string p = render(malformed());
  EXPECT_NE(p.find("NO RESULT RECORD"), std::string::npos);
  EXPECT_NE(p.find("No visit was made."), std::string::npos);
  // A bad count reads as zero but a bad percentile as a dash: nothing counted is a figure, while a
  // latency that wasn't measured is not.
  EXPECT_EQ(cell(row(p, "operations", "POST /api/v1/initialize"), "count"), "0");
  EXPECT_EQ(cell(row(p, "operations", "POST /api/v1/initialize"), "p99"), "\u2013");
  // These match anywhere in the page, also inside words: a label or fixture text with "info" or
  // "finance" in it would fail the case without any bad figure.
  EXPECT_EQ(p.find("nan"), std::string::npos);
  EXPECT_EQ(p.find("inf"), std::string::npos);
}

TEST(HtmlReport, ExtremeFiguresDrawInBoundedSpace) {
  const std::string p = render(extremeFigures());
  EXPECT_NE(p.find("id=\"chart-answers\""), std::string::npos);
  // An axis that stepped through such a range in fixed steps would add labels almost without end;
  // this bounds all the charts together.
  EXPECT_LT(count(p, "class=\"ylab\""), 40u);
  EXPECT_EQ(p.find("nan"), std::string::npos);
  EXPECT_EQ(p.find("inf"), std::string::npos);
}

TEST(HtmlReport, Exhibits) {
  const std::string p = render(fixture("exhibits.json"));
  // The most frequent text leads, linked to its first exhibit.
  std::string lead = between(p, "id=\"first-failure\">", "</div>");
  EXPECT_NE(lead.find("(5 of 8 failures)"), std::string::npos) << lead;
  EXPECT_NE(lead.find("<a href=\"#exhibit-f0-e0\">its first exhibit</a>"), std::string::npos) << lead;
  EXPECT_NE(p.find("<details class=\"exhibit\" id=\"exhibit-f0-e0\" data-name=\"f0-e0\">"), std::string::npos);
  // Each text's exhibits sit in the row right under it; a text without any has no such row.
  std::string under_f0 = between(p, "data-name=\"f0\">", "data-name=\"f1\">");
  // The row directly after a text's own row holds its exhibits in one cell across all six columns,
  // so a column added to the failures table has to change this span.
  EXPECT_NE(under_f0.find("<tr class=\"exhibits\" data-exhibits-of=\"f0\"><td colspan=\"6\">"),
            std::string::npos);
  EXPECT_EQ(count(under_f0, "<details class=\"exhibit\""), 2u);
  EXPECT_EQ(count(between(p, "data-name=\"f1\">", "data-name=\"f2\">"), "data-name=\"f1-e0\""), 1u);
  // Three exhibits in two rows: two under f0 and one under f1.
  EXPECT_EQ(count(p, "data-exhibits-of="), 2u);
  // Closed until opened; within one, the exchange that failed is the one open.
  std::vector<std::string> exhibits = detailsTags(p, "exhibit\""), exchanges = detailsTags(p, "exchange");
  EXPECT_EQ(exhibits.size(), 3u);
  for (const std::string& tag : exhibits) EXPECT_EQ(tag.find(" open"), std::string::npos) << tag;
  EXPECT_EQ(exchanges.size(), 7u);
  std::vector<std::string> open;
  for (const std::string& tag : exchanges)
    if (tag.find(" open") != std::string::npos) open.push_back(tag);
  // One open exchange for each of the three exhibits, in page order. The attribute counts steps
  // from 0 while the visible text counts from 1, so data-step 2 is the "step 3 of 3" checked
  // below.
  EXPECT_EQ(open, (std::vector<std::string>{"<details class=\"exchange failing\" open data-step=\"2\">",
                                            "<details class=\"exchange failing\" open data-step=\"0\">",
                                            "<details class=\"exchange failing\" open data-step=\"2\">"}));
  // Ends at the start of the next exhibit, because the exchanges inside are details elements too
  // and the first closing tag would end the text after one of them.
  std::string e0 = between(p, "data-name=\"f0-e0\">", "</details><details class=\"exhibit\"");
  EXPECT_NE(e0.find("Check failed on step 3 of 3: <span data-field=\"what\">the new reservation is in the "
                    "user&#39;s listing</span>"),
            std::string::npos);
  // HTML parsers drop a newline that comes straight after the opening pre tag. The page writes one
  // of its own, so a text that begins with a newline keeps it.
  EXPECT_EQ(between(e0, "data-field=\"expected\">", "</pre>"),
            "\na reservation of home &quot;海辺の宿 \\&quot;そよ風\\&quot; &lt;b&gt;&quot; starting 2024-05-01");
  EXPECT_NE(e0.find("<span class=\"mark\">\u2717 failing step</span>"), std::string::npos);
  EXPECT_NE(e0.find("first 4 KB of 6,063 bytes"), std::string::npos);
  EXPECT_NE(e0.find("<dt>user agent</dt><dd>benchmarker-agent/1.0 (Windows NT 10.0)</dd>"), std::string::npos);
  EXPECT_NE(between(p, "data-name=\"f0-e1\">", "</summary>").find("level none (outside the load run)"),
            std::string::npos);
  // The failure of a call names its exchange even when the check names no step.
  std::string e2 = between(p, "data-name=\"f1-e0\">", "</tr>");
  // The empty opening text matches at position 0, so this gives everything up to the first end of
  // a summary, the exhibit's own.
  EXPECT_NE(between(e2, "", "</summary>").find("failed at step 3"), std::string::npos);
  EXPECT_NE(e2.find("<span class=\"mark\">\u2717 failed call</span>"), std::string::npos);
  EXPECT_EQ(e2.find("class=\"check\""), std::string::npos);
  EXPECT_NE(e2.find("binary, 12,873 bytes</span></h4>"), std::string::npos);
  EXPECT_NE(e2.find("no answer</b>"), std::string::npos);
  EXPECT_NE(e2.find("<dt>first byte</dt><dd>none came</dd>"), std::string::npos);
  EXPECT_NE(e2.find("from the cache"), std::string::npos);
  EXPECT_NE(p.find("3 exhibits for 2 texts (20.5 kB)"), std::string::npos);
  EXPECT_NE(p.find("4 failure texts past the first 200 have no exhibits."), std::string::npos);
  EXPECT_NE(p.find("2 exhibits left out to keep memory under the bound."), std::string::npos);
  EXPECT_EQ(p.find("<script"), std::string::npos);
  EXPECT_EQ(p.find("<img"), std::string::npos);
  EXPECT_TRUE(validUtf8(p));
}

TEST(HtmlReport, ExhibitTextsHoldingMarkupAreEscaped) {
  const std::string p = render(exhibitWithInjection());
  EXPECT_EQ(p.find("<script"), std::string::npos);
  EXPECT_EQ(p.find("<img"), std::string::npos);
  // Every one of the 18 texts, escaped; the scenario, method and URL once more in the summaries.
  EXPECT_EQ(
      count(p, "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&gt;&lt;img src=x onerror=alert(2)&gt;&#39;&quot;"),
      21u);
}

TEST(HtmlReport, ExhibitsOfATextPastTheListedOnesAreLeftToTheDocument) {
  json::object doc = manyFailures(150, 1);
  // With 150 texts and 100 listed, index 120 falls among those left out, so its exhibit has no row
  // to sit under and the page has to say where to find it.
  doc["failures"].as_array()[120].as_object()["exhibits"] = json::array{json::object{{"scenario", "s11"}}};
  const std::string p = render(doc);
  EXPECT_EQ(p.find("<details class=\"exhibit\""), std::string::npos);
  EXPECT_NE(p.find("The exhibits of the texts not listed are in report.json."), std::string::npos);
}

TEST(HtmlReport, ExhibitMembersOfTheWrongTypeReadAsAbsent) {
  const std::string p = render(malformedExhibits());
  EXPECT_EQ(count(p, "<details class=\"exhibit\""), 5u);  // the objects among the list
  EXPECT_EQ(count(p, "data-exhibits-of="), 1u);
  EXPECT_EQ(count(p, "class=\"exchange failing\""), 0u);  // no step names an exchange
  EXPECT_NE(p.find("0 exhibits for 0 texts"), std::string::npos);
  // The equals sign and quote keep this apart from data-exhibits-of, which is on the page once.
  EXPECT_EQ(p.find("data-exhibits=\""), std::string::npos);
  EXPECT_NE(p.find("binary, 0 bytes"), std::string::npos);
  EXPECT_EQ(p.find("nan"), std::string::npos);
  EXPECT_EQ(p.find("inf"), std::string::npos);
}

TEST(HtmlReport, ARunWithoutFailures) {
  json::object doc = fixture("full.json");
  // Failures are recorded in three places, the count, the texts of the result record and the list,
  // and all are cleared here. Clearing the list alone would still give a lead, as the next case
  // shows.
  doc["result"].as_object()["failure_count"] = 0;
  doc["result"].as_object()["errors_dict"] = json::object();
  doc["failures"] = json::array();
  const std::string p = render(doc);
  EXPECT_NE(p.find("class=\"verdict pass\" data-pass=\"true\">PASS<"), std::string::npos);
  EXPECT_EQ(p.find("verdict_failures"), std::string::npos);
  EXPECT_EQ(p.find("first-failure"), std::string::npos);
  EXPECT_NE(p.find("<h3>Look here first: largest share of answer time</h3>"), std::string::npos);
}

TEST(HtmlReport, FailuresCountedOnlyInTheRecordsTexts) {
  json::object doc = fixture("full.json");
  doc.erase("failures");
  const std::string p = render(doc);
  std::string lead = between(p, "id=\"first-failure\">", "</div>");
  EXPECT_NE(lead.find("(12 of 19 failures)"), std::string::npos) << lead;
  // Without the list there is no row for the text, so the link goes to the section as a whole.
  EXPECT_NE(lead.find("<a href=\"#failures\">the failures</a>"), std::string::npos) << lead;
}

TEST(HtmlReport, ScenariosWhoseBotsFailed) {
  json::object doc = fixture("full.json");
  doc["scenarios"] = json::array{
      json::object{{"num", 41}, {"name", "s41"}, {"visits", 5}, {"failures", 5}, {"bot_visits", 672}},
      json::object{{"num", 11}, {"name", "s11"}, {"visits", 0}, {"failures", 0}}};
  const std::string p = render(doc);
  // 5 / (5 + 672) = 0.74%, shown as 0.7%, though all five of the benchmark's own visits failed.
  EXPECT_EQ(cell(row(p, "scenarios", "s41"), "failed"), "0.7% of 677");
  // No visits of either kind: a dash in place of a division of zero by zero.
  EXPECT_EQ(cell(row(p, "scenarios", "s11"), "failed"), "\u2013");
  EXPECT_NE(p.find("<th>failed, of all visits</th>"), std::string::npos);
}

TEST(HtmlReport, LevelsAndUploadsAFewTenthsOfASecondApart) {
  json::object doc = fixture("crowded.json");
  // One-byte characters, so the 40 that are kept below are the same whether characters or bytes
  // are counted.
  doc["events"].as_array().push_back({{"t_s", 40}, {"kind", "upload"}, {"label", std::string(3000, 'x')}});
  const std::string p = render(doc);
  // Every label drawn (stacked where they would overlap, which the browser check measures), the ones at
  // the right edge to the left of their line, a long one cut with the whole of it in the line's title.
  std::string answers = between(p, "id=\"chart-answers\"", "</svg>");
  EXPECT_EQ(count(answers, "<text class=\"mlab"), 10u);
  EXPECT_EQ(count(answers, "text-anchor=\"end\""), 2u);
  EXPECT_NE(answers.find(">" + std::string(40, 'x') + "\u2026</text>"), std::string::npos);
  EXPECT_NE(answers.find("<title>" + std::string(3000, 'x') + " at 40.0 s</title>"), std::string::npos);
}

TEST(HtmlReport, EmptyDocument) {
  // No fixture at all: every member is absent at once, and render still expects a complete page.
  const std::string p = render(json::object());
  EXPECT_NE(p.find("NO RESULT RECORD"), std::string::npos);
  EXPECT_NE(p.find("No exchange with the target was timed."), std::string::npos);
}

}  // namespace
}  // namespace bm::report
