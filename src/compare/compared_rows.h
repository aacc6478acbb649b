#pragma once
// The whole-run rows of compare.json: one per operation, scenario and level that either side has, and the
// failure texts. Figures and their noise only: the verdicts are decided elsewhere (answers.h).
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "compare/measures.h"

namespace bm::compare {

// An operation's whole-run figures, and what the answers need of them.
struct OperationRow {
  std::string name;
  boost::json::object figures;  // compare.json's row, without the answers
  bool inBase = false, inNext = false;  // exchanged on that side
  Judged p50;                   // the whole-run p50 against its noise
  double baseP50 = kNoValue;
  double baseExchanges = 0;     // per run
};
std::vector<OperationRow> operationRows(const SideFigures& base, const SideFigures& next);
// Why a report's operation row can't be read (no name, no count, no answer times); empty when it can.
std::string_view malformation(const boost::json::object& op);
// Operation rows a side's reports hold that no comparison can read, one line each for the notes.
std::vector<std::string> malformedOperations(const Side& side);
// Whether some run of the side holds a malformed row of that name: an operation the side lacks only because of
// it is no "new" or "gone".
bool malformedIn(const Side& side, std::string_view name);
boost::json::array scenarioRows(const SideFigures& base, const SideFigures& next);
boost::json::array levelRows(const SideFigures& base, const SideFigures& next);
// {"new": [...], "gone": [...], "changed": [...], "unchanged": n}: texts by their mean count per run.
boost::json::object failureTexts(const SideFigures& base, const SideFigures& next);

}  // namespace bm::compare
