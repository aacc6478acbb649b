/*
 * Builds the model from loaded records and later extends it with more homes. The file-based
 * functions load first and then hand the records to the function that takes modelLock, so no file
 * is read under the lock. The full build must come first, because added homes get their nights and
 * keys from the window it sets.
 */
#include "data/model.h"

#include "config/constants.h"

namespace bm {

void prepareModel(Model& m, std::string_view dataPath, std::string_view firstDate) {
  auto homes = loadHomeCSV(std::string(dataPath) + std::string(homeCSVNameList[0]));
  auto activities = loadActivityCSV(std::string(dataPath) + std::string(activityCSVNameList[0]));
  buildModel(m, std::move(homes), std::move(activities), firstDate);
}

void buildModel(Model& m, std::vector<Home> homeList, std::vector<Activity> activityList, std::string_view firstDate) {
  // std::mutex is not recursive, so a caller already holding modelLock would deadlock here.
  std::lock_guard lock(m.modelLock);
  auto& cat = m.catalogue;
  auto& cal = m.reservable;
  cat.initHomeList = std::move(homeList);
  cat.initActivityList = std::move(activityList);
  // Set before the calls below: the calendar and both key builders walk this list, and an empty
  // window would yield no nights and no keys.
  cal.reservableDateStringList =
      firstDate.empty() ? cal.makeDateListFromToday(reservableDays) : cal.makeDateListFrom(firstDate, reservableDays);
  cal.initHomeReservableDict(cat.initHomeList);
  cat.registerHomeNameHomeMap(cat.initHomeList);
  cat.registerActivityNameActivityMap(cat.initActivityList);
  m.keys.homeScenarioDataKeysList = makeHomeScenarioKeysList({}, cat.initHomeList, cal.reservableDateStringList);
  m.keys.activityScenarioDataKeysList =
      makeActivityScenarioKeysList({}, cat.initActivityList, cal.reservableDateStringList);
}

void addAdditionalHomes(Model& m, const std::string& filePath) {
  addHomeList(m, loadHomeCSV(filePath));
}

void addHomeList(Model& m, std::vector<Home> homeList) {
  std::lock_guard lock(m.modelLock);
  auto& cat = m.catalogue;
  cat.additionalHomeList = std::move(homeList);
  m.reservable.initHomeReservableDict(cat.additionalHomeList);
  cat.registerHomeNameHomeMap(cat.additionalHomeList);
  // Moving the current list in keeps the existing candidates in front; 2 new homes over 10 dates
  // would append 20 keys.
  m.keys.homeScenarioDataKeysList = makeHomeScenarioKeysList(
      std::move(m.keys.homeScenarioDataKeysList), cat.additionalHomeList, m.reservable.reservableDateStringList);
}

}  // namespace bm
