#pragma once
// report.html: one self-contained page (inline CSS and SVG, no script, nothing fetched) drawn from the same
// document that is written as report.json, so that the two never disagree.
#include <boost/json/object.hpp>
#include <string>

namespace bm::report {

// A page drawn while the run goes: a banner on top, and the browser reloads it every `refresh_s` seconds. The
// times count from the start of the load.
struct LiveStatus {
  double elapsed_s = 0;
  double remaining_s = 0;
  int refresh_s = 2;
  double wait_s = 0;       // between the end of the load and the score
  double score_in_s = -1;  // once the load has ended: until the score; negative while the load goes on
};

// Copes with any member missing or of another type (a fatal run ends before most of them exist); every text
// from the document is escaped. Without `live`, the final page.
std::string renderHtmlReport(const boost::json::object& report, const LiveStatus* live = nullptr);

}  // namespace bm::report
