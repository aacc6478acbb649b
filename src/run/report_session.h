#pragma once
// The opt-in run report: BENCH_REPORT names a folder that receives report.json and report.html at the end of
// the run. Without the variable nothing here writes a byte.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "report/recording/recorder.h"

namespace bm::report {

struct RunSettings {
  std::string target;  // the base URL
  std::string mode;    // "load", "development" or "compatibility"
};

// Reads BENCH_REPORT. A folder that can be written (made when missing) starts the recorder: true. One that
// cannot gives one console line, and the run goes on without a report: false.
bool openReport(const RunSettings& settings, std::span<const ScenarioName> scenarios);
bool reportOn();

// The whole document: settings, the record as printed, the recorder's aggregates and the saturation watch.
boost::json::object buildReport(const std::string& record, std::string_view fatalText);

// At the end of a completed run: takes the record under the result's lock together with the recorder's
// tallies (so that their counts agree), writes both files and prints the line naming report.html. Returns
// the record to print; nullopt when the report is off.
std::optional<std::string> finishReport();
// At a fatal end, with the result's lock held and the record made.
void finishFatalReport(std::string_view fatalText, const std::string& record);

// The load run's levels and events, for the recorder and the saturation watch alike.
void levelBegun(int level, int poolSize);
void event(std::string_view kind, std::string_view label);

}  // namespace bm::report
