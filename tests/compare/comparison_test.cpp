// The comparison's verdicts on documents built for the purpose.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "compare/comparison.h"
#include "compare/report_builder.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using testing::compared;
using testing::rowIn;
using testing::ReportBuilder;
using testing::sideOf;
using testing::RunModel;
using testing::simulatedRun;


std::string verdict(const json::object& o, std::string_view figure = "") {
  const json::object& f = figure.empty() ? o : o.at(figure).as_object();
  return std::string(f.at("verdict").as_string());
}

double number(const json::object& o, std::string_view figure, std::string_view key) {
  const json::value& v = o.at(figure).as_object().at(key);
  return v.is_null() ? std::nan("") : v.to_number<double>();
}

// n answers spread evenly (in rank) over ±10 % around `center`.
std::vector<double> around(double center, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(center * (0.9 + 0.2 * (i + 0.5) / n));
  return v;
}

TEST(Compare, RepeatsWithAKnownSpreadSetTheNoise) {
  // Each side's three runs sit at 10, 11 and 12 ms (s = 1 ms): the noise of the difference is about
  // √((2·1)² + (2·1)²) = 2.83 ms plus the small intervals of 3,000 answers, times 1.78 for the many figures of
  // a comparison: 5.0 ms. Documents of schema 2 hold no levels: operations are judged on their whole-run p50.
  auto side = [](double shift, std::vector<double> scores) {
    std::vector<json::object> runs;
    for (int i = 0; i < 3; ++i)
      runs.push_back(ReportBuilder()
                         .op("GET /a", "search", around(10 + i + shift, 1000))
                         .op("GET /b", "home", around(5, 1000))
                         .record(scores[std::size_t(i)], 500, 0)
                         .build());
    return runs;
  };
  const struct {
    const char* what;
    double shift;
    std::vector<double> scores;
    const char* opVerdict;
    const char* settle;
  } cases[] = {
      // The score's runs spread by 100 (10 %): a shift of 100 is called from 8 runs a side, one of 900 from the
      // rank test's fewest; ruling out any change beyond 5 % takes 26.
      {"a shift of 4 ms, a score 1 spread up", 4, {1100, 1200, 1300}, "within noise", "needs about 8 runs a side"},
      {"a shift of 7 ms, a score 9 spreads up", 7, {1900, 2000, 2100}, "slower", "needs 4 runs a side"},
      {"a shift of -7 ms", -7, {1000, 1100, 1200}, "faster", "needs about 26 runs a side"}};
  for (const auto& c : cases) {
    const json::object out = compared(side(0, {1000, 1100, 1200}), side(c.shift, c.scores));
    const json::object& a = rowIn(out, "operations", "GET /a");
    EXPECT_EQ(verdict(a), c.opVerdict) << c.what;
    EXPECT_NEAR(number(a, "p50", "noise"), 5.0, 0.3) << c.what;
    EXPECT_EQ(a.at("p50").at("base_noise").at("spread_from"), "repeats");
    EXPECT_NEAR(number(a, "p50", "change"), c.shift, 0.25) << c.what;
    EXPECT_EQ(verdict(rowIn(out, "operations", "GET /b")), "within noise") << c.what;
    // The score is the whole target's: three runs a side are too few for its rank test, and what would
    // settle it follows from the spread and the change seen.
    EXPECT_EQ(verdict(out.at("result").as_object(), "score"), "can't tell") << c.what;
    EXPECT_EQ(out.at("whole_target").at("settle"), c.settle) << c.what;
  }
}

TEST(Compare, OneRunASideSaysWhatTheWholeTargetNeedsFromTheDifferenceSeen) {
  // One run a side, the scores 10 % apart: a change that 4 runs a side would call, or the spread between runs,
  // and then ruling out a change beyond 5 % needs 2·(1.96·100/√2 / 50)² = 15.4 runs a side. Runs alike need
  // only the rank test's 4.
  auto run = [](double score) {
    return ReportBuilder().op("GET /a", "search", around(10, 1000)).record(score, 500, 0).build();
  };
  const struct {
    double base, next;
    const char* settle;
  } cases[] = {
      {1000, 1100, "needs 4 runs a side if the difference seen is a change, about 16 if it is noise between runs"},
      {1000, 1000, "needs 4 runs a side"},
      {1000, 3000, "needs 4 runs a side if the difference seen is a change, many more if it is noise between runs"}};
  for (const auto& c : cases) {
    const json::object out = compared({run(c.base)}, {run(c.next)});
    EXPECT_EQ(out.at("whole_target").at("verdict"), "can't tell") << c.next;
    EXPECT_EQ(out.at("whole_target").at("settle"), c.settle) << c.next;
  }
}

