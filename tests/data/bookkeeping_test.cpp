#include "data/bookkeeping.h"

#include <gtest/gtest.h>

#include <thread>

#include "catalogue_fixture.h"
#include "data/work_items.h"
#include "util/dates.h"

namespace bm {
namespace {

using testing_data::activity;
using testing_data::home;

constexpr const char* kS = "2023-12-25";

// A work item as its generator makes it, for home X from S for 2 nights, user "7" / activity Y on S.
Data itemFor(int scenarioNum) {
  Data d;
  d.ScenarioNum = scenarioNum;
  d.UserAgent = "ORB-Agent";
  if (scenarioNum >= 11 && scenarioNum <= 13) {
    d.HomeData = HomeData{"東京都", "洋室", "7", kS, addDays(kS, 2), 2, 3, "X"};
    d.Key = DataKey{"", kS, 0, "X"};
  } else if (scenarioNum == 14) {
    d.HomeData = HomeData{"", "", "7", kS, "", 2, 0, "X"};
    d.Key = DataKey{"7", kS, 2, "X"};
  } else if (scenarioNum == 21 || scenarioNum == 22) {
    d.ActivityData = ActivityData{"神奈川県", "7", kS, 2, "Y"};
    d.Key = DataKey{"", kS, 0, "Y"};
  } else if (scenarioNum == 23) {
    d.ActivityData = ActivityData{"", "7", kS, 0, "Y"};
    d.Key = DataKey{"7", kS, 0, "Y"};
  } else {
    d.HomeData.StartDate = kS;
    d.ActivityData.Date = kS;
  }
  return d;
}

TEST(ManageKey, EachRowOfTheTable) {
  const DataKey stay{"7", kS, 2, "X"};
  const DataKey candidate{"", kS, 0, "X"};
  const DataKey activityReservation{"7", kS, 0, "Y"};
  enum List { None, Candidates, HomeReserved, ActivityReserved };
  const struct {
    int scenarioNum;
    bool success;
    List list;
    DataKey appended;
    bool nightsFreed;
  } rows[] = {
      {11, true, HomeReserved, stay, false},
      {12, true, HomeReserved, stay, false},
      {13, true, HomeReserved, stay, false},
      {11, false, Candidates, candidate, false},
      {12, false, Candidates, candidate, false},
      {13, false, Candidates, candidate, false},
      {14, true, Candidates, candidate, true},
      {14, false, HomeReserved, stay, false},
      {21, true, ActivityReserved, activityReservation, false},
      {22, true, ActivityReserved, activityReservation, false},
      {21, false, None, {}, false},
      {22, false, None, {}, false},
      {23, true, None, {}, false},
      {23, false, ActivityReserved, activityReservation, false},
      {41, true, None, {}, false},
      {41, false, None, {}, false},
      {42, true, None, {}, false},
      {42, false, None, {}, false},
      {99, false, None, {}, false},
  };
  for (const auto& r : rows) {
    const std::string name = std::to_string(r.scenarioNum) + (r.success ? " success" : " failure");
    Model m;
    buildModel(m, {home("X"), home("W")}, {activity("Y")}, "2023-12-20");
    // One key already in each list, so that appending at the end shows.
    const DataKey old{"1", "2023-12-21", 1, "W"};
    m.keys.homeScenarioDataKeysList = {old};
    m.keys.homeScenarioReservedDataKeysList = {old};
    m.keys.activityScenarioReservedDataKeysList = {old};
    m.keys.unavailableHomeScenarioDataKeysList = {old};
    m.reservable.resiterHomeReserved("X", kS, 2);  // as the generator left it
    KeyLists want = m.keys;
    if (r.list == Candidates) want.homeScenarioDataKeysList.push_back(r.appended);
    if (r.list == HomeReserved) want.homeScenarioReservedDataKeysList.push_back(r.appended);
    if (r.list == ActivityReserved) want.activityScenarioReservedDataKeysList.push_back(r.appended);

    const Failure outcome = r.success ? Failure{} : Fail{FailureKind::Validation, "some failure"};
    manageKey(m, itemFor(r.scenarioNum), outcome);

    EXPECT_EQ(m.keys.homeScenarioDataKeysList, want.homeScenarioDataKeysList) << name;
    EXPECT_EQ(m.keys.homeScenarioReservedDataKeysList, want.homeScenarioReservedDataKeysList) << name;
    EXPECT_EQ(m.keys.activityScenarioReservedDataKeysList, want.activityScenarioReservedDataKeysList) << name;
    EXPECT_EQ(m.keys.unavailableHomeScenarioDataKeysList, want.unavailableHomeScenarioDataKeysList) << name;
    EXPECT_EQ(m.keys.activityScenarioDataKeysList, want.activityScenarioDataKeysList) << name;
    EXPECT_EQ(m.reservable.judgeHomeReservable("X", kS, 1), r.nightsFreed) << name;
    EXPECT_EQ(m.reservable.judgeHomeReservable("X", addDays(kS, 1), 1), r.nightsFreed) << name;
    EXPECT_TRUE(m.reservable.judgeHomeReservable("X", addDays(kS, 2), 1)) << name;
  }
}

TEST(ManageKey, AFailedReservationIsSetAsideByTheNextGenerator) {
  Model m;
  buildModel(m, {home("X")}, {}, "2023-12-20");
  m.keys.homeScenarioDataKeysList.clear();
  m.reservable.resiterHomeReserved("X", kS, 2);
  manageKey(m, itemFor(12), Fail{FailureKind::Response, "failed"});
  EXPECT_TRUE(makeDataScenarioReserveHome(m, 11, 10).empty());
  EXPECT_EQ(m.keys.unavailableHomeScenarioDataKeysList, (std::vector<DataKey>{{"", kS, 0, "X"}}));
}

// Tasks hand keys back while the main flow makes the next batch: nothing is lost or counted twice.
TEST(ManageKey, ParallelTasksAndAGenerator) {
  Model m;
  buildModel(m, {home("X")}, {}, "2023-12-20");
  constexpr int kThreads = 8, kEach = 300;
  std::vector<std::thread> tasks;
  for (int t = 0; t < kThreads; ++t)
    tasks.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) manageKey(m, itemFor(11), std::nullopt);
    });
  size_t taken = 0;
  for (int round = 0; round < 200; ++round) taken += makeDataScenarioDeleteHomeReservation(m, 14, 5).size();
  for (auto& t : tasks) t.join();
  EXPECT_EQ(taken + m.keys.homeScenarioReservedDataKeysList.size(), size_t(kThreads * kEach));
}

}  // namespace
}  // namespace bm
