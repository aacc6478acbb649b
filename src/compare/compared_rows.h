#pragma once
// The rows of compare.json: one per operation, scenario and level that either side has, and the failure texts.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "compare/measures.h"

namespace bm::compare {

boost::json::array operationRows(const SideFigures& base, const SideFigures& next);
// Why a report's operation row can't be read (no name, no count, no answer times); empty when it can.
std::string_view malformation(const boost::json::object& op);
// Operation rows a side's reports hold that no comparison can read, one line each for the notes.
std::vector<std::string> malformedOperations(const Side& side);
// An operation one side lacks only because its row there is malformed: "can't tell", not "new" or "gone".
void unsureWhereMalformed(boost::json::array& operations, const Side& base, const Side& next);
boost::json::array scenarioRows(const SideFigures& base, const SideFigures& next);
boost::json::array levelRows(const SideFigures& base, const SideFigures& next);
// {"new": [...], "gone": [...], "changed": [...], "unchanged": n}: texts by their mean count per run.
boost::json::object failureTexts(const SideFigures& base, const SideFigures& next);

}  // namespace bm::compare
