#pragma once
// The comparison as a whole: two sides of report documents in, compare.json and compare.html out.
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace bm::compare {

struct CompareSummary {
  std::vector<std::string> lines;  // for the console: the verdict first, then the largest changes and notes
  std::filesystem::path json, html;  // what was written
  bool slower = false;                // some operation, or the whole target, was called slower
};

// `base` and `next` each name one or more report.json files or folders holding one (repeats of one build).
// Loads and compares them, then writes compare.json and compare.html into `outDir` (made when missing): both
// under temporary names first, then renamed, so that nothing is written half. A failure is one line, saying
// which input or what, and nothing is written.
Result<CompareSummary> writeComparison(const std::vector<std::string>& base,
                                       const std::vector<std::string>& next, const std::filesystem::path& outDir);

}  // namespace bm::compare
