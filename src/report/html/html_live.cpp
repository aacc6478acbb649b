// The banner of a page drawn while the run goes. Everything but the clock comes from the document as it
// stands, so the banner and the page under it never disagree.
#include <algorithm>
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

}  // namespace

void liveBanner(std::string& out, const Report& d, const LiveStatus& live) {
  auto seconds = objectsIn(d.root, "timeline");
  // The last second is still filling: "now" is the last whole one.
  const json::object* last = seconds.empty() ? nullptr : seconds.back();
  const json::object* whole = seconds.size() >= 2 ? seconds[seconds.size() - 2] : nullptr;
  double failures = 0, top = 0;
  std::string_view topText;
  for (const json::object* f : objectsIn(d.root, "failures")) {
    const double n = std::max(numberIn(f, "count"), 0.0);
    failures += n;
    if (n > top) top = n, topText = textIn(f, "text");
  }
  out += "<section id=\"live\" class=\"warn\"><p><b>The run is under way</b>: this page is rewritten every " +
         formatCount(live.refresh_s) +
         " s and reloads itself; the final page replaces it when the run ends.</p><div class=\"cards\">";
  figure(out, "elapsed", formatSeconds(live.elapsed_s), "elapsed");
  figure(out, "remaining", formatSeconds(std::max(live.remaining_s, 0.0)), "remaining");
  figure(out, "level", hasNumber(last, "level") ? formatCount(numberIn(last, "level")) : "\u2013", "level");
  figure(out, "pool_size", hasNumber(last, "pool_size") ? formatCount(numberIn(last, "pool_size")) : "\u2013",
         "parallel visits");
  figure(out, "answers_now", whole ? formatCount(numberIn(whole, "answers")) : "\u2013", "answers per second now");
  figure(out, "failures", formatCount(failures), "failures so far");
  out += "</div>";
  if (!topText.empty())
    out += "<p class=\"lead-text\" data-live=\"top_failure\">" + html(utf8Prefix(topText, kBannerTextBytes)) +
           (topText.size() > kBannerTextBytes ? "\u2026" : "") + " \u00d7 " + formatCount(top) + "</p>";
  out += "</section>";
}

}  // namespace bm::report
