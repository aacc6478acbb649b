// The two questions a comparison answers, on documents built for the purpose: did an endpoint change against
// the rest of the target (at matched load levels), and did the target as a whole change (over repeats).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <map>
#include <random>

#include "compare/comparison.h"
#include "compare/report_builder.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using testing::compared;
using testing::ReportBuilder;
using testing::sideOf;
using testing::RunModel;
using testing::simulatedRun;
using testing::sixOperations;

// The result refers into the comparison, so `c` has to outlive it; pass a named variable, not a
// temporary.
const json::object& op(const json::object& c, std::string_view name) {
  return testing::rowIn(c, "operations", name);
}

std::string verdictOf(const json::object& c, std::string_view name) {
  return std::string(op(c, name).at("verdict").as_string());
}

// In milliseconds and positive when NEW is slower. It throws for an operation without
// against_rest, so it suits only pairs in which both reports carry answer times per load level.
double estimate(const json::object& c, std::string_view name) {
  return op(c, name).at("against_rest").at("estimate").to_number<double>();
}

TEST(AgainstTheRest, ACommonShiftOfEveryOperationIsNoChangeOfAny) {
  RunModel base = sixOperations(), next = base;
  for (RunModel::Op& o : next.ops) o.delayMs = 12;  // the whole target 12 ms slower
  const json::object out = compared({simulatedRun(base, 1, 3)}, {simulatedRun(next, 2, 3)});
  for (const json::value& v : out.at("operations").as_array()) {
    const json::object& o = v.as_object();
    EXPECT_NE(o.at("verdict"), "slower") << o.at("name");
    EXPECT_NE(o.at("verdict"), "faster") << o.at("name");
    // Its interval holds the truth: no change against the rest.
    const json::object& a = o.at("against_rest").as_object();
    // An estimate no larger than its half-width means that estimate ± half_width contains 0. This
    // is stricter than the verdict checks above, as a verdict of "can't tell" would pass those
    // even with a wrong estimate.
    EXPECT_LE(std::fabs(a.at("estimate").to_number<double>()), a.at("half_width").to_number<double>()) << o.at("name");
  }
  // One run a side: the whole target is not judged, and the page says so.
  EXPECT_EQ(out.at("whole_target").at("verdict"), "can't tell");
  EXPECT_NE(out.at("verdict").at("text").as_string().find("whole target: can't tell with one run a side"),
            std::string::npos)
      << out.at("verdict").at("text");
}

TEST(AgainstTheRest, OneDelayedOperationIsCalledWithItsDelayAndNothingElse) {
  const RunModel plain = sixOperations();
  RunModel delayed = plain;
  delayed.ops[3].delayMs = 3;
  // Several seeds guard against a result that one lucky pair would give. BASE uses seeds 1 to 4
  // and NEW 51 to 54, so the two sides never share their random draws.
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    const json::object out = compared({simulatedRun(plain, seed, 3)}, {simulatedRun(delayed, seed + 50, 3)});
    EXPECT_EQ(verdictOf(out, "GET /api/v1/user/{id}/reservation_home"), "slower")
        << "seed " << seed << ": " << json::serialize(op(out, "GET /api/v1/user/{id}/reservation_home").at("against_rest"));
    EXPECT_NEAR(estimate(out, "GET /api/v1/user/{id}/reservation_home"), 3, 1) << "seed " << seed;
    const json::array& regressions = out.at("look_here_first").at("regressions").as_array();
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(regressions.size(), 1u) << "seed " << seed;
    EXPECT_EQ(regressions.at(0).at("name"), "GET /api/v1/user/{id}/reservation_home");
    // Slowing one operation also shifts what the others are compared with, so this checks that
    // none of them is called faster in return.
    EXPECT_EQ(out.at("verdict").at("faster"), 0) << "seed " << seed;
  }
  // Plain pairs: at most one call among all their operations.
  int calls = 0;
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    const json::object out = compared({simulatedRun(plain, seed, 3)}, {simulatedRun(plain, seed + 100, 3)});
    // Both directions count as a call, since either would be false when the two sides use the same
    // model. The sum runs over all eight pairs, so a second call anywhere fails the test.
    calls += int(out.at("verdict").at("slower").to_number<double>() + out.at("verdict").at("faster").to_number<double>());
  }
  EXPECT_LE(calls, 1);
}

TEST(AgainstTheRest, OnlyLevelsBothRunsReachedAreCompared) {
  RunModel base = sixOperations(), next = base;
  next.levels = 8;  // a slower NEW reached four levels fewer
  const json::object out = compared({simulatedRun(base, 3, 3)}, {simulatedRun(next, 4, 3)});
  const json::object& a = op(out, "GET /api/v1/homes").at("against_rest").as_object();
  EXPECT_EQ(a.at("levels"), 8);
  // Levels count from 0, so the eight that both runs reached are 0 to 7.
  for (const json::value& p : a.at("points").as_array()) EXPECT_LT(p.at("level").to_number<int>(), 8);
}

