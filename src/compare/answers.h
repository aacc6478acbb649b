#pragma once
// The comparison's answers, typed: per operation whether it changed against the rest of the target, the
// final verdict and why. decideOperation is the one place an operation's verdict is settled; compare.json,
// the counts, "look here first" and the page all read it.
#include <optional>
#include <string>

#include "compare/matched_levels.h"
#include "compare/noise.h"

namespace bm::compare {

struct OperationAnswer {
  // What the verdict is decided from.
  std::string name;
  bool inBase = false, inNext = false;  // exchanged on that side
  bool malformedWhereAbsent = false;    // a side lacks it only because its row there is malformed
  bool levelsBothSides = false;         // both sides' reports hold answer times per load level
  std::optional<AgainstRest> againstRest;
  Judged wholeRunP50;  // reports without levels are judged on it
  double wholeRunBaseP50 = kNoValue;
  double baseExchanges = 0;

  // The decision.
  Verdict verdict = Verdict::None;
  std::string why;  // with CantTell: what would settle it
  double change = kNoValue, halfWidth = kNoValue, baseP50 = kNoValue;  // of the answer the verdict is
};

// Sets verdict, why, change, halfWidth and baseP50. Against the rest of the target where both sides hold
// levels; with older reports, the whole-run p50 against its noise.
void decideOperation(OperationAnswer& op);

}  // namespace bm::compare
