#pragma once
// A reader for the comma-separated catalogue files (RFC 4180): no header, optional quotes with doubled
// quotes inside, LF or CRLF record ends, empty lines skipped, nothing trimmed, every record as wide as
// the first.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace bm {

struct CsvRecord {
  int64_t Line = 0;  // line on which the record starts, counted from 1
  std::vector<std::string> Fields;
};

// Every record of `content`; the failure names the line, e.g. "line 3: ...".
Result<std::vector<CsvRecord>> readCsv(std::string_view content);

}  // namespace bm
