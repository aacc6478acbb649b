#pragma once
// Did the target as a whole change? Its score, the visits it passed, its answers per second and the change
// common to all its operations at equal load. One run of a build differs from the next by more than most
// changes (a tenth of the score and more), so with one run a side this can't be told; with repeats each
// measure is judged over the runs by rank.
#include <string>
#include <vector>

#include "compare/load.h"
#include "compare/matched_levels.h"
#include "compare/rank_shift.h"

namespace bm::compare {

inline constexpr double kTargetError = 0.05;  // per measure, two-sided
// "within noise" rules out a change larger than this share (of BASE's figure, or of its typical p50).
inline constexpr double kTargetMarginShare = 0.05;
// Beyond this many runs a side "needs many more runs".
inline constexpr int kMostRuns = 100;

struct TargetMeasure {
  std::string key, name;
  bool time = false;  // answer times: "slower"/"faster"; otherwise "higher"/"lower"
  bool higherIsBetter = true;
  std::vector<double> base, next;  // per run
  double baseValue = kNoValue, nextValue = kNoValue;  // the side's mean over its runs
  Shift shift;
  double margin = kNoValue;
  Verdict verdict = Verdict::None;
  std::string settle;
  int runsToSettle = 0;  // with CantTell, the most it may take; INT_MAX: more than kMostRuns
};

struct WholeTarget {
  std::vector<TargetMeasure> measures;
  Verdict verdict = Verdict::None;  // Higher: worse (slower), Lower: better, WithinNoise, CantTell
  std::string settle;
};

WholeTarget wholeTarget(const Side& base, const Side& next, const LevelTable& baseLevels,
                        const LevelTable& nextLevels);

}  // namespace bm::compare
