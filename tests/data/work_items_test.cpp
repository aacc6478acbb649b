/*
 * Checks the functions that turn a model's data keys into batches of work items under a quota.
 * Each test builds a small model over a 30-night window, calls a make function, then looks at both
 * the returned items and the key lists left behind, because the calls change the model they are
 * given. Home reservations use up candidates and mark nights as taken, cancellations use up
 * reserved keys, and activity reservations leave their key list at its full size. Drawn values
 * depend on a random source, so the tests assert ranges, sets and conserved keys instead of one
 * exact draw.
 */
#include "data/work_items.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "catalogue_fixture.h"
#include "config/constants.h"
#include "data/random_source.h"
#include "util/dates.h"

namespace bm {
namespace {

using enum ScenarioNum;
using testing::UnorderedElementsAreArray;
using testing_data::activity;
using testing_data::home;

constexpr const char* kFirst = "2023-12-20";
// Inclusive, 29 days after kFirst: 12 nights in December and 18 in January. buildModel is given
// only the first date, so this must stay in step with the length of the window it builds.
constexpr const char* kLast = "2024-01-18";

bool isIn(const auto& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

class WorkItemsTest : public testing::Test {
 protected:
  // The random source is not held by the fixture, so a seed pinned here would carry over into
  // later tests if TearDown did not release it.
  void SetUp() override { randomSource().pinSeed(12345); }
  void TearDown() override { randomSource().pinSeed(std::nullopt); }

  // Attributes cycle with periods 5, 3 and 2, so neighbouring homes differ: H4 gets 5, L1 and S0.
  // A second call in the same test starts from a fresh model, without earlier reservations, which
  // the stay-length test relies on.
  void build(int homes, int activities) {
    std::vector<Home> hs;
    for (int i = 0; i < homes; ++i) hs.push_back(home("H" + std::to_string(i), 1 + i % 5, "L" + std::to_string(i % 3), "S" + std::to_string(i % 2)));
    std::vector<Activity> as;
    for (int i = 0; i < activities; ++i) as.push_back(activity("A" + std::to_string(i), 1 + i % 4));
    buildModel(m_, hs, as, kFirst);
  }

  // Leaves exactly these candidates.
  void candidates(std::vector<DataKey> keys) { m_.keys.homeScenarioDataKeysList = std::move(keys); }

  Model m_;
};

TEST_F(WorkItemsTest, StartState) {
  build(3, 2);
  EXPECT_EQ(m_.keys.homeScenarioDataKeysList.size(), 90u);
  EXPECT_EQ(m_.keys.activityScenarioDataKeysList.size(), 60u);
  // Keys are grouped by home, then ordered by date: H0 fills indexes 0 to 29, so index 31 is H1 on
  // the second night.
  EXPECT_EQ(m_.keys.homeScenarioDataKeysList[31], (DataKey{"", addDays(kFirst, 1), 0, "H1"}));
  EXPECT_TRUE(m_.keys.unavailableHomeScenarioDataKeysList.empty());
  EXPECT_TRUE(m_.keys.homeScenarioReservedDataKeysList.empty());
  EXPECT_TRUE(m_.keys.activityScenarioReservedDataKeysList.empty());
  EXPECT_TRUE(checkUnavailableHomeScenarioDataKeysList(m_.keys, m_.reservable).empty());
  EXPECT_EQ(m_.keys.homeScenarioDataKeysList.size(), 90u);
}

TEST_F(WorkItemsTest, ReserveHomeFillsTheItemAndRegistersItsNights) {
  build(4, 0);
  const auto before = m_.keys.homeScenarioDataKeysList;
  auto items = makeDataScenarioReserveHome(m_, ReserveHomeWithLocationAndDate, 20);
  ASSERT_EQ(items.size(), 20u);
  for (const auto& d : items) {
    const auto& h = d.HomeData;
    const Home& cat = m_.catalogue.homeNameHomeMap.at(h.HomeName);
    EXPECT_EQ(d.ScenarioNum, ReserveHomeWithLocationAndDate);
    EXPECT_EQ(h.Location, std::string(cat.Location));
    EXPECT_EQ(h.Style, std::string(cat.Style));
    EXPECT_TRUE(isIn(userIDList, h.UserID)) << h.UserID;
    EXPECT_TRUE(isIn(userAgentList, d.UserAgent)) << d.UserAgent;
    EXPECT_GE(h.NumberOfPeople, 1);
    EXPECT_LE(h.NumberOfPeople, cat.MaxPeopleNum);
    EXPECT_GE(h.NumOfStays, 1);
    EXPECT_LE(h.NumOfStays, maxNumOfStays);
    EXPECT_EQ(h.EndDate, addDays(h.StartDate, h.NumOfStays));
    // The key has no user and a stay of 0 although the item has both. It is the candidate as it
    // stood in the list, which is what lets the tally below match.
    EXPECT_EQ(d.Key, (DataKey{"", h.StartDate, 0, h.HomeName}));
    EXPECT_TRUE(d.ActivityData == ActivityData{});
    // Every night of the stay must now be marked as taken, not just the first. A stay running past
    // the window would make at() throw.
    for (int64_t i = 0; i < h.NumOfStays; ++i)
      EXPECT_FALSE(m_.reservable.homeReservableDict.at(h.HomeName).at(addDays(h.StartDate, i)));
  }
  // Every candidate is in an item, still a candidate, or set aside.
  std::vector<DataKey> seen;
  // The three groups are compared with the earlier list as multisets, so a lost key fails the test
  // and so does one that lands in two groups.
  for (const auto& d : items) seen.push_back(d.Key);
  for (const auto& k : m_.keys.homeScenarioDataKeysList) seen.push_back(k);
  for (const auto& k : m_.keys.unavailableHomeScenarioDataKeysList) seen.push_back(k);
  EXPECT_THAT(seen, UnorderedElementsAreArray(before));
}

TEST_F(WorkItemsTest, NoTwoItemsShareAHomeNight) {
  build(3, 0);
  std::set<std::pair<std::string, std::string>> nights;
  size_t made = 0;
  // All three calls share one model, so nights taken by the first must still block the later two.
  // The quota of 1000 is far above the 90 candidates, so it never ends a batch early.
  for (ScenarioNum n : {ReserveHomeWithDate, ReserveHomeWithLocationAndDate, ReserveHomeWithStyle}) {
    for (const auto& d : makeDataScenarioReserveHome(m_, n, 1000)) {
      ++made;
      for (int64_t i = 0; i < d.HomeData.NumOfStays; ++i)
        EXPECT_TRUE(nights.emplace(d.HomeData.HomeName, addDays(d.HomeData.StartDate, i)).second)
            << d.HomeData.HomeName << " " << addDays(d.HomeData.StartDate, i);
    }
  }
  EXPECT_GT(made, 0u);
  EXPECT_TRUE(m_.keys.homeScenarioDataKeysList.empty());  // the whole list was visited
  EXPECT_LE(nights.size(), 90u);
}

TEST_F(WorkItemsTest, StayLengthsNearTheWindowEndAndReservedNights) {
  build(1, 0);
  const std::string d = addDays(kFirst, 10);
  const struct {
    const char* name;
    std::string start;
    std::vector<std::string> reserved;
    // Compared for equality with the lengths seen, so a length outside the set fails and so does a
    // permitted one that never turns up. On the last window date only 1 fits; the end date may
    // fall outside the window because that night is not slept.
    std::set<int64_t> allowed;
  } cases[] = {
      {"last window date", kLast, {}, {1}},
      {"second-to-last window date", addDays(kLast, -1), {}, {1, 2}},
      {"third night reserved", d, {addDays(d, 2)}, {1, 2}},
      {"second night reserved", d, {addDays(d, 1)}, {1}},
      {"all three free", d, {}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    std::set<int64_t> seen;
    for (uint64_t seed = 0; seed < 60; ++seed) {
      build(1, 0);
      // Reservations go in after build, which would otherwise wipe them, and before the item is
      // made. The candidate list is then cut to one key so that the start date is fixed and only
      // the length varies.
      for (const auto& r : c.reserved) m_.reservable.resiterHomeReserved("H0", r, 1);
      candidates({DataKey{"", c.start, 0, "H0"}});
      randomSource().pinSeed(seed);
      auto items = makeDataScenarioReserveHome(m_, ReserveHomeWithDate, 1);
      ASSERT_EQ(items.size(), 1u) << c.name;
      seen.insert(items[0].HomeData.NumOfStays);
    }
    EXPECT_EQ(seen, c.allowed) << c.name;
  }
}

TEST_F(WorkItemsTest, QuotaZeroStillTakesBackSetAsideCandidates) {
  build(2, 0);
  const DataKey freeAgain{"", addDays(kFirst, 3), 0, "H0"};
  const DataKey stillTaken{"", addDays(kFirst, 4), 0, "H1"};
  m_.reservable.resiterHomeReserved("H1", stillTaken.StartDate, 1);
  m_.keys.unavailableHomeScenarioDataKeysList = {freeAgain, stillTaken};
  auto before = m_.keys.homeScenarioDataKeysList;

  EXPECT_TRUE(makeDataScenarioReserveHome(m_, ReserveHomeWithDate, 0).empty());
  // freeAgain was already in the list that build made, so it is now expected twice: 60 candidates
  // become 61, and the return adds the key without looking for an equal one. stillTaken also stays
  // among the candidates, since a quota of 0 visits none of them.
  before.push_back(freeAgain);
  EXPECT_THAT(m_.keys.homeScenarioDataKeysList, UnorderedElementsAreArray(before));
  EXPECT_EQ(m_.keys.unavailableHomeScenarioDataKeysList, std::vector<DataKey>{stillTaken});
}

TEST_F(WorkItemsTest, TakenStartNightsAreSetAside) {
  build(1, 0);
  const DataKey taken{"", addDays(kFirst, 2), 0, "H0"};
  m_.reservable.resiterHomeReserved("H0", taken.StartDate, 1);
  // The same key twice shows that setting aside keeps duplicates: both copies move over and
  // neither is dropped or merged.
  candidates({taken, taken});
  EXPECT_TRUE(makeDataScenarioReserveHome(m_, ReserveHomeWithStyle, 5).empty());
  EXPECT_TRUE(m_.keys.homeScenarioDataKeysList.empty());
  EXPECT_EQ(m_.keys.unavailableHomeScenarioDataKeysList, (std::vector<DataKey>{taken, taken}));
}

TEST_F(WorkItemsTest, CancellationsTakeAtMostTheReservedKeys) {
  build(1, 3);
  const struct {
    int reserved;
    int quota;
    size_t made;
  } cases[] = {{5, 50, 5}, {60, 50, 50}, {7, 0, 0}};
  for (const auto& c : cases) {
    for (bool homes : {true, false}) {
      std::vector<DataKey> keys;
      // The names N0, N1 and so on make every key distinct, even when user and date repeat after
      // 30 keys. Equal keys would be held back from a batch of activity cancellations and spoil
      // the expected counts.
      for (int i = 0; i < c.reserved; ++i) keys.push_back(DataKey{std::to_string(1 + i % 10), addDays(kFirst, i % 30), homes ? 1 + i % 3 : 0, "N" + std::to_string(i)});
      auto& list = homes ? m_.keys.homeScenarioReservedDataKeysList : m_.keys.activityScenarioReservedDataKeysList;
      list = keys;
      auto items = homes ? makeDataScenarioDeleteHomeReservation(m_, DeleteHomeReservation, c.quota)
                         : makeDataScenarioDeleteActivityReservation(m_, DeleteActivityReservation, c.quota);
      ASSERT_EQ(items.size(), c.made) << c.reserved << "/" << c.quota;
      EXPECT_EQ(list.size(), size_t(c.reserved) - c.made);
      std::vector<DataKey> seen = list;
      for (const auto& d : items) {
        seen.push_back(d.Key);
        EXPECT_TRUE(isIn(userAgentList, d.UserAgent));
        if (homes) {
          EXPECT_EQ(d.ScenarioNum, DeleteHomeReservation);
          // Only these four fields are filled from the key; comparing the whole struct also proves
          // that the rest, such as EndDate and NumberOfPeople, keep their defaults.
          HomeData want;
          want.UserID = d.Key.UserID;
          want.StartDate = d.Key.StartDate;
          want.NumOfStays = d.Key.NumOfStays;
          want.HomeName = d.Key.Name;
          EXPECT_EQ(d.HomeData, want);
        } else {
          EXPECT_EQ(d.ScenarioNum, DeleteActivityReservation);
          ActivityData want;
          want.UserID = d.Key.UserID;
          want.Date = d.Key.StartDate;
          want.ActivityName = d.Key.Name;
          EXPECT_EQ(d.ActivityData, want);
        }
      }
      EXPECT_THAT(seen, UnorderedElementsAreArray(keys));
    }
  }
}

// Two cancellations of equal keys in one batch would race for the same reservation on the target.
TEST_F(WorkItemsTest, EqualActivityKeysAreNotCancelledInTheSameBatch) {
  build(1, 1);
  const DataKey twice{"3", kFirst, 0, "A0"}, other{"4", kFirst, 0, "A0"};
  m_.keys.activityScenarioReservedDataKeysList = {twice, other, twice, twice};
  // The quota of 10 exceeds the 4 keys, yet one of each distinct key is taken. The two spare
  // copies stay in the list and leave one per call, so the batches are 2, 1 and 1.
  auto first = makeDataScenarioDeleteActivityReservation(m_, DeleteActivityReservation, 10);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].Key, first[1].Key);
  EXPECT_EQ(m_.keys.activityScenarioReservedDataKeysList, (std::vector<DataKey>{twice, twice}));
  EXPECT_EQ(makeDataScenarioDeleteActivityReservation(m_, DeleteActivityReservation, 10).size(), 1u);
  EXPECT_EQ(makeDataScenarioDeleteActivityReservation(m_, DeleteActivityReservation, 10).size(), 1u);
  EXPECT_TRUE(m_.keys.activityScenarioReservedDataKeysList.empty());
}

TEST_F(WorkItemsTest, ActivityReservationsReuseTheirKeys) {
  build(0, 2);  // 60 activity keys
  auto items = makeDataScenarioReserveActivity(m_, ReserveActivityWithLocationAndDate, 100);
  EXPECT_EQ(items.size(), 60u);  // a quota above the key count makes one item per key
  EXPECT_EQ(m_.keys.activityScenarioDataKeysList.size(), 60u);
  for (const auto& d : items) {
    const auto& a = d.ActivityData;
    const Activity& cat = m_.catalogue.activityNameActivityMap.at(a.ActivityName);
    EXPECT_EQ(d.ScenarioNum, ReserveActivityWithLocationAndDate);
    EXPECT_EQ(a.Location, std::string(cat.Location));
    EXPECT_TRUE(isIn(userIDList, a.UserID));
    EXPECT_GE(a.NumberOfPeople, 1);
    EXPECT_LE(a.NumberOfPeople, cat.MaxPeopleNum);
    EXPECT_EQ(d.Key, (DataKey{"", a.Date, 0, a.ActivityName}));
  }
  // The 60 keys have each been used once already, and a further batch is still full because making
  // activity reservations does not consume them.
  EXPECT_EQ(makeDataScenarioReserveActivity(m_, ReserveActivityWithDate, 10).size(), 10u);
}

TEST_F(WorkItemsTest, BrowsingItems) {
  build(1, 1);
  // One home has only 30 nights, so 300 items show that browsing is not bounded by the number of
  // candidates.
  auto homes = makeDataScenario41(m_, 300);
  ASSERT_EQ(homes.size(), 300u);
  std::set<int64_t> stays;
  for (const auto& d : homes) {
    EXPECT_EQ(d.ScenarioNum, SearchHomes);
    EXPECT_TRUE(isIn(botUserAgentList, d.UserAgent));
    EXPECT_TRUE(isIn(m_.reservable.reservableDateStringList, d.HomeData.StartDate));
    const int64_t n = dayNumber(d.HomeData.EndDate) - dayNumber(d.HomeData.StartDate);
    // With 300 draws all three lengths are expected to turn up, so the set is compared for
    // equality below.
    stays.insert(n);
    HomeData bare;
    bare.StartDate = d.HomeData.StartDate;
    bare.EndDate = d.HomeData.EndDate;
    EXPECT_EQ(d.HomeData, bare);  // no people, no name, no user
    EXPECT_EQ(d.Key, DataKey{});
  }
  EXPECT_EQ(stays, (std::set<int64_t>{1, 2, 3}));

  auto activities = makeDataScenario42(m_, 50);
  ASSERT_EQ(activities.size(), 50u);
  for (const auto& d : activities) {
    EXPECT_EQ(d.ScenarioNum, SearchActivities);
    EXPECT_TRUE(isIn(botUserAgentList, d.UserAgent));
    ActivityData bare;
    bare.Date = d.ActivityData.Date;
    EXPECT_EQ(d.ActivityData, bare);
    EXPECT_TRUE(isIn(m_.reservable.reservableDateStringList, bare.Date));
  }
}

}  // namespace
}  // namespace bm