// Past its first levels a report merges levels into windows, the same in every run; a run that ended inside a
// window ended it at another level than the other run did, and that window holds other loads on each side.
TEST(AgainstTheRest, WindowsOfLevelsMatchWhereBothSidesEndThemAlike) {
  // Builds one side. `delay` is added to GET /slowed alone, and `lastOfLastWindow` moves only the
  // end of the row that begins at level 10, so the sides can disagree about that window while
  // their other rows match.
  auto run = [](double delay, int lastOfLastWindow) {
    ReportBuilder b(3);
    const char* names[] = {"GET /a", "GET /b", "GET /c", "GET /d", "GET /slowed"};
    // Levels 0 to 5 a row each, then the windows 6-7, 8-9 and one from 10 on.
    const std::vector<std::pair<int, int>> rows{{0, 0}, {1, 1}, {2, 2}, {3, 3},  {4, 4},
                                                {5, 5}, {6, 7}, {8, 9}, {10, lastOfLastWindow}};
    for (const char* n : names) b.op(n, "search", std::vector<double>(40, 10.0));
    for (const auto& [first, last] : rows) {
      for (const char* n : names) {
        std::vector<double> ms;
        // The sixth character is 's' in "GET /slowed" only, which picks the route to delay. Times
        // rise by 0.5 ms per level and spread over 1.95 ms within a row: at level 0 they run from
        // 10 to 11.95 ms, plus the delay.
        for (int i = 0; i < 40; ++i) ms.push_back(10 + first * 0.5 + i * 0.05 + (n[5] == 's' ? delay : 0));
        // A last level of -1 marks a row that holds a single level; otherwise the row is a window
        // from `first` to `last`, both included.
        b.opLevel(n, first, 53, ms, last == first ? -1 : last);
      }
      // Ten seconds are allotted to each level, so a row begins where the one before it ends: the
      // window 6-7 spans 60 to 80 and 8-9 starts at 80.
      b.level(first, 53, first * 10.0, (last + 1) * 10.0, std::vector<double>(40, 10.0 + first),
              last == first ? -1 : last);
    }
    return b.build();
  };
  const json::object out = compared({run(0, 13)}, {run(3, 11)});
  const json::object& a = op(out, "GET /slowed").at("against_rest").as_object();
  EXPECT_EQ(a.at("levels"), 8) << "the window from 10 ends at 13 and at 11: left out";
  std::vector<std::pair<int, int>> points;
  // Here -1 stands for a point without last_level, so that single levels and windows can be
  // compared as pairs.
  for (const json::value& p : a.at("points").as_array())
    points.emplace_back(p.at("level").to_number<int>(),
                        p.as_object().contains("last_level") ? p.at("last_level").to_number<int>() : -1);
  // The last point kept is the window 8-9, which both sides ended alike, so the dropped row is the
  // one from 10 on.
  EXPECT_EQ(points.back(), std::pair(8, 9));
  EXPECT_EQ(points.at(5), std::pair(5, -1)) << "a level of its own is written as before";
  EXPECT_EQ(verdictOf(out, "GET /slowed"), "slower");
  EXPECT_NEAR(estimate(out, "GET /slowed"), 3, 0.5);

  // The map points into `out`, which must stay alive. Indexing it with an absent level would add a
  // null pointer, so ask only for levels at which a row begins: 0 to 6, 8 and 10.
  std::map<int, const json::object*> levels;
  for (const json::value& v : out.at("levels").as_array()) levels[v.at("level").to_number<int>()] = &v.as_object();
  ASSERT_EQ(levels.size(), 9u);
  // A window's end is written once per side even when both agree, so a reader of the JSON finds
  // one shape for matching and differing windows.
  EXPECT_EQ(json::serialize(levels[6]->at("last_level")), R"({"base":7,"new":7})");
  EXPECT_EQ(json::serialize(levels[10]->at("last_level")), R"({"base":13,"new":11})");
  // A level row is a whole-run figure: its ends say that it held other loads on each side, no verdict does.
  EXPECT_FALSE(levels[10]->contains("verdict"));
  EXPECT_FALSE(levels[5]->contains("last_level"));
}

