#pragma once
// Cases that start the process-wide recorder run in a child process: the child prints the report document
// on its last line and the parent reads it back.
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <string>

#include "run/report_session.h"
#include "support/child_process.h"

namespace bm::report {

inline boost::json::object reportOf(const testing::ChildOutcome& outcome) {
  const std::size_t start = outcome.out.rfind("\n{");
  const std::string line = outcome.out.substr(start == std::string::npos ? 0 : start + 1);
  boost::json::error_code ec;
  boost::json::value v = boost::json::parse(line, ec);
  return !ec && v.is_object() ? v.as_object() : boost::json::object();
}

inline void printReport() {
  const std::string text = "\n" + boost::json::serialize(buildReport(R"({"pass":true})", {})) + "\n";
  (void)!::write(1, text.data(), text.size());
}

}  // namespace bm::report
