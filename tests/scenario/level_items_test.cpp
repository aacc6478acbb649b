// The level's work items: every generator of the scenario table runs, in table order, with the level's quota.
#include "scenario/level_items.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/constants.h"
#include "data/catalogue_fixture.h"
#include "data/random_source.h"

namespace bm {
namespace {

using enum ScenarioNum;
using testing_data::activity;
using testing_data::home;

// From this day to kLast is 30 days counting both ends, 12 in December and 18 in January, which
// agrees with the 3000 candidates that 100 homes give below.
constexpr const char* kFirst = "2023-12-20";
constexpr const char* kLast = "2024-01-18";

bool isIn(const auto& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

class LevelItemsTest : public testing::Test {
 protected:
  // The random source is shared by the whole process, so the seed is pinned before each test and
  // released after it; otherwise later tests would run on this seed.
  void SetUp() override { randomSource().pinSeed(12345); }
  void TearDown() override { randomSource().pinSeed(std::nullopt); }

  void build(int homes, int activities) {
    std::vector<Home> hs;
    for (int i = 0; i < homes; ++i) hs.push_back(home("H" + std::to_string(i), 1 + i % 5));
    std::vector<Activity> as;
    for (int i = 0; i < activities; ++i) as.push_back(activity("A" + std::to_string(i), 1 + i % 4));
    buildModel(m_, hs, as, kFirst);
  }

  Model m_;
};

TEST_F(LevelItemsTest, EarlierScenariosTakeCandidatesFirst) {
  build(1, 0);
  // The single candidate replaces the model's own list. The date generator comes first in the
  // table and uses it up, so the two later generators find nothing and return fewer items than
  // their quota of 1.
  m_.keys.homeScenarioDataKeysList = {DataKey{"", kLast, 0, "H0"}};
  auto items = makeDataByQuota(m_, {{ReserveHomeWithDate, 1}, {ReserveHomeWithLocationAndDate, 1},
                                    {ReserveHomeWithStyle, 1}});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].ScenarioNum, ReserveHomeWithDate);
}

// A row without home reservations still runs their generator, which takes back set-aside candidates.
TEST_F(LevelItemsTest, EveryGeneratorRunsQuotaZeroIncluded) {
  build(2, 0);
  const DataKey freeAgain{"", kFirst, 0, "H0"};
  // Emptied first, so that the key found here afterwards can only have come from the set-aside
  // list.
  m_.keys.homeScenarioDataKeysList.clear();
  m_.keys.unavailableHomeScenarioDataKeysList = {freeAgain};
  EXPECT_TRUE(makeDataByQuota(m_, {}).empty());
  EXPECT_EQ(m_.keys.homeScenarioDataKeysList, std::vector<DataKey>{freeAgain});
  EXPECT_TRUE(m_.keys.unavailableHomeScenarioDataKeysList.empty());
}

TEST_F(LevelItemsTest, MakeDataFollowsTheLevelRow) {
  build(100, 20);  // 3000 candidates, 600 activity keys
  // More keys than the row's 500 cancellations need: 700 - 500 leaves the 200 checked at the end.
  m_.keys.homeScenarioReservedDataKeysList.assign(700, DataKey{"1", kFirst, 1, "H0"});
  m_.keys.activityScenarioReservedDataKeysList.assign(40, DataKey{"1", kFirst, 0, "A0"});
  auto items = makeData(m_, 2);
  // A scenario without items gets no entry, so comparing whole maps also proves that no activity
  // cancellation was made.
  std::map<ScenarioNum, size_t> count;
  for (const auto& d : items) {
    ++count[d.ScenarioNum];
    // Checking both lists puts each agent in exactly one of them: the bot list for the two
    // searches, the user list for everything else.
    const bool bot = d.ScenarioNum == SearchHomes || d.ScenarioNum == SearchActivities;
    EXPECT_EQ(isIn(botUserAgentList, d.UserAgent), bot) << numberOf(d.ScenarioNum) << " " << d.UserAgent;
    EXPECT_EQ(isIn(userAgentList, d.UserAgent), !bot) << numberOf(d.ScenarioNum) << " " << d.UserAgent;
  }
  const std::map<ScenarioNum, size_t> want{
      {ReserveHomeWithDate, 300}, {ReserveHomeWithLocationAndDate, 300}, {ReserveHomeWithStyle, 300},
      {DeleteHomeReservation, 500}, {ReserveActivityWithDate, 200}, {ReserveActivityWithLocationAndDate, 200},
      {SearchHomes, 150}, {SearchActivities, 150}};
  EXPECT_EQ(count, want);
  EXPECT_EQ(m_.keys.activityScenarioReservedDataKeysList.size(), 40u);  // row 2 has no activity cancellation
  EXPECT_EQ(m_.keys.homeScenarioReservedDataKeysList.size(), 200u);
  // Mixed: the first 900 items are not simply the home reservations in generator order.
  EXPECT_FALSE(std::all_of(items.begin(), items.begin() + 300,
                           [](const Data& d) { return d.ScenarioNum == ReserveHomeWithDate; }));
}

}  // namespace
}  // namespace bm
