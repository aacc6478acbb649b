/*
 * Checks what manageKey does with a scenario's key once the scenario has ended: which key list it
 * is appended to, and whether the nights of a home become free again. itemFor builds the work item
 * a scenario would hand back, and buildModel sets up a small model whose dates start on
 * 2023-12-20. The first test goes through each key use with both outcomes. The other two join
 * manageKey with the generators, which take keys from the same lists: once in sequence, and once
 * with several threads appending while the main thread draws.
 */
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

// A work item as the generator of a scenario with this key use makes it, for home X from S for 2 nights,
// user "7" / activity Y on S.
Data itemFor(KeyUse use) {
  Data d;
  d.UserAgent = "ORB-Agent";
  switch (use) {
    case KeyUse::ReserveHome:
      // The two nights are 2023-12-25 and 2023-12-26, so the second date works out as 2023-12-27.
      d.HomeData = HomeData{"東京都", "洋室", "7", kS, addDays(kS, 2), 2, 3, "X"};
      // The key has no user and 0 nights, while the data above has user "7" and 2 nights. After a
      // success the expected key is the full stay, so these two values have to be taken from the
      // data; after a failure this key goes back as it is.
      d.Key = DataKey{"", kS, 0, "X"};
      break;
    case KeyUse::CancelHome:
      d.HomeData = HomeData{"", "", "7", kS, "", 2, 0, "X"};
      // The reverse of a reservation: the key is the full stay. A failure puts it back unchanged,
      // a success turns it into a candidate with the user blanked and the nights set to 0.
      d.Key = DataKey{"7", kS, 2, "X"};
      break;
    case KeyUse::ReserveActivity:
      d.ActivityData = ActivityData{"神奈川県", "7", kS, 2, "Y"};
      d.Key = DataKey{"", kS, 0, "Y"};
      break;
    case KeyUse::CancelActivity:
      d.ActivityData = ActivityData{"", "7", kS, 0, "Y"};
      d.Key = DataKey{"7", kS, 0, "Y"};
      break;
    case KeyUse::None:
      // Only the dates are set and the key keeps its defaults; the table expects no list to change
      // for this use.
      d.HomeData.StartDate = kS;
      d.ActivityData.Date = kS;
      break;
  }
  return d;
}

const char* nameOf(KeyUse use) {
  switch (use) {
    case KeyUse::ReserveHome: return "reserve home";
    case KeyUse::CancelHome: return "cancel home";
    case KeyUse::ReserveActivity: return "reserve activity";
    case KeyUse::CancelActivity: return "cancel activity";
    case KeyUse::None: return "none";
  }
  // Reached only by a value outside the enumerators above.
  return "?";
}

