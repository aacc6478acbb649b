// report.html while the run goes: rewritten whole on its own thread from the document as it stands, with a
// banner and a refresh; the final page has neither; a folder that cannot be written holds nothing up.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "live_feed.h"
#include "report/html/html_report.h"
#include "report/html/live_page.h"
#include "report/recording/recorder.h"

namespace bm::report {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The figure the page shows for all operations' exchanges; -1 when none.
long answersShown(const std::string& page) {
  std::smatch m;
  static const std::regex kAll(R"(data-name="all"><td data-col="name">all operations</td><td class="num" data-col="count">([0-9,]+)<)");
  if (!std::regex_search(page, m, kAll)) return -1;
  std::string digits = m[1];
  std::erase(digits, ',');
  return std::stol(digits);
}

template <class Pred>
testing::AssertionResult waitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return testing::AssertionFailure() << "not within the limit";
    std::this_thread::sleep_for(5ms);
  }
  return testing::AssertionSuccess();
}

class LivePageTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("live-page-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  LivePage::Snapshot snapshotOf(const Recorder& recorder) {
    return [&recorder] {
      boost::json::object doc;
      recorder.fill(doc, {}, Recorder::Detail::Page);
      return doc;
    };
  }
  fs::path dir_;
};

TEST_F(LivePageTest, RewritesTheWholePageAsAnswersArrive) {
  Recorder recorder({}, false);
  recorder.levelBegun(0, 7);
  test::feedAnswers(recorder, 40);
  const fs::path page = dir_ / "report.html";
  LivePage live(page, snapshotOf(recorder), 120s, 30ms);
  // The page appears by a rename: once there, it is whole.
  ASSERT_TRUE(waitFor([&] { return fs::exists(page); }));
  const std::string first = readAll(page);

  // Feeding from another thread while pages are drawn: the recorder's lock is all they share.
  std::thread feeder([&] { test::feedAnswers(recorder, 60); });
  feeder.join();
  ASSERT_TRUE(waitFor([&] { return answersShown(readAll(page)) == 100; }));
  std::thread other([&] { live.stop(); });
  live.stop();
  other.join();
  const std::string second = readAll(page);

  for (const std::string* p : {&first, &second}) {
    EXPECT_NE(p->find("<meta http-equiv=\"refresh\" content=\"1\">"), std::string::npos);
    EXPECT_NE(p->find("id=\"live\""), std::string::npos);
    EXPECT_NE(p->find("data-live=\"pool_size\">7<"), std::string::npos);
    EXPECT_EQ(p->substr(p->size() - 8), "</html>\n") << "a page cut short";
  }
  EXPECT_EQ(answersShown(first), 40);
  EXPECT_EQ(answersShown(second), 100);
  // Only the page itself is left in the folder: the temporary files were renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(LivePageTest, BannerShowsFailuresSoFarAndTheFinalPageHasNoBannerNorRefresh) {
  boost::json::object doc;
  doc["timeline"] = boost::json::array{boost::json::object{{"t", 0}, {"answers", 2100}, {"level", 3}, {"pool_size", 31}},
                                       boost::json::object{{"t", 1}, {"answers", 5}, {"level", 3}, {"pool_size", 31}}};
  doc["failures"] = boost::json::array{boost::json::object{{"text", "a <b>late</b> answer"}, {"count", 2}},
                                       boost::json::object{{"text", "wrong status"}, {"count", 5}}};
  doc["settings"] = boost::json::object{{"bench_id", "**benchid**"}, {"duration_s", 42.5}, {"target", "http://h:1"}};
  doc["result"] = boost::json::object{};  // the record comes at the end
  const LiveStatus status{30.4, 89.6, 2, 10.0};
  const std::string live = renderHtmlReport(doc, &status);
  for (const char* want : {"<meta http-equiv=\"refresh\" content=\"2\">", "data-live=\"answers_now\">2,100<",
                           "data-live=\"level\">3<", "data-live=\"failures\">7<", "data-live=\"remaining\">90 s<",
                           "data-live=\"elapsed\">30 s<", "data-live=\"top_failure\">wrong status \u00d7 5<",
                           "<b>The run is under way</b>: 30 s of its 120 s of load, at level 3. Then it waits 10 s",
                           "class=\"verdict running\">RUNNING<", "<title>Benchmark report \u2014 h:1 (running)</title>"})
    EXPECT_NE(live.find(want), std::string::npos) << want;
  // Not a run that ended without its record, nor one that lasted as long as the page has been drawn.
  for (const char* unwanted : {"NO RESULT RECORD", "lasted", "**benchid**", "data-live=\"score_in\""})
    EXPECT_EQ(live.find(unwanted), std::string::npos) << unwanted;

  // The load is over: the wait before the score, counted down.
  const LiveStatus waiting{124.0, 0, 2, 10.0, 5.7};
  const std::string wait = renderHtmlReport(doc, &waiting);
  for (const char* want : {"<b>The load is over</b> after 120 s: the run waits 10 s before the score",
                           "data-live=\"score_in\">6 s<", "data-live=\"remaining\">0 s<"})
    EXPECT_NE(wait.find(want), std::string::npos) << want;

  const std::string final = renderHtmlReport(doc);
  EXPECT_EQ(final.find("http-equiv=\"refresh\""), std::string::npos);
  EXPECT_EQ(final.find("id=\"live\""), std::string::npos);
  EXPECT_EQ(final.find("data-live"), std::string::npos);
  EXPECT_NE(final.find("NO RESULT RECORD"), std::string::npos) << "a final page without a record says so";
  EXPECT_NE(final.find("lasted 42.5 s"), std::string::npos);
}

