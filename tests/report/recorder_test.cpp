// The recorder from outside: exchanges made through the agent and the API calls land under their operation
// with their outcome kind, and tallies from many threads add up.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <iostream>
#include <limits>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "api/calendar_endpoints.h"
#include "api/home_endpoints.h"
#include "http/agent.h"
#include "http/transport.h"
#include "report/recording/recorder.h"
#include "report/recording/recorder_state.h"
#include "util/clock.h"
#include "support/fake_target.h"

namespace bm::report {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

json::object reportOf(const Recorder& recorder) {
  json::object report;
  recorder.fill(report, {});
  return report;
}

const json::object* operation(const json::object& report, std::string_view name) {
  for (const auto& op : report.at("operations").as_array())
    if (op.as_object().at("name").as_string() == name) return &op.as_object();
  return nullptr;
}

TEST(Recorder, ExchangesLandUnderTheirOperationWithTheirOutcome) {
  test::FakeTarget target;
  Recorder recorder({}, false);
  {
    target.on("GET", "/api/v1/homes", [](const test::FakeRequest&) {
      return test::FakeResponse{200, {{"Content-Type", "application/json"}}, R"({"homes":[]})"};
    });
    target.on("GET", "/api/v1/home/1/calendar", [](const test::FakeRequest&) {
      return test::FakeResponse{500, {}, "no"};
    });
    target.on("GET", "/api/v1/home/2/calendar", [](const test::FakeRequest&) {
      return test::FakeResponse{200, {}, "[1,"};
    });
    target.on("GET", "/api/v1/home/3/calendar", [](const test::FakeRequest&) {
      return test::FakeResponse{200, {}, "", test::Misbehaviour::StallBeforeHeaders};
    });
    target.on("GET", "/img/1.png", [](const test::FakeRequest&) {
      return test::FakeResponse{200, {{"ETag", "\"a\""}, {"Cache-Control", "max-age=60"}}, std::string(3000, 'p')};
    });
    http::Transport transport;
    VisitRecord visit(&recorder, -1, VisitRecord::kNoScenario);
    auto agent = http::HttpAgent::create(transport, target.baseURL()).value();
    agent->setTimeLimit(300ms);
    agent->setVisit(&visit);
    HomeList homes;
    Calendar calendar;
    (void)searchHomes(*agent, "東京都", "", "", "", 2, homes);
    (void)getHomeCalendar(*agent, "1", calendar);  // status
    (void)getHomeCalendar(*agent, "2", calendar);  // decode
    (void)getHomeCalendar(*agent, "3", calendar);  // time-out
    (void)getHomeImage(*agent, "/img/1.png");
    (void)getHomeImage(*agent, "/img/1.png");      // fresh in the cache
    (void)getHomeImage(*agent, "http://example.invalid/x.png");  // refused before sending: no exchange
  }
  const json::object report = reportOf(recorder);

  const json::object* search = operation(report, "GET /api/v1/homes");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->at("count").to_number<std::uint64_t>(), 1u);
  EXPECT_TRUE(search->at("failures").as_object().empty());
  EXPECT_EQ(search->at("bytes_decoded").to_number<std::uint64_t>(), 12u);
  EXPECT_EQ(search->at("first_byte").as_object().at("count").to_number<std::uint64_t>(), 1u);

