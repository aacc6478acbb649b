// The one decision of an operation's verdict, on typed answers: which evidence wins where several are at hand.
#include <gtest/gtest.h>

#include <cmath>

#include "compare/answers.h"

namespace bm::compare {
namespace {

// The two pieces of evidence contradict each other on purpose: against the rest the operation is
// 5.6 slower, over the whole run 3 faster. The verdict and the change therefore show which one was
// used.
TEST(DecideOperation, EachVerdictFromTheEvidenceThatSettlesIt) {
  AgainstRest slower;
  slower.verdict = Verdict::Higher;
  slower.estimate = 5.6;
  slower.halfWidth = 0.4;
  slower.baseP50 = 20;
  Judged wholeRunFaster;
  wholeRunFaster.verdict = Verdict::Lower;
  wholeRunFaster.change = -3;
  wholeRunFaster.noise = 1;
  const struct {
    const char* what;
    bool inBase, inNext, malformed, levels, against;
    Verdict want;
    const char* why;
    double change;
  } cases[] = {
      {"against the rest, whatever the whole run says", true, true, false, true, true, Verdict::Higher, "", 5.6},
      {"levels on both sides but no matched level", true, true, false, true, false, Verdict::CantTell,
       "needs answers at load levels that both runs reached", kNoValue},
      {"older reports: the whole-run p50", true, true, false, false, false, Verdict::Lower, "", -3},
      {"only in NEW", false, true, false, true, false, Verdict::New, "", kNoValue},
      {"only in BASE", true, false, false, false, false, Verdict::Gone, "", kNoValue},
      {"lacking in BASE for a malformed row", false, true, true, true, false, Verdict::CantTell,
       "its row in a report is malformed (see the notes)", kNoValue},
  };
  for (const auto& c : cases) {
    OperationAnswer a;
    a.name = "GET /a";
    a.inBase = c.inBase;
    a.inNext = c.inNext;
    a.malformedWhereAbsent = c.malformed;
    a.levelsBothSides = c.levels;
    // Left unset in the other rows, which is how an operation without a matched level looks.
    if (c.against) a.againstRest = slower;
    // Set in every row, even where the operation is missing on one side, so the can't-tell, new
    // and gone rows prove that this figure is passed over there.
    a.wholeRunP50 = wholeRunFaster;
    decideOperation(a);
    EXPECT_EQ(a.verdict, c.want) << c.what;
    EXPECT_EQ(a.why, c.why) << c.what;
    // NaN stands for no value and equals nothing, itself included, so it needs a check of its own.
    if (std::isnan(c.change))
      EXPECT_TRUE(std::isnan(a.change)) << c.what;
    else
      EXPECT_DOUBLE_EQ(a.change, c.change) << c.what;
  }
}

}  // namespace
}  // namespace bm::compare