// The answers chart of the live page draws whole seconds only: the second under way, half counted, would
// plunge at the end of the line. The final page draws every second.
TEST_F(LivePageTest, TheLivePageDrawsWholeSecondsOnly) {
  boost::json::array timeline;
  for (int t = 0; t < 6; ++t)
    timeline.push_back(boost::json::object{{"t", t}, {"answers", t < 5 ? 1800 : 40}, {"level", 0}, {"pool_size", 6}});
  boost::json::object doc;
  doc["timeline"] = std::move(timeline);
  const auto pointsOf = [](const std::string& page) {
    std::smatch m;
    static const std::regex kLine(R"re(<polyline data-series="answers"[^>]* points="([^"]*)")re");
    if (!std::regex_search(page, m, kLine)) return -1L;
    const std::string points = m[1];
    return long(std::count(points.begin(), points.end(), ','));
  };
  const LiveStatus status{6.2, 113.8, 2};
  EXPECT_EQ(pointsOf(renderHtmlReport(doc, &status)), 5);
  EXPECT_EQ(pointsOf(renderHtmlReport(doc)), 6);
}

TEST_F(LivePageTest, TheEndOfTheLoadIsShownAtOnce) {
  Recorder recorder({}, false);
  recorder.levelBegun(0, 7);
  const fs::path page = dir_ / "report.html";
  // A period far longer than the test: only the end of the load can bring the second page.
  LivePage live(page, snapshotOf(recorder), 120s, std::chrono::hours(1), 10s);
  ASSERT_TRUE(waitFor([&] { return fs::exists(page); }));
  EXPECT_NE(readAll(page).find("The run is under way"), std::string::npos);
  live.loadEnded();
  ASSERT_TRUE(waitFor([&] { return readAll(page).find("The load is over") != std::string::npos; }));
  const std::string ended = readAll(page);
  EXPECT_NE(ended.find("<b>The load is over</b> after 0 s: the run waits 10 s before the score"), std::string::npos)
      << ended.substr(0, 4000);
  EXPECT_NE(ended.find("data-live=\"score_in\">10 s<"), std::string::npos);
}

TEST_F(LivePageTest, AFolderThatCannotBeWrittenLeavesNothingAndStopsAtOnce) {
  Recorder recorder({}, false);
  test::feedAnswers(recorder, 3);
  // A file where the folder should be: not even root can write there.
  const fs::path notAFolder = dir_ / "report";
  std::ofstream(notAFolder) << "x";
  std::chrono::steady_clock::time_point asked;
  {
    // Each attempt takes a snapshot first: a few failed attempts, then the stop.
    std::atomic<int> attempts = 0;
    const LivePage::Snapshot counted = [&, inner = snapshotOf(recorder)] {
      ++attempts;
      return inner();
    };
    LivePage live(notAFolder / "report.html", counted, 120s, 20ms);
    ASSERT_TRUE(waitFor([&] { return attempts >= 3; }));
    asked = std::chrono::steady_clock::now();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
  EXPECT_FALSE(replaceFile(notAFolder / "report.html", "x").empty());
}

}  // namespace
}  // namespace bm::report
