// The banner of a page drawn while the run goes. Everything but the clock comes from the document as it
// stands, so the banner and the page under it never disagree.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "report/html/document.h"
#include "report/html/html_sections.h"
#include "report/html/html_text.h"

namespace bm::report {

using namespace doc;

namespace {

constexpr std::size_t kBannerTextBytes = 200;

void figure(std::string& out, std::string_view name, const std::string& value, std::string_view label) {
  out += "<div class=\"card\"><b" + attr("data-live", name) + ">" + html(value) + "</b><span>" + html(label) +
         "</span></div>";
}

// Whole seconds: the page is redrawn every few, and tenths would only flicker.
std::string wholeSeconds(double s) { return formatCount(std::round(std::max(s, 0.0))) + " s"; }

}  // namespace

std::vector<const json::object*> wholeSecondsOf(const Report& d, const LiveStatus* live) {
  auto seconds = objectsIn(d.root, "timeline");
  // While the run goes the last second is still filling: drawn, it would plunge.
  if (live && !seconds.empty()) seconds.pop_back();
  return seconds;
}

void liveBanner(std::string& out, const Report& d, const LiveStatus& live) {
  auto seconds = objectsIn(d.root, "timeline");
  // The level and pool size under way now; the answers of the last whole second.
  const json::object* last = seconds.empty() ? nullptr : seconds.back();
  auto whole = wholeSecondsOf(d, &live);
  const json::object* now = whole.empty() ? nullptr : whole.back();
  double failures = 0, top = 0;
  std::string_view topText;
  for (const json::object* f : objectsIn(d.root, "failures")) {
    const double n = std::max(numberIn(f, "count"), 0.0);
    failures += n;
    if (n > top) top = n, topText = textIn(f, "text");
  }
  const bool loading = live.score_in_s < 0;
  const std::string level = hasNumber(last, "level") ? formatCount(numberIn(last, "level")) : "\u2013";
  out += "<section id=\"live\" class=\"warn\"><p data-live=\"state\">";
  if (loading) {
    out += "<b>The run is under way</b>: " + wholeSeconds(live.elapsed_s) + " of its " +
           wholeSeconds(live.elapsed_s + live.remaining_s) + " of load" +
           (level == "\u2013" ? std::string() : ", at level " + level) + ".";
    if (live.wait_s > 0)
      out += " Then it waits " + wholeSeconds(live.wait_s) +
             " before the score, with no answers and nothing on the console.";
  } else {
    out += "<b>The load is over</b> after " + wholeSeconds(live.elapsed_s - (live.wait_s - live.score_in_s)) +
           ": the run waits " + wholeSeconds(live.wait_s) +
           " before the score, with no answers and nothing on the console (the score in about " +
           wholeSeconds(std::ceil(live.score_in_s)) + "). Visits still under way are not counted.";
  }
  out += "</p><p class=\"note\">This page is rewritten every " + formatCount(live.refresh_s) +
         " s and reloads itself; it draws whole seconds only. The final page replaces it when the run ends.</p>"
         "<div class=\"cards\">";
  figure(out, "elapsed", wholeSeconds(live.elapsed_s), "elapsed");
  figure(out, "remaining", wholeSeconds(live.remaining_s), "of load remaining");
  if (!loading) figure(out, "score_in", wholeSeconds(std::ceil(live.score_in_s)), "to the score");
  figure(out, "level", level, "level");
  figure(out, "pool_size", hasNumber(last, "pool_size") ? formatCount(numberIn(last, "pool_size")) : "\u2013",
         "parallel visits");
  figure(out, "answers_now", now ? formatCount(numberIn(now, "answers")) : "\u2013", "answers per second now");
  figure(out, "failures", formatCount(failures), "failures so far");
  out += "</div>";
  if (!topText.empty())
    out += "<p class=\"lead-text\" data-live=\"top_failure\">" + html(utf8Prefix(topText, kBannerTextBytes)) +
           (topText.size() > kBannerTextBytes ? "\u2026" : "") + " \u00d7 " + formatCount(top) + "</p>";
  out += "</section>";
}

}  // namespace bm::report
