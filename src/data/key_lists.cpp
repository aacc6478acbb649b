/*
 * Turns catalogue rows into candidate keys, brings set-aside candidates back once their start
 * night is free, and permutes lists. Key lists travel by value, so a caller that moves its list in
 * gets it back extended. No function here takes the model lock; the caller holds it while passing
 * the shared lists or calendar.
 */
#include "data/key_lists.h"

#include "data/random_source.h"

namespace bm {
namespace {

template <class Row>
std::vector<DataKey> appendKeys(std::vector<DataKey> keyList, const std::vector<Row>& rows,
                                const std::vector<std::string>& dates) {
  keyList.reserve(keyList.size() + rows.size() * dates.size());
  // Two homes over three dates append six keys, the first home's three dates before the second's.
  // A candidate carries only StartDate and Name, so the other fields stay empty and zero.
  for (const auto& row : rows)
    for (const auto& date : dates) keyList.push_back(DataKey{"", date, 0, std::string(row.Name)});
  return keyList;
}

}  // namespace

std::vector<DataKey> makeHomeScenarioKeysList(std::vector<DataKey> keyList, const std::vector<Home>& homeList,
                                              const std::vector<std::string>& reservableDateStringList) {
  return appendKeys(std::move(keyList), homeList, reservableDateStringList);
}

std::vector<DataKey> makeActivityScenarioKeysList(std::vector<DataKey> keyList,
                                                  const std::vector<Activity>& activityList,
                                                  const std::vector<std::string>& reservableDateStringList) {
  return appendKeys(std::move(keyList), activityList, reservableDateStringList);
}

std::vector<DataKey> checkUnavailableHomeScenarioDataKeysList(KeyLists& keys, const ReservableModel& reservable) {
  std::vector<DataKey> stillTaken;
  for (auto& key : keys.unavailableHomeScenarioDataKeysList) {
    // Only the start night decides here; the stay length is chosen when the key is used.
    if (reservable.judgeHomeReservable(key.Name, key.StartDate, 1))
      keys.homeScenarioDataKeysList.push_back(std::move(key));
    else
      stillTaken.push_back(std::move(key));
  }
  // Every key has been moved out by now, so the caller must store the returned list or the
  // still-taken candidates are lost.
  keys.unavailableHomeScenarioDataKeysList.clear();
  return stillTaken;
}

std::vector<DataKey> shuffleKeysList(std::vector<DataKey> givenKeysList) {
  randomSource().reseedFromClock();
  randomSource().shuffle(givenKeysList);
  return givenKeysList;
}

}  // namespace bm