TEST(Compare, APercentileOfFewAnswersIsNotNews) {
  // 40 answers a side: p50 doubled is a change, p99 doubled is not (no rank bounds it from above).
  const json::object out = compared({ReportBuilder().op("GET /a", "search", around(10, 40)).build()},
                                    {ReportBuilder().op("GET /a", "search", around(20, 40)).build()});
  const json::object& a = rowIn(out, "operations", "GET /a");
  // Schema 2 holds no levels: the operation is judged on its whole-run p50; other figures have no verdict.
  EXPECT_EQ(verdict(a), "slower");
  EXPECT_FALSE(a.at("p99").as_object().contains("verdict"));
  EXPECT_TRUE(a.at("p99").at("noise").is_null()) << "an open interval";
  EXPECT_TRUE(a.at("p99").at("base_noise").at("interval").at(1).is_null());

  // Three answers: nothing bounds even the p50, and an unbounded interval rules nothing out.
  const json::object tiny = compared({ReportBuilder().op("GET /a", "search", {10, 10, 10}).build()},
                                     {ReportBuilder().op("GET /a", "search", {30, 30, 30}).build()});
  EXPECT_EQ(verdict(rowIn(tiny, "operations", "GET /a")), "can't tell");
  EXPECT_EQ(tiny.at("verdict").at("cant_tell"), 1);
}

