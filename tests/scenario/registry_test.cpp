// The scenario table: its order, its lookup, and rows whose generator and bookkeeping fit together.
#include "scenario/registry.h"

#include <gtest/gtest.h>

#include "data/catalogue_fixture.h"

namespace bm {
namespace {

using enum ScenarioNum;

TEST(ScenarioTable, RowsInGeneratorOrderAndFoundByNumber) {
  std::vector<int> numbers;
  for (const ScenarioEntry& e : scenarioTable()) {
    numbers.push_back(numberOf(e.num));
    EXPECT_EQ(findScenario(e.num), &e) << numberOf(e.num);
  }
  EXPECT_EQ(numbers, (std::vector<int>{11, 12, 13, 14, 21, 22, 23, 41, 42}));
  EXPECT_EQ(findScenario(ScenarioNum(99)), nullptr);
}

// One item from each row's own generator, then the bookkeeping that the row names: the item is of the
// scenario's kind, and its key goes back to the list that the scenario and its outcome call for.
TEST(ScenarioTable, EachRowsItemGoesBackWhereItsOutcomeCallsFor) {
  enum Kind { Home, Activity };
  enum List { None, Candidates, HomeReserved, ActivityReserved };
  const struct {
    ScenarioNum num;
    Kind kind;
    const char* keyUser;  // "": a candidate key or none; "7": a held reservation
    const char* keyName;  // "": a bot's item carries no key
    List onSuccess, onFailure;
  } rows[] = {
      {ReserveHomeWithDate, Home, "", "X", HomeReserved, Candidates},
      {ReserveHomeWithLocationAndDate, Home, "", "X", HomeReserved, Candidates},
      {ReserveHomeWithStyle, Home, "", "X", HomeReserved, Candidates},
      {DeleteHomeReservation, Home, "7", "X", Candidates, HomeReserved},
      {ReserveActivityWithDate, Activity, "", "Y", ActivityReserved, None},
      {ReserveActivityWithLocationAndDate, Activity, "", "Y", ActivityReserved, None},
      {DeleteActivityReservation, Activity, "7", "Y", None, ActivityReserved},
      {SearchHomes, Home, "", "", None, None},
      {SearchActivities, Activity, "", "", None, None},
  };
  ASSERT_EQ(std::size(rows), scenarioTable().size());
  for (const auto& r : rows) {
    for (bool success : {true, false}) {
      const std::string name = std::to_string(numberOf(r.num)) + (success ? " success" : " failure");
      const ScenarioEntry* entry = findScenario(r.num);
      ASSERT_NE(entry, nullptr) << name;
      Model m;
      buildModel(m, {testing_data::home("X")}, {testing_data::activity("Y")}, "2023-12-20");
      m.reservable.resiterHomeReserved("X", "2023-12-22", 2);
      m.keys.homeScenarioReservedDataKeysList = {DataKey{"7", "2023-12-22", 2, "X"}};
      m.keys.activityScenarioReservedDataKeysList = {DataKey{"7", "2023-12-22", 0, "Y"}};

      const std::vector<Data> items = makeDataWith(m, entry->makeItems, entry->num, 1);
      ASSERT_EQ(items.size(), 1u) << name;
      const Data& item = items[0];
      EXPECT_EQ(item.ScenarioNum, r.num) << name;
      EXPECT_EQ(item.HomeData.StartDate.empty(), r.kind != Home) << name;
      EXPECT_EQ(item.ActivityData.Date.empty(), r.kind != Activity) << name;
      EXPECT_EQ(item.Key.UserID, r.keyUser) << name;
      EXPECT_EQ(item.Key.Name, r.keyName) << name;

      const size_t sizes[] = {0, m.keys.homeScenarioDataKeysList.size(), m.keys.homeScenarioReservedDataKeysList.size(),
                              m.keys.activityScenarioReservedDataKeysList.size()};
      manageKey(m, entry->keyUse, item, success ? Failure{} : Failure{Fail{FailureKind::Validation, "some failure"}});
      const List grown = success ? r.onSuccess : r.onFailure;
      EXPECT_EQ(m.keys.homeScenarioDataKeysList.size(), sizes[Candidates] + (grown == Candidates)) << name;
      EXPECT_EQ(m.keys.homeScenarioReservedDataKeysList.size(), sizes[HomeReserved] + (grown == HomeReserved))
          << name;
      EXPECT_EQ(m.keys.activityScenarioReservedDataKeysList.size(),
                sizes[ActivityReserved] + (grown == ActivityReserved))
          << name;
    }
  }
}

}  // namespace
}  // namespace bm
