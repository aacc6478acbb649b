/*
 * Writes the opening of a report page and supplies the colours and initial values its charts start
 * from. pageHead() appends everything from the doctype to the opening body tag, so the caller adds
 * the content and closes body and html. groupColor() depends on the name alone, which keeps a
 * group's colour the same across charts without any shared record. chartFrame() and chartLine()
 * set only the fields they are given and leave the rest as the types initialise them.
 */
#include "report/html/page_shell.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

#include "report/html/html_text.h"

namespace bm::report {
namespace {

// Copied unescaped into a style element, so it must not contain a closing style tag. The num and
// more classes are the ones cell() and more() write.
constexpr std::string_view kSharedStyle = R"css(
body{font:14px/1.45 system-ui,sans-serif;margin:0 auto;max-width:1280px;padding:16px 24px;color:#1d2330;background:#fff}
h1{font-size:22px;margin:0 0 4px}
h2{font-size:18px;margin:28px 0 8px;border-bottom:1px solid #dde;padding-bottom:4px}
h3{font-size:15px;margin:12px 0 4px}
code{font-family:ui-monospace,monospace;font-size:13px}
.meta,.note{color:#556;margin:4px 0}
.cards{display:flex;flex-wrap:wrap;gap:12px;margin:12px 0}
.card{border:1px solid #dde;border-radius:6px;padding:6px 14px;min-width:110px}
.card b{display:block;font-size:20px}
.card span{color:#556;font-size:12px}
.look{display:flex;flex-wrap:wrap;gap:8px 40px;background:#f3f6fb;border-radius:6px;padding:6px 16px}
.look ol{margin:2px 0 8px;padding-left:22px}
.scroll{overflow-x:auto}
table{border-collapse:collapse;font-size:12.5px;margin:6px 0}
th,td{padding:3px 6px;border-bottom:1px solid #e6e8ef;text-align:left;vertical-align:top}
th{background:#f3f5f9;font-weight:600}
td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.text{white-space:pre-wrap;overflow-wrap:anywhere;min-width:240px}
td.text{font-family:ui-monospace,monospace;font-size:12px}
.more{color:#556;font-style:italic}
figure.chart{margin:10px 0 18px}
figcaption{font-weight:600}
.unit{font-weight:400;color:#556}
svg{width:100%;height:auto;display:block}
svg .grid{stroke:#e6e8ef}
svg .tick{stroke:#99a}
svg .ylab{font-size:11px;fill:#556;text-anchor:end}
svg .xlab{font-size:11px;fill:#556;text-anchor:middle}
svg .frame{fill:none;stroke:#99a}
svg .mlab{paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round}
svg polyline{fill:none;stroke-width:1.6}
.legend{display:flex;flex-wrap:wrap;gap:2px 14px;font-size:12px;color:#334}
.legend i{display:inline-block;width:18px;height:0;margin-right:5px;vertical-align:middle}
footer{margin-top:28px;color:#889;font-size:12px}
)css";

// FNV-1a: the same name gets the same spare colour on every page and in every run.
std::uint32_t nameHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  // Reading bytes as unsigned char keeps those above 0x7F from being sign-extended, which would
  // make the hash depend on the platform's char. The product wraps modulo 2^32, as unsigned
  // arithmetic defines.
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

std::string_view sharedStyle() { return kSharedStyle; }

void pageHead(std::string& out, std::string_view title, std::initializer_list<std::string_view> own_styles,
              int refresh_s) {
  // The policy forbids scripts and every fetch: even a text that escaped escaping could not run or call out.
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  // A meta refresh reloads the page without a script, which the policy above would block. Zero or
  // less leaves the tag out, so the page stays as loaded.
  if (refresh_s > 0) out += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refresh_s) + "\">";
  out += "<title>";
  appendHtml(out, title);
  out += "</title><style>";
  out += kSharedStyle;
  // Own styles come after the shared one, so at equal specificity their rules win. They are
  // written as they are, unlike the title.
  for (std::string_view style : own_styles) out += style;
  out += "</style></head><body>";
}

std::string groupColor(std::string_view group) {
  // Built once, on the first call. Keys and values are views of string literals, so they stay
  // valid, and a lookup needs no string built from `group`.
  static const std::map<std::string_view, std::string_view> kKnown = {
      {"search", "#4e79a7"},       {"home", "#f28e2b"},     {"calendar", "#59a14f"}, {"reservation", "#b07aa1"},
      {"cancellation", "#e15759"}, {"activity", "#76b7b2"}, {"photo", "#9c755f"},    {"user", "#edc948"},
      {"admin", "#ff9da7"},        {"other", "#7f7f7f"}};
  static constexpr std::string_view kSpare[] = {"#1b9e77", "#d95f02", "#7570b3", "#e7298a", "#66a61e", "#a6761d"};
  if (auto it = kKnown.find(group); it != kKnown.end()) return std::string(it->second);
  // The remainder picks one of the spare colours, so two unknown groups can share one. Adding,
  // removing or reordering entries changes the colours of groups outside the table above.
  return std::string(kSpare[nameHash(group) % std::size(kSpare)]);
}

Chart chartFrame(std::string id, std::string title, std::string unit, double t_max) {
  Chart c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.unit = std::move(unit);
  c.t_max = t_max;
  return c;
}

// The colour is taken as given, not derived from the name: lines of one group match across charts
// only when the caller passes the same colour, such as groupColor()'s result.
ChartSeries chartLine(std::string name, std::string color, bool dashed) {
  ChartSeries s;
  s.name = std::move(name);
  s.color = std::move(color);
  s.dashed = dashed;
  return s;
}

}  // namespace bm::report
