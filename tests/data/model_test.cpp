/*
 * Prepares a model from a directory with one home file and one activity file, then adds a second
 * home file and checks which lists grow and which stay as they were.
 */
#include "data/model.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"

namespace bm {
namespace {

using testing_data::catalogueLine;
using testing_data::TempDir;

TEST(Model, PreparedFromTheDataDirectoryThenGrownByAnUpload) {
  TempDir dir;
  dir.write("home1.csv", catalogueLine("X", "2") + catalogueLine("Y"));
  dir.write("activity1.csv", catalogueLine("A"));
  const std::string added = dir.write("home2.csv", catalogueLine("Z") + catalogueLine("X", "6"));
  Model m;
  prepareModel(m, dir.path(), "2023-12-20");
  EXPECT_EQ(m.catalogue.initHomeList.size(), 2u);
  EXPECT_EQ(m.catalogue.initActivityList.size(), 1u);
  EXPECT_EQ(m.reservable.reservableDateStringList.front(), "2023-12-20");
  // Two homes over a window of 30 days give 60 keys, and one activity gives 30.
  EXPECT_EQ(m.keys.homeScenarioDataKeysList.size(), 60u);
  EXPECT_EQ(m.keys.activityScenarioDataKeysList.size(), 30u);
  // The three nights end on 2024-01-18, the last day of the window.
  EXPECT_TRUE(m.reservable.judgeHomeReservable("Y", "2024-01-16", 3));

  m.keys.homeScenarioDataKeysList.resize(5);  // as if some were taken
  addAdditionalHomes(m, added);
  EXPECT_EQ(m.catalogue.additionalHomeList.size(), 2u);
  EXPECT_EQ(m.catalogue.initHomeList.size(), 2u);
  // X, Y and Z: the X in the second file replaces the entry of the first instead of adding one.
  EXPECT_EQ(m.catalogue.homeNameHomeMap.size(), 3u);
  EXPECT_EQ(m.catalogue.homeNameHomeMap.at("X").MaxPeopleNum, 6);
  // The 5 keys left plus 30 for each home in the new file, including X, which was already known.
  ASSERT_EQ(m.keys.homeScenarioDataKeysList.size(), 65u);
  // New keys go behind the remaining ones, so index 5 holds the first home of the file on the
  // first day.
  EXPECT_EQ(m.keys.homeScenarioDataKeysList[5], (DataKey{"", "2023-12-20", 0, "Z"}));
  EXPECT_TRUE(m.reservable.judgeHomeReservable("Z", "2023-12-20", 3));
}

}  // namespace
}  // namespace bm
