#pragma once
// The run's copy of the target's catalogue: the home and activity records read from the CSV files, and
// their lookup by name.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/records.h"
#include "util/result.h"

namespace bm {

struct Catalogue {
  std::vector<Home> initHomeList;
  std::vector<Activity> initActivityList;
  std::vector<Home> additionalHomeList;  // the file added most recently
  std::unordered_map<std::string, Home> homeNameHomeMap;
  std::unordered_map<std::string, Activity> activityNameActivityMap;

  // A later record under a known name replaces the earlier one.
  void registerHomeNameHomeMap(const std::vector<Home>& homeList);
  void registerActivityNameActivityMap(const std::vector<Activity>& activityList);
};

// Why a catalogue file could not be used; each kind ends the process its own way.
enum class LoadFailureKind {
  Open,      // the file cannot be opened or read: fatal error with the system's message
  Reader,    // the CSV is malformed or too narrow: fatal console line, no result record
  Cast,      // a number column does not convert: fatal error with the "cast" text
  Unusable,  // a record that work items cannot use (no party size can be drawn): fatal error
};

struct LoadFailure {
  LoadFailureKind kind;
  std::string text;
};

template <class Row>
struct LoadedFile {
  std::vector<Row> rows;
  std::optional<LoadFailure> failure;  // when set, rows are not to be used
};

// Parses a whole catalogue file without ending the process.
LoadedFile<Home> readHomeCSV(const std::string& filePath);
LoadedFile<Activity> readActivityCSV(const std::string& filePath);

// The same, ending the process on any failure as its kind says.
std::vector<Home> loadHomeCSV(const std::string& filePath);
std::vector<Activity> loadActivityCSV(const std::string& filePath);

// The whole content of a file, or the system's message for the failed open or read (it names the path).
Result<std::string> readWholeFile(const std::string& filePath);

}  // namespace bm
