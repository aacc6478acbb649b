#pragma once
// The run report as one self-contained HTML page, drawn from the same document that is written as report.json.
#include <string>

#include <boost/json/object.hpp>

namespace bm::report {

std::string renderHtmlReport(const boost::json::object& report);

}  // namespace bm::report
