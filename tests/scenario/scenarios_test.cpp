/*
 * Each test runs scenarios from the table against a scripted HTTP target and checks both the
 * result and the requests that reached it. The item builders supply the input, and run() looks up
 * the scenario and gives it a new agent. Reservations live in the target, not in the agent, so
 * successive runs on one target build on each other: a cancellation passes only after a
 * reservation on the same target. The number of recorded requests shows at which step a scenario
 * stopped.
 */
#include <gtest/gtest.h>

#include "config/constants.h"
#include "data/random_source.h"
#include "failure/catalogue.h"
#include "http/agent.h"
#include "http/transport.h"
#include "scenario/registry.h"
#include "scenario/scripted_target.h"

namespace bm {
namespace {

using enum ScenarioNum;
using test::Faults;
using test::ScriptedTarget;

// The item's user id, 7, equals the id of the target's home; activity items use user 3 and
// activity 9. A cancellation leaves location, style and end date empty, but keeps the start date
// and the home's name.
Data homeItem(ScenarioNum scenario) {
  Data d;
  d.ScenarioNum = scenario;
  d.UserAgent = "PIKA-agent";
  d.HomeData = HomeData{"東京都", "和室", "7", "2030-01-05", "2030-01-07", 2, 2, ScriptedTarget::kHome};
  if (scenario == DeleteHomeReservation)
    d.HomeData = HomeData{"", "", "7", "2030-01-05", "", 2, 0, ScriptedTarget::kHome};
  return d;
}

Data activityItem(ScenarioNum scenario) {
  Data d;
  d.ScenarioNum = scenario;
  d.UserAgent = "VexAgent";
  d.ActivityData = ActivityData{"神奈川県", "3", "2030-01-05", 2, ScriptedTarget::kActivity};
  if (scenario == DeleteActivityReservation)
    d.ActivityData = ActivityData{"", "3", "2030-01-05", 0, ScriptedTarget::kActivity};
  return d;
}

// Transport and agent last for one call, so no connection or agent state passes from one run to
// the next. The item's scenario must have a row in the table, because the lookup result is
// dereferenced directly.
ScenarioResult run(ScriptedTarget& target, const Data& item) {
  http::Transport transport;
  auto agent = http::HttpAgent::create(transport, target.baseURL());
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  EXPECT_TRUE(agent.ok());
  agent.value()->setTimeLimit(std::chrono::seconds(5));
  return findScenario(item.ScenarioNum)->scenario(*agent.value(), item);
}

// Keeps the query string in its percent-encoded form but drops headers and bodies, which tests
// check on the requests themselves.
std::vector<std::string> lines(const std::vector<test::FakeRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.method + " " + r.target);
  return out;
}

// Compared as whole text, so the alphabetical order of the parameters matters as much as their
// values.
const std::string kSearch = "GET /api/v1/homes?end_date=2030-01-07&number_of_people=2&start_date=2030-01-05";

TEST(HomeReservation, Scenario11SendsItsStepsInOrderUnderTheItemsUserAgent) {
  ScriptedTarget target;
  ScenarioResult result = run(target, homeItem(ReserveHomeWithDate));
  EXPECT_TRUE(result.Pass) << result.Err.value_or("");
  EXPECT_FALSE(result.IsBot);
  const auto requests = target.requests();
  std::vector<std::string> expected{kSearch};
  // The search answer lists five photos, and they must be fetched in order before the reservation
  // is sent.
  for (int n = 1; n <= 5; ++n) expected.push_back("GET /api/v1/home/7/image/" + std::to_string(n));
  expected.insert(expected.end(), {"POST /api/v1/reservation_home", "GET /api/v1/user/7/reservation_home", kSearch});
  EXPECT_EQ(lines(requests), expected);
  // Index 6 is the reservation: one search and five photos come before it. The body is compared as
  // text, so key order and the absence of spaces count too.
  EXPECT_EQ(requests[6].body,
            R"({"home_id":"7","user_id":"7","start_date":"2030-01-05","end_date":"2030-01-07","number_of_people":2})");
  for (const auto& r : requests) EXPECT_EQ(*r.header("User-Agent"), "PIKA-agent") << r.target;
}

// A fault must end the scenario at the step that meets it, which the request count proves. A
// refused reservation gives 1 search + 5 photos + 1 POST = 7, and a missing photo 3 gives 1 + 3 =
// 4. The style scenario reaches 10 because it reads the calendar before and after reserving.
TEST(HomeReservation, EachKindOfFaultEndsWithItsText) {
  const Fail missing = validationFailure(kMissingItemQualifier);
  const Fail present = validationFailure(kStillPresentQualifier);
  const struct {
    const char* name;
    ScenarioNum scenario;
    Faults faults;
    Fail err;
    size_t requests;
  } cases[] = {
      {"search lacks the home", ReserveHomeWithDate, {.searchLacksItem = true}, missing, 1},
      {"reservation refused", ReserveHomeWithDate, {.reservationRefused = true}, catalogueFailure(FailureKind::Result), 7},
      {"reservation not listed", ReserveHomeWithLocationAndDate, {.listingLacksItem = true}, missing, 8},
      {"home still offered", ReserveHomeWithDate, {.stillOffered = true}, present, 9},
      {"photo 3 missing", ReserveHomeWithDate, {.photoStatus = 404},
       Fail{FailureKind::Status, "HTTP Status Error (404):/api/v1/home/7/image/3"}, 4},
      {"search refused", ReserveHomeWithLocationAndDate, {.searchStatus = 503}, Fail{FailureKind::Status, "HTTP Status Error (503):/api/v1/homes"},
       1},
      {"calendar still free", ReserveHomeWithStyle, {.stillOffered = true}, present, 10},
  };
  for (const auto& c : cases) {
    // A new target for each case, since a reservation left by one case would hide the home from
    // the next one's search.
    ScriptedTarget target(c.faults);
    ScenarioResult result = run(target, homeItem(c.scenario));
    EXPECT_FALSE(result.Pass) << c.name;
    // For a status failure the text holds the code and the path without its query, such as
    // /api/v1/homes for a refused search.
    EXPECT_EQ(result.Err, c.err) << c.name;
    EXPECT_EQ(target.requests().size(), c.requests) << c.name;
  }
}

TEST(HomeReservation, Scenario13SearchesByStyleAndChecksTheCalendarTwice) {
  ScriptedTarget target;
  ScenarioResult result = run(target, homeItem(ReserveHomeWithStyle));
  EXPECT_TRUE(result.Pass) << result.Err.value_or("");
  const auto got = lines(target.requests());
  ASSERT_EQ(got.size(), 10u);
  // The style is sent as percent-encoded UTF-8, three bytes for each of its two characters, and
  // the search carries no dates.
  EXPECT_EQ(got[0], "GET /api/v1/homes?number_of_people=2&style=%E5%92%8C%E5%AE%A4");
  // The first calendar read comes after the photos and must find the days free; the one at index 9
  // follows the POST and the listing and must find them taken.
  EXPECT_EQ(got[6], "GET /api/v1/home/7/calendar");
  EXPECT_EQ(got[7], "POST /api/v1/reservation_home");
  EXPECT_EQ(got[9], "GET /api/v1/home/7/calendar");
}

TEST(HomeCancellation, Scenario14CancelsAndSearchesByTheStartDateAlone) {
  ScriptedTarget target;
  // Puts the reservation in place that the cancellation needs; its requests are counted and cut
  // off below, so only those of the cancellation are compared.
  ASSERT_TRUE(run(target, homeItem(ReserveHomeWithDate)).Pass);
  const size_t before = target.requests().size();
  ScenarioResult result = run(target, homeItem(DeleteHomeReservation));
  EXPECT_TRUE(result.Pass) << result.Err.value_or("");
  auto got = lines(target.requests());
  got.erase(got.begin(), got.begin() + long(before));
  // The id r1 is not in the item: the scenario learns it from the first listing. The second
  // listing shows the reservation gone, and the search shows the home on offer again.
  EXPECT_EQ(got, (std::vector<std::string>{"GET /api/v1/user/7/reservation_home", "DELETE /api/v1/reservation_home/r1",
                                           "GET /api/v1/user/7/reservation_home",
                                           "GET /api/v1/homes?start_date=2030-01-05"}));
}

TEST(HomeCancellation, FaultsEndWithTheirQualifier) {
  {
    ScriptedTarget target;  // nothing was reserved: the reservation is not found, nothing is cancelled
    ScenarioResult result = run(target, homeItem(DeleteHomeReservation));
    EXPECT_EQ(result.Err, validationFailure(kMissingItemQualifier));
    EXPECT_EQ(target.requests().size(), 1u);
  }
  {
    // This target answers the DELETE with success but keeps the reservation, so only the second
    // listing reveals the fault.
    ScriptedTarget target({.cancelKeeps = true});
    ASSERT_TRUE(run(target, homeItem(ReserveHomeWithDate)).Pass);
    EXPECT_EQ(run(target, homeItem(DeleteHomeReservation)).Err, validationFailure(kStillPresentQualifier));
  }
}

TEST(ActivityScenarios, ReserveThenCancel) {
  ScriptedTarget target;
  ScenarioResult reserved = run(target, activityItem(ReserveActivityWithLocationAndDate));
  EXPECT_TRUE(reserved.Pass) << reserved.Err.value_or("");
  auto got = lines(target.requests());
  EXPECT_EQ(got.front(), "GET /api/v1/activities?date=2030-01-05&location=%E7%A5%9E%E5%A5%88%E5%B7%9D%E7%9C%8C&number_of_people=2");
  EXPECT_EQ(target.requests()[6].body, R"({"activity_id":"9","user_id":"3","date":"2030-01-05","number_of_people":2})");
  ScenarioResult cancelled = run(target, activityItem(DeleteActivityReservation));
  EXPECT_TRUE(cancelled.Pass) << cancelled.Err.value_or("");
  // The three are a listing, the DELETE and a second listing.
  EXPECT_EQ(target.requests().size(), got.size() + 3);  // no activity search in a cancellation

  ScriptedTarget keeps({.cancelKeeps = true});
  ASSERT_TRUE(run(keeps, activityItem(ReserveActivityWithDate)).Pass);
  EXPECT_EQ(run(keeps, activityItem(DeleteActivityReservation)).Err, validationFailure(kStillPresentQualifier));

  ScriptedTarget lacking({.searchLacksItem = true});
  EXPECT_EQ(run(lacking, activityItem(ReserveActivityWithDate)).Err, validationFailure(kMissingItemQualifier));
}

// Activities may be reserved any number of times by the same user on the same date: cancelling one of two
// identical reservations must pass although an equal one stays listed.
TEST(ActivityScenarios, CancellingOneOfTwoEqualReservationsPasses) {
  // The target gives equal reservations different ids and removes by id, so the list goes from two
  // to one to none. Looking for an equal user, date and activity after the first cancellation
  // would wrongly report it as still present.
  ScriptedTarget target;
  ASSERT_TRUE(run(target, activityItem(ReserveActivityWithDate)).Pass);
  ASSERT_TRUE(run(target, activityItem(ReserveActivityWithDate)).Pass);
  ScenarioResult first = run(target, activityItem(DeleteActivityReservation));
  EXPECT_TRUE(first.Pass) << first.Err.value_or("");
  ScenarioResult second = run(target, activityItem(DeleteActivityReservation));
  EXPECT_TRUE(second.Pass) << second.Err.value_or("");
}

// A bot turned away with 503 still passes and makes all 11 requests, just as with 200. With 404 or
// 403 it stops at the first request and returns the bot failure with IsBot false.
TEST(Browsing, BotsAreCountedOnlyWhenTheyFail) {
  randomSource().pinSeed(42);
  const struct {
    int status;
    bool pass, isBot;
    Failure err;
    size_t requests;
  } cases[] = {
      {200, true, true, std::nullopt, 11},
      {503, true, true, std::nullopt, 11},
      {404, false, false, catalogueFailure(FailureKind::Bot), 1},
      {403, false, false, catalogueFailure(FailureKind::Bot), 1},
  };
  for (ScenarioNum scenario : {SearchHomes, SearchActivities}) {
    for (const auto& c : cases) {
      ScriptedTarget target({.searchStatus = c.status});
      Data item = scenario == SearchHomes ? homeItem(scenario) : activityItem(scenario);
      item.UserAgent = "heron-Crawler";
      // With zero people the home search leaves the parameter out while the activity search still
      // sends it. As the check covers all 11 requests, it also shows that an activity bot fetches
      // no photos, whose paths have no such parameter.
      item.HomeData.NumberOfPeople = 0;
      item.ActivityData.NumberOfPeople = 0;
      ScenarioResult result = run(target, item);
      EXPECT_EQ(result.Pass, c.pass) << numberOf(scenario) << "/" << c.status;
      EXPECT_EQ(result.IsBot, c.isBot) << numberOf(scenario) << "/" << c.status;
      EXPECT_EQ(result.Err, c.err) << numberOf(scenario) << "/" << c.status;
      const auto requests = target.requests();
      EXPECT_EQ(requests.size(), c.requests) << numberOf(scenario) << "/" << c.status;
      for (const auto& r : requests) {
        EXPECT_EQ(*r.header("User-Agent"), "heron-Crawler");
        const bool hasPeople = r.target.find("number_of_people") != std::string::npos;
        EXPECT_EQ(hasPeople, scenario == SearchActivities) << r.target;
      }
    }
  }
  // The checks above are all EXPECT, which do not leave the test, so the seed is released after a
  // failed check too.
  randomSource().pinSeed(std::nullopt);
}

}  // namespace
}  // namespace bm
