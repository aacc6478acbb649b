/*
 * Resolves the given paths to report files, parses and checks each one, and gathers the runs into
 * one side of the comparison. Folders of repeats are expanded first, then every resulting path
 * goes through the same loader. The first report that fails ends the whole side, so a side that
 * loads holds every run asked for.
 */
#include "compare/load.h"

#include <algorithm>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "compare/report_shapes.h"
#include "report/html/document.h"
#include "report/schema.h"

namespace bm::compare {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

Fail bad(const std::string& path, const std::string& why) { return Fail{FailureKind::Check, path + ": " + why}; }

}  // namespace

// One run without a scheme is enough, even when the others have theirs.
bool Side::summaryOnly() const {
  for (const Run& r : runs)
    if (!r.scheme) return true;
  return false;
}

Result<Run> loadReport(const std::string& given) {
  std::error_code ec;
  fs::path path(given);
  // The error_code overloads return false instead of throwing when the path cannot be examined, so
  // such a path ends in one of the messages below.
  if (fs::is_directory(path, ec)) {
    path /= "report.json";
    if (!fs::exists(path, ec)) return bad(given, "no report.json in this folder");
  } else if (!fs::exists(path, ec)) {
    return bad(given, "no such file or folder");
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that could not be opened shows here. An empty one passes and is refused by the parser.
  if (!in) return bad(path.string(), "cannot be read");

  Run run;
  run.path = path.string();
  json::value doc = json::parse(text.str(), ec);
  if (ec) return bad(run.path, "not a report document (" + ec.message() + ")");
  json::object* root = doc.if_object();
  const double schema = report::doc::numberIn(root, "schema", -1);
  if (!root || schema < 0 || !report::doc::objectIn(root, "settings"))
    return bad(run.path, "not a report document (no schema number or settings)");
  // Compared as a double, so 1.5 is refused rather than cut down to 1, and the cast below loses
  // nothing.
  if (schema != 1 && schema != 2 && schema != report::kReportSchema) {
    // A stream prints 7 where std::to_string on a double would print 7.000000.
    std::ostringstream number;
    number << schema;
    return bad(run.path, "a report of schema " + number.str() + "; this reader knows schemas 1 to " +
                             std::to_string(report::kReportSchema));
  }
  run.schema = static_cast<int>(schema);
  const std::string_view mode = report::doc::textIn(report::doc::objectIn(root, "settings"), "mode");
  if (mode.empty()) return bad(run.path, "the report names no run mode; only load runs compare");
  if (mode != "load") return bad(run.path, "the report of a " + std::string(mode) + " run; only load runs compare");
  // Schema 1 leaves the scheme absent, which sends the run down the summary path. The scheme must
  // be read before the next line moves the document's contents away.
  if (run.schema >= 2) run.scheme = schemeOf(*root);
  run.doc = std::move(*root);
  return run;
}

namespace {

// A folder without a report.json of its own but with run folders that hold one stands for those runs, in the
// order of their names: repeats collect by running into runs/after/1, runs/after/2, ...
std::vector<std::string> expanded(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  for (const std::string& g : given) {
    std::error_code ec;
    const fs::path folder(g);
    std::vector<std::string> runs;
    // A folder's own report.json wins: its subfolders are then not searched.
    if (fs::is_directory(folder, ec) && !fs::exists(folder / "report.json", ec))
      for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.is_directory(ec) && fs::is_regular_file(e.path() / "report.json", ec)) runs.push_back(e.path().string());
    // Directory iteration has no set order. The sort is by text, so a folder 10 comes before a
    // folder 2.
    std::sort(runs.begin(), runs.end());
    // A path that expands to nothing is passed on as given, so that loadReport can load it or name
    // what is wrong with it.
    if (runs.empty()) out.push_back(g);
    out.insert(out.end(), runs.begin(), runs.end());
  }
  return out;
}

}  // namespace

Result<Side> loadSide(std::string_view name, const std::vector<std::string>& given) {
  Side side;
  side.name = std::string(name);
  for (const std::string& g : expanded(given)) {
    Result<Run> run = loadReport(g);
    if (!run) return std::move(run).fail();
    side.runs.push_back(std::move(run).value());
  }
  // Reached only with an empty list, since each given path expands to at least one entry.
  if (side.runs.empty()) return Fail{FailureKind::Check, side.name + ": no report given"};
  return side;
}

}  // namespace bm::compare