  const json::object* calendar = operation(report, "GET /api/v1/home/{id}/calendar");
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->at("count").to_number<std::uint64_t>(), 3u);
  EXPECT_EQ(json::serialize(calendar->at("failures")), R"({"decode":1,"time-out":1,"status":1})");
  EXPECT_EQ(json::serialize(calendar->at("statuses")), R"({"none":1,"2xx":1,"5xx":1})");
  // The stalled answer never sent a byte; its time to the end is the time limit.
  EXPECT_EQ(calendar->at("first_byte").as_object().at("count").to_number<std::uint64_t>(), 2u);
  EXPECT_GE(calendar->at("last_byte").as_object().at("max").to_number<double>(), 290.0);

  const json::object* photo = operation(report, "GET photo");
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->at("count").to_number<std::uint64_t>(), 2u);
  EXPECT_EQ(photo->at("cache").as_object().at("hit").to_number<std::uint64_t>(), 1u);
  EXPECT_EQ(photo->at("bytes_raw").to_number<std::uint64_t>(), 3000u);
  EXPECT_EQ(photo->at("bytes_decoded").to_number<std::uint64_t>(), 6000u);

  // Every exchange but the cache's answer reached the target.
  std::uint64_t exchanges = 0, fromCache = 0;
  for (const auto& op : report.at("operations").as_array()) {
    exchanges += op.as_object().at("count").to_number<std::uint64_t>();
    fromCache += op.as_object().at("cache").as_object().at("hit").to_number<std::uint64_t>();
  }
  EXPECT_EQ(target.requests().size(), exchanges - fromCache);

  std::uint64_t answers = 0;
  for (const auto& point : report.at("timeline").as_array())
    answers += point.as_object().at("answers").to_number<std::uint64_t>();
  EXPECT_EQ(answers, 5u);  // the time-out had no answer
}

TEST(Recorder, TalliesFromManyThreadsAddUp) {
  constexpr int kThreads = 8;
  constexpr int kVisits = 2000;
  const ScenarioName names[] = {{11, "s11"}, {41, "s41"}};
  Recorder r(names, false);
  r.levelBegun(0, kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &r] {
      for (int i = 0; i < kVisits; ++i) {
        VisitRecord visit(&r, 0, t % 2 ? 41 : 11);
        const bool fail = i % 10 == 0;
        const Failure failure = fail ? Failure(Fail{FailureKind::TimeOut, "late " + std::to_string(t % 2)}) : Failure();
        visit.exchangeBegun(trace::Operation::SearchHomes, "GET", "/api/v1/homes");
        visit.firstByte();
        visit.answered(200);
        visit.lastByte(10);
        visit.exchangeEnded(failure);
        r.visitEnded(visit, Failure{});
        r.visitCounted(visit, !fail, false, failure);
      }
    });
  for (auto& th : threads) th.join();
  const json::object report = reportOf(r);
  const json::object* search = operation(report, "GET /api/v1/homes");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->at("count").to_number<std::uint64_t>(), std::uint64_t(kThreads * kVisits));
  EXPECT_EQ(search->at("failures").as_object().at("time-out").to_number<std::uint64_t>(),
            std::uint64_t(kThreads * kVisits / 10));
  EXPECT_EQ(search->at("last_byte").as_object().at("count").to_number<std::uint64_t>(),
            std::uint64_t(kThreads * kVisits));

  std::uint64_t visits = 0, failures = 0;
  for (const auto& sc : report.at("scenarios").as_array()) {
    visits += sc.as_object().at("visits").to_number<std::uint64_t>();
    failures += sc.as_object().at("failures").to_number<std::uint64_t>();
  }
  EXPECT_EQ(visits, std::uint64_t(kThreads * kVisits));
  EXPECT_EQ(failures, std::uint64_t(kThreads * kVisits / 10));
  const auto& level = report.at("levels").as_array().at(0).as_object();
  EXPECT_EQ(level.at("visits").to_number<std::uint64_t>(), std::uint64_t(kThreads * kVisits));

  const auto& texts = report.at("failures").as_array();
  ASSERT_EQ(texts.size(), 2u);
  for (const auto& f : texts) {
    const auto& row = f.as_object();
    EXPECT_EQ(row.at("count").to_number<std::uint64_t>(), std::uint64_t(kThreads / 2 * kVisits / 10))
        << json::serialize(row);
    EXPECT_EQ(row.at("kind").as_string(), "time-out");
    const auto& where = row.at("where").as_array().at(0).as_object();
    EXPECT_EQ(where.at("operation").as_string(), "GET /api/v1/homes");
    EXPECT_EQ(where.at("scenario").as_string(), row.at("text").as_string() == "late 0" ? "s11" : "s41");
  }
}

