#pragma once
// compare.html: one self-contained page (inline CSS and SVG, no script, nothing fetched) drawn from the
// comparison document written as compare.json, so that the two never disagree.
#include <boost/json/object.hpp>
#include <string>

namespace bm::compare {

// Copes with any member missing or of another type; every text from the documents is escaped.
std::string renderCompareHtml(const boost::json::object& comparison);

}  // namespace bm::compare
