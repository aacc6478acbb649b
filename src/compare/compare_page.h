#pragma once
// The parts of compare.html and the cell formats they share.
#include <boost/json/object.hpp>
#include <string>
#include <string_view>

#include "compare/verdict.h"

namespace bm::compare::page {

namespace json = boost::json;
using compare::Good;

// The two sides in every chart: BASE grey and dashed, NEW blue and solid.
inline constexpr const char* kBaseColor = "#8890a0";
inline constexpr const char* kNewColor = "#1f5fbf";

// Text for the page: escaped, and control characters shown as their visible symbols (U+2400...).
std::string text(std::string_view s);

// The class of the verdict a figure or row of compare.json carries (verdictClass); "" without one.
std::string_view changeClass(const json::object* figure, Good good);
// "+20.8" ms, "−3" visits; "–" when absent.
std::string signedMs(double v);
std::string signedCount(double v);
// "±4.1", or "open" when too few answers bound an interval.
std::string noiseMs(const json::object* figure);
// A cell with the figure's relative change ("new", "gone" when a side lacks it), the whole figure in its title.
void relativeCell(std::string& out, std::string_view col, const json::object* figure, Good good,
                  std::string_view unit);
// The figure's side value ("base" or "new") as ms, or a count.
std::string ms(const json::object* figure, std::string_view side);
std::string count(const json::object* figure, std::string_view side);

// The answer to "did this endpoint change, against the rest of the target?", first on the page.
void againstRestSection(std::string& out, const json::object& c);
// The answer to "did the target as a whole change?", with its honest noise.
void wholeTargetSection(std::string& out, const json::object& c);
// p50 against pool size per operation, both sides overlaid.
void curvesSection(std::string& out, const json::object& c);
std::string_view questionsStyle();

void operationTables(std::string& out, const json::object& c);
void scenarioTable(std::string& out, const json::object& c);
void levelTable(std::string& out, const json::object& c);
void failureSection(std::string& out, const json::object& c);
void chartsSection(std::string& out, const json::object& c);

}  // namespace bm::compare::page
