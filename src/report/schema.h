#pragma once
// The schema number of report.json: what a run writes, and the newest that the readers of its documents know.
// 2 added the histograms, 3 the answer times per load level.

namespace bm::report {

inline constexpr int kReportSchema = 3;

}  // namespace bm::report
