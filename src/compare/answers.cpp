/*
 * Settles one operation's verdict by the first case that applies: the answer against the rest,
 * then absence from a side, then levels without such an answer, then the whole-run p50.
 */
#include "compare/answers.h"

#include <utility>

namespace bm::compare {

void decideOperation(OperationAnswer& op) {
  // A verdict given without a reason clears any earlier why.
  auto decided = [&op](Verdict v, std::string why = {}) {
    op.verdict = v;
    op.why = std::move(why);
  };
  if (op.againstRest) {
    const AgainstRest& a = *op.againstRest;
    decided(a.verdict, a.settle);
    op.change = a.estimate;
    op.halfWidth = a.halfWidth;
    op.baseP50 = a.baseP50;
    return;
  }
  if (!op.inBase || !op.inNext) {
    // Checked first, since a malformed row would otherwise read as New or Gone.
    if (op.malformedWhereAbsent)
      decided(Verdict::CantTell, "its row in a report is malformed (see the notes)");
    else
      decided(op.inBase ? Verdict::Gone : Verdict::New);
    return;
  }
  if (op.levelsBothSides) {
    // Answered on one side only at every level.
    decided(Verdict::CantTell, "needs answers at load levels that both runs reached");
    return;
  }
  decided(op.wholeRunP50.verdict);
  op.change = op.wholeRunP50.change;
  op.halfWidth = op.wholeRunP50.noise;
  op.baseP50 = op.wholeRunBaseP50;
}

}  // namespace bm::compare
