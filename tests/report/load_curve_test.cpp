// The load curve from documents built for the purpose: a knee, a run that never saturates, a flat curve
// whose answer times do not rise, and too few levels; the chart on the page holds one point per level.
#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "report/html/html_report.h"
#include "report/html/load_curve.h"
#include "report/recording/log_histogram.h"
#include "report/recording/recorder.h"
#include "report/recording/recorder_state.h"

namespace bm::report {
namespace {

namespace json = boost::json;

struct Level {
  int pool;
  double perSecond;
  double p99;  // every operation's; search's p99 is the same, home's stays at 5 ms
  double kb = std::nan("");  // body bytes per answer; none counted when NaN
};

// Ten-second levels; two operations, search and home, whose by_level histograms hold `count` answers each at
// their p99 (one bucket: every percentile is that time).
json::object documentOf(const std::vector<Level>& levels) {
  json::array lv, search, home;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const Level& l = levels[i];
    const double count = l.perSecond * 10;
    lv.push_back(json::object{{"level", i}, {"pool_size", l.pool}, {"start_s", 10.0 * i}, {"end_s", 10.0 * i + 10},
                              {"exchange", json::object{{"count", count}, {"p50", l.p99 / 2}, {"p99", l.p99}}}});
    if (std::isfinite(l.kb)) lv.back().as_object()["bytes_raw"] = l.kb * 1000 * count;
    auto entry = [&](double ms) {
      return json::object{{"level", i}, {"pool_size", l.pool}, {"count", count / 2}, {"p50", ms},
                          {"histogram", json::array{json::array{buckets::indexOf(std::int64_t(ms * 1e6)), count / 2}}}};
    };
    search.push_back(entry(l.p99));
    home.push_back(entry(5));
  }
  return json::object{{"levels", lv},
                      {"operations", json::array{json::object{{"name", "GET /api/v1/homes"}, {"group", "search"},
                                                              {"by_level", search}},
                                                 json::object{{"name", "GET /api/v1/home/{id}"}, {"group", "home"},
                                                              {"by_level", home}}}}};
}

// A slow target: its knee at the first level, and its answers per second falling from there as each answer
// carries more of the users' growing reservation lists.
std::vector<Level> slowTarget() {
  return {{6, 3900, 20, 40},    {8, 3500, 30, 60},    {11, 3100, 45, 80},   {15, 2800, 60, 100}, {20, 2400, 90, 130},
          {26, 2100, 130, 160}, {33, 1800, 180, 200}, {41, 1500, 240, 250}, {53, 1300, 300, 300}};
}

// A fast target: answers per second grow with the pool up to 41 parallel visits and barely past that at the
// pool's cap, where 300 levels run while the work per answer keeps growing; answer times hardly move.
std::vector<Level> fastTarget() {
  std::vector<Level> levels{{6, 2000, 2, 5},      {8, 2600, 2, 7},       {11, 3600, 2.1, 9},  {15, 4900, 2.1, 12},
                            {20, 6500, 2.2, 15},  {26, 8500, 2.3, 19},   {33, 10800, 2.4, 24}, {41, 13400, 2.6, 30}};
  for (int i = 0; i < 300; ++i) levels.push_back({53, 14200, 3, 40 + 80.0 * i / 299});
  return levels;
}

TEST(LoadCurve, KneeOrWhyNotInOneSentence) {
  const struct {
    const char* name;
    std::vector<Level> levels;
    int kneeAt;  // -1: none
    const char* sentence;
  } cases[] = {
      {"slow target", slowTarget(), 6,
       "From 6 parallel visits on, answers per second fall from 3,900 to 1,300 at 53 parallel visits while the p99 "
       "of search rises from 20 to 300 ms. Each answer carried more bytes meanwhile (40 to 300 KB on average) while "
       "the bytes per second went from 156 to 390 MB: the fall follows the growing work per answer, not the "
       "parallelism."},
      {"fast target", fastTarget(), -1,
       "Answers per second stopped growing from 41 parallel visits on (near 13,800) but answer times did not rise "
       "with the load (p99 2.60 to 3.00 ms), so no knee: the limit lies elsewhere than the target's answer time. "
       "Each answer carried more bytes meanwhile (30 to 80 KB on average)."},
      {"fewer bytes per second, less so than the work per answer grew",
       {{6, 6800, 3, 11}, {8, 5200, 4, 18}, {20, 2600, 30, 29}, {53, 1100, 300, 56}}, 6,
       "From 6 parallel visits on, answers per second fall from 6,800 to 1,100 at 53 parallel visits while the p99 "
       "of search rises from 3.00 to 300 ms. Each answer carried more bytes meanwhile (11 to 56 KB on average), and "
       "the bytes per second fell less (75 to 62 MB): most of the fall follows the growing work per answer."},
      {"fewer bytes per second, more so than the work per answer grew",
       {{8, 3000, 20, 40}, {16, 2000, 40, 50}, {24, 1000, 90, 60}}, 8,
       "From 8 parallel visits on, answers per second fall from 3,000 to 1,000 at 24 parallel visits while the p99 "
       "of search rises from 20 to 90 ms. Each answer carried more bytes meanwhile (40 to 60 KB on average), and "
       "the bytes per second fell too (120 to 60 MB): most of the fall is not the growing work per answer."},
      {"a plateau that neither holds nor falls", {{8, 2000, 20}, {16, 1700, 30}, {24, 2150, 40}, {32, 1900, 50}}, 8,
       "From 8 parallel visits on, answers per second stay between 1,700 and 2,150 while the p99 of search rises "
       "from 20 to 50 ms."},
      {"knee", {{8, 800, 20}, {16, 1500, 22}, {31, 2090, 40}, {46, 2110, 70}, {61, 2100, 95}}, 31,
       "From 31 parallel visits on, answers per second stay near 2,100 while the p99 of search rises from 40 "
       "to 95 ms."},
      {"never saturates", {{8, 800, 20}, {16, 1600, 21}, {31, 3000, 22}, {46, 4400, 24}}, -1,
       "The target kept up: answers per second grew with the load up to 46 parallel visits (4,400 per second), "
       "so no knee."},
      {"flat", {{8, 900, 20}, {16, 910, 20}, {31, 905, 21}}, -1,
       "Answers per second stopped growing from 8 parallel visits on (near 910) but answer times did not rise"},
      {"one level", {{8, 900, 20}}, -1, "Too few load levels with answers"},
      {"a dip after growth is no plateau while the last level grows again",
       {{8, 800, 20}, {16, 780, 60}, {31, 1600, 90}}, -1, "The target kept up"},
  };
  for (const auto& c : cases) {
    const auto curve = loadCurve(documentOf(c.levels));
    std::set<int> pools;
    for (const Level& l : c.levels) pools.insert(l.pool);
    ASSERT_EQ(curve.size(), pools.size()) << c.name;
    const auto knee = findKnee(curve);
    EXPECT_EQ(knee ? int(curve[knee->from].pool_size) : -1, c.kneeAt) << c.name;
    EXPECT_EQ(kneeSentence(curve).rfind(c.sentence, 0), 0u) << c.name << ": " << kneeSentence(curve);
  }
}

TEST(LoadCurve, PerGroupTimesComeFromTheHistogramsAndLevelsWithoutAnswersAreLeftOut) {
  json::object doc = documentOf({{8, 800, 20}, {16, 1500, 40}});
  // A level cut short before a second had passed, and one without answers.
  doc["levels"].as_array().push_back(json::object{{"level", 2}, {"pool_size", 24}, {"start_s", 20}, {"end_s", 20.5},
                                                  {"exchange", json::object{{"count", 5}}}});
  doc["levels"].as_array().push_back(json::object{{"level", 3}, {"pool_size", 32}, {"start_s", 20.5}, {"end_s", 30},
                                                  {"exchange", json::object{{"count", 0}}}});
  auto curve = loadCurve(doc);
  ASSERT_EQ(curve.size(), 2u);
  EXPECT_DOUBLE_EQ(curve[1].answers_per_s, 1500);
  // The last answers came 4 s into the second level, whose row ends when the report was written.
  doc["timeline"] = json::array{json::object{{"t", 3}, {"answers", 9}}, json::object{{"t", 13}, {"answers", 7}},
                                json::object{{"t", 19}, {"answers", 0}}};
  curve = loadCurve(doc);
  ASSERT_EQ(curve.size(), 2u);
  EXPECT_DOUBLE_EQ(curve[0].answers_per_s, 800);
  EXPECT_DOUBLE_EQ(curve[1].answers_per_s, 1500 * 10 / 4.0);
  EXPECT_NEAR(curve[1].groups.at("search").second, 40, 40 * 0.008);
  EXPECT_NEAR(curve[1].groups.at("home").first, 5, 5 * 0.008);

  const std::string page = renderHtmlReport(doc);
  EXPECT_NE(page.find("id=\"chart-curve-time\""), std::string::npos);
  EXPECT_NE(page.find("id=\"chart-curve-rate\""), std::string::npos);
  EXPECT_NE(page.find("<p id=\"knee\" class=\"note\">"), std::string::npos);
  // Without levels (a development run) there is no curve.
  EXPECT_EQ(renderHtmlReport(json::object{}).find("load-curve"), std::string::npos);
  // A document without byte counts (an older one) has no chart of the work per answer.
  EXPECT_EQ(page.find("chart-curve-work"), std::string::npos);
}

// The work per answer is drawn beside the answers per second, against the same parallel visits, and each chart
// carries the figures its sentence names.
TEST(LoadCurve, TheWorkPerAnswerIsDrawnBesideTheRate) {
  const std::string page = renderHtmlReport(documentOf(slowTarget()));
  for (const char* want : {"id=\"chart-curve-work\"", "data-series=\"KB per answer\"",
                           "data-values=\"6,40 8,60 11,80 15,100 20,130 26,160 33,200 41,250 53,300\"",
                           "data-values=\"6,3900 8,3500 11,3100 15,2800 20,2400 26,2100 33,1800 41,1500 53,1300\"",
                           ">knee: 6<", "the bytes per second went from 156 to 390 MB",
                           "no later point answers 10% more per second", "is 25% or more above that point",
                           "when they grew 25% or more"})
    EXPECT_NE(page.find(want), std::string::npos) << want;
}

// In reports written before every level had its row, levels past the recorder's slots shared the last row,
// labelled with the last of them: its answers came from where the row before ended.
TEST(LoadCurve, TheLastRowCountsItsAnswersFromTheEndOfTheOneBefore) {
  json::array levels;
  for (const auto& [level, pool, start, end] : {std::tuple{14, 8, 0.0, 10.0}, std::tuple{17, 16, 15.0, 20.0}})
    levels.push_back(json::object{{"level", level}, {"pool_size", pool}, {"start_s", start}, {"end_s", end},
                                  {"exchange", json::object{{"count", 1000}, {"p50", 5}, {"p99", 9}}}});
  const auto curve = loadCurve(json::object{{"levels", levels}});
  ASSERT_EQ(curve.size(), 2u);
  EXPECT_DOUBLE_EQ(curve[1].answers_per_s, 100);
}

// A page drawn while the run goes gets its answer times merged by pool size and group from the recorder; the
// curve must be the one the final page draws from the histograms per level.
TEST(LoadCurve, ALivePageDrawsTheCurveTheFinalPageDraws) {
  Recorder r({}, false);
  r.state().startNs -= 40'000'000'000;  // levels of ten seconds each, already run; the last two at one pool size
  const struct {
    int level, pool;
    trace::Operation op;
    double ms;
    int n;
  } answers[] = {{0, 4, trace::Operation::SearchHomes, 3, 50},   {0, 4, trace::Operation::HomeCalendar, 6, 20},
                 {1, 8, trace::Operation::SearchHomes, 9, 80},   {1, 8, trace::Operation::SearchActivities, 30, 5},
                 {1, 8, trace::Operation::HomeCalendar, 12, 40}, {2, 12, trace::Operation::ReserveHome, 80, 30},
                 {3, 12, trace::Operation::SearchHomes, 100, 20}};
  for (const auto& a : answers) {
    VisitRecord visit(&r, a.level, VisitRecord::kNoScenario);
    for (int i = 0; i < a.n; ++i) {
      trace::ExchangeNote note;
      note.operation = a.op;
      note.status = 200;
      note.lastByteNs = r.state().startNs + std::int64_t(a.level) * 10'000'000'000 + 5'000'000'000;
      note.startNs = note.lastByteNs - std::int64_t(a.ms * (1 + 0.01 * i) * 1e6);
      r.exchangeEnded(visit, note, std::nullopt);
    }
  }
  for (int level = 0; level < 4; ++level) r.state().beginLevel(level, level == 3 ? 12 : 4 + 4 * level, 10.0 * level);
  json::object whole, live;
  r.fill(whole, {});
  r.fill(live, {}, Recorder::Detail::Page);
  const auto final = loadCurve(whole), drawn = loadCurve(live);
  ASSERT_EQ(final.size(), 3u);
  ASSERT_EQ(drawn.size(), final.size());
  for (std::size_t i = 0; i < final.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn[i].level, final[i].level);
    EXPECT_NEAR(drawn[i].p50, final[i].p50, 0.001);
    EXPECT_NEAR(drawn[i].p99, final[i].p99, 0.001);
    ASSERT_EQ(drawn[i].groups.size(), final[i].groups.size());
    for (const auto& [group, times] : final[i].groups) {
      EXPECT_NEAR(drawn[i].groups.at(group).first, times.first, 0.001) << group;
      EXPECT_NEAR(drawn[i].groups.at(group).second, times.second, 0.001) << group;
    }
  }
  EXPECT_GE(final[1].groups.size(), 2u) << "search and home answered at level 1";
  EXPECT_EQ(final[2].level, 2);
  // Levels 2 and 3 share pool size 12: one point, over level 2's ten seconds and level 3's six up to its last
  // answer.
  EXPECT_NEAR(final[2].answers_per_s, 50 / 16.0, 1e-9);
  EXPECT_EQ(final[2].groups.size(), 2u);
}

}  // namespace
}  // namespace bm::report
