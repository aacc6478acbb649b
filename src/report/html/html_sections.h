#pragma once
// The parts of report.html drawn apart from the tables: the summary at the top, the charts of the run's seconds
// and of the saturation series, and the exhibits kept for the failure texts.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/html/document.h"
#include "report/html/html_report.h"

namespace bm::report {

// Caps that keep a run with thousands of failures readable; each cut says how much it left out.
inline constexpr std::size_t kMaxFailureTexts = 100;
inline constexpr std::size_t kMaxTextBytes = 1000;

// The bench id when one was set (not the default that marks console lines when BENCH_ID is unset); else the
// target's host and port; else empty. What the page's title calls the run.
std::string runName(const doc::Report& d);
// Whether `id` names the run: neither empty nor the console's default.
bool namedBenchId(std::string_view id);

// The failures table's rows are "failure-f<i>"; the exhibits under row f<i> are "exhibit-f<i>-e<k>".
// With `live`, the run is still going: no length yet, and a badge that says so where the verdict will be.
void header(std::string& out, const doc::Report& d, const LiveStatus* live = nullptr);
void summary(std::string& out, const doc::Report& d, const LiveStatus* live = nullptr);
// While the run goes: how far the load is (or, once it is over, the wait before the score), level and pool
// size, answers in the last whole second, failures so far and the most frequent text.
void liveBanner(std::string& out, const doc::Report& d, const LiveStatus& live);
// The timeline's seconds; with `live`, without the one still under way.
std::vector<const doc::json::object*> wholeSecondsOf(const doc::Report& d, const LiveStatus* live);

void chartsSection(std::string& out, const doc::Report& d, const LiveStatus* live = nullptr);
// Answer time and answers per second against the pool size, with the knee; nothing without load levels.
void loadCurveSection(std::string& out, const doc::Report& d);
void saturationSection(std::string& out, const doc::Report& d);

std::string_view exhibitsStyle();
bool hasExhibits(const doc::json::object* failure);
// A row spanning the failures table's `columns` under the row named `row`, holding the failure's exhibits
// closed; nothing when it has none.
void exhibitsRow(std::string& out, const doc::json::object* failure, std::string_view row, std::size_t columns);
// What was kept and what was left out; nothing when the document has no exhibits member.
void exhibitsNote(std::string& out, const doc::Report& d);

}  // namespace bm::report
