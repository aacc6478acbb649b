#pragma once
// Did one operation change against the rest of the target? In a closed-loop run a faster target reaches
// higher levels, so a whole run's figures mix loads; and between two runs of one build every operation moves
// together at the same level (the target and the machine were faster or slower that run). So an operation is
// compared only at the load levels both sides reached, as its p50's change minus the change common to the
// other operations there (their median, so that one changed route does not drag it), and these differences
// are combined over the levels. How much they vary from level to level is the noise.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compare/histogram.h"
#include "compare/load.h"
#include "compare/noise.h"

namespace bm::compare {

inline constexpr std::uint64_t kMinLevelAnswers = 8;  // per side, for an operation's p50 at one level
inline constexpr std::size_t kMinOthers = 3;          // operations that make a level's common change
inline constexpr std::size_t kMinLevels = 3;          // matched levels for a verdict
// With fewer levels than this the interval is wide for want of levels, not answers; beyond this many times
// today's answers no run gives enough.
inline constexpr std::size_t kFewLevels = 6;
inline constexpr double kMostAnswersRatio = 20;
// The chance of any false call among all the operations of one comparison, split evenly between them.
inline constexpr double kFamilyError = 0.05;
// A change smaller than the floor is not called even when it is certain; "within noise" means the interval
// rules out any change larger than the margin.
inline constexpr double kFloorMs = 0.5, kFloorShare = 0.05;
inline constexpr double kMarginMs = 1.0, kMarginShare = 0.05;
// How far an operation's share of the others' change is taken to stray from 1 before the levels show it.
inline constexpr double kSensitivitySpread = 0.3;

// One side's answer times by operation and load level, its runs' histograms merged. A report may merge later
// levels into windows, keyed by their first level: two sides match at a window only when it ends at the same
// level on both.
struct LevelAnswers {
  Histogram answers;
  double poolSize = kNoValue;
  int lastLevel = -1;  // of the window; the level itself when it has a row of its own
};
using OperationLevels = std::map<int, LevelAnswers>;
struct LevelTable {
  std::map<std::string, OperationLevels, std::less<>> operations;
  std::size_t runsWithLevels = 0;     // runs whose document holds answer times per level
  std::vector<std::string> problems;  // entries left out, for the notes
};
LevelTable levelTable(const std::vector<const Run*>& runs, std::string_view sideName);
LevelTable levelTable(const Side& side);

struct LevelPoint {
  int level = 0, lastLevel = 0;
  double poolSize = kNoValue;
  double base = kNoValue, next = kNoValue;  // the operation's p50, ms
  std::uint64_t baseAnswers = 0, nextAnswers = 0;
  double common = kNoValue;   // the median p50 change of the other operations
  double against = kNoValue;  // next - base - the operation's share of common
};

struct AgainstRest {
  std::vector<LevelPoint> points;  // the matched levels used, ascending
  double estimate = kNoValue;      // ms, over the levels weighted by their answers
  double halfWidth = kNoValue;     // of the interval at the comparison's level; NaN without one
  double baseP50 = kNoValue;       // BASE's p50 over the same levels, weighted alike
  double sensitivity = kNoValue;   // the share of the others' change that the operation's answers take
  std::size_t degrees = 0;         // of freedom of the interval
  bool outsideLevels = false;      // neither side answered it within a load level
  double floor = kNoValue, margin = kNoValue;
  double smallest = kNoValue;  // the smallest change this comparison could call
  std::uint64_t baseAnswers = 0, nextAnswers = 0;
  Verdict verdict = Verdict::None;  // Higher, Lower, WithinNoise or CantTell
  std::string settle;               // with CantTell: what would settle it
};

// Every operation that both tables hold; the error rate is split between those with enough levels.
std::map<std::string, AgainstRest, std::less<>> againstRest(const LevelTable& base, const LevelTable& next);

// The change common to every operation at matched levels: per level the median of the operations' p50
// changes, then the mean over the levels (ms). NaN without such a level.
double commonChange(const LevelTable& base, const LevelTable& next);

}  // namespace bm::compare