TEST(ManageKey, EachRowOfTheTable) {
  const DataKey stay{"7", kS, 2, "X"};
  const DataKey candidate{"", kS, 0, "X"};
  const DataKey activityReservation{"7", kS, 0, "Y"};
  // None means that no list gets a key. KeyUse::None is written with its scope, so the two names
  // do not clash.
  enum List { None, Candidates, HomeReserved, ActivityReserved };
  // Which scenario has which use is the scenario table's business and is checked with it.
  const struct {
    KeyUse use;
    bool success;
    List list;
    DataKey appended;
    // Whether both nights of X are free after the call. They are taken before it, so false also
    // covers a failed reservation, whose nights stay taken.
    bool nightsFreed;
  } rows[] = {
      {KeyUse::ReserveHome, true, HomeReserved, stay, false},
      {KeyUse::ReserveHome, false, Candidates, candidate, false},
      {KeyUse::CancelHome, true, Candidates, candidate, true},
      {KeyUse::CancelHome, false, HomeReserved, stay, false},
      {KeyUse::ReserveActivity, true, ActivityReserved, activityReservation, false},
      {KeyUse::ReserveActivity, false, None, {}, false},
      {KeyUse::CancelActivity, true, None, {}, false},
      {KeyUse::CancelActivity, false, ActivityReserved, activityReservation, false},
      {KeyUse::None, true, None, {}, false},
      {KeyUse::None, false, None, {}, false},
  };
  for (const auto& r : rows) {
    const std::string name = std::string(nameOf(r.use)) + (r.success ? " success" : " failure");
    Model m;
    buildModel(m, {home("X"), home("W")}, {activity("Y")}, "2023-12-20");
    // One key already in each list, so that appending at the end shows.
    const DataKey old{"1", "2023-12-21", 1, "W"};
    // Replaces whatever buildModel put into these lists with one known key.
    // activityScenarioDataKeysList is left as built, and no row may change it.
    m.keys.homeScenarioDataKeysList = {old};
    m.keys.homeScenarioReservedDataKeysList = {old};
    m.keys.activityScenarioReservedDataKeysList = {old};
    m.keys.unavailableHomeScenarioDataKeysList = {old};
    m.reservable.resiterHomeReserved("X", kS, 2);  // as the generator left it
    // Copied after the setup and before the call, so that the only difference allowed is the one
    // key appended below. A key in the wrong list, or in two lists, fails the row.
    KeyLists want = m.keys;
    if (r.list == Candidates) want.homeScenarioDataKeysList.push_back(r.appended);
    if (r.list == HomeReserved) want.homeScenarioReservedDataKeysList.push_back(r.appended);
    if (r.list == ActivityReserved) want.activityScenarioReservedDataKeysList.push_back(r.appended);

    // An empty Failure means success.
    const Failure outcome = r.success ? Failure{} : Fail{FailureKind::Validation, "some failure"};
    manageKey(m, r.use, itemFor(r.use), outcome);

    EXPECT_EQ(m.keys.homeScenarioDataKeysList, want.homeScenarioDataKeysList) << name;
    EXPECT_EQ(m.keys.homeScenarioReservedDataKeysList, want.homeScenarioReservedDataKeysList) << name;
    EXPECT_EQ(m.keys.activityScenarioReservedDataKeysList, want.activityScenarioReservedDataKeysList) << name;
    EXPECT_EQ(m.keys.unavailableHomeScenarioDataKeysList, want.unavailableHomeScenarioDataKeysList) << name;
    EXPECT_EQ(m.keys.activityScenarioDataKeysList, want.activityScenarioDataKeysList) << name;
    // Asked one night at a time: a question about both nights would also be answered with false if
    // just one of them had been freed by mistake.
    EXPECT_EQ(m.reservable.judgeHomeReservable("X", kS, 1), r.nightsFreed) << name;
    EXPECT_EQ(m.reservable.judgeHomeReservable("X", addDays(kS, 1), 1), r.nightsFreed) << name;
    // 2023-12-27 follows the last night of the stay and must be free in each row, so taking the
    // nights may not run one day too far.
    EXPECT_TRUE(m.reservable.judgeHomeReservable("X", addDays(kS, 2), 1)) << name;
  }
}

TEST(ManageKey, AFailedReservationIsSetAsideByTheNextGenerator) {
  Model m;
  buildModel(m, {home("X")}, {}, "2023-12-20");
  // Drops the candidates made by buildModel, so that the key manageKey hands back is the only one
  // the generator can draw.
  m.keys.homeScenarioDataKeysList.clear();
  // The nights stay taken after the failure, which is why the generator finds the key unusable and
  // moves it to the unavailable list instead of making an item.
  m.reservable.resiterHomeReserved("X", kS, 2);
  manageKey(m, KeyUse::ReserveHome, itemFor(KeyUse::ReserveHome), Fail{FailureKind::Response, "failed"});
  EXPECT_TRUE(makeDataScenarioReserveHome(m, ScenarioNum::ReserveHomeWithDate, 10).empty());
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
      // nullopt is a success, so each call appends one key to the reserved list, the same list the
      // generator below takes from.
      for (int i = 0; i < kEach; ++i) manageKey(m, KeyUse::ReserveHome, itemFor(KeyUse::ReserveHome), std::nullopt);
    });
  // Used by this thread alone, so a plain counter will do.
  size_t taken = 0;
  for (int round = 0; round < 200; ++round)
    taken += makeDataScenarioDeleteHomeReservation(m, ScenarioNum::DeleteHomeReservation, 5).size();
  // The join must come before the check: until then a task may still be appending, and the size
  // below is read without a lock.
  for (auto& t : tasks) t.join();
  // How many keys are drawn depends on the scheduling, only the sum is fixed: 8 threads with 300
  // calls make 2400 keys, so if 700 were drawn, 1700 must be left.
  EXPECT_EQ(taken + m.keys.homeScenarioReservedDataKeysList.size(), size_t(kThreads * kEach));
}

}  // namespace
}  // namespace bm