// The load run's pool sizes: growing for nine levels, then at the cap for as long as levels go on.
int poolOf(int level) {
  static const int sizes[] = {6, 8, 11, 15, 20, 26, 33, 41, 53};
  return level < 9 ? sizes[level] : 53;
}

// An exchange of `op` at `level` that took `ms` and brought `bytes`, ending now.
void answer(Recorder& r, VisitRecord& visit, trace::Operation op, double ms, std::uint64_t bytes) {
  trace::ExchangeNote note;
  note.operation = op;
  note.status = 200;
  note.bytesRaw = bytes;
  note.lastByteNs = nowNs();
  note.startNs = note.lastByteNs - std::int64_t(ms * 1e6);
  r.exchangeEnded(visit, note, std::nullopt);
}

TEST(Recorder, LevelRowsAreTheFirstLevelsOneByOneThenWindowsThatDoubleInWidth) {
  std::size_t row = 0, width = 1, inWidth = 0;
  for (int level = 1; level < 2'000'000; ++level) {
    const std::size_t at = levelRowOf(level);
    if (at == row) continue;
    ASSERT_EQ(at, row + 1) << "level " << level << ": rows follow one another";
    ASSERT_EQ(level - firstLevelOfRow(row), int(width)) << "row " << row;
    ASSERT_EQ(firstLevelOfRow(at), level) << "row " << at;
    row = at;
    if (row > kOwnLevelRows && ++inWidth == kWindowsPerWidth) width *= 2, inWidth = 0;
    if (row == kOwnLevelRows) width = 2;
  }
  EXPECT_EQ(row, kLevelRows - 1) << "the last row holds every later level";
  EXPECT_EQ(levelRowOf(kOwnLevelRows - 1), kOwnLevelRows - 1);
  EXPECT_EQ(levelRowOf(std::numeric_limits<int>::max()), kLevelRows - 1);
  // The figures the schedule's comment states.
  EXPECT_EQ(levelRowOf(999) + 1, 80u);
  EXPECT_EQ(levelRowOf(9'999) + 1, 106u);
}

// More levels than the first rows: each row of report.json's levels, its operations' answer times per level and
// its level event hold the visits, answers and bytes of exactly its levels, without gaps or overlaps.
TEST(Recorder, EveryLevelIsInOneRowOfItsOwnOrOfItsWindow) {
  for (const int levels : {40, 3'000}) {
    SCOPED_TRACE(levels);
    Recorder r({}, false);
    {
      VisitRecord reset(&r, -1, VisitRecord::kNoScenario);
      answer(r, reset, trace::Operation::Initialize, 5, 10);  // outside every level
    }
    for (int level = 0; level < levels; ++level) {
      r.levelBegun(level, poolOf(level));
      VisitRecord visit(&r, level, VisitRecord::kNoScenario);
      answer(r, visit, trace::Operation::SearchHomes, 2, 1000 + std::uint64_t(level));
      // Every third level also reads a calendar: its rows hold only those levels' answers.
      if (level % 3 == 0) answer(r, visit, trace::Operation::HomeCalendar, 4, 7);
      r.visitCounted(visit, true, false, Failure{});
    }
    const json::object report = reportOf(r);
    const json::array& rows = report.at("levels").as_array();
    EXPECT_EQ(rows.size(), levelRowOf(levels - 1) + 1);
    std::size_t index = 0;
    int next = 0;
    for (const auto& v : rows) {
      const json::object& row = v.as_object();
      const int first = row.at("level").to_number<int>();
      const int last = row.contains("last_level") ? row.at("last_level").to_number<int>() : first;
      ASSERT_EQ(first, next) << "row " << index;
      EXPECT_EQ(last, std::min(index + 1 < kLevelRows ? firstLevelOfRow(index + 1) - 1 : levels, levels - 1))
          << "row " << index;
      EXPECT_EQ(row.contains("last_level"), last != first) << "a row of one level is as it always was";
      const auto n = std::uint64_t(last - first + 1);
      std::uint64_t bytes = 0, calendars = 0;
      for (int l = first; l <= last; ++l) {
        bytes += 1000 + std::uint64_t(l) + (l % 3 == 0 ? 7 : 0);
        calendars += l % 3 == 0;
      }
      EXPECT_EQ(row.at("visits").to_number<std::uint64_t>(), n) << "row " << index;
      EXPECT_EQ(row.at("exchange").as_object().at("count").to_number<std::uint64_t>(), n + calendars);
      EXPECT_EQ(row.at("bytes_raw").to_number<std::uint64_t>(), bytes) << "row " << index;
      EXPECT_EQ(row.at("pool_size").to_number<int>(), poolOf(first));
      next = last + 1;
      ++index;
    }
    EXPECT_EQ(next, levels);

    // The same rows per operation; a row without the operation's answers is left out.
    for (const auto& [name, every] :
         {std::pair{"GET /api/v1/homes", 1}, std::pair{"GET /api/v1/home/{id}/calendar", 3}}) {
      const json::array& byLevel = operation(report, name)->at("by_level").as_array();
      std::uint64_t answers = 0;
      for (const auto& v : byLevel) {
        const json::object& o = v.as_object();
        const int first = o.at("level").to_number<int>();
        const int last = o.contains("last_level") ? o.at("last_level").to_number<int>() : first;
        EXPECT_EQ(levelRowOf(first), levelRowOf(last)) << name << " " << first;
        answers += o.at("count").to_number<std::uint64_t>();
      }
      EXPECT_EQ(answers, std::uint64_t((levels + every - 1) / every)) << name;
      if (every == 1) {
        EXPECT_EQ(byLevel.size(), rows.size()) << name;
      }
    }
    std::size_t marked = 0;
    for (const auto& e : report.at("events").as_array()) marked += e.as_object().at("kind").as_string() == "level";
    EXPECT_EQ(marked, rows.size()) << "one level event per row";
    EXPECT_EQ(report.at("timeline").as_array().back().as_object().at("level").to_number<int>(), levels - 1);
  }
}

// Thousands of levels against a fast target: the recorder keeps a bounded number of rows, and report.json grows
// with the logarithm of the levels. Every level answers each operation across 1 to 128 ms; the first levels
// fill as many buckets as a real level does, later ones fewer (their windows fill them).
// The pool stands idle from a level's last visit to the next level's start (the next batch, the uploads): each
// row names how long, a window the sum of its levels', the first level none, and an upload is no level's visit.
TEST(Recorder, EachLevelRowNamesHowLongThePoolStoodIdleBeforeIt) {
  Recorder r({}, false);
  auto endVisit = [&r](int level) {
    VisitRecord visit(&r, level, VisitRecord::kNoScenario);
    r.visitEnded(visit, Failure{});
  };
  r.levelBegun(0, 4);
  for (int level = 1; level <= int(kOwnLevelRows) + 1; ++level) {
    endVisit(level - 1);
    r.state().lastLevelVisitEndNs -= 1'000'000'000;  // the level's last visit ended a second ago
    endVisit(-1);                                     // then an upload
    r.levelBegun(level, 4);
  }
  json::object report;
  r.fill(report, {});
  const auto& rows = report.at("levels").as_array();
  ASSERT_EQ(rows.size(), kOwnLevelRows + 1);
  EXPECT_EQ(rows[0].as_object().at("idle_before_s").to_number<double>(), 0.0);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const json::object& row = rows[i].as_object();
    const double levels = row.contains("last_level") ? 2 : 1;
    SCOPED_TRACE(json::serialize(row));
    EXPECT_GE(row.at("idle_before_s").to_number<double>(), levels);
    EXPECT_LT(row.at("idle_before_s").to_number<double>(), levels + 30);  // not from the run's start
  }
  EXPECT_TRUE(rows.back().as_object().contains("last_level"));
}

TEST(Recorder, AThousandfoldRunKeepsItsRowsAndItsDocumentBounded) {
  Recorder r({}, false);
  constexpr trace::Operation kOperations[] = {
      trace::Operation::SearchHomes,     trace::Operation::SearchActivities,     trace::Operation::HomeCalendar,
      trace::Operation::ActivityCalendar, trace::Operation::Home,                trace::Operation::Activity,
      trace::Operation::ReserveHome,     trace::Operation::ReserveActivity,      trace::Operation::CancelHome,
      trace::Operation::CancelActivity,  trace::Operation::UserHomeReservations, trace::Operation::Photo};
  std::size_t sizeAt1000 = 0;
  for (int level = 0; level < 10'000; ++level) {
    r.levelBegun(level, poolOf(level));
    VisitRecord visit(&r, level, VisitRecord::kNoScenario);
    const int answers = level < int(kOwnLevelRows) ? 448 : 48;
    for (const trace::Operation op : kOperations)
      for (int i = 0; i < answers; ++i)
        answer(r, visit, op, std::exp2(double((level * 48 + i) % 448) / 64), 300'000);
    r.visitCounted(visit, true, false, Failure{});
    if (level == 999) sizeAt1000 = json::serialize(reportOf(r)).size();
  }
  const std::size_t sizeAt10000 = json::serialize(reportOf(r)).size();
  std::cout << "report.json of 1,000 levels: " << sizeAt1000 / 1000 << " KB; of 10,000 levels: " << sizeAt10000 / 1000
            << " KB\n";
  EXPECT_EQ(r.state().levelMarks.size(), 106u);
  std::size_t made = 0;
  for (const auto& slot : r.state().levels) made += slot.load() != nullptr;
  EXPECT_EQ(made, 106u) << "a row's tallies exist once it is used";
  EXPECT_LT(sizeAt10000, sizeAt1000 * 3 / 2);
  EXPECT_LT(sizeAt10000, std::size_t(16) << 20);
}

// What both documents hold: no buckets, no answer times per level (the load curve's test compares those), and
// no level's end (it is the moment of writing).
json::value withoutWhatAPageLeavesOut(const json::value& v) {
  if (v.is_array()) {
    json::array out;
    for (const auto& e : v.as_array()) out.push_back(withoutWhatAPageLeavesOut(e));
    return out;
  }
  if (!v.is_object()) return v;
  json::object out;
  for (const auto& [key, value] : v.as_object())
    if (key != "histogram" && key != "end_s" && key != "by_level" && key != "by_pool_and_group")
      out[key] = withoutWhatAPageLeavesOut(value);
  return out;
}

TEST(Recorder, APageHasTheWholeDocumentsFiguresWithoutTheBucketsItDoesNotDraw) {
  Recorder r({}, false);
  r.state().startNs -= 10'000'000'000;  // ten seconds into the run
  r.levelBegun(0, 4);
  VisitRecord visit(&r, 0, VisitRecord::kNoScenario);
  for (const auto& [second, ms, op] : {std::tuple{1, 3.0, trace::Operation::SearchHomes},
                                       std::tuple{2, 40.0, trace::Operation::SearchHomes},
                                       std::tuple{2, 7.0, trace::Operation::HomeCalendar},
                                       std::tuple{9, 90.0, trace::Operation::SearchHomes}}) {
    trace::ExchangeNote note;
    note.operation = op;
    note.status = 200;
    note.lastByteNs = r.state().startNs + std::int64_t(second) * 1'000'000'000 + 500'000'000;
    note.startNs = note.lastByteNs - std::int64_t(ms * 1e6);
    note.firstByteNs = note.startNs + 1000;
    r.exchangeEnded(visit, note, std::nullopt);
  }
  json::object whole;
  r.fill(whole, {});
  ASSERT_FALSE(whole.at("operations").as_array().empty());
  // The second page reads the seconds that were over from what the first one read.
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    json::object drawn;
    r.fill(drawn, {}, Recorder::Detail::Page);
    EXPECT_EQ(json::serialize(withoutWhatAPageLeavesOut(drawn)), json::serialize(withoutWhatAPageLeavesOut(whole)));
  }
}

}  // namespace
}  // namespace bm::report
