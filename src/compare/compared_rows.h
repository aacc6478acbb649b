#pragma once
// The rows of compare.json: one per operation, scenario and level that either side has, and the failure texts.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "compare/measures.h"

namespace bm::compare {

boost::json::array operationRows(const SideFigures& base, const SideFigures& next);
boost::json::array scenarioRows(const SideFigures& base, const SideFigures& next);
boost::json::array levelRows(const SideFigures& base, const SideFigures& next);
// {"new": [...], "gone": [...], "changed": [...], "unchanged": n}: texts by their mean count per run.
boost::json::object failureTexts(const SideFigures& base, const SideFigures& next);

}  // namespace bm::compare
