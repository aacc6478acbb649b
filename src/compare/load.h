#pragma once
// The two sides of a comparison, each one or more report documents of load runs (repeats of one build).
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/histogram.h"
#include "util/result.h"

namespace bm::compare {

struct Run {
  std::string path;  // the file read
  boost::json::object doc;
  int schema = 0;
  std::optional<Scheme> scheme;  // absent: the run compares on its summary figures only
};

struct Side {
  std::string name;  // "BASE" or "NEW"
  std::vector<Run> runs;

  bool summaryOnly() const;  // some run has no histograms
};

// `given` is a report.json or a folder holding one. Fails with one line naming the file: missing, unreadable,
// not a report document, a schema this reader does not know, or the report of a run other than a load run.
Result<Run> loadReport(const std::string& given);
Result<Side> loadSide(std::string_view name, const std::vector<std::string>& given);

}  // namespace bm::compare