TEST(Compare, AnOperationOnOneSideOnlyIsNewOrGone) {
  const json::object out =
      compared({ReportBuilder().op("GET /a", "search", around(10, 500)).op("GET /old", "home", around(5, 500)).build()},
               {ReportBuilder().op("GET /a", "search", around(10, 500)).op("GET /new", "home", around(5, 500)).build()});
  EXPECT_EQ(verdict(rowIn(out, "operations", "GET /a")), "within noise");
  EXPECT_EQ(verdict(rowIn(out, "operations", "GET /old")), "gone");
  EXPECT_EQ(verdict(rowIn(out, "operations", "GET /new")), "new");
  EXPECT_TRUE(rowIn(out, "operations", "GET /new").at("p50").at("base").is_null());
  const json::object& v = out.at("verdict").as_object();
  EXPECT_EQ(v.at("new"), 1);
  EXPECT_EQ(v.at("gone"), 1);
  EXPECT_NE(v.at("text").as_string().find("1 operation only in NEW; 1 operation only in BASE"), std::string::npos)
      << v.at("text");

  Result<json::object> none =
      compareSides(sideOf("BASE", {ReportBuilder().op("GET /old", "home", around(5, 50)).build()}),
                   sideOf("NEW", {ReportBuilder().op("GET /new", "home", around(5, 50)).build()}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.failure(), "BASE and NEW have no operation in common");
}

json::object fixture(const std::string& name) {
  std::ifstream in(std::string(BM_REPORT_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str()).as_object();
}

// The document as schema 1 wrote it: figures without their histograms, no answers per level.
json::object schemaOne(json::object doc) {
  doc["schema"] = 1;
  doc.erase("histogram_scheme");
  const auto bare = [](json::value& figures) { figures.as_object().erase("histogram"); };
  for (json::value& op : doc.at("operations").as_array()) {
    op.as_object().erase("by_level");
    bare(op.at("first_byte"));
    bare(op.at("last_byte"));
  }
  for (json::value& sc : doc.at("scenarios").as_array()) bare(sc.at("duration"));
  for (json::value& lv : doc.at("levels").as_array()) {
    bare(lv.at("duration"));
    bare(lv.at("exchange"));
  }
  return doc;
}

TEST(Compare, SchemaOneDocumentsCompareOnTheirSummaryFiguresAndSaySo) {
  json::object base = schemaOne(fixture("full.json")), slow = base;
  for (json::value& op : slow.at("operations").as_array())
    if (op.at("name") == "GET /api/v1/home/{id}/calendar")
      for (const char* k : {"mean", "p50", "p90", "p99", "max"}) {
        json::value& v = op.at("last_byte").as_object().at(k);
        v = v.to_number<double>() * 2;
      }
  const json::object out = compared({base}, {slow});
  EXPECT_TRUE(out.at("base").at("summary_only").as_bool());
  ASSERT_FALSE(out.at("notes").as_array().empty());
  EXPECT_NE(out.at("notes").at(0).as_string().find("summary figures only"), std::string::npos);
  for (const json::value& op : out.at("operations").as_array()) {
    const std::string name(op.at("name").as_string());
    if (!op.as_object().contains("p50")) continue;  // no answer on either side
    const std::string v = verdict(op.as_object());
    if (name == "GET /api/v1/home/{id}/calendar")
      EXPECT_EQ(v, "slower");
    else  // operations answered a few times have open intervals
      EXPECT_TRUE(v == "within noise" || v == "can't tell") << name << ": " << v;
  }
  // A schema-2 side against a schema-1 side: only the schema-1 side is summary-only.
  const json::object mixed = compared({ReportBuilder(1).op("GET /a", "search", around(10, 500)).build()},
                                      {ReportBuilder(2).op("GET /a", "search", around(10, 500)).build()});
  EXPECT_TRUE(mixed.at("base").at("summary_only").as_bool());
  EXPECT_FALSE(mixed.at("new").at("summary_only").as_bool());
  EXPECT_EQ(verdict(rowIn(mixed, "operations", "GET /a")), "within noise");
}

RunModel referenceLike() {
  RunModel m;
  m.ops = {{"GET /api/v1/homes", "search", 12, 40},
           {"GET /api/v1/home/{id}", "home", 8, 30},
           {"GET /api/v1/home/{id}/calendar", "calendar", 10, 30},
           {"POST /api/v1/reservation_home", "reservation", 15, 6},
           {"DELETE /api/v1/reservation_home/{id}", "cancellation", 9, 2},
           {"GET photo", "photo", 3, 60}};
  return m;
}

TEST(Compare, TwoPlainRunsAreWithinNoiseAndADelayedRouteLeadsTheRegressions) {
  const RunModel plain = referenceLike();
  RunModel delayed = plain;
  delayed.ops[2].delayMs = 20;
  int changes = 0, compared_ = 0;
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    const json::object out = compared({simulatedRun(plain, seed)}, {simulatedRun(plain, seed + 100)});
    for (const json::value& op : out.at("operations").as_array()) {
      ++compared_;
      changes += verdict(op.as_object()) != "within noise";
    }
  }
  EXPECT_LE(changes, 1) << "of " << compared_ << " operations in plain pairs";

  const json::object out = compared({simulatedRun(plain, 7)}, {simulatedRun(delayed, 8)});
  const json::array& regressions = out.at("look_here_first").at("regressions").as_array();
  ASSERT_FALSE(regressions.empty());
  EXPECT_EQ(regressions.at(0).at("name"), "GET /api/v1/home/{id}/calendar");
  EXPECT_NEAR(regressions.at(0).at("change").to_number<double>(), 20, 3);
}

TEST(Compare, FailureTextsNewGoneAndCountedDifferently) {
  const json::object out = compared({ReportBuilder()
                                         .op("GET /a", "search", around(10, 100))
                                         .failure("gone text", 4)
                                         .failure("steady text", 10)
                                         .failure("grown text", 5)
                                         .build()},
                                    {ReportBuilder()
                                         .op("GET /a", "search", around(10, 100))
                                         .failure("steady text", 12)
                                         .failure("grown text", 50)
                                         .failure("new <b>text</b>", 1)
                                         .build()});
  const json::object& f = out.at("failures").as_object();
  ASSERT_EQ(f.at("new").as_array().size(), 1u);
  EXPECT_EQ(f.at("new").at(0).at("text"), "new <b>text</b>");
  ASSERT_EQ(f.at("gone").as_array().size(), 1u);
  EXPECT_EQ(f.at("gone").at(0).at("base"), 4);
  ASSERT_EQ(f.at("changed").as_array().size(), 1u);
  EXPECT_EQ(f.at("changed").at(0).at("text"), "grown text");
  EXPECT_EQ(f.at("changed").at(0).at("change"), 45);
  EXPECT_EQ(f.at("unchanged"), 1);
}

TEST(Compare, PassAndFailLeadTheVerdict) {
  const json::object out =
      compared({ReportBuilder().op("GET /a", "search", around(10, 100)).record(1000, 100, 0, true).build()},
               {ReportBuilder().op("GET /a", "search", around(10, 100)).record(0, 3, 40, false).build()});
  const std::string text(out.at("verdict").at("text").as_string());
  EXPECT_EQ(text.rfind("NEW failed where BASE passed; ", 0), 0u) << text;
  // The failures are a whole-run figure: shown with their noise, no verdict of their own.
  EXPECT_EQ(out.at("result").at("failure_count").at("change"), 40);
  EXPECT_FALSE(out.at("result").at("failure_count").as_object().contains("verdict"));
}

}  // namespace
}  // namespace bm::compare