TEST(AgainstTheRest, TooFewAnswersCantBeToldAndSayWhatWouldSettleIt) {
  // Each side answered the rare route once per level, 20 ms apart: nothing bounds it.
  auto run = [](double rare) {
    ReportBuilder b(3);
    const char* names[] = {"GET /a", "GET /b", "GET /c", "GET /d"};
    std::vector<double> many(40, 10.0);
    for (const char* n : names) b.op(n, "search", many);
    // Six answers in the whole run match the one per level added below for six levels.
    b.op("GET /rare", "home", std::vector<double>(6, rare));
    for (int level = 0; level < 6; ++level) {
      // The four busy routes have 40 answers at each level and are the same on both sides, so the
      // rest of the target is well known and the doubt can only come from the rare route.
      for (const char* n : names) b.opLevel(n, level, 3 + level, std::vector<double>(40, 10.0 + level * 0.1));
      b.opLevel("GET /rare", level, 3 + level, {rare});
    }
    return b.build();
  };
  const json::object out = compared({run(10)}, {run(30)});
  EXPECT_EQ(verdictOf(out, "GET /rare"), "can't tell");
  const std::string settle(op(out, "GET /rare").at("against_rest").at("settle").as_string());
  // Six answers a side fall short of the eight asked for, although they are spread over more than
  // the three levels needed.
  EXPECT_NE(settle.find("needs 8 answers a side at 3 or more load levels"), std::string::npos) << settle;
  EXPECT_EQ(verdictOf(out, "GET /a"), "within noise");
  // Exactly one, so the rare route's uncertainty does not spread to the operations that have
  // enough answers.
  EXPECT_EQ(out.at("verdict").at("cant_tell"), 1);
}

TEST(AgainstTheRest, OlderReportsSayWhichQuestionTheyCannotAnswer) {
  const RunModel m = sixOperations();
  for (int schema : {1, 2}) {
    // Only BASE is of the older schema while NEW has schema 3: one side without the figures is
    // enough to leave the question unanswered.
    const json::object out = compared({simulatedRun(m, 5, schema)}, {simulatedRun(m, 6, 3)});
    bool said = false;
    for (const json::value& n : out.at("notes").as_array())
      said = said || n.as_string().find("no answer times per load level") != std::string::npos;
    EXPECT_TRUE(said) << "schema " << schema;
    // The key is left out altogether, not written as null, so readers must test for it before
    // using it. The whole-target measures are still given, as the next check shows.
    EXPECT_FALSE(op(out, "GET /api/v1/homes").contains("against_rest")) << "schema " << schema;
    EXPECT_FALSE(out.at("whole_target").at("measures").as_array().empty());
  }
}

TEST(AgainstTheRest, AMalformedOperationIsNamedInTheNotesNotGone) {
  // Removing the count from one row of NEW leaves the rest of the report readable. The operation
  // was measured on both sides, so reporting it as gone would be wrong; it becomes "can't tell",
  // and a note gives the reason.
  json::object broken = simulatedRun(sixOperations(), 7, 3);
  broken.at("operations").as_array().at(1).as_object().erase("count");
  const json::object out = compared({simulatedRun(sixOperations(), 8, 3)}, {broken});
  EXPECT_EQ(verdictOf(out, "GET /api/v1/home/{id}"), "can't tell");
  bool named = false;
  for (const json::value& n : out.at("notes").as_array())
    named = named || n.as_string().find("operation \"GET /api/v1/home/{id}\" has no count") != std::string::npos;
  EXPECT_TRUE(named) << json::serialize(out.at("notes"));
}

TEST(WholeTarget, RepeatsAreJudgedByRankAndOneRunASideIsNot) {
  RunModel base = sixOperations(), slowed = base;
  for (RunModel::Op& o : slowed.ops) o.delayMs = 10;
  // `slowed` was copied before this point, so the offset has to be set on both models. Setting it
  // on one only would add a second difference between the sides.
  base.runOffsetMs = 2;
  slowed.runOffsetMs = 2;
  slowed.score = 8000;
  auto runs = [](const RunModel& m, std::uint64_t from, int n) {
    std::vector<json::object> out;
    for (int i = 0; i < n; ++i) out.push_back(simulatedRun(m, from + std::uint64_t(i), 3));
    return out;
  };
  // Four runs a side is the least with which ranks can settle this at 5 %: complete separation has
  // a two-sided chance of 2 in 70, or 2.9 %, against 2 in 20, or 10 %, with three.
  const json::object four = compared(runs(base, 10, 4), runs(slowed, 20, 4));
  EXPECT_EQ(four.at("whole_target").at("verdict"), "slower");
  for (const json::value& m : four.at("whole_target").at("measures").as_array()) {
    if (m.at("key") == "common_change") {
      EXPECT_EQ(m.at("verdict"), "slower");
    }
  }

  // The first seeds are the same as above, so these are the first three runs of each side again
  // and only the number of repeats differs.
  const json::object three = compared(runs(base, 10, 3), runs(slowed, 20, 3));
  EXPECT_EQ(three.at("whole_target").at("verdict"), "can't tell");
  EXPECT_EQ(three.at("whole_target").at("settle"), "needs 4 runs a side");

  const json::object one = compared(runs(base, 10, 1), runs(slowed, 20, 1));
  EXPECT_NE(one.at("whole_target").at("verdict"), "faster");
}

}  // namespace
}  // namespace bm::compare
