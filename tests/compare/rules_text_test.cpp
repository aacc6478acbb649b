// The rules as docs/statistics.md and README state them, held against the constants the comparison uses: a
// number changed in the code and not in the text (or the other way) fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "compare/matched_levels.h"
#include "compare/noise.h"
#include "compare/rank_shift.h"
#include "compare/whole_target.h"

namespace bm::compare {
namespace {

// The file's text with quote markers dropped and every run of white space one space.
std::string flowed(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.rfind("> ", 0) == 0) line.erase(0, 2);
    out += line + " ";
  }
  std::string squeezed;
  for (char c : out)
    if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
  return squeezed;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string percent(double share) { return number(share * 100) + " %"; }

TEST(RulesText, TheDocumentsStateTheNumbersTheCodeUses) {
  const std::string statistics = flowed(std::string(BM_SOURCE_DIR) + "/docs/statistics.md");
  const std::string readme = flowed(std::string(BM_SOURCE_DIR) + "/README.md");
  const int runs = runsForRankTest(kTargetError);
  const struct {
    const std::string& text;
    std::string phrase;
  } cases[] = {
      {statistics, "with at least " + number(kMinLevelAnswers) + " answers a side"},
      {statistics, "(at least " + number(kMinOthers) + " of them)"},
      {statistics, "a prior of \u00b1" + number(kSensitivitySpread)},
      {statistics, "under " + percent(kFamilyError) + " (Bonferroni"},
      {statistics, "max(" + number(kFloorMs) + " ms, " + percent(kFloorShare) + " of its p50)"},
      {statistics, "\u00b1 max(" + number(kMarginMs) + " ms, " + percent(kMarginShare) + " of its p50)"},
      {statistics, "within \u00b1 " + percent(kTargetMarginShare) + " of BASE"},
      {statistics, "With fewer than " + std::to_string(runs) + " runs a side"},
      {statistics, "never fewer than " + std::to_string(runs) + ", and \"many more\" beyond " + number(kMostRuns)},
      {statistics, std::string(noiseRule())},
      {readme, "at least " + std::to_string(runs) + " runs a side"},
  };
  for (const auto& c : cases) EXPECT_NE(c.text.find(c.phrase), std::string::npos) << c.phrase;
}

}  // namespace
}  // namespace bm::compare
