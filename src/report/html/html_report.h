#pragma once
// report.html: one self-contained page (inline CSS and SVG, no script, nothing fetched) drawn from the same
// document that is written as report.json, so that the two never disagree.
#include <boost/json/object.hpp>
#include <string>

namespace bm::report {

// Copes with any member missing or of another type (a fatal run ends before most of them exist); every text
// from the document is escaped.
std::string renderHtmlReport(const boost::json::object& report);

}  // namespace bm::report
